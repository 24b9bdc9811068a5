/*
 * Supplies the display interface through Qt, with surfaces that hold no pixels and let a caller's
 * set-up run through. CurrentDisplaySystem returns the Qt system unless another is installed, and
 * the controller made from it turns an exclusive full-screen request into a full-screen window.
 * The scripted system installs itself when constructed, logs the set-up calls, counts its live
 * objects and fails the calls listed by name. Installed systems and facilities are plain pointers,
 * not owned, so they must outlive their use.
 */
#include "platform/qt/display.h"

#include "platform/message_box.h"
#include "platform/qt/window.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

// Null means that nothing is installed and the default is used; the same holds for the runtime
// below.
DisplaySystem* installedSystem = nullptr;
const GraphicsRuntimeFacilities* installedRuntime = nullptr;

class TokenClipper : public DisplayClipper {
public:
    int32_t SetWindow(HWND) override { return DD_OK; }
};

// Remembers whether it has a back buffer and nothing else. It does not report itself lost.
class TokenSurface : public DisplaySurface {
public:
    explicit TokenSurface(bool hasBackBuffer) : hasBackBuffer_(hasBackBuffer) {}
    int32_t IsLost() override { return DD_OK; }
    int32_t Restore() override { return DD_OK; }
    int32_t FillColour(uint32_t) override { return DD_OK; }
    int32_t GetAttachedBackBuffer(std::unique_ptr<DisplaySurface>* out) override
    {
        // The back buffer is made without one of its own, so the chain is one deep. A new object
        // is made per call and belongs to the caller; on failure out is left as it was.
        if (!hasBackBuffer_)
            return DDERR_GENERIC;
        *out = std::make_unique<TokenSurface>(false);
        return DD_OK;
    }
    int32_t SetClipper(DisplayClipper*) override { return DD_OK; }

private:
    bool hasBackBuffer_;
};

// Rates can be fractional, so 59.94 is rounded to 60. Without a screen 60 is assumed.
int32_t ScreenRefreshRate()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? int32_t(std::lround(screen->refreshRate())) : 60;
}

// Full screen is the window's own: a borderless window over the whole desktop, at its mode.
class WindowDisplay : public DisplayController {
public:
    ~WindowDisplay() override { LeaveFullScreen(); }

    std::vector<DisplayMode> Modes() override { return {DisplayMode{800, 600, 32, ScreenRefreshRate()}}; }

    int32_t SetCooperativeLevel(HWND window, uint32_t flags) override
    {
        if (!IsWindow(window))
            return DDERR_GENERIC;
        // Both flags are needed for full screen. Any other combination brings back the window
        // remembered from the earlier request, not the one passed in.
        if ((flags & DDSCL_EXCLUSIVE) && (flags & DDSCL_FULLSCREEN)) {
            window_ = window;
            SetWindowFullScreen(window, true);
        } else {
            LeaveFullScreen();
        }
        return DD_OK;
    }

    // Nothing is switched here. Size and depth must match an entry of Modes, while the refresh
    // rate is not compared: 800 by 600 passes at 32 bits and gives DDERR_INVALIDMODE at 16.
    int32_t SetDisplayMode(const DisplayMode& mode) override
    {
        for (const DisplayMode& m : Modes())
            if (m.width == mode.width && m.height == mode.height && m.bitsPerPixel == mode.bitsPerPixel)
                return DD_OK;  // the picture is scaled to the desktop's mode
        return DDERR_INVALIDMODE;
    }

    int32_t RestoreDisplayMode() override { return DD_OK; }

    int32_t CreatePrimarySurface(int backBuffers, std::unique_ptr<DisplaySurface>* out) override
    {
        *out = std::make_unique<TokenSurface>(backBuffers > 0);
        return DD_OK;
    }
    int32_t CreateOffscreenSurface(int32_t width, int32_t height, std::unique_ptr<DisplaySurface>* out) override
    {
        // The size is checked but not kept.
        if (width <= 0 || height <= 0)
            return DDERR_GENERIC;
        *out = std::make_unique<TokenSurface>(false);
        return DD_OK;
    }
    int32_t CreateClipper(std::unique_ptr<DisplayClipper>* out) override
    {
        *out = std::make_unique<TokenClipper>();
        return DD_OK;
    }

private:
    void LeaveFullScreen()
    {
        // The window may have been destroyed since it was remembered, so it is tested again. It is
        // forgotten in either case, and a second call, such as the destructor's, then does
        // nothing.
        if (window_ && IsWindow(window_))
            SetWindowFullScreen(window_, false);
        window_ = nullptr;
    }
    HWND window_ = nullptr;
};

class QtDisplaySystem : public DisplaySystem {
public:
    // Gives one record per screen in Qt's order, with the first as the default.
    std::vector<DisplayDriverRecord> Drivers() override
    {
        EnsureGuiApplication();
        std::vector<DisplayDriverRecord> records;
        const auto screens = QGuiApplication::screens();
        for (int i = 0; i < screens.size(); ++i) {
            DisplayDriverRecord r{};
            r.description = screens[i]->name().toStdU16String();
            if (r.description.empty())
                r.description = u"display";
            // The first screen is plain display and the next display1; the number is the last
            // digit of the index.
            r.name = i == 0 ? u"display" : u"display" + std::u16string(1, char16_t(u'0' + i % 10));
            r.isDefault = i == 0;
            r.guid.bytes[0] = uint8_t(i);
            // Qt owns the screen object, and the pointer is valid as long as that screen stays
            // connected.
            r.monitor = screens[i];
            records.push_back(r);
        }
        return records;
    }
    // The driver's guid is not used: the same kind of window display serves whichever driver was
    // chosen.
    int32_t CreateDisplay(const DisplayGuid*, std::unique_ptr<DisplayController>* out) override
    {
        EnsureGuiApplication();
        *out = std::make_unique<WindowDisplay>();
        return DD_OK;
    }
};

// Scripted objects: each counts itself while alive and logs what it is asked.
class ScriptedClipper : public DisplayClipper {
public:
    // Scripted objects keep a plain pointer to their system and lower its counter when destroyed,
    // so they have to be gone before the system is.
    explicit ScriptedClipper(ScriptedDisplaySystem* s) : s_(s) { ++s_->liveObjects; }
    ~ScriptedClipper() override { --s_->liveObjects; }
    int32_t SetWindow(HWND) override { return DD_OK; }

private:
    ScriptedDisplaySystem* s_;
};

class ScriptedSurface : public DisplaySurface {
public:
    ScriptedSurface(ScriptedDisplaySystem* s, bool hasBackBuffer) : s_(s), hasBackBuffer_(hasBackBuffer)
    {
        ++s_->liveObjects;
    }
    ~ScriptedSurface() override { --s_->liveObjects; }
    // Loss is one flag on the system, shared by its surfaces: setting it loses them all, and
    // restoring one brings them all back.
    int32_t IsLost() override { return s_->surfacesLost ? DDERR_SURFACELOST : DD_OK; }
    int32_t Restore() override
    {
        ++s_->restores;
        s_->surfacesLost = false;
        return DD_OK;
    }
    int32_t FillColour(uint32_t) override { return DD_OK; }
    int32_t GetAttachedBackBuffer(std::unique_ptr<DisplaySurface>* out) override
    {
        s_->log.push_back("GetAttachedBackBuffer");
        // A missing back buffer returns the same code as a scripted failure.
        if (!hasBackBuffer_ || s_->Fails("GetAttachedBackBuffer"))
            return s_->failure;
        *out = std::make_unique<ScriptedSurface>(s_, false);
        return DD_OK;
    }
    int32_t SetClipper(DisplayClipper*) override { return DD_OK; }

private:
    ScriptedDisplaySystem* s_;
    bool hasBackBuffer_;
};

class ScriptedDisplay : public DisplayController {
public:
    explicit ScriptedDisplay(ScriptedDisplaySystem* s) : s_(s) { ++s_->liveObjects; }
    ~ScriptedDisplay() override { --s_->liveObjects; }

    std::vector<DisplayMode> Modes() override { return s_->modes; }

    int32_t SetCooperativeLevel(HWND, uint32_t flags) override
    {
        // Here the exclusive flag alone counts as full screen. A script can fail both kinds of
        // request with the bare name, or full screen alone with the :full suffix. The log entry is
        // made before the test, so failed requests appear in it too, and fullScreenWindow changes
        // on success only.
        const bool full = (flags & DDSCL_EXCLUSIVE) != 0;
        s_->log.push_back(full ? "SetCooperativeLevel:full" : "SetCooperativeLevel:normal");
        if (s_->Fails("SetCooperativeLevel") || (full && s_->Fails("SetCooperativeLevel:full")))
            return s_->failure;
        s_->fullScreenWindow = full;
        return DD_OK;
    }

    int32_t SetDisplayMode(const DisplayMode& mode) override
    {
        // The depth is part of the name, so listing SetDisplayMode:16 fails 16-bit modes alone,
        // while plain SetDisplayMode fails them all.
        const std::string depth = "SetDisplayMode:" + std::to_string(mode.bitsPerPixel);
        s_->log.push_back(depth);
        if (s_->Fails("SetDisplayMode") || s_->Fails(depth))
            return s_->failure;
        return DD_OK;
    }

    int32_t RestoreDisplayMode() override
    {
        s_->log.push_back("RestoreDisplayMode");
        return DD_OK;
    }

    int32_t CreatePrimarySurface(int backBuffers, std::unique_ptr<DisplaySurface>* out) override
    {
        s_->log.push_back("CreatePrimarySurface:" + std::to_string(backBuffers));
        // Failures are looked up by the bare name; the number of back buffers appears in the log
        // only.
        if (s_->Fails("CreatePrimarySurface"))
            return s_->failure;
        *out = std::make_unique<ScriptedSurface>(s_, backBuffers > 0);
        return DD_OK;
    }

    int32_t CreateOffscreenSurface(int32_t width, int32_t height, std::unique_ptr<DisplaySurface>* out) override
    {
        s_->log.push_back("CreateOffscreenSurface:" + std::to_string(width) + "x" + std::to_string(height));
        if (s_->Fails("CreateOffscreenSurface"))
            return s_->failure;
        *out = std::make_unique<ScriptedSurface>(s_, false);
        return DD_OK;
    }

    int32_t CreateClipper(std::unique_ptr<DisplayClipper>* out) override
    {
        s_->log.push_back("CreateClipper");
        if (s_->Fails("CreateClipper"))
            return s_->failure;
        *out = std::make_unique<ScriptedClipper>(s_);
        return DD_OK;
    }

private:
    ScriptedDisplaySystem* s_;
};

} // namespace

// The installed pointer is read on each call, so a change shows at the next call, while a
// reference handed out earlier still means the former system.
DisplaySystem& CurrentDisplaySystem()
{
    static QtDisplaySystem real;
    return installedSystem ? *installedSystem : real;
}

void SetDisplaySystem(DisplaySystem* system) { installedSystem = system; }

// Returns a copy, so facilities installed later do not reach a caller that kept the result.
GraphicsRuntimeFacilities CurrentGraphicsRuntime()
{
    return installedRuntime ? *installedRuntime : GraphicsRuntimeFacilities{};
}

void SetGraphicsRuntime(const GraphicsRuntimeFacilities* facilities) { installedRuntime = facilities; }

// Starts with one default driver and one mode. Installing comes last, when both lists are filled.
ScriptedDisplaySystem::ScriptedDisplaySystem()
{
    DisplayDriverRecord primary{};
    primary.description = u"Primary DisplayController Driver";
    primary.name = u"display";
    primary.isDefault = true;
    drivers.push_back(primary);
    modes.push_back(DisplayMode{800, 600, 32, 60});
    SetDisplaySystem(this);
}

// Goes back to the Qt system and not to one installed before, so scripted systems do not nest.
ScriptedDisplaySystem::~ScriptedDisplaySystem() { SetDisplaySystem(nullptr); }

std::vector<DisplayDriverRecord> ScriptedDisplaySystem::Drivers() { return drivers; }

// The request is recorded before the failure test, so a failed call can be examined too.
// lastDriver is the caller's own pointer and may outlive what it points to, while lastDriverGuid
// is a copy. For a null driver that copy is a default guid, which lastDriverWasNull tells apart
// from a real one.
int32_t ScriptedDisplaySystem::CreateDisplay(const DisplayGuid* driver, std::unique_ptr<DisplayController>* out)
{
    log.push_back("CreateDisplay");
    lastDriver = driver;
    lastDriverWasNull = driver == nullptr;
    lastDriverGuid = driver ? *driver : DisplayGuid{};
    if (Fails("CreateDisplay"))
        return failure;
    *out = std::make_unique<ScriptedDisplay>(this);
    return DD_OK;
}

// Compares whole strings, so a name does not match its longer forms with a suffix. Entries are not
// used up: a listed call goes on failing until it is taken off the list.
bool ScriptedDisplaySystem::Fails(const std::string& call) const
{
    return std::find(failing.begin(), failing.end(), call) != failing.end();
}
