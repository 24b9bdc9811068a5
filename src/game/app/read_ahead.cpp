#include "game/app/read_ahead.h"

#include "dxdraw/surface/surface.h"
#include "game/stage/stage_pictures.h"
#include "lib/archive.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/qt/font.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// What the thread has done, in its order; each step is published when it is complete.
enum Step { NothingYet, SystemRead, SourcesOpened, BrandRead };

struct ReadAhead {
    std::thread thread;
    // The font list has a thread of its own, so that Qt's font set-up runs beside the window's.
    std::thread fontThread;
    std::mutex mutex;
    std::condition_variable changed;
    std::u16string folder;
    // From the main thread: go on (with the -a switch), or stop.
    bool go = false;
    bool forceArchives = false;
    bool stop = false;
    // From the thread.
    Step reached = NothingYet;
    bool finished = false;
    GameSources sources;  // until taken
    bool sourcesTaken = false;
    // The pictures, and the archives they were read from, for the check when they are taken.
    DxDraw::DxSurface32* system = nullptr;
    DxDraw::DxSurface32* brand = nullptr;
    IArchive* systemFrom = nullptr;
    IArchive* brandFrom = nullptr;
    std::vector<std::u16string> fonts;
    bool fontsDone = false;
    bool fontsRead = false;
    bool fontsTaken = false;
};

ReadAhead& State()
{
    static ReadAhead state;
    return state;
}

template <typename Change>
void Publish(Change change)
{
    ReadAhead& s = State();
    {
        std::lock_guard lock(s.mutex);
        change(s);
    }
    s.changed.notify_all();
}

// With the lock held: true once the step is reached, false when it never will be.
bool WaitFor(std::unique_lock<std::mutex>& lock, Step step)
{
    ReadAhead& s = State();
    if (!s.thread.joinable())
        return false;
    s.changed.wait(lock, [&] { return s.reached >= step || s.finished; });
    return s.reached >= step;
}

template <typename T>
void Release(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// A picture that failed, or wanted a box, is left to the main thread.
DxDraw::DxSurface32* ReadPicture(IArchive* archive, const char16_t* name)
{
    if (!archive)
        return nullptr;
    MessageBoxRefusal refusal;
    DxDraw::DxSurface32* picture = nullptr;
    try {
        picture = LoadScriptImage(archive, name, 1);
    } catch (...) {
        return nullptr;
    }
    if (refusal.Refused() != 0)
        Release(picture);
    return picture;
}

// The thread's own count of an archive it reads: the game run may release the archive meanwhile.
struct Held {
    explicit Held(IArchive* archive) : archive(archive)
    {
        if (archive)
            archive->AddRef();
    }
    ~Held()
    {
        if (archive)
            archive->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    IArchive* archive;
};

void ReadSources(const std::u16string& folder)
{
    ReadAhead& s = State();
    // The game run's choices, made on the same files by their full names.
    const std::u16string dataFolder = FileExists(folder + u"system.saf") ? u"./" : u"../data/";
    const std::u16string data = folder + dataFolder;
    IArchive* system = OpenArchive((data + u"system.saf").c_str());
    // Held before it is handed out.
    const Held systemHeld(system);
    Publish([&](ReadAhead& r) {
        r.sources.dataFolder = dataFolder;
        r.sources.system = system;
    });
    DxDraw::DxSurface32* systemPicture = ReadPicture(system, u"SYSTEM");
    Publish([&](ReadAhead& r) {
        r.system = systemPicture;
        r.systemFrom = system;
        r.reached = SystemRead;
    });

    bool forceArchives = false;
    {
        std::unique_lock lock(s.mutex);
        s.changed.wait(lock, [&] { return s.go || s.stop; });
        if (s.stop)
            return;
        forceArchives = s.forceArchives;
    }
    IArchive* script = nullptr;
    IArchive* sound = nullptr;
    if (!forceArchives && FileExists(data + u"script/data/_start.txt")) {
        script = OpenDirArchive((data + u"script/data").c_str());
        sound = OpenDirArchive((data + u"script/sound").c_str());
    } else {
        script = OpenArchive((data + u"script.saf").c_str());
        sound = OpenArchive((data + u"sound.saf").c_str());
    }
    const Held scriptHeld(script);
    Publish([&](ReadAhead& r) {
        r.sources.script = script;
        r.sources.sound = sound;
        r.reached = SourcesOpened;
    });
    DxDraw::DxSurface32* brand = system && script && sound ? ReadPicture(script, u"brand") : nullptr;
    Publish([&](ReadAhead& r) {
        r.brand = brand;
        r.brandFrom = script;
        r.reached = BrandRead;
    });
}

void ReadAll(std::u16string folder)
{
    try {
        ReadSources(folder);
    } catch (...) {
        // What was not published is left to the game run.
    }
    Publish([](ReadAhead& r) { r.finished = true; });
}

void ReadFonts()
{
    std::vector<std::u16string> fonts;
    bool read = true;
    try {
        fonts = Platform::EnumerateJapaneseFonts();
    } catch (...) {
        read = false;
    }
    Publish([&](ReadAhead& r) {
        r.fonts = std::move(fonts);
        r.fontsRead = read;
        r.fontsDone = true;
    });
}

}  // namespace

void StartReadAhead(const std::u16string& programFolder)
{
    DropReadAhead();
    if (programFolder.empty() || programFolder.front() != u'/' || programFolder.back() != u'/')
        return;
    ReadAhead& s = State();
    s.folder = programFolder;
    s.thread = std::thread(ReadAll, programFolder);
}

void ContinueReadAhead(const std::u16string& programFolder, bool forceArchives)
{
    ReadAhead& s = State();
    if (!s.thread.joinable())
        return;
    if (programFolder != s.folder) {
        DropReadAhead();
        return;
    }
    Publish([&](ReadAhead& r) {
        r.go = true;
        r.forceArchives = forceArchives;
    });
    // The font list needs Qt, which must never be made on that thread.
    EnsureGuiApplication();
    if (!s.fontThread.joinable())
        s.fontThread = std::thread(ReadFonts);
}

bool TakeReadAheadSources(GameSources* sources)
{
    ReadAhead& s = State();
    std::unique_lock lock(s.mutex);
    if (!WaitFor(lock, SourcesOpened) || s.sourcesTaken)
        return false;
    GameSources& read = s.sources;
    if (!read.system || !read.script || !read.sound)
        return false;
    *sources = read;
    read = GameSources{};
    s.sourcesTaken = true;
    return true;
}

DxDraw::DxSurface32* TakeReadAheadPicture(IArchive* archive, const char16_t* name)
{
    ReadAhead& s = State();
    std::unique_lock lock(s.mutex);
    if (!s.sourcesTaken || !archive || !name)
        return nullptr;
    const std::u16string_view wanted(name);
    DxDraw::DxSurface32** slot = nullptr;
    IArchive** from = nullptr;
    Step step = NothingYet;
    if (wanted == u"SYSTEM") {
        slot = &s.system;
        from = &s.systemFrom;
        step = SystemRead;
    } else if (wanted == u"brand") {
        slot = &s.brand;
        from = &s.brandFrom;
        step = BrandRead;
    } else {
        return nullptr;
    }
    if (!WaitFor(lock, step))
        return nullptr;
    const bool same = archive == *from;
    *from = nullptr;
    DxDraw::DxSurface32* picture = same ? *slot : nullptr;
    if (same)
        *slot = nullptr;
    return picture;
}

bool TakeReadAheadFonts(std::vector<std::u16string>* fonts)
{
    ReadAhead& s = State();
    std::unique_lock lock(s.mutex);
    if (!s.fontThread.joinable() || s.fontsTaken)
        return false;
    s.changed.wait(lock, [&] { return s.fontsDone; });
    if (!s.fontsRead)
        return false;
    *fonts = std::move(s.fonts);
    s.fontsTaken = true;
    return true;
}

void DropReadAhead()
{
    ReadAhead& s = State();
    if (s.thread.joinable()) {
        Publish([](ReadAhead& r) { r.stop = true; });
        s.thread.join();
    }
    if (s.fontThread.joinable())
        s.fontThread.join();
    Release(s.system);
    Release(s.brand);
    Release(s.sources.system);
    Release(s.sources.script);
    Release(s.sources.sound);
    s.folder.clear();
    s.go = s.forceArchives = s.stop = false;
    s.reached = NothingYet;
    s.finished = false;
    s.sources = GameSources{};
    s.sourcesTaken = false;
    s.systemFrom = s.brandFrom = nullptr;
    s.fonts.clear();
    s.fontsDone = s.fontsRead = s.fontsTaken = false;
}
