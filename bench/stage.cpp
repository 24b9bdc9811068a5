// bench-link: morun_game
// A full GRP change (a JPEG base, a PNG overlay with alpha and a BMP overlay, 800x600 each)
// composed onto the stage, beside decoding the same three files alone; and the stage's set-up
// and tear-down beside making and filling its two 800x600 surfaces. The ratios are printed.
#include "../tests/dxdraw/pictures/picture_writer.h"
#include "dxdraw/pictures/pictures.h"
#include "dxdraw/surface/surface.h"
#include "game/globals.h"
#include "game/stage/stage.h"
#include "game/stage/stage_pictures.h"
#include "lib/archive.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

using namespace picture_writer;

// Filled through the FigureReporter that main creates and read there after the run, under names
// without the BM_ prefix. Values are taken as nanoseconds whatever Unit a benchmark displays.
std::map<std::string, double> nsPerIteration;

// The encoded pictures are held in memory for decoding alone and written to the folder for the
// stage to load, so both benchmarks work on the same bytes.
struct Files {
    std::string jpeg, png, bmp;
    std::filesystem::path folder;
};

const Files& TheFiles()
{
    static Files files = [] {
        Files f;
        const std::vector<uint8_t> rgb = SmoothRgb(800, 600);
        JpegSpec jpeg = PatternJpeg(800, 600, JCS_RGB);
        jpeg.samples = rgb;
        f.jpeg = WriteJpeg(jpeg);
        std::vector<uint8_t> rgba(size_t(800) * 600 * 4);
        for (size_t i = 0; i < size_t(800) * 600; ++i) {
            for (int c = 0; c < 3; ++c)
                rgba[i * 4 + size_t(c)] = rgb[i * 3 + size_t(c)];
            // Alpha rises from left to right, the same in each row: column 0 gives 0, column 400
            // gives 127, column 799 gives 254. Nearly all pixels are therefore partly transparent
            // and need real blending.
            rgba[i * 4 + 3] = uint8_t(i % 800 * 255 / 800);
        }
        f.png = WritePngPixels(800, 600, rgba, true);
        BmpSpec bmp;
        bmp.width = 800;
        bmp.height = 600;
        // The stride, not width times pixel size, sets the length, so any row padding is included.
        bmp.pixels.assign(size_t(BmpStride(bmp)) * 600, 0x5A);
        f.bmp = WriteBmp(bmp);
        f.folder = std::filesystem::temp_directory_path() / ("bench_stage_" + std::to_string(getpid()));
        std::filesystem::create_directories(f.folder);
        // These three names belong with the BG12030 that BM_ComposeGrpChange asks for: a base and
        // one overlay for each of its non-zero later digits. Change them together.
        std::ofstream(f.folder / "BG10000.jpg", std::ios::binary) << f.jpeg;
        std::ofstream(f.folder / "BG12000.png", std::ios::binary) << f.png;
        std::ofstream(f.folder / "BG10030.bmp", std::ios::binary) << f.bmp;
        return f;
    }();
    return files;
}

// Installs the picture folder as the global ScriptArchive for one scope. The pointer is cleared
// after the release so that nothing later finds a dangling archive.
struct Archive {
    Archive()
    {
        const std::u16string folder = TheFiles().folder.u16string();
        ScriptArchive = OpenDirArchive(folder.c_str());
    }
    ~Archive()
    {
        ScriptArchive->Release();
        ScriptArchive = nullptr;
    }
};

void BM_ComposeGrpChange(benchmark::State& state)
{
    InitDxDraw();
    Archive archive;
    // The stage is built once, outside the loop, so the time is for composing alone. It is torn
    // down while the archive still exists, since that is released at the end of the scope.
    BuildStage();
    for (auto _ : state)
        ComposeGrpImage(u"BG12030");
    TearDownStage();
}
BENCHMARK(BM_ComposeGrpChange)->Unit(benchmark::kMillisecond);

void BM_DecodeThreeAlone(benchmark::State& state)
{
    const Files& f = TheFiles();
    for (auto _ : state) {
        // Decodes from memory, with no archive or file access in the time.
        DxDraw::DxSurface32* jpeg = LoadJpegImage(reinterpret_cast<const uint8_t*>(f.jpeg.data()), uint32_t(f.jpeg.size()));
        void* png = DecodePngToDib(reinterpret_cast<const uint8_t*>(f.png.data()), uint32_t(f.png.size()));
        void* bmp = BmpToDib(reinterpret_cast<const uint8_t*>(f.bmp.data()), f.bmp.size());
        benchmark::DoNotOptimize(png);
        benchmark::DoNotOptimize(bmp);
        // Freeing is timed too. The JPEG surface is reference counted, while the two DIBs are
        // plain blocks for std::free.
        jpeg->Release();
        std::free(png);
        std::free(bmp);
    }
}
BENCHMARK(BM_DecodeThreeAlone)->Unit(benchmark::kMillisecond);

void BM_StageSetUpAndTearDown(benchmark::State& state)
{
    InitDxDraw();
    for (auto _ : state) {
        BuildStage();
        TearDownStage();
    }
}
BENCHMARK(BM_StageSetUpAndTearDown)->Unit(benchmark::kMicrosecond);

void BM_TwoFilledSurfaces(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            DxDraw::DxSurface* s = CreateSurface(32);
            s->Create(800, 600);
            // Filling writes the pixels, so the cost of first touching the memory is part of the
            // yardstick.
            s->Fill(nullptr, 0, 255);
            s->Release();
        }
    }
}
BENCHMARK(BM_TwoFilledSurfaces)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv)
{
    // Lets the benchmark run without a display; the 0 keeps a platform already chosen in the
    // environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter(nsPerIteration);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Gives 0 for a benchmark that was filtered out, which the checks below use to skip its line
    // and avoid dividing by zero.
    auto ns = [](const char* name) { return nsPerIteration.count(name) ? nsPerIteration[name] : 0.0; };
    if (ns("ComposeGrpChange") > 0 && ns("DecodeThreeAlone") > 0)
        std::printf("GRP change         %8.2f ms  %5.2f x decoding its three pictures alone\n",
                    ns("ComposeGrpChange") / 1e6, ns("ComposeGrpChange") / ns("DecodeThreeAlone"));
    if (ns("StageSetUpAndTearDown") > 0 && ns("TwoFilledSurfaces") > 0)
        std::printf("stage set-up       %8.3f ms  %5.2f x making its two surfaces alone\n",
                    ns("StageSetUpAndTearDown") / 1e6, ns("StageSetUpAndTearDown") / ns("TwoFilledSurfaces"));
    std::error_code error;
    // If no benchmark used the pictures, this call first creates them and then removes the folder.
    // Errors go into the code instead of being thrown.
    std::filesystem::remove_all(TheFiles().folder, error);
    benchmark::Shutdown();
    return 0;
}
