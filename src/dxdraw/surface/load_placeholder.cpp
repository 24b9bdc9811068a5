// Stands in for the picture decoders' DxImage::Load until they land: loads nothing.
#include "dxdraw/surface/surface.h"

int DxDraw::DxImage::Load(IArchive*, const char16_t*)
{
    return 0;
}
