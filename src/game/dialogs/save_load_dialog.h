// The save/load dialog: the 99 slots with their time and comment, the thumbnail of the chosen
// one, comment editing and deleting; in save mode it saves.
#pragma once

#include "game/save/save_records.h"
#include "platform/qt/dialog.h"

#include <cstdint>
#include <string>

constexpr int SaveLoadDialogId = 110;
constexpr int SaveLoadSlotCount = 99;

constexpr int IDC_SAVE_LIST = 1021;
constexpr int IDC_SAVE_COMMENT = 1023;
constexpr int IDC_SAVE_MODIFY = 1024;
constexpr int IDC_SAVE_DELETE = 1025;
constexpr int IDC_SAVE_PREVIEW = 1058;

constexpr uint32_t SavePreviewGrey = 0x808080;
// Bytes of a comment the dialog stores (the edit is read as narrow text into 33 bytes).
constexpr size_t SaveCommentInputBytes = 32;

struct SaveLoadDialogState {
    int32_t mode;        // 0 save, 1 load
    int32_t count;       // always 99
    int32_t remembered;  // the 0-based index marked with '>' and selected at start, or -1
    DialogFont listFont;
};

// The state of the dialog that is open, or null.
extern SaveLoadDialogState* OpenSaveLoadDialog;

const DialogTemplate& SaveLoadDialogTemplate();

// One line of the list for slot index (0-based); header is null for an empty slot.
std::u16string FormatSaveSlotLine(int index, int remembered, const void* header);
void FillSaveSlotList(const SaveLoadDialogState& state, Dialog& dialog);

// Runs the dialog in mode 0 (save) or 1 (load) and gives the slot index saved or to be loaded,
// or -1. Only a save changes CommonData's last slot.
int ShowSaveLoadDialog(int mode);
// The same for the title screen's load, which leaves the last slot alone.
int RunLoadDialogForTitle();
