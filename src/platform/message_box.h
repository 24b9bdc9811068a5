// Modal message boxes, with a queue of answers for tests.
//
// This part needs no window system: the real box is a backend that the Qt part of the layer
// installs in every program linking it. Without one, a box is written to standard error and
// answered with its default button.
#pragma once

#include "platform/window_types.h"

#include <cstdint>
#include <string>
#include <vector>

// Buttons, in the low nibble of the type.
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
// Icons.
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
// Default button and modality; kept for callers, Qt decides the rest.
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_TOPMOST = 0x40000;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, uint32_t type);

// Once the program is ending on a signal nothing may wait for the player: a box is then not
// shown but written to standard error, and takes its cancelling answer (Cancel where the box
// has one, else No, else Ignore, else OK). Dialogs end at once as cancelled.
void SetModalLoopsRefused(bool refused);
bool ModalLoopsRefused();
int CancellingAnswer(uint32_t type);

using MessageBoxBackend = int (*)(HWND owner, const char16_t* text, const char16_t* caption, uint32_t type);
// Installs the function that shows real boxes (null: none); returns the one before.
MessageBoxBackend SetMessageBoxBackend(MessageBoxBackend show);

struct ShownMessageBox {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    uint32_t type;
    int answer;
    bool expected;  // false when no answer was queued for it
};

// While it lives, boxes are not shown: each takes the next queued answer and is recorded.
// A box with no answer queued gets the first button's answer and is marked unexpected.
class MessageBoxScript {
public:
    MessageBoxScript();
    ~MessageBoxScript();
    MessageBoxScript(const MessageBoxScript&) = delete;
    MessageBoxScript& operator=(const MessageBoxScript&) = delete;

    void Answer(int id);
    const std::vector<ShownMessageBox>& Shown() const;
    int UnexpectedCount() const;
    size_t PendingAnswers() const;
};

// While one lives, boxes asked for on its thread are not shown but counted (the call answers 0).
// Work done ahead of time on another thread gives up its result when it wanted a box, and the
// main thread does that work again where the box belongs.
class MessageBoxRefusal {
public:
    MessageBoxRefusal();
    ~MessageBoxRefusal();
    MessageBoxRefusal(const MessageBoxRefusal&) = delete;
    MessageBoxRefusal& operator=(const MessageBoxRefusal&) = delete;

    int Refused() const { return refused_; }

private:
    friend int MessageBoxW(HWND, const char16_t*, const char16_t*, uint32_t);
    int refused_ = 0;
    MessageBoxRefusal* previous_;
};

// Makes the Qt application object when none exists (message boxes and windows need one).
// Defined in the Qt part.
void EnsureGuiApplication();
