// bench-link: morun_game
// One whole frame of the frame step on an empty root and on a game-like tree (a background, three
// characters, the message window) with one character moving, presented to a real offscreen
// window, beside a memcpy of a whole 800x600 frame; and PrintText of a 100-character Japanese
// line at wait 0 in the game's style, beside drawing the same characters straight through
// DrawChar. The ratios and the share of a 1/60 s frame (by processor time, which a loaded
// machine disturbs less) are printed at the end.
#include "dxdraw/input/input.h"
#include "dxdraw/message/mess_window.h"
#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/sprite/surface_sprite.h"
#include "game/frame/frame.h"
#include "game/frame/input_state.h"
#include "game/globals.h"
#include "game/settings.h"
#include "lib/act.h"
#include "platform/qt/input_devices.h"
#include "platform/qt/window.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int W = 800, H = 600;
constexpr double FrameNs = 1e9 / 60;

// Frames as fast as they come: no pacing, no events to wait for.
class UnpacedPump : public FramePump {
public:
    void BeginFrame() override { ProcessPlatformEvents(false); }
    void WaitForEvents() override { ProcessPlatformEvents(true); }
};

std::map<std::string, double> nsPerIteration;

// The program's devices as far as a frame needs them: the window, input, actors and the root
// with the screen surface.
class Stage : public FrameDevices {
public:
    Stage() : FrameDevices(u"FRAME_BENCH") { SetFramePump(&pump); }
    ~Stage() { SetFramePump(nullptr); }

    UnpacedPump pump;
};

DxDraw::DxSurfaceSprite32* Picture(int w, int h, uint32_t colour, int opacity)
{
    auto* sprite = new DxDraw::DxSurfaceSprite32(w, h);
    sprite->Fill(nullptr, colour, opacity);
    sprite->Params().flags = 0x10000;
    return sprite;
}

void BM_DoFrameEmptyRoot(benchmark::State& state)
{
    Stage stage;
    for (auto _ : state)
        Yield();
}
BENCHMARK(BM_DoFrameEmptyRoot);

void BM_DoFrameGameTree(benchmark::State& state)
{
    Stage stage;
    ScreenSurface->AddChild(Picture(W, H, 0x406080, 255));
    std::vector<DxDraw::DxSurfaceSprite32*> characters;
    for (int i = 0; i < 3; ++i) {
        auto* character = Picture(300, 500, 0xC08040 + i * 0x10, 200);
        character->SetPosInt(50 + 250 * i, 100);
        ScreenSurface->AddChild(character);
        characters.push_back(character);
    }
    auto* window = new TextScript::DxMessWindow(W, 200, 8, 24, 44, 16, 1);
    window->SetPosInt(0, 400);
    window->view->SetFont(32, 3, nullptr);
    ScreenSurface->AddChild(window);
    window->view->PrintText(nullptr, 0xFFFFFF, 0, u"吾輩は猫である。名前はまだ無い。", nullptr, nullptr);
    Yield();
    int x = 0;
    for (auto _ : state) {
        characters[1]->SetPosInt(300 + (x++ & 7), 100);
        Yield();
    }
}
BENCHMARK(BM_DoFrameGameTree);

void BM_MemcpyWholeFrame(benchmark::State& state)
{
    std::vector<uint8_t> from(size_t(W) * H * 4, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyWholeFrame);

const std::u16string& JapaneseLine()
{
    static const std::u16string line = [] {
        const std::u16string piece = u"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。";
        std::u16string s;
        while (s.size() < 100)
            s += piece;
        s.resize(100);
        return s;
    }();
    return line;
}

void BM_PrintText100(benchmark::State& state)
{
    Stage stage;
    auto* view = new TextScript::DxMessView2(768, 140);
    view->SetFont(32, 3, nullptr);
    view->SetStyle(0x8003);
    for (auto _ : state) {
        view->Clear(0);
        view->SetCursor(0, 0);
        view->PrintText(nullptr, 0xFFFFFF, 0, JapaneseLine().c_str(), nullptr, nullptr);
    }
    view->Release();
}
BENCHMARK(BM_PrintText100)->Unit(benchmark::kMicrosecond);

void BM_DrawChar100(benchmark::State& state)
{
    Stage stage;
    auto* view = new TextScript::DxMessView2(768, 140);
    view->SetFont(32, 3, nullptr);
    view->SetStyle(0x8003);
    TextData& text = view->Text();
    for (auto _ : state) {
        view->Clear(0);
        view->SetCursor(0, 0);
        text.Begin(view);
        for (char16_t c : JapaneseLine())
            view->DxSurface32::DrawChar(&text, c);
        text.End();
    }
    view->Release();
}
BENCHMARK(BM_DrawChar100)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter(nsPerIteration);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ns = [](const char* name) { return nsPerIteration.count(name) ? nsPerIteration[name] : 0.0; };
    const double memcpyNs = ns("MemcpyWholeFrame");
    for (const char* name : {"DoFrameEmptyRoot", "DoFrameGameTree"})
        if (ns(name) > 0 && memcpyNs > 0)
            std::printf("%-18s %10.0f ns  %6.2f x memcpy of a frame  %6.3f%% of a 1/60 s frame\n", name, ns(name),
                        ns(name) / memcpyNs, 100 * ns(name) / FrameNs);
    if (ns("PrintText100") > 0 && ns("DrawChar100") > 0)
        std::printf("PrintText100       %10.0f ns  %6.2f x DrawChar alone  %6.0f ns a character  %5.1f%% of a frame\n",
                    ns("PrintText100"), ns("PrintText100") / ns("DrawChar100"), ns("PrintText100") / 100,
                    100 * ns("PrintText100") / FrameNs);
    benchmark::Shutdown();
    return 0;
}
