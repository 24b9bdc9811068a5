// bench-link: morun_dxdraw
// The dirty-rectangle pass and the redraw of a game-like draw tree (a background, three
// characters, the message window with its text view and buttons) when nothing changes, when one
// character moves and when a glyph is typed, beside redrawing the whole 800x600 frame and a
// memcpy of its bytes. The ratios to the whole-frame redraw are printed at the end.
#include "dxdraw/blit/blit.h"
#include "dxdraw/screen/draw_target.h"
#include "dxdraw/sprite/surface_sprite.h"
#include "dxdraw/view/dirty_rect_list.h"
#include "dxdraw/view/dx_draw_group.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using DxDraw::DxDrawGroup;
using DxDraw::DxSprite;
using DxDraw::DxSurface32;
using DxDraw::DxSurfaceSprite32;

constexpr int W = 800, H = 600;

// Stands in for the screen surface: keeps the union list, redraws the listed rectangles into its
// back buffer and commits.
class BenchScreen : public DxDrawGroup {
public:
    // The screen creates its back buffer and releases it in the destructor.
    BenchScreen() : list(500)
    {
        back = static_cast<DxSurface32*>(CreateSurface(32));
        back->Create(W, H);
    }
    ~BenchScreen() override { back->Release(); }

    // Takes in rectangles reported from the tree: a carries a pointer to a RECT, and the message
    // stops here with 1. All other messages go on to DxDrawGroup.
    ViewMsgArg OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b) override
    {
        if (msg == ViewMsg_AddDirtyRect) {
            list.Add(reinterpret_cast<const RECT*>(a));
            return 1;
        }
        return DxDrawGroup::OnMessage(msg, a, b);
    }
    // Asks the tree to report what has changed, handing over this screen and the list as message
    // arguments. Commit has to follow before the next pass.
    void Collect()
    {
        OnMessage(ViewMsg_CollectDirty, reinterpret_cast<ViewMsgArg>(this),
                  reinterpret_cast<ViewMsgArg>(&list));
    }
    // Sends the commit through the tree and resets the list, so that the next pass does not start
    // with this one's rectangles.
    void Commit()
    {
        OnMessage(ViewMsg_Commit, 0, 0);
        list.Reset(0);
    }
    // Repaints one area: cuts it to the frame, clears it and draws the tree with the clip set to
    // it. An area outside the frame does nothing. The list is not touched, so this can be called
    // without Collect or Commit.
    void Redraw(const RECT& area)
    {
        RECT r = IntersectRect(area, RECT{0, 0, W, H});
        if (IsRectEmpty(r))
            return;
        back->Fill(&r, 0, 0);
        DrawTarget target;
        target.destination = back;
        target.clip = r;
        // The qualified name calls DrawGroup's own Draw, whatever a derived class overrides.
        DrawGroup::Draw(&target);
    }
    // One drawn frame; returns the pixels repainted.
    int64_t Frame()
    {
        Collect();
        int64_t pixels = 0;
        for (int32_t i = 0; i < list.Count(); ++i) {
            // Cut to the frame before counting, so pixels outside it are not added. Overlapping
            // rectangles in the list would each count in full.
            RECT r = IntersectRect(list[i], RECT{0, 0, W, H});
            Redraw(r);
            pixels += int64_t(r.right - r.left) * (r.bottom - r.top);
        }
        Commit();
        return pixels;
    }

    DirtyRectList list;
    DxSurface32* back;
};

// Makes the same picture for the same seed; the products wrap around as unsigned numbers. The
// caller releases the surface.
DxSurface32* Picture(int w, int h, uint32_t seed, bool holes)
{
    auto* s = static_cast<DxSurface32*>(CreateSurface(32));
    s->Create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v = (seed * 2654435761u) ^ (x * 40503u) ^ (y * 2246822519u);
            // With holes, every third 16-pixel block along a row or column is transparent, and
            // elsewhere each seventh column is half transparent. On row 0, x = 14 gives 255 (block
            // 0), x = 21 gives 128 and x = 20 gives 0.
            uint32_t t = holes ? ((x / 16 + y / 16) % 3 == 0 ? 255 : (x % 7 == 0 ? 128 : 0)) : 0;
            v = (v & 0xFFFFFF) | t << 24;
            std::memcpy(s->PixelAddress(x, y), &v, 4);
        }
    return s;
}

// The scene all the tree benchmarks share. Members are created in the order declared, before the
// constructor body links them. The destructor releases the root first and then the four pictures;
// groups and sprites are left to the tree that holds them.
struct GameTree {
    DrawGroup* root = new DrawGroup;
    BenchScreen* screen = new BenchScreen;
    DxDrawGroup* stage = new DxDrawGroup;
    DxDrawGroup* window = new DxDrawGroup;
    DxSurface32* background = Picture(W, H, 1, false);
    DxSurface32* character = Picture(300, 500, 2, true);
    DxSurface32* frame = Picture(720, 140, 3, false);
    DxSurface32* button = Picture(48, 24, 4, true);
    DxSprite* mover = nullptr;
    DxSurfaceSprite32* text = new DxSurfaceSprite32(700, 120);

    GameTree()
    {
        root->AddChild(screen);
        screen->AddChild(stage);
        screen->AddChild(window);
        Add(stage, new DxSprite(background, nullptr, 0), 0, 0);
        TEXANIM body{300, 500, 150, 500, {0, 0, 300, 500}, 0};
        // The characters stand at x = 150, 400 and 650.
        for (int i = 0; i < 3; ++i)
            Add(stage, new DxSprite(character, &body, BlitFlagSourceAlpha), 150 + 250 * i, 600);
        // Picks the character just added, the one at x = 650, so this has to come before anything
        // else is added to stage.
        mover = dynamic_cast<DxSprite*>(stage->LastChild());
        window->SetPosInt(40, 450);
        auto* win = new DxSprite(frame, nullptr, BlitMode(BlitOpOpacity, 0));
        // The window picture is blended at level 180, so redrawing it also needs the stage beneath
        // it.
        win->Params().level = 180;
        Add(window, win, 0, 0);
        Add(window, text, 10, 10);
        // Buttons 48 wide at steps of 56 leave gaps of 8 pixels.
        for (int i = 0; i < 4; ++i)
            Add(window, new DxSprite(button, nullptr, BlitFlagSourceAlpha), 480 + 56 * i, 112);
        // Draws and commits once, so the changes made while building the tree are not charged to
        // the first benchmark.
        screen->Frame();
    }
    void Add(DxDrawGroup* group, DxSprite* s, int x, int y)
    {
        group->AddChild(s);
        s->SetPosInt(x, y);
    }
    ~GameTree()
    {
        root->Release();
        background->Release();
        character->Release();
        frame->Release();
        button->Release();
    }
};

// Built on first use, which is inside a benchmark and so after InitDxDraw in main. The character
// stays where the benchmark before left it.
GameTree& Tree()
{
    static GameTree tree;
    return tree;
}

void BM_Memcpy800x600(benchmark::State& state)
{
    std::vector<uint8_t> a(W * H * 4, 1), b(W * H * 4);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}

// The reference for the ratios: all 480,000 pixels, without a dirty pass.
void BM_WholeFrameRedraw(benchmark::State& state)
{
    GameTree& t = Tree();
    for (auto _ : state)
        t.screen->Redraw(RECT{0, 0, W, H});
}

// Times the search for changes alone; nothing is repainted.
void BM_DirtyPassStill(benchmark::State& state)
{
    GameTree& t = Tree();
    for (auto _ : state) {
        t.screen->Collect();
        t.screen->Commit();
    }
}

void BM_DirtyPassOneMoved(benchmark::State& state)
{
    GameTree& t = Tree();
    int step = 0;
    for (auto _ : state) {
        // The position alternates between 651 and 650, so every iteration really moves the
        // character.
        t.mover->SetPosInt(650 + (++step & 1), 600);
        t.screen->Collect();
        t.screen->Commit();
    }
}

void BM_FrameStill(benchmark::State& state)
{
    GameTree& t = Tree();
    int64_t pixels = 0;
    for (auto _ : state)
        pixels += t.screen->Frame();
    // Average pixels repainted per iteration, which shows how much of the time is drawing.
    state.counters["px/frame"] = double(pixels) / double(state.iterations());
}

void BM_FrameOneMoved(benchmark::State& state)
{
    GameTree& t = Tree();
    int64_t pixels = 0;
    int step = 0;
    for (auto _ : state) {
        // Alternates between 654 and 650, a step of four pixels, and repaints what the move
        // uncovers.
        t.mover->SetPosInt(650 + (++step & 1) * 4, 600);
        pixels += t.screen->Frame();
    }
    state.counters["px/frame"] = double(pixels) / double(state.iterations());
}

void BM_FrameGlyphTyped(benchmark::State& state)
{
    GameTree& t = Tree();
    int64_t pixels = 0;
    int step = 0;
    for (auto _ : state) {
        // Steps through 40 cells of 16 pixels: 16, 32 and so on to 624, then 0. The last cell ends
        // at 640, inside the 700-pixel text surface.
        int x = (++step % 40) * 16;
        RECT glyph{x, 8, x + 16, 24};
        t.text->Fill(&glyph, 0xFFFFFF, 255);
        pixels += t.screen->Frame();
    }
    state.counters["px/frame"] = double(pixels) / double(state.iterations());
}

// Prints each benchmark's time as a share of the whole-frame redraw after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Times are kept in the unit each benchmark was registered with, so the ratios hold only while
    // all use the same one.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // The library calls this after the last benchmark, when all times are known. If a filter left
    // out the whole-frame redraw, there is nothing to divide by and no ratios are printed.
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        auto whole = times_.find("BM_WholeFrameRedraw");
        if (whole == times_.end() || whole->second <= 0)
            return;
        std::printf("\nTime against redrawing the whole 800x600 frame:\n");
        for (const auto& [name, time] : times_)
            std::printf("  %-24s %8.4f\n", name.c_str(), time / whole->second);
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

BENCHMARK(BM_Memcpy800x600)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeFrameRedraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirtyPassStill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirtyPassOneMoved)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameStill)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameOneMoved)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameGlyphTyped)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Has to come before the run, since the benchmarks create surfaces and blit.
    InitDxDraw();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
