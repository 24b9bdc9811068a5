// fuzz-link: morun_dxdraw
// Decodes arbitrary bytes as a JPEG, into a DIB and through LoadJpegImage.
#include "picture_fuzz_common.h"

// Set-up makes six seeds, two for each of three colour spaces, the second progressive with restart
// markers. Each input is decoded by both routes.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    using namespace picture_writer;
    std::vector<std::string> seeds;
    for (J_COLOR_SPACE space : {JCS_RGB, JCS_GRAYSCALE, JCS_CMYK}) {
        JpegSpec spec = PatternJpeg(24, 16, space);
        seeds.push_back(WriteJpeg(spec));
        spec.progressive = true;
        spec.restartRows = 1;
        seeds.push_back(WriteJpeg(spec));
    }
    picture_fuzz::SeedCorpus(*argc, *argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    picture_fuzz::DecodeAndLoad(DecodeJpegToDib, data, size);
    // The boxes object inside DecodeAndLoad is gone by now, so the second route needs its own.
    MessageBoxScript boxes;
    if (DxDraw::DxSurface32* surface = LoadJpegImage(data, uint32_t(size)))
        surface->Release();
    return 0;
}
