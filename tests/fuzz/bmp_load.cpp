// fuzz-link: morun_dxdraw
// Loads arbitrary bytes as a picture file through Load (BMP and PNG by their first bytes) and
// through the BMP reader that the picture loader uses.
#include "picture_fuzz_common.h"

#include "platform/text.h"

// Set-up hands SeedCorpus five tiny BMPs: an 8-bit one, the same with a gap and a longer info
// header, and one each at 16, 24 and 32 bits. Each input is then read twice, from memory by
// BmpToDib and from the temporary file by Load.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    using namespace picture_writer;
    std::vector<std::string> seeds;
    BmpSpec eight;
    eight.width = 3;
    eight.height = 2;
    eight.bits = 8;
    eight.clrUsed = 2;
    eight.table = {1, 2, 3, 0, 4, 5, 6, 0};
    // Two rows of 3 pixels, each padded to 4 bytes, so every fourth value is filler.
    eight.pixels = {0, 1, 0, 0, 1, 0, 1, 0};
    seeds.push_back(WriteBmp(eight));
    BmpSpec gap = eight;
    gap.gap = 8;
    gap.infoSize = 124;
    seeds.push_back(WriteBmp(gap));
    for (uint16_t bits : {16, 24, 32}) {
        BmpSpec spec;
        spec.width = 3;
        // A negative height means rows stored top-down; there are still two of them, hence the
        // stride times 2.
        spec.height = -2;
        spec.bits = bits;
        spec.pixels.assign(BmpStride(spec) * 2, 0x5A);
        seeds.push_back(WriteBmp(spec));
    }
    picture_fuzz::SeedCorpus(*argc, *argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MessageBoxScript boxes;
    size_t dibSize = 0;
    void* dib = BmpToDib(data, size, &dibSize);
    if (dib) {
        BITMAPINFOHEADER h;
        std::memcpy(&h, dib, sizeof h);
        fuzz_support::Check(h.biSize == 40 && dibSize >= 40);
    }
    // A rejected input leaves dib null, which free accepts.
    std::free(dib);

    const std::string& path = fuzz_support::TempFilePath("picture");
    FILE* file = std::fopen(path.c_str(), "wb");
    fuzz_support::Check(file != nullptr);
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    DxDraw::DxSurface* surface = CreateSurface(32);
    surface->Load(nullptr, Utf8ToUtf16(path).c_str());
    surface->Release();
    return 0;
}
