// fuzz-link: morun_dxdraw
// Decodes arbitrary bytes as a PNG and loads the DIB into a surface.
#include "picture_fuzz_common.h"

// Set-up writes six 9 by 5 seeds that vary colour type, depth and interlacing. Inputs go to
// DecodeAndLoad, which accepts a null result but aborts if a returned DIB has the wrong size or
// will not load.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    using namespace picture_writer;
    std::vector<std::string> seeds;
    const int kinds[][2] = {{PNG_COLOR_TYPE_GRAY, 1}, {PNG_COLOR_TYPE_GRAY, 16}, {PNG_COLOR_TYPE_PALETTE, 4},
                            {PNG_COLOR_TYPE_RGB, 8},  {PNG_COLOR_TYPE_RGB_ALPHA, 8}, {PNG_COLOR_TYPE_GRAY_ALPHA, 8}};
    for (const auto& kind : kinds) {
        PngSpec spec;
        spec.width = 9;
        spec.height = 5;
        spec.colourType = kind[0];
        spec.depth = kind[1];
        // The three 8-bit kinds are interlaced; the 1, 4 and 16-bit ones are not.
        spec.interlace = kind[1] == 8;
        if (kind[0] == PNG_COLOR_TYPE_PALETTE) {
            spec.palette = {{1, 2, 3}, {200, 100, 50}, {0, 255, 0}};
            // Two alphas for three colours: PNG treats palette entries without one as opaque.
            spec.paletteAlpha = {0, 128};
        }
        FillPngPattern(spec);
        seeds.push_back(WritePng(spec));
    }
    picture_fuzz::SeedCorpus(*argc, *argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    picture_fuzz::DecodeAndLoad(DecodePngToDib, data, size);
    return 0;
}
