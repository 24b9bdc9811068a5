// The game's long-lived objects. Each is made by one stage of the start-up or by a game
// session and is null or 0 outside it; users hold no reference of their own unless they take one.
#pragma once

#include "platform/window_types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class IArchive;
class DxDrawDevice;
class DrawGroup;
class ScriptStateGroup_App;
struct BacklogEntry;
namespace DxDraw {
class DxScreenSurface32;
class DxSurface32;
}

// Stand-ins for the window system's handles until the window layer defines them.
struct NativeDeviceContext;
struct NativeMenu;
struct NativeAccelerators;

// Owned by WinApp::Run.
extern HWND MainWindow;
extern NativeDeviceContext* WindowDC;  // taken once, never released
extern NativeMenu* MainMenu;
extern NativeAccelerators* MainAccelerators;
extern std::u16string ProgramDirectory;  // the program file's drive and folder
extern std::u16string UserFolder;        // holds morun.ini and save.dat
extern std::u16string IniPath;           // UserFolder + "/morun.ini"
extern std::u16string CommandLineBuffer; // the process command line, a blank and the ini's "Options"

// Owned by WinApp::RunDevices.
extern DxDrawDevice* DrawDevice;
extern DrawGroup* DrawRoot;
extern DxDraw::DxScreenSurface32* ScreenSurface;  // 800 x 600, child of DrawRoot

// Owned by WinApp::RunGame.
extern std::u16string DataFolder;  // "./" or "../data/"
extern IArchive* SystemArchive;
extern IArchive* ScriptArchive;  // pictures, scripts and config.xml of the story
extern IArchive* SoundArchive;
extern DxDraw::DxSurface32* SystemImage;  // the "SYSTEM" parts picture
extern std::unique_ptr<std::vector<std::u16string>> FontList;  // face names for the settings dialog

// Owned by each game session.
extern ScriptStateGroup_App* CurrentScriptGroup;
extern std::unique_ptr<std::vector<BacklogEntry*>> BacklogList;  // oldest first
extern std::unique_ptr<std::vector<std::u16string>> AlbumList;   // keys of the pictures seen
extern int32_t StartPage;  // where the story run starts; -1 the beginning of the script

// What the system settings dialog changed; each reader clears the bit it has dealt with.
constexpr uint32_t SettingsChangedDisplaySpeed = 0x2;
constexpr uint32_t SettingsChangedTextSkip1 = 0x4;
constexpr uint32_t SettingsChangedTextSkip2 = 0x8;
constexpr uint32_t SettingsChangedFontName = 0x10;
extern uint32_t SettingsChangeFlags;
