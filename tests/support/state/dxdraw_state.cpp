// The graphics module's process-wide pieces: the blitter family and its path, the test
// switches of the surfaces, pictures and glyphs, the pixel memory kept for reuse, the message host, the window module's handle,
// the input record and the matrix stack.
#include "dxdraw/blit/blit.h"
#include "dxdraw/input/input.h"
#include "dxdraw/message/message_host.h"
#include "dxdraw/pictures/pictures.h"
#include "dxdraw/surface/surface.h"
#include "dxdraw/text/dx_font.h"
#include "dxdraw/view/matrix4.h"
#include "dxdraw/window/window.h"
#include "support/process_state.h"

namespace {

struct BlitterFamily {
    bool hasMmx;
    bool mmxBlit;
    bool cpuWithoutMmx;
};

void SetBlitterFamily(const BlitterFamily& family)
{
    // The start-up takes both flags from the processor probe; the switch only turns them off.
    ForceCpuWithoutMmxForTest(!family.hasMmx);
    InitDxSurface();
    EnableMmxBlit(family.mmxBlit);
    ForceCpuWithoutMmxForTest(family.cpuWithoutMmx);
}

[[maybe_unused]] const bool kept[] = {
    teststate::KeepThrough(
        "blitter family", [] { return BlitterFamily{HasMmx(), MmxBlitEnabled(), CpuHasMmx() == 0}; },
        SetBlitterFamily),
    teststate::KeepThrough("two-pixel path", ActiveBlitPath, [](BlitPath path) { SetBlitPath(path); }),
    teststate::KeepReset("failing GetDC", [] { DxDraw::DxSurface::FailGetDCForTest(false); }),
    teststate::KeepReset("picture pixel limit", [] { SetPicturePixelLimitForTesting(0); }),
    teststate::KeepReset("spare pixel memory", ReleaseSparePixelBlocks),
    teststate::KeepReset("glyph blit observer", [] { DxFont::SetBlitObserver(nullptr); }),
    teststate::KeepThrough("message host", TextScript::GetMessageHost, TextScript::SetMessageHost),
    teststate::KeepThrough("instance handle", GetInstanceHandle, SetInstanceHandle),
    teststate::KeepReset("input record", InputReset),
    teststate::KeepReset("matrix stack",
                         [] {
                             MatrixStackFree();
                             CurrentMatrix() = Matrix4::Identity();
                         }),
};

}  // namespace
