/*
 * Creates the display object, settles on a mode it offers, builds the primary and back surfaces
 * and rebuilds them at each switch between full screen and window; a separate function grades the
 * graphics runtime. Init fills the driver and mode tables and stores size, depth and refresh rate,
 * which CreateSurfaces then works from, so Init comes first. Most failures in CreateSurfaces drop
 * the display object as well, and SetFullScreen makes it anew from the driver pointer that Init
 * kept. The window's style and rectangle are saved before they are changed, for BackToWindow to
 * restore.
 */
#include "dxdraw/device/device.h"

#include "platform/debug.h"
#include "platform/message_box.h"

#include <algorithm>

namespace {

constexpr const char16_t* ModeCaption = u"DirectDraw 初期化";

// Cuts the text to 127 units so that the terminator fits: a name of 200 units keeps its first 127.
void CopyName(char16_t (&out)[128], const std::u16string& in)
{
    const size_t n = std::min<size_t>(in.size(), 127);
    std::copy_n(in.data(), n, out);
    out[n] = 0;
}

// The depths tried in turn when the asked one is not offered at the asked size.
const int32_t* DepthChain(int32_t asked)
{
    // Each chain begins with the asked depth, which Init has already tried, so its first ++step
    // lands on the first real alternative.
    static constexpr int32_t chain16[3] = {16, 32, 24};
    static constexpr int32_t chain32[3] = {32, 24, 16};
    static constexpr int32_t chain24[3] = {24, 32, 16};
    return asked == 16 ? chain16 : asked == 32 ? chain32 : chain24;
}

} // namespace

DxDrawDevice::DxDrawDevice() = default;

DxDrawDevice::~DxDrawDevice() { Release(); }

// Looks for an exact match and returns at once on finding it; otherwise the two flags remember how
// near any mode came. A refresh of 0 accepts every rate. With 640x480 listed only in 16 bits at 60
// Hz, asking 16 bits at 75 Hz gives 1, 32 bits gives 2 and 800x600 gives 3.
int32_t DxDrawDevice::CheckDisplayMode(int32_t width, int32_t height, int32_t bits, int32_t refresh) const
{
    bool size = false, depth = false;
    for (int i = 0; i < m_nModes; ++i) {
        const DisplayMode& m = m_modes[i];
        if (m.width != width || m.height != height)
            continue;
        size = true;
        if (m.bitsPerPixel != bits)
            continue;
        if (refresh == 0 || m.refreshRate == refresh)
            return 0;
        depth = true;
    }
    // depth is set only after size, so the nearer match has to be tested first.
    return depth ? 1 : size ? 2 : 3;
}

// Hands the result back unchanged, so that a failing path can report and return in one statement.
int32_t DxDrawDevice::DxDrawErrorBox(int32_t result, const char16_t* text)
{
    MessageBoxW(m_hWnd, text, u"DirectDraw Initialize", MB_OK);
    return result;
}

// ClientToScreen converts single points, so the two corners are mapped one by one and the
// rectangle is put together again in screen coordinates.
void DxDrawDevice::ReadClientRects()
{
    GetClientRect(m_hWnd, &m_rcClient);
    POINT topLeft{m_rcClient.left, m_rcClient.top};
    POINT bottomRight{m_rcClient.right, m_rcClient.bottom};
    ClientToScreen(m_hWnd, &topLeft);
    ClientToScreen(m_hWnd, &bottomRight);
    m_rcClientScreen = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

int32_t DxDrawDevice::Init(HWND window, int32_t width, int32_t height, int32_t bits, bool fullScreen,
                           DriverChooser chooser, int32_t refresh)
{
    m_hWnd = window;
    // Taken before CreateSurfaces can put the popup style on the window; later calls would read
    // the replaced values.
    m_nStyle = GetWindowLongW(window, GWL_STYLE);
    m_nExStyle = GetWindowLongW(window, GWL_EXSTYLE);
    // A start in full screen must still know where the window goes back to.
    GetWindowRect(window, &m_rcWindow);

    m_pDriver = nullptr;
    if (chooser) {
        m_nDrivers = 0;
        for (const DisplayDriverRecord& r : CurrentDisplaySystem().Drivers()) {
            if (m_nDrivers == MaxDisplayDrivers)
                break;
            DisplayDriverEntry& e = m_drivers[m_nDrivers++];
            CopyName(e.description, r.description);
            CopyName(e.name, r.name);
            e.guid = r.guid;
            // Points into this object's own table, so the pointer kept in m_pDriver stays good
            // after Init and SetFullScreen can use it again.
            e.guidPointer = r.isDefault ? nullptr : &e.guid;
            e.monitor = r.monitor;
        }
        // With nothing listed the default driver stays chosen.
        if (m_nDrivers > 0) {
            int index = chooser(m_nDrivers, m_drivers);
            // An answer of -1 or one past the end falls back to the first entry listed.
            if (index < 0 || index >= m_nDrivers)
                index = 0;
            m_pDriver = m_drivers[index].guidPointer;
        }
    }

    int32_t result = CurrentDisplaySystem().CreateDisplay(m_pDriver, &m_pDD);
    // Success without an object also counts as failure and is returned as DDERR_GENERIC, so the
    // caller never sees DD_OK without a display.
    if (result != DD_OK || !m_pDD) {
        Release();
        return DxDrawErrorBox(result != DD_OK ? result : DDERR_GENERIC, u"DirectX 7 がインストールされていません。");
    }

    m_nModes = 0;
    for (const DisplayMode& m : m_pDD->Modes()) {
        if (m_nModes == MaxDisplayModes)
            break;
        m_modes[m_nModes++] = m;
    }

    // A depth without a chain of its own follows the one the game asks.
    if (bits != 16 && bits != 24 && bits != 32)
        bits = 24;
    const int32_t* chain = DepthChain(bits);
    int step = 0;
    int32_t depth = bits;
    int32_t r = CheckDisplayMode(width, height, depth, refresh);
    // Each pass clears the refresh rate, moves to the next depth or leaves the loop. It must end:
    // with refresh 0 the check cannot return 1 again, and the chain has three entries. Asked 16
    // bits at 75 Hz where only 32 bits at 60 Hz exists, the check gives 2, depth becomes 32, the
    // check gives 1, refresh becomes 0, and the check gives 0.
    while (r != 0) {
        if (r == 1) {
            refresh = 0;
            if (fullScreen)
                MessageBoxW(m_hWnd, u"リフレッシュレートをデフォルトに変更します。", ModeCaption, MB_OK);
        } else if (r == 2 && step + 1 < 3) {
            depth = chain[++step];
        } else {
            // Out of depths, or no mode of this size: a window needs neither, so the check
            // ends there too.
            if (fullScreen) {
                const char16_t* text = r == 3 ? u"ウィンドウモードに変更します(4)。"
                                     : bits == 16 ? u"ウィンドウモードに変更します(1)。"
                                     : bits == 32 ? u"ウィンドウモードに変更します(2)。"
                                                  : u"ウィンドウモードに変更します(3)。";
                MessageBoxW(m_hWnd, text, ModeCaption, MB_OK);
                fullScreen = false;
            }
            break;
        }
        r = CheckDisplayMode(width, height, depth, refresh);
    }

    // CreateSurfaces takes its size and mode from these members, now and again at every later
    // switch.
    m_nWidth = width;
    m_nHeight = height;
    m_nBpp = depth;
    m_nRefresh = refresh;
    result = CreateSurfaces(fullScreen);
    if (result != DD_OK) {
        // CreateSurfaces may have released everything already, or kept the display object when
        // only the mode change failed; Release copes with both. The style and position then go
        // back to what the window had on entry.
        Release();
        SetWindowLongW(m_hWnd, GWL_STYLE, m_nStyle);
        SetWindowLongW(m_hWnd, GWL_EXSTYLE, m_nExStyle);
        SetWindowPos(m_hWnd, HWND_NOTOPMOST, m_rcWindow.left, m_rcWindow.top, m_rcWindow.right - m_rcWindow.left,
                     m_rcWindow.bottom - m_rcWindow.top, SWP_SHOWWINDOW);
        return result;
    }
    return DD_OK;
}

// Returns the first failing result, after its error box if a display object exists. Full screen
// takes the back surface attached to the primary; window mode makes a separate offscreen one of
// the stored size and adds a clipper.
int32_t DxDrawDevice::CreateSurfaces(bool fullScreen)
{
    if (!m_pDD)
        return DDERR_GENERIC;
    int32_t result = DD_OK;
    if (fullScreen) {
        m_bWindowed = 0;
        SetWindowLongW(m_hWnd, GWL_STYLE, int32_t(WS_POPUP | WS_VISIBLE));
        SetWindowLongW(m_hWnd, GWL_EXSTYLE, 0);
        // Read before the display mode changes, while the coordinates still belong to the
        // desktop's own mode.
        GetWindowRect(m_hWnd, &m_rcWindow);
        ReadClientRects();
        result = m_pDD->SetCooperativeLevel(m_hWnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
        if (result != DD_OK) {
            Release();
            return DxDrawErrorBox(result, u"SetCooperativeLevel FAILED");
        }
        result = m_pDD->SetDisplayMode(DisplayMode{m_nWidth, m_nHeight, m_nBpp, m_nRefresh});
        if (result != DD_OK) {
            static constexpr int32_t others16[2] = {24, 32};
            static constexpr int32_t others24[2] = {32, 16};
            static constexpr int32_t others32[2] = {24, 16};
            // The same size and rate are tried in the two remaining depths, and the loop stops at
            // the first that is accepted.
            const int32_t* others = m_nBpp == 16 ? others16 : m_nBpp == 24 ? others24 : m_nBpp == 32 ? others32 : nullptr;
            for (int i = 0; others && i < 2 && result != DD_OK; ++i)
                result = m_pDD->SetDisplayMode(DisplayMode{m_nWidth, m_nHeight, others[i], m_nRefresh});
            if (result != DD_OK) {
                // The display object is kept here, unlike on the other failures, so BackToWindow
                // can build the window's surfaces on it.
                m_pDD->SetCooperativeLevel(m_hWnd, DDSCL_NORMAL);
                return DxDrawErrorBox(result, u"フルスクリーンに設定できませんでした。");
            }
        }
        // Read a second time because the mode change can alter the client area.
        ReadClientRects();
        result = m_pDD->CreatePrimarySurface(1, &m_pPrimary);
        if (result != DD_OK) {
            Release();
            return DxDrawErrorBox(result, u"CreateSurface FAILED");
        }
        result = m_pPrimary->GetAttachedBackBuffer(&m_pBack);
        if (result != DD_OK) {
            Release();
            return DxDrawErrorBox(result, u"GetAttachedSurface FAILED");
        }
        return DD_OK;
    }

    m_bWindowed = 1;
    GetWindowRect(m_hWnd, &m_rcWindow);
    result = m_pDD->SetCooperativeLevel(m_hWnd, DDSCL_NORMAL);
    if (result != DD_OK) {
        Release();
        return DxDrawErrorBox(result, u"SetCooperativeLevel FAILED");
    }
    ReadClientRects();
    result = m_pDD->CreatePrimarySurface(0, &m_pPrimary);
    if (result != DD_OK) {
        Release();
        return DxDrawErrorBox(result, u"CreateSurface FAILED");
    }
    result = m_pDD->CreateOffscreenSurface(m_nWidth, m_nHeight, &m_pBack);
    if (result != DD_OK) {
        Release();
        return DxDrawErrorBox(result, u"CreateSurface2 FAILED");
    }
    // In window mode the primary surface is the whole desktop; the clipper confines blits to the
    // visible part of this window.
    result = m_pDD->CreateClipper(&m_pClipper);
    if (result != DD_OK) {
        Release();
        return DxDrawErrorBox(result, u"CreateClipper FAILED");
    }
    m_pClipper->SetWindow(m_hWnd);
    m_pPrimary->SetClipper(m_pClipper.get());
    return DD_OK;
}

// Keeps the display object and the clipper. The back surface goes first, since in full screen it
// was obtained from the primary.
void DxDrawDevice::ReleaseScreenSurfaces()
{
    m_pBack.reset();
    m_pPrimary.reset();
}

// Used both for an asked return to the window and to recover from a failed switch, so it has to
// work without a display object too.
void DxDrawDevice::BackToWindow()
{
    if (m_pDD)
        m_pDD->SetCooperativeLevel(m_hWnd, DDSCL_NORMAL);
    ReleaseScreenSurfaces();
    SetWindowLongW(m_hWnd, GWL_STYLE, m_nStyle);
    SetWindowLongW(m_hWnd, GWL_EXSTYLE, m_nExStyle);
    // A copy is needed because CreateSurfaces(false) writes m_rcWindow again, and the second
    // SetWindowPos must still use the old place.
    const RECT saved = m_rcWindow;
    SetWindowPos(m_hWnd, HWND_NOTOPMOST, saved.left, saved.top, saved.right - saved.left, saved.bottom - saved.top,
                 SWP_SHOWWINDOW);
    if (!m_pDD) {
        // A failed switch released the whole device: the window goes on without surfaces,
        // which nothing draws through.
        m_bWindowed = 1;
        return;
    }
    CreateSurfaces(false);
    SetWindowPos(m_hWnd, HWND_NOTOPMOST, saved.left, saved.top, saved.right - saved.left, saved.bottom - saved.top,
                 SWP_SHOWWINDOW);
}

// Does nothing if the mode is already the asked one. A failed switch to full screen falls through
// to BackToWindow, the same path as switching it off.
void DxDrawDevice::SetFullScreen(bool on)
{
    if (on == !m_bWindowed)
        return;
    if (on) {
        // An earlier failed switch may have released the display object. If it cannot be made
        // again, the method returns before the window has been touched.
        if (!m_pDD) {
            const int32_t result = CurrentDisplaySystem().CreateDisplay(m_pDriver, &m_pDD);
            if (result != DD_OK || !m_pDD) {
                m_pDD.reset();
                DxDrawErrorBox(result, u"DirectX 7 がインストールされていません。");
                return;
            }
        }
        GetWindowRect(m_hWnd, &m_rcWindow);
        m_pDD->SetCooperativeLevel(m_hWnd, DDSCL_NORMAL);
        // The old mode's surfaces go before CreateSurfaces makes the new pair.
        ReleaseScreenSurfaces();
        SetWindowLongW(m_hWnd, GWL_STYLE, int32_t(WS_POPUP | WS_VISIBLE));
        SetWindowLongW(m_hWnd, GWL_EXSTYLE, 0);
        if (CreateSurfaces(true) == DD_OK)
            return;
    }
    BackToWindow();
}

int32_t DxDrawDevice::FillBackBuffer(uint32_t colour)
{
    return m_pBack ? m_pBack->FillColour(colour) : DDERR_GENERIC;
}

// Surfaces and clipper go before the display object that made them. Calling it twice does no harm,
// as resetting an empty pointer does nothing. Mode, driver and saved window data stay, which lets
// SetFullScreen start over.
void DxDrawDevice::Release()
{
    m_pClipper.reset();
    m_pBack.reset();
    m_pPrimary.reset();
    m_pDD.reset();
}

uint32_t GetDXVersion()
{
    // Each step counts only after the ones before it: the first piece missing gives the version.
    struct Step {
        bool GraphicsRuntimeFacilities::*present;
        const char16_t* text;  // to the debugger output, or null
        // The result when this piece is the first one missing. With everything up to surface4
        // present but no musicObject, the loop prints that step's text and returns 0x600. A failed
        // cooperative level or primary surface gives 0, although the steps before it already reach
        // 0x200.
        uint32_t version;
    };
    using F = GraphicsRuntimeFacilities;
    static constexpr Step ladder[] = {
        {&F::drawLibrary, nullptr, 0},
        {&F::drawCreate, u"Couldn't LoadLibrary DDraw\r\n", 0},
        {&F::drawCreates, u"Couldn't create DDraw\r\n", 0},
        {&F::draw2, u"Couldn't QI DDraw2\r\n", 0x100},
        {&F::inputLibrary, u"Couldn't LoadLibrary DInput\r\n", 0x200},
        {&F::inputCreate, u"Couldn't GetProcAddress DInputCreate\r\n", 0x200},
        {&F::cooperativeLevel, u"Couldn't Set coop level\r\n", 0},
        {&F::primarySurface, u"Couldn't CreateSurface\r\n", 0},
        {&F::surface3, nullptr, 0x300},
        {&F::surface4, nullptr, 0x500},
        {&F::musicObject, u"Couldn't create CLSID_DirectMusic\r\n", 0x600},
        {&F::draw7, nullptr, 0x601},
    };
    const F f = CurrentGraphicsRuntime();
    for (const Step& step : ladder) {
        if (f.*step.present)
            continue;
        if (step.text)
            OutputDebugStringW(step.text);
        return step.version;
    }
    // Reached only when every step on the ladder is present.
    return f.d3d8Library ? 0x800 : 0x700;
}
