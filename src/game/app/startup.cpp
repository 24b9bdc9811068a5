#include "game/app/app.h"

#include "game/app/read_ahead.h"
#include "game/app/session.h"
#include "game/stage/sound_front.h"
#include "game/stage/stage_pictures.h"

#include "dxdraw/device/device.h"
#include "dxdraw/input/input.h"
#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/surface/surface.h"
#include "dxdraw/view/draw_group.h"
#include "dxdraw/view/matrix4.h"
#include "game/common_data.h"
#include "game/frame/game_helpers.h"
#include "game/frame/input_state.h"
#include "game/globals.h"
#include "game/save/save_slots.h"
#include "game/settings.h"
#include "game/system_config.h"
#include "lib/act.h"
#include "lib/archive.h"
#include "lib/exception.h"
#include "platform/command_line.h"
#include "platform/debug.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/qt/desktop.h"
#include "platform/qt/font.h"
#include "platform/qt/modal.h"
#include "platform/text.h"
#include "sound/sound.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Never null, because SetGameSessionRunner replaces null with RunGameSession; RunGame calls it
// without a test.
GameSessionRunner sessionRunner = RunGameSession;

// Takes the global by reference so that it is null afterwards. A null archive is accepted, as the
// run can fail before all three are open.
void ReleaseArchive(IArchive*& archive)
{
    if (archive)
        archive->Release();
    archive = nullptr;
}

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// The message names the part of the path that failed, not the whole. The exception unwinds to
// MorunMain, which deletes the application before returning the code.
[[noreturn]] void InvalidFolder(const std::u16string& prefix)
{
    const std::u16string text = FormatString16(u"Error: 無効なディレクトリ名です。(%s)", prefix.c_str());
    MessageBoxW(nullptr, text.c_str(), u"エラー", MB_OK | MB_ICONWARNING);
    throw ProgramExit{1};
}

// Any index other than 1 and 2, negative ones included, gives the full rate.
int32_t SoundRateFor(int32_t freq)
{
    switch (freq) {
    case 1: return 22050;
    case 2: return 11025;
    default: return 44100;
    }
}

// What the game run made, released on every way out.
void EndGameRun()
{
    // Can run after a start that failed halfway, so each step has to cope with something that was
    // never made. Playback ends before the archives are released.
    FontList.reset();
    if (SystemImage)
        SystemImage->Release();
    SystemImage = nullptr;
    ClearVariables();
    ResetVariableSnapshot();
    StopAllSoundChannels();
    ReleaseArchive(SystemArchive);
    ReleaseArchive(ScriptArchive);
    ReleaseArchive(SoundArchive);
}

// A signal asks for the end without the question; the orderly shutdown saves everything. An
// open dialog or box would hold the program until the player answers it: it goes as
// cancelled, and none opens after.
void OnQuitSignal()
{
    SetQuitRequest();
    CancelModalLoops();
}

// The ini is written back at the end only once it was read, or the player's would be lost.
bool iniRead = false;

// The display went away under the game. Qt ends the process right after saying so, from deep
// inside its event handling, so nothing can unwind: what the orderly end writes is written
// here, the sound thread is stopped, and the process ends as after a quit.
void OnDisplayLost()
{
    SetModalLoopsRefused(true);
    EndSessionAtOnce();
    if (iniRead) {
        if (DrawDevice)
            WindowedAtExit = DrawDevice->Windowed() ? 1 : 0;
        WriteIniSettings(GetMessageSpeedIndex(), GetAutoWaitIndex());
    }
    SoundExit();
    std::fflush(stderr);
    _exit(0);
}

// The same line whether no display is named or the one named is not there.
void SayNoDisplay()
{
    std::fprintf(stderr, "ディスプレイの初期化に失敗しました。 (no display could be opened: DISPLAY or WAYLAND_DISPLAY must name a running one)\n");
    std::fflush(stderr);
}

// Qt found none of the displays named: it would abort with its own text.
[[noreturn]] void NoDisplayOpened()
{
    SayNoDisplay();
    _exit(0);
}

// The folder of an absolute program file, with its separator; empty for any other.
std::u16string FolderOf(const std::u16string& file)
{
    const size_t slash = file.rfind(u'/');
    return file.empty() || file.front() != u'/' || slash == std::u16string::npos ? std::u16string()
                                                                                 : file.substr(0, slash + 1);
}

struct ReadAheadScope {
    explicit ReadAheadScope(const std::u16string& programFolder) { StartReadAhead(programFolder); }
    ~ReadAheadScope() { DropReadAhead(); }
};

}  // namespace

void SetGameSessionRunner(GameSessionRunner runner) { sessionRunner = runner ? runner : RunGameSession; }

// Adds no separator: joining "a" and "b" gives "ab", so the first part must bring its own.
std::u16string PathJoin(const std::u16string& a, const std::u16string& b) { return a + b; }

// Lives here because app.h only declares the class, and delete needs its full definition to run
// the destructor.
void DeleteDxDevice(DxDrawDevice* device) { delete device; }

void EnsureDirectory(const char16_t* path)
{
    // Null counts as an empty path, for which nothing is made.
    const std::u16string whole = path ? path : u"";
    size_t i = 0;
    // The root (or a drive's) is never made.
    if (whole.size() >= 3 && whole[1] == u':' && IsSeparator(whole[2]))
        i = 3;
    // Steps over leading separators, so the loop starts on an ordinary character and its look at
    // whole[i - 1] never reaches before the string.
    while (i < whole.size() && IsSeparator(whole[i]))
        ++i;
    for (; i < whole.size(); ++i) {
        // A folder is made at each separator, and a doubled one is passed over. "/a/b/c" makes /a
        // and /a/b but not c, which is why Run adds a slash to the user folder.
        if (!IsSeparator(whole[i]) || IsSeparator(whole[i - 1]))
            continue;
        const std::u16string prefix = whole.substr(0, i);
        const std::string native = NativePath(prefix);
        struct stat info {};
        if (stat(native.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                InvalidFolder(prefix);
            continue;
        }
        // EEXIST is no failure, as the folder may have appeared since the test above. The second
        // stat then makes sure that it really is a folder.
        if (mkdir(native.c_str(), 0777) != 0 && errno != EEXIST)
            InvalidFolder(prefix);
        if (stat(native.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            InvalidFolder(prefix);
    }
}

WinApp::WinApp() : m_pClass(new WindowClass(WindowClassName)) {}

WinApp::~WinApp()
{
    delete m_pClass;
    // Done in this destructor, where virtual calls still reach WinApp::WindowProc; in a base class
    // they no longer would. The window must be gone before its class is unregistered.
    if (m_hWnd)
        DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    UnregisterClassW(WindowClassName, GetInstanceHandle());
    MainWindow = nullptr;
    WindowDC = nullptr;
    // The window owned the menu only while it showed it; a full-screen start never did.
    if (MainMenu)
        DestroyMenu(MainMenu);
    MainMenu = nullptr;
    m_hFullScreenMenu = nullptr;
    if (MainAccelerators)
        DestroyAcceleratorTable(MainAccelerators);
    MainAccelerators = nullptr;
}

int WinApp::Run(int argc, const char* const* argv, const std::u16string& programFile)
{
    // The program's own file leads the command line, so that both passes find its folder
    // whichever way it was started.
    std::vector<const char*> args(argv, argv + argc);
    const std::string self = Utf16ToUtf8(programFile);
    if (!self.empty()) {
        if (args.empty())
            args.push_back(self.c_str());
        else
            args[0] = self.c_str();
    }
    CommandLineBuffer = BuildCommandLine(int(args.size()), args.data());
    ParseProgramPath(CommandLineBuffer.c_str());

    UserFolder = ProgramDirectory;
    const std::u16string documents = DocumentsFolder();
    if (!documents.empty())
        UserFolder = documents + u"/quorvanell/morun_trial";
    EnsureDirectory((UserFolder + u"/").c_str());
    IniPath = UserFolder + u"/morun.ini";
    ReadIniSettings();
    iniRead = true;
    ParseCommandLine(CommandLineBuffer.c_str());
    ContinueReadAhead(ProgramDirectory, ForceArchives != 0);

    MainAccelerators = LoadMainAccelerators();
    MainMenu = LoadMainMenu();
    m_hFullScreenMenu = MainMenu;
    if (DebugLevel == 0)
        DeleteMenu(MainMenu, 2, MF_BYPOSITION);

    m_pClass->Init(GetInstanceHandle(), WindowClassName);
    m_pClass->style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    m_pClass->hIcon = m_pClass->hIconSm = LoadIconW(GetInstanceHandle(), 103);
    m_pClass->hCursor = LoadCursorW(nullptr, IDC_ARROW);
    m_pClass->hbrBackground = GetStockBrush(BLACK_BRUSH);
    m_pClass->Register();

    RECT desktop{};
    GetDesktopRect(&desktop);
    RECT rect;
    rect.left = (desktop.right - desktop.left - ScreenWidth) / 2;
    rect.top = (desktop.bottom - desktop.top - ScreenHeight) / 2;
    rect.right = rect.left + ScreenWidth;
    rect.bottom = rect.top + ScreenHeight;
    const uint32_t style = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    AdjustWindowRectEx(&rect, style, true, 0);
    Create(0, WindowClassName, WindowCaption, style, &rect, nullptr, MainMenu);
    if (!m_hWnd)
        RaiseException(u"main", __LINE__, 0, u"ウィンドウを作れませんでした。");
    ShowWindow(m_hWnd, SW_SHOW);
    UpdateWindow(m_hWnd);
    MainWindow = m_hWnd;
    WindowDC = GetDC(m_hWnd);

    SystemArchive = ScriptArchive = nullptr;
    DrawRoot = nullptr;
    ScreenSurface = nullptr;
    if (!ProgramDirectory.empty() && chdir(NativePath(ProgramDirectory).c_str()) != 0) {
        DebugPrintf(u"cannot enter the program folder\n");
        // What was read ahead was found from a folder that is not the current one.
        DropReadAhead();
    }

    RunDevices();

    WriteIniSettings(GetMessageSpeedIndex(), GetAutoWaitIndex());
    // A fatal record that ended the game run is shown once everything is put away, as one
    // from outside the run.
    if (m_gameError) {
        const ExceptionHandle record = *m_gameError;
        m_gameError.reset();
        throw record;
    }
    return 0;
}

int WinApp::RunDevices()
{
    InitACT();
    const uint32_t version = GetDXVersion();
    DebugPrintf(u"DirectX=%X\n", version);
    if (version < 0x700) {
        MessageBoxW(MainWindow, u"このゲームをプレイするには DirectX7か、それ以上のバーションをインストールする必要があります。",
                    u"エラー", MB_OK);
        TermACT();
        return 1;
    }

    DrawDevice = new DxDrawDevice;
    if (DrawDevice->Init(MainWindow, ScreenWidth, ScreenHeight, 24, GameSettings.FullScreen != 0,
                         DriverChooserRequested ? SelectDriver : nullptr, RefreshRate) != 0) {
        DeleteDxDevice(DrawDevice);
        DrawDevice = nullptr;
        MessageBoxW(MainWindow, u"ディスプレイの初期化に失敗しました。", u"エラー", MB_OK);
        TermACT();
        return 1;
    }
    if (!DrawDevice->Windowed()) {
        SetMenu(MainWindow, nullptr);
        DrawMenuBar(MainWindow);
    }
    DrawDevice->FillBackBuffer(0);
    InitDxDraw();
    if (NoMmxBlit)
        EnableMmxBlit(false);

    DrawRoot = new DrawGroup;

    SoundSetBlockFactor(StreamSize);
    const SoundConfig config{SoundEnabled, SoundRateFor(SoundFreq), 2, 16, 2, SoundPriority > 0 ? 1 : 0, 0};
    const auto abandon = [] {
        DrawRoot->Release();
        DrawRoot = nullptr;
        DeleteDxDevice(DrawDevice);
        DrawDevice = nullptr;
        TermACT();
    };
    if (SoundInit(MainWindow, &config) != 0) {
        abandon();
        return 1;
    }
    InputConfig input;
    input.instance = GetInstanceHandle();
    input.window = MainWindow;
    input.pollInterval = 1.0f / 60.0f;
    if (InputInit(&input) == 0) {
        abandon();
        SoundExit();
        return 1;
    }

    InstallDialogLinks();
    ApplyBgmVolume(GameSettings.EnableBgm);
    ApplyVoiceVolume(GameSettings.EnableVoice);
    ApplySeVolume(GameSettings.EnableSe);
    CheckTypingSpeedRadio(MessageWait);
    SetMessageSpeed(MessageWait);
    CheckAutoSpeedRadio(MessageSkip);
    SetAutoWait(MessageSkip);

    auto* screen = new DxDraw::DxScreenSurface32;
    screen->SetSize(ScreenWidth, ScreenHeight);
    ScreenSurface = screen;
    CheckSkipFrameRadio(SkipFrame);
    const int32_t skip = SkipFrame == 0 ? 1 : SkipFrame - 1;
    ScreenSurface->SetFrameSkip(skip, skip);
    DrawRoot->AddChild(ScreenSurface);
    m_pDevice = DrawDevice;
    m_pScreen = ScreenSurface;

    try {
        RunGame();
    } catch (const ReportedExceptionHandle& record) {
        m_gameError = record;
    } catch (const ExceptionHandle& record) {
        ReportException(record);
        if (record.Type != 1)
            m_gameError = record;
    }

    m_pScreen = nullptr;
    m_pDevice = nullptr;
    ScreenSurface->Release();
    ScreenSurface = nullptr;
    TermACT();
    DrawRoot->Release();
    DrawRoot = nullptr;
    if (DrawDevice) {
        WindowedAtExit = DrawDevice->Windowed() ? 1 : 0;
        if (DrawDevice->DirectDraw())
            DrawDevice->DirectDraw()->RestoreDisplayMode();
        DeleteDxDevice(DrawDevice);
        DrawDevice = nullptr;
    }
    SoundExit();
    return 0;
}

void WinApp::RunGame()
{
    // Held whole, so that a record already reported stays one.
    std::exception_ptr held;
    try {
        GameSources ahead;
        if (TakeReadAheadSources(&ahead)) {
            DataFolder = ahead.dataFolder;
            SystemArchive = ahead.system;
            ScriptArchive = ahead.script;
            SoundArchive = ahead.sound;
        } else {
            DataFolder = FileExists(u"system.saf") ? u"./" : u"../data/";
            SystemArchive = OpenArchive((DataFolder + u"system.saf").c_str());
            if (!ForceArchives && FileExists(DataFolder + u"script/data/_start.txt")) {
                ScriptArchive = OpenDirArchive((DataFolder + u"script/data").c_str());
                SoundArchive = OpenDirArchive((DataFolder + u"script/sound").c_str());
            } else {
                ScriptArchive = OpenArchive((DataFolder + u"script.saf").c_str());
                SoundArchive = OpenArchive((DataFolder + u"sound.saf").c_str());
            }
        }
        if (!SystemArchive || !ScriptArchive || !SoundArchive) {
            // Said once on stderr, so that a start from the wrong place is not a silent one.
            char cwd[4096];
            const std::string here = getcwd(cwd, sizeof cwd) ? cwd : ".";
            fprintf(stderr, "データがありません。 (looked in %s/ and %s/../data/)\n", here.c_str(), here.c_str());
            RaiseException(u"main", 522, 1, u"データがありません。");
        }

        SystemImage = TakeReadAheadPicture(SystemArchive, u"SYSTEM");
        if (!SystemImage)
            SystemImage = LoadScriptImage(SystemArchive, u"SYSTEM", 0);
        std::vector<std::u16string> fonts;
        if (!TakeReadAheadFonts(&fonts))
            fonts = Platform::EnumerateJapaneseFonts();
        FontList = std::make_unique<std::vector<std::u16string>>(std::move(fonts));
        SoundSetMasterVolume(VolumeToAttenuation(GameSettings.MainVolume * 255 / 100));
        std::memset(CommonData.flags, 0, sizeof CommonData.flags);
        CommonData.lastSlot = -1;
        LoadSystemConfig();

        EnableCommands({CmdBackToTitle, CmdSave, CmdLoad, CmdShowVariables}, false);
        EnableCommands({CmdSoundSettings, CmdSystemSettings, CmdHeroName}, false);
        ShowBrandLogo();
        EnableCommands({CmdSoundSettings, CmdSystemSettings, CmdHeroName}, true);

        int code = 0;
        do {
            EnableCommands({CmdBackToTitle, CmdSave, CmdLoad, CmdShowVariables}, false);
            code = sessionRunner(u"_start.txt", code);
            StopAllSoundChannels();
        } while (code != 0);
    } catch (const ExceptionHandle&) {
        held = std::current_exception();
    } catch (...) {
        EndGameRun();
        throw;
    }
    EndGameRun();
    if (held)
        std::rethrow_exception(held);
}

int MorunMain(int argc, const char* const* argv, const char16_t* programFile)
{
    SingleInstanceLock instance;
    switch (instance.Acquire("MORUN")) {
    case SingleInstanceLock::Taken: break;
    case SingleInstanceLock::HeldByAnother:
        fprintf(stderr, "Tovelmarne 体験版 はすでに起動しています。 (another instance holds %s)\n",
                SingleInstanceLock::LockPath("MORUN").c_str());
        return 0;
    case SingleInstanceLock::NoPlace:
        // Better a game that runs twice than none at all: save.dat has locks of its own.
        fprintf(stderr, "Tovelmarne: no single-instance lock (neither $XDG_RUNTIME_DIR nor $HOME is a folder of "
                        "this user's own, or the lock file there is not a plain file); starting without it\n");
        break;
    }
    if (!DisplayAvailable()) {
        SayNoDisplay();
        return 0;
    }
    // The first data is read while Qt starts, the window opens and the devices start.
    const std::u16string program = programFile ? std::u16string(programFile) : ProgramFilePath();
    ReadAheadScope readAhead(FolderOf(program));
    SoundLoadDeviceAhead();
    OpenDisplay(NoDisplayOpened);
    SetDisplayLostHandler(OnDisplayLost);
    // Qt takes the user's locale; numbers are read by the game's own rules, never by it.
    setlocale(LC_NUMERIC, "C");
    WatchQuitSignals(OnQuitSignal);
    SetInstanceHandle(nullptr);
    MatrixStackAlloc(128);

    int code = 0;
    WinApp* app = new WinApp;
    try {
        code = app->Run(argc, argv, program);
        delete app;
    } catch (const ExceptionHandle& record) {
        delete app;
        if (record.Type != 1)
            ErrorBox(nullptr, u"Tovelmarne 体験版 Exception Error",
                     u"Type: %d\r\nSource: %s\r\nLine: %d\r\nPtr: %p\r\nMessage: %s", record.Type, record.Source,
                     record.Line, record.Ptr, record.Message);
        code = 1;
    } catch (const ProgramExit& exit) {
        delete app;
        code = exit.code;
    }
    StopWatchingQuitSignals();
    SetDisplayLostHandler(nullptr);
    iniRead = false;
    SetModalLoopsRefused(false);
    MatrixStackFree();
    return code;
}
