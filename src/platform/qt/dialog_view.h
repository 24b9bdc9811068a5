// The Qt side of a dialog, seen from the controls' state: it mirrors the state and turns the
// player's actions into the Dialog's User calls.
#pragma once

#include <memory>
#include <string>

class Dialog;

class DialogView {
public:
    virtual ~DialogView() = default;
    // Brings every widget in line with the controls, sending no notification.
    virtual void Sync() = 0;
    // Shows the dialog modally until it ends.
    virtual void Exec() = 0;
    // Shows it without a modal loop (a script drives it).
    virtual void ShowModeless() = 0;
    virtual void Close(int result) = 0;
    virtual bool SavePng(const std::string& path) = 0;
};

std::unique_ptr<DialogView> MakeDialogView(Dialog& dialog);
