// fuzz-link: morun_dxdraw
// Decodes arbitrary bytes as a TIFF and loads the DIB into a surface.
#include "picture_fuzz_common.h"

// Set-up builds five seeds: the default layout, LZW with an alpha sample, a palette, PackBits
// tiles and 16-bit grey. Three of them start as copies of the first. Inputs then go through
// TiffToDib and the shared DIB checks.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    using namespace picture_writer;
    std::vector<std::string> seeds;
    TiffSpec rgb;
    FillTiffPattern(rgb);
    seeds.push_back(WriteTiff(rgb));
    TiffSpec lzw = rgb;
    lzw.compression = COMPRESSION_LZW;
    lzw.samples = 4;
    lzw.extraAlpha = true;
    // The copy brought along the pattern made for the old layout, so it is filled again after the
    // change.
    FillTiffPattern(lzw);
    seeds.push_back(WriteTiff(lzw));
    TiffSpec palette;
    palette.samples = 1;
    palette.photometric = PHOTOMETRIC_PALETTE;
    for (int i = 0; i < 256; ++i) {
        // Multiplying by 257 stretches 0..255 over the full 16 bits: 255 * 257 = 65535.
        palette.red.push_back(uint16_t(i * 257));
        palette.green.push_back(uint16_t(i));
        palette.blue.push_back(uint16_t(65535 - i * 257));
    }
    FillTiffPattern(palette);
    seeds.push_back(WriteTiff(palette));
    TiffSpec tiled = rgb;
    tiled.width = 20;
    tiled.height = 18;
    // A 20 by 18 picture needs 2 by 2 tiles of 16, with the right and bottom ones only partly
    // covered.
    tiled.tile = 16;
    tiled.compression = COMPRESSION_PACKBITS;
    FillTiffPattern(tiled);
    seeds.push_back(WriteTiff(tiled));
    TiffSpec grey16 = rgb;
    grey16.bits = 16;
    grey16.samples = 1;
    grey16.photometric = PHOTOMETRIC_MINISBLACK;
    FillTiffPattern(grey16);
    seeds.push_back(WriteTiff(grey16));
    picture_fuzz::SeedCorpus(*argc, *argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    picture_fuzz::DecodeAndLoad(TiffToDib, data, size);
    return 0;
}
