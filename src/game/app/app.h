// The program's spine: start-up in three nested stages (window and settings, devices, game
// run), each tearing down what it made whether the inner stage returned or threw; the window
// procedure with the menu commands; the program's entry point as a function tests can call.
#pragma once

#include "dxdraw/window/window.h"
#include "lib/exception.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

// Menu 110 and accelerator table 128.
enum MenuCommand : uint16_t {
    CmdExit = 40000,
    CmdToggleFullScreen = 40001,
    CmdF10 = 40002,
    CmdBackToTitle = 40003,
    CmdSkipNormal = 40004,  // 40004..40009: 1x, 2x, 4x, 8x, 16x, automatic
    CmdSkipAuto = 40009,
    CmdSave = 40010,
    CmdLoad = 40011,
    CmdStepBack = 40012,
    CmdShowVariables = 40013,
    CmdTypingSlow = 40017,  // 40017..40020: slow .. fastest
    CmdTypingFastest = 40020,
    CmdAutoNone = 40021,  // no menu item; only the ini can choose it
    CmdAutoSlow = 40022,  // 40022..40025: slow .. fastest
    CmdAutoFastest = 40025,
    CmdSoundSettings = 40027,
    CmdSystemSettings = 40028,
    CmdHeroName = 40029,
    CmdManual = 40030,
};

constexpr const char16_t* WindowCaption = u"Tovelmarne 体験版";
constexpr const char16_t* WindowClassName = u"MORUN";

// Menu 110, with its radio groups; the caller owns it.
HMENU LoadMainMenu();
// Accelerator table 128: F10, Alt+Enter, Ctrl+Z.
HACCEL LoadMainAccelerators();

// The radio checks of the three speed groups, from an index as the ini keeps it.
void CheckSkipFrameRadio(int32_t skipFrame);
void CheckTypingSpeedRadio(int32_t index);
void CheckAutoSpeedRadio(int32_t index);

// Greys (false) or enables (true) menu commands of MainMenu and redraws the bar.
void EnableCommands(std::initializer_list<uint16_t> commands, bool enabled);

class WinApp : public DxDraw::DxFrame {
public:
    WinApp();
    ~WinApp() override;

    int Run(int argc, const char* const* argv, const std::u16string& programFile);
    int RunDevices();
    void RunGame();
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    WindowClass* m_pClass;
    // The fatal record that ended the game run, shown after the shut-down.
    std::optional<ExceptionHandle> m_gameError;
};

// The whole program; the process exit code. The program's folder, where the data is looked for,
// is that of programFile, by default the running program's own file.
int MorunMain(int argc, const char* const* argv, const char16_t* programFile = nullptr);

// One game session: from the title screen (mode 0 or 1) or a slot load (2 + index) through a run
// of the story; 0 ends the program, 1 shows the title again, 2 + n loads slot index n.
using GameSessionRunner = int (*)(const char16_t* scriptPath, int mode);
// The sessions the game run loops over; null puts RunGameSession back.
void SetGameSessionRunner(GameSessionRunner runner);

// Makes every missing folder of the path up to its last separator. A name that cannot be a
// folder shows "Error: 無効なディレクトリ名です。(%s)" and ends the program with exit code 1.
void EnsureDirectory(const char16_t* path);
std::u16string PathJoin(const std::u16string& a, const std::u16string& b);
void DeleteDxDevice(DxDrawDevice* device);

// The driver chooser of --SELDRIVER (dialog 102): the chosen index or -1.
struct DisplayDriverEntry;
struct DialogTemplate;
constexpr int DriverDialogId = 102;
const DialogTemplate& DriverDialogTemplate();
int SelectDriver(int count, const DisplayDriverEntry* table);

// Connects the settings dialogs to the message window and the sound front end.
void InstallDialogLinks();

// Thrown where the program ends with a code of its own; MorunMain returns it.
struct ProgramExit {
    int code;
};
