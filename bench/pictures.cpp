// bench-link: morun_dxdraw
// Each picture decoder beside the library's own minimal decode of the same file into memory:
// libpng's simplified API, a plain libjpeg-turbo scanline loop and TIFFReadRGBAImage, at
// 800x600 and 2048x2048. The ratios (ours / the library's) are printed at the end.
#include "../tests/dxdraw/pictures/picture_writer.h"
#include "dxdraw/pictures/pictures.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace picture_writer;

struct Files {
    std::string png, pngAlpha, jpeg, tiff;
};

// Encodes the set for a size on the first request and returns the cached one afterwards. The
// reference stays valid for the rest of the run, because std::map doesn't move its elements when
// another size is inserted; the lambdas in Register depend on that.
const Files& FilesOf(int side)
{
    static std::map<int, Files> cache;
    auto it = cache.find(side);
    if (it != cache.end())
        return it->second;
    uint32_t w = side == 800 ? 800 : 2048, h = side == 800 ? 600 : 2048;
    std::vector<uint8_t> rgb = SmoothRgb(w, h);
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        for (int c = 0; c < 3; ++c)
            rgba[i * 4 + c] = rgb[i * 3 + c];
        // Alpha rises from left to right, so the file holds many different alpha values: at width
        // 800, column 400 gets 400 * 255 / 800 = 127 and the last column 254.
        rgba[i * 4 + 3] = uint8_t(i % w * 255 / w);
    }
    Files f;
    f.png = WritePngPixels(w, h, rgb, false);
    f.pngAlpha = WritePngPixels(w, h, rgba, true);
    JpegSpec jpeg = PatternJpeg(w, h, JCS_RGB);
    f.jpeg = WriteJpeg(jpeg);
    TiffSpec tiff;
    tiff.width = w;
    tiff.height = h;
    tiff.compression = COMPRESSION_LZW;
    tiff.rowsPerStrip = 16;
    tiff.rows = rgb;
    f.tiff = WriteTiff(tiff);
    return cache[side] = f;
}

const uint8_t* Data(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Times one decoder through the signature that the PNG, JPEG and TIFF decoders share. The caller
// owns the returned block, and freeing it inside the loop makes allocation and release count here
// as they do in the library loops below.
void Ours(benchmark::State& state, void* (*decode)(const uint8_t*, uint32_t, size_t*), const std::string& file)
{
    for (auto _ : state) {
        void* dib = decode(Data(file), uint32_t(file.size()), nullptr);
        if (!dib)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(dib);
        std::free(dib);
    }
}

void PngSimplified(benchmark::State& state, const std::string& file)
{
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, file.data(), file.size());
        // The begin call fills in the picture's size and the file's own format, so the wanted
        // format is set after it and before PNG_IMAGE_SIZE, which depends on both. BGRA takes 4
        // bytes a pixel: 1,920,000 bytes at 800x600.
        image.format = PNG_FORMAT_BGRA;
        void* out = std::malloc(PNG_IMAGE_SIZE(image));
        png_image_finish_read(&image, nullptr, out, 0, nullptr);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
}

void JpegLoop(benchmark::State& state, const std::string& file)
{
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr error;
        cinfo.err = jpeg_std_error(&error);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, Data(file), file.size());
        jpeg_read_header(&cinfo, TRUE);
        // jpeg_read_header chooses a default output colour space, so the override goes after it
        // and before jpeg_start_decompress, which settles the output size used for the buffer.
        cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&cinfo);
        size_t stride = size_t(cinfo.output_width) * 3;
        auto* out = static_cast<uint8_t*>(std::malloc(stride * cinfo.output_height));
        // jpeg_read_scanlines advances output_scanline itself, which both ends the loop and
        // selects the next row's address. All rows have to be read before jpeg_finish_decompress,
        // which treats missing ones as an error.
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = out + stride * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
}

void TiffRgba(benchmark::State& state, const std::string& file)
{
    for (auto _ : state) {
        TiffBuffer buffer{file, 0};
        TIFF* tif = TIFFClientOpen("bench", "r", &buffer, TiffBufferRead, TiffBufferWrite, TiffBufferSeek,
                                   TiffBufferClose, TiffBufferSize, TiffBufferMapRead, TiffBufferUnmap);
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        auto* raster = static_cast<uint32_t*>(std::malloc(size_t(w) * h * 4));
        // Delivers 4 bytes a pixel with the bottom row first; the last argument, 0, asks it to
        // carry on after a read error.
        TIFFReadRGBAImage(tif, w, h, raster, 0);
        TIFFClose(tif);
        benchmark::DoNotOptimize(raster);
        std::free(raster);
    }
}

// Whole path into a surface, for the record: decode, FromDib, free.
void OursIntoSurface(benchmark::State& state, void* (*decode)(const uint8_t*, uint32_t, size_t*),
                     const std::string& file)
{
    DxDraw::DxSurface* surface = CreateSurface(32);
    for (auto _ : state) {
        size_t size = 0;
        void* dib = decode(Data(file), uint32_t(file.size()), &size);
        surface->FromDib(static_cast<const BITMAPINFOHEADER*>(dib), nullptr, size);
        std::free(dib);
    }
    surface->Release();
}

// Has to run before RunSpecifiedBenchmarks. The files are encoded here, so that work stays out of
// the timings.
void Register()
{
    for (int side : {800, 2048}) {
        std::string size = side == 800 ? "800x600" : "2048x2048";
        // The lambdas capture the cached Files object, not this loop's name for it, so they can
        // still run after Register has returned.
        const Files& f = FilesOf(side);
        // main pairs results by these names, so a case and its reference must differ only in
        // "ours" and "library".
        auto add = [&](const std::string& name, auto function) {
            benchmark::RegisterBenchmark((name + "/" + size).c_str(), function)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.5);
        };
        add("png_rgb/ours", [&f](benchmark::State& s) { Ours(s, DecodePngToDib, f.png); });
        add("png_rgb/library", [&f](benchmark::State& s) { PngSimplified(s, f.png); });
        add("png_rgba/ours", [&f](benchmark::State& s) { Ours(s, DecodePngToDib, f.pngAlpha); });
        add("png_rgba/library", [&f](benchmark::State& s) { PngSimplified(s, f.pngAlpha); });
        add("jpeg/ours", [&f](benchmark::State& s) { Ours(s, DecodeJpegToDib, f.jpeg); });
        add("jpeg/library", [&f](benchmark::State& s) { JpegLoop(s, f.jpeg); });
        add("tiff_lzw/ours", [&f](benchmark::State& s) { Ours(s, TiffToDib, f.tiff); });
        add("tiff_lzw/library", [&f](benchmark::State& s) { TiffRgba(s, f.tiff); });
        // The two surface cases have no library partner, so main prints no ratio for them.
        add("jpeg_into_surface/ours", [&f](benchmark::State& s) { OursIntoSurface(s, DecodeJpegToDib, f.jpeg); });
        add("png_rgba_into_surface/ours",
            [&f](benchmark::State& s) { OursIntoSurface(s, DecodePngToDib, f.pngAlpha); });
    }
}

// Keeps each run's time so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Times are kept in each benchmark's own unit. A ratio is sound because Register gives both
    // sides milliseconds.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Register();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratio ours / library (same file, same run):\n");
    for (const auto& [name, time] : reporter.times) {
        size_t at = name.find("/ours/");
        if (at == std::string::npos)
            continue;
        // "/ours/" is 6 characters long, so for "jpeg/ours/800x600/..." at is 4 and the rest
        // starts at 10, giving "jpeg/library/800x600/...". The library appends its settings to the
        // name after the size, which is why size is cut at the next slash.
        std::string reference = name.substr(0, at) + "/library/" + name.substr(at + 6);
        auto it = reporter.times.find(reference);
        std::string size = name.substr(at + 6);
        size = size.substr(0, size.find('/'));
        if (it != reporter.times.end() && it->second > 0)
            std::printf("  %-20s %-10s %.3f\n", name.substr(0, at).c_str(), size.c_str(), time / it->second);
    }
    return 0;
}
