/*
 * Gives the shared objects their storage, all null, empty or 0 until a later stage fills them. The
 * raw pointers free nothing at exit; BacklogList frees its vector but not the entries it points
 * to, which need deleting by their owner.
 */
#include "game/globals.h"

HWND MainWindow = nullptr;
NativeDeviceContext* WindowDC = nullptr;
NativeMenu* MainMenu = nullptr;
NativeAccelerators* MainAccelerators = nullptr;
std::u16string ProgramDirectory;
std::u16string UserFolder;
std::u16string IniPath;
std::u16string CommandLineBuffer;

DxDrawDevice* DrawDevice = nullptr;
DrawGroup* DrawRoot = nullptr;
DxDraw::DxScreenSurface32* ScreenSurface = nullptr;

std::u16string DataFolder;
IArchive* SystemArchive = nullptr;
IArchive* ScriptArchive = nullptr;
IArchive* SoundArchive = nullptr;
DxDraw::DxSurface32* SystemImage = nullptr;
std::unique_ptr<std::vector<std::u16string>> FontList;

ScriptStateGroup_App* CurrentScriptGroup = nullptr;
std::unique_ptr<std::vector<BacklogEntry*>> BacklogList;
std::unique_ptr<std::vector<std::u16string>> AlbumList;
int32_t StartPage = 0;

uint32_t SettingsChangeFlags = 0;
