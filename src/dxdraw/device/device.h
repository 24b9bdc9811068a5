// The display device: the driver choice, the mode check against the modes offered with its
// fallbacks to other depths or to a window, the surfaces of full-screen and window mode, and
// the switch between the two while the game runs. Frames never pass through these surfaces:
// they reach the window from the screen surface's back buffer.
#pragma once

#include "platform/qt/display.h"
#include "platform/qt/window.h"

#include <cstdint>
#include <memory>

struct DisplayDriverEntry {
    char16_t description[128];
    char16_t name[128];
    const DisplayGuid* guidPointer;  // null for the default display driver
    DisplayGuid guid;
    void* monitor;
};

// Gets the count and the table, returns the chosen index or -1.
using DriverChooser = int (*)(int count, const DisplayDriverEntry* table);

constexpr int MaxDisplayModes = 1024;
constexpr int MaxDisplayDrivers = 32;

class DxDrawDevice {
public:
    DxDrawDevice();
    ~DxDrawDevice();
    DxDrawDevice(const DxDrawDevice&) = delete;
    DxDrawDevice& operator=(const DxDrawDevice&) = delete;

    // 0, or the failing result; the asked depth is 16, 24 or 32.
    int32_t Init(HWND window, int32_t width, int32_t height, int32_t bitsPerPixel, bool fullScreen,
                 DriverChooser chooser, int32_t refreshRate);
    int32_t CreateSurfaces(bool fullScreen);
    void SetFullScreen(bool on);
    int32_t FillBackBuffer(uint32_t colour);
    void Release();
    // 0 all match, 1 all but the refresh rate, 2 only the size, 3 no mode of that size.
    int32_t CheckDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t refreshRate) const;
    int32_t DxDrawErrorBox(int32_t result, const char16_t* text);

    bool Windowed() const { return m_bWindowed != 0; }
    DisplayController* DirectDraw() const { return m_pDD.get(); }
    DisplaySurface* PrimarySurface() const { return m_pPrimary.get(); }
    DisplaySurface* BackSurface() const { return m_pBack.get(); }
    HWND Window() const { return m_hWnd; }
    int32_t Width() const { return m_nWidth; }
    int32_t Height() const { return m_nHeight; }
    int32_t BitsPerPixel() const { return m_nBpp; }
    int32_t RefreshRate() const { return m_nRefresh; }
    const RECT& SavedWindowRect() const { return m_rcWindow; }
    int DriverCount() const { return m_nDrivers; }
    const DisplayDriverEntry& Driver(int index) const { return m_drivers[index]; }
    int ModeCount() const { return m_nModes; }

private:
    void ReadClientRects();
    void ReleaseScreenSurfaces();
    void BackToWindow();

    int32_t m_bWindowed = 0;
    std::unique_ptr<DisplayController> m_pDD;
    std::unique_ptr<DisplaySurface> m_pPrimary;
    std::unique_ptr<DisplaySurface> m_pBack;
    std::unique_ptr<DisplayClipper> m_pClipper;
    HWND m_hWnd = nullptr;
    RECT m_rcClient{};
    RECT m_rcClientScreen{};
    RECT m_rcWindow{};
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nBpp = 0;
    int32_t m_nRefresh = 0;
    int32_t m_nStyle = 0;
    int32_t m_nExStyle = 0;
    const DisplayGuid* m_pDriver = nullptr;
    DisplayMode m_modes[MaxDisplayModes]{};
    int m_nModes = 0;
    DisplayDriverEntry m_drivers[MaxDisplayDrivers]{};
    int m_nDrivers = 0;
};

// 0, or the installed version: 0x100 ... 0x800. This layer reports 0x700.
uint32_t GetDXVersion();
