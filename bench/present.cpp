// bench-link: morun_dxdraw
// Presenting frames to the real Qt window (offscreen unless QT_QPA_PLATFORM says otherwise):
// a full 800x600 frame and a 100x100 dirty rectangle, each beside memcpy of the same bytes,
// the same in full screen (the picture scaled), whole frames of the screen surface, and the
// cost of a frame with nothing dirty. The ratios to memcpy are printed at the end.
#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/surface/surface.h"
#include "dxdraw/view/dx_draw_view.h"
#include "platform/qt/window.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The one window the benchmarks share, with a memory DC as the source of the copies. The view
// given to CreateMemoryDC points into pixels, so the vector is filled to its full size first and
// isn't resized afterwards; 3200 is the row length, 800 pixels of 4 bytes.
struct Window {
    Window()
    {
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof cls;
        cls.lpfnWndProc = DefWindowProcW;
        cls.hbrBackground = GetStockBrush(BLACK_BRUSH);
        cls.lpszClassName = u"BENCH";
        RegisterClassExW(&cls);
        handle = CreateWindowExW(0, u"BENCH", u"bench", WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
        ProcessPlatformEvents();
        pixels.resize(800 * 600);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint32_t(i * 2654435761u);
        source = CreateMemoryDC(PixelView{pixels.data(), 800, 600, 3200});
    }
    HWND handle;
    std::vector<uint32_t> pixels;
    HDC source;
};

// Built on the first call and kept for the whole run. main calls it before the benchmarks start,
// so creating the window is never part of a measurement.
Window& TheWindow()
{
    static Window w;
    return w;
}

// Runs the platform's events first, since they may post messages, then removes the queued messages
// without dispatching them. This keeps leftovers of a mode change out of the next timed loop.
void Drain()
{
    ProcessPlatformEvents();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// Copies row by row inside an 800-pixel-wide buffer, as a rectangle of a frame lies in memory:
// 100x100 is 100 copies of 400 bytes, each 3200 bytes after the last.
void Memcpy(benchmark::State& state, int w, int h)
{
    std::vector<uint32_t> from(800 * 600, 1), to(800 * 600);
    for (auto _ : state) {
        for (int y = 0; y < h; ++y)
            std::memcpy(to.data() + y * 800, from.data() + y * 800, size_t(w) * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    // The cast comes first so that the product is 64-bit; at 1,920,000 bytes a frame, an int would
    // overflow after 1118 iterations.
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
}

// Switches the shared window to the wanted mode and drains the queue before timing. With immediate
// off, each iteration also runs the platform's events, so the postponed repaint is counted in the
// time.
void Present(benchmark::State& state, int w, int h, bool fullScreen, bool immediate)
{
    Window& win = TheWindow();
    SetWindowFullScreen(win.handle, fullScreen);
    SetPresentImmediate(win.handle, immediate);
    Drain();
    HDC dc = GetDC(win.handle);
    for (auto _ : state) {
        BitBlt(dc, 350, 250, w, h, win.source, 0, 0, SRCCOPY);
        if (!immediate)
            ProcessPlatformEvents();  // the coalesced repaint
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 4);
    // Puts the shared window back to immediate and windowed, so the benchmarks that follow don't
    // depend on which one ran before.
    SetPresentImmediate(win.handle, true);
    SetWindowFullScreen(win.handle, false);
    Drain();
}

void BM_Memcpy_800x600(benchmark::State& s) { Memcpy(s, 800, 600); }
void BM_Present_800x600(benchmark::State& s) { Present(s, 800, 600, false, true); }
void BM_PresentLater_800x600(benchmark::State& s) { Present(s, 800, 600, false, false); }
void BM_PresentFullScreen_800x600(benchmark::State& s) { Present(s, 800, 600, true, true); }
void BM_Memcpy_100x100(benchmark::State& s) { Memcpy(s, 100, 100); }
void BM_Present_100x100(benchmark::State& s) { Present(s, 100, 100, false, true); }
void BM_PresentFullScreen_100x100(benchmark::State& s) { Present(s, 100, 100, true, true); }
BENCHMARK(BM_Memcpy_800x600);
BENCHMARK(BM_Present_800x600);
BENCHMARK(BM_PresentLater_800x600);
BENCHMARK(BM_PresentFullScreen_800x600);
BENCHMARK(BM_Memcpy_100x100);
BENCHMARK(BM_Present_100x100);
BENCHMARK(BM_PresentFullScreen_100x100);

// A block of colour drawn like a sprite.
class Block : public DxDraw::DxDrawView {
public:
    Block(int w, int h, uint32_t colour) : w_(w), h_(h), colour_(colour) {}
    // The position goes through the matrix into 16-bit coordinates. Right and bottom are
    // exclusive: a 64x64 block at (100, 100) gives 100, 100, 164, 164.
    void GetDrawRect(ViewMsgArg, RECT* out) override
    {
        int16_t at[2];
        matrix->TransformPoint(position, at);
        *out = RECT{at[0], at[1], at[0] + w_, at[1] + h_};
    }
    // Fills only the overlap of the block and the clip: for a block from x 100 to 164 and a clip
    // starting at 110, the fill runs from 110 to 164. Where they don't meet, left reaches or
    // passes right and nothing is drawn.
    void Draw(DrawTarget* t) override
    {
        const RECT& c = t->clip;
        RECT r{std::max(newRect_.left, c.left), std::max(newRect_.top, c.top), std::min(newRect_.right, c.right),
               std::min(newRect_.bottom, c.bottom)};
        if (r.left < r.right && r.top < r.bottom)
            t->destination->Fill(&r, colour_, 255);
    }

private:
    int w_, h_;
    uint32_t colour_;
};

// The screen surface under a root, with three full-screen layers and 20 small sprites.
struct Scene {
    Scene()
    {
        screen = new DxDraw::DxScreenSurface32;
        screen->SetSize(800, 600);
        root.AddChild(screen);
        for (int i = 0; i < 3; ++i) {
            layers[i] = new Block(800, 600, 0x102030u * uint32_t(i + 1));
            screen->AddChild(layers[i]);
        }
        for (int i = 0; i < 20; ++i) {
            sprites[i] = new Block(64, 64, 0xFF0000u >> i);
            sprites[i]->SetPosInt(30 * i, 20 * i);
            screen->AddChild(sprites[i]);
        }
        target.windowDC = GetDC(TheWindow().handle);
        // Draws once here so that the first painting of the whole tree stays out of the timed
        // loops. BM_FrameNothingDirty relies on this.
        root.Draw(&target);
    }
    DrawGroup root;
    DxDraw::DxScreenSurface32* screen;
    Block* layers[3];
    Block* sprites[20];
    DrawTarget target;
};

void BM_FrameFullScreenChanged(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state) {
        // Without a new mark in each iteration, the frames after the first would measure the case
        // with nothing dirty.
        scene.layers[0]->SetDirty(DxDraw::DxDrawView::Dirty_Shown);
        scene.root.Draw(&scene.target);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 800 * 600 * 4);
    scene.root.Detach();
}

void BM_FrameOneSpriteMoved(benchmark::State& state)
{
    Scene scene;
    int x = 0;
    for (auto _ : state) {
        // x steps through 100 to 115 and wraps, so the position differs from the previous one in
        // every frame. The first move is longer, as sprite 5 starts at (150, 100).
        scene.sprites[5]->SetPosInt(100 + (x++ & 15), 100);
        scene.root.Draw(&scene.target);
    }
    scene.root.Detach();
}

void BM_FrameNothingDirty(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state)
        scene.root.Draw(&scene.target);
    scene.root.Detach();
}
BENCHMARK(BM_FrameFullScreenChanged);
BENCHMARK(BM_FrameOneSpriteMoved);
BENCHMARK(BM_FrameNothingDirty);

// Prints each presentation's time over memcpy of the same bytes.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // The library calls this after the last run, when times_ is complete. The names in pairs must
    // match the registered functions exactly.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const std::pair<const char*, const char*> pairs[] = {
            {"BM_Present_800x600", "BM_Memcpy_800x600"},
            {"BM_PresentLater_800x600", "BM_Memcpy_800x600"},
            {"BM_PresentFullScreen_800x600", "BM_Memcpy_800x600"},
            {"BM_FrameFullScreenChanged", "BM_Memcpy_800x600"},
            {"BM_Present_100x100", "BM_Memcpy_100x100"},
            {"BM_PresentFullScreen_100x100", "BM_Memcpy_100x100"},
        };
        std::printf("\nratio to memcpy of the same bytes:\n");
        for (const auto& [name, base] : pairs)
            if (times_.count(name) && times_.count(base) && times_[base] > 0)
                std::printf("  %-32s %8.1fx\n", name, times_[name] / times_[base]);
        if (times_.count("BM_FrameNothingDirty"))
            std::printf("  a frame with nothing dirty: %.2f us\n", times_["BM_FrameNothingDirty"] / 1000.0);
    }

private:
    std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char** argv)
{
    // The final 0 keeps a value already set in the environment. This must come before TheWindow,
    // because Qt reads the variable when its application object is created.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    TheWindow();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
