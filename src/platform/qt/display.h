// The display: the modes a driver offers, the exclusive full-screen mode and the surfaces that
// go with it. Here full screen is a borderless full-screen window at the desktop's mode; the one
// mode offered is 800 x 600 at 32 bits. Frames never pass through these surfaces, so they are
// tokens that can be lost and restored. A scripted display system stands in for tests.
#pragma once

#include "platform/window_types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int32_t DD_OK = 0;
constexpr int32_t DDERR_GENERIC = int32_t(0x80004005);
constexpr int32_t DDERR_INVALIDMODE = int32_t(0x88760078);
constexpr int32_t DDERR_UNSUPPORTEDMODE = int32_t(0x8876024E);
constexpr int32_t DDERR_NODIRECTDRAWHW = int32_t(0x88760223);
constexpr int32_t DDERR_SURFACELOST = int32_t(0x887601C2);
constexpr int32_t DDERR_NOEXCLUSIVEMODE = int32_t(0x887601E1);

constexpr uint32_t DDSCL_FULLSCREEN = 0x00000001;
constexpr uint32_t DDSCL_NORMAL = 0x00000008;
constexpr uint32_t DDSCL_EXCLUSIVE = 0x00000010;

struct DisplayMode {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t refreshRate;
};

struct DisplayGuid {
    uint8_t bytes[16];
};

struct DisplayDriverRecord {
    std::u16string description;
    std::u16string name;
    bool isDefault;  // the default display driver, chosen by a null GUID
    DisplayGuid guid;
    void* monitor;
};

class DisplayClipper {
public:
    virtual ~DisplayClipper() = default;
    virtual int32_t SetWindow(HWND window) = 0;
};

class DisplaySurface {
public:
    virtual ~DisplaySurface() = default;
    // DD_OK, or DDERR_SURFACELOST while the surface's memory is gone.
    virtual int32_t IsLost() = 0;
    virtual int32_t Restore() = 0;
    virtual int32_t FillColour(uint32_t colour) = 0;
    // The back buffer of a primary surface with one.
    virtual int32_t GetAttachedBackBuffer(std::unique_ptr<DisplaySurface>* out) = 0;
    virtual int32_t SetClipper(DisplayClipper* clipper) = 0;
};

// One driver's display object.
class DisplayController {
public:
    virtual ~DisplayController() = default;
    virtual std::vector<DisplayMode> Modes() = 0;
    virtual int32_t SetCooperativeLevel(HWND window, uint32_t flags) = 0;
    virtual int32_t SetDisplayMode(const DisplayMode& mode) = 0;
    virtual int32_t RestoreDisplayMode() = 0;
    // backBuffers 0: a window's primary surface; 1: the full-screen flip chain.
    virtual int32_t CreatePrimarySurface(int backBuffers, std::unique_ptr<DisplaySurface>* out) = 0;
    virtual int32_t CreateOffscreenSurface(int32_t width, int32_t height, std::unique_ptr<DisplaySurface>* out) = 0;
    virtual int32_t CreateClipper(std::unique_ptr<DisplayClipper>* out) = 0;
};

// What the machine has.
class DisplaySystem {
public:
    virtual ~DisplaySystem() = default;
    virtual std::vector<DisplayDriverRecord> Drivers() = 0;
    // A null driver is the default display driver.
    virtual int32_t CreateDisplay(const DisplayGuid* driver, std::unique_ptr<DisplayController>* out) = 0;
};

// The system in use: the real one unless a test put one in place.
DisplaySystem& CurrentDisplaySystem();
void SetDisplaySystem(DisplaySystem* system);

// The pieces of the graphics runtime whose presence tells its version.
struct GraphicsRuntimeFacilities {
    bool drawLibrary = true;           // the display library loads
    bool drawCreate = true;            // it exports its create function
    bool drawCreates = true;           // which makes an object
    bool draw2 = true;                 // with the second interface
    bool inputLibrary = true;
    bool inputCreate = true;
    bool cooperativeLevel = true;
    bool primarySurface = true;
    bool surface3 = true;
    bool surface4 = true;
    bool musicObject = true;
    bool draw7 = true;
    bool d3d8Library = false;          // this layer stands in for version 7
};
GraphicsRuntimeFacilities CurrentGraphicsRuntime();
void SetGraphicsRuntime(const GraphicsRuntimeFacilities* facilities);  // null: the real one

// A display system for tests: chosen drivers and modes, chosen calls that fail, lost surfaces,
// and a log of the calls made.
class ScriptedDisplaySystem : public DisplaySystem {
public:
    // Calls that can be made to fail, by name: "CreateDisplay", "SetCooperativeLevel",
    // "SetCooperativeLevel:full" (only the exclusive one), "SetDisplayMode", "SetDisplayMode:24"
    // (one depth), "CreatePrimarySurface", "CreateOffscreenSurface", "GetAttachedBackBuffer",
    // "CreateClipper".
    ScriptedDisplaySystem();
    ~ScriptedDisplaySystem() override;

    std::vector<DisplayDriverRecord> drivers;
    std::vector<DisplayMode> modes;
    std::vector<std::string> failing;
    int32_t failure = DDERR_GENERIC;
    bool surfacesLost = false;
    std::vector<std::string> log;
    int liveObjects = 0;  // displays, surfaces and clippers not yet released
    int restores = 0;
    const DisplayGuid* lastDriver = nullptr;  // into the caller's table: valid while it lives
    DisplayGuid lastDriverGuid{};             // a copy, for after the caller is gone
    bool lastDriverWasNull = false;
    bool fullScreenWindow = false;  // whether the exclusive level holds the window

    std::vector<DisplayDriverRecord> Drivers() override;
    int32_t CreateDisplay(const DisplayGuid* driver, std::unique_ptr<DisplayController>* out) override;

    bool Fails(const std::string& call) const;
};
