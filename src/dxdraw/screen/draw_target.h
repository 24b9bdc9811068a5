// DrawTarget: what every draw operation of the tree receives. The frame step fills the device
// words and the window's context; the screen surface fills the destination and the clip in its
// own copy for each rectangle it redraws.
#pragma once

#include "platform/window_types.h"

class DxDrawDevice;
class DisplaySurface;
struct NativeDeviceContext;
namespace DxDraw {
class DxSurface32;
}

struct DrawTarget {
    DisplaySurface* backSurface = nullptr;       // the device's back surface; carried, never drawn to
    void* unused1 = nullptr;
    DxDrawDevice* device = nullptr;
    DxDraw::DxSurface32* destination = nullptr;  // what sprites blit into
    NativeDeviceContext* windowDC = nullptr;     // the window's device context
    void* unused5 = nullptr;
    void* unused6 = nullptr;
    RECT clip{0, 0, 0, 0};                       // limits every blit of the pass
};
