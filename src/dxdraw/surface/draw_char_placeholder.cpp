// Stands in for the text drawing's DxSurface32::DrawChar until that lands: draws nothing.
#include "dxdraw/surface/surface.h"

int DxDraw::DxSurface32::DrawChar(TextData*, uint32_t)
{
    return 0;
}
