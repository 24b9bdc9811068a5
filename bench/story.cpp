// bench-link: morun_game
// The story's page wait left idle for 10 s on the real window's paced pump, measured in processor
// time with getrusage, beside the same pump running empty frames for 10 s; and one character of
// a message line typed through the message line's path in the game window's view and style,
// beside DrawChar of the same characters alone. The shares and ratios are printed at the end.
#include "dxdraw/input/input.h"
#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/view/draw_group.h"
#include "game/frame/frame.h"
#include "game/frame/input_state.h"
#include "game/globals.h"
#include "game/settings.h"
#include "game/stage/message_window.h"
#include "game/stage/run_state.h"
#include "game/stage/stage.h"
#include "game/story/message_line.h"
#include "game/story/page_wait.h"
#include "lib/act.h"
#include "platform/clock.h"
#include "platform/qt/window.h"
#include "script/interpreter.h"

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

constexpr int W = 800, H = 600;
constexpr uint32_t IdleMs = 10000;

std::map<std::string, double> figures;

double ProcessSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The real paced pump, ending the wait with a back-to-title request once the time is up.
class TimedPump : public FramePump {
public:
    explicit TimedPump(FramePump* real) : real_(real) {}
    void Start()
    {
        start_ = timeGetTime();
        armed_ = true;
    }
    void BeginFrame() override
    {
        real_->BeginFrame();
        ++frames;
        if (armed_ && timeGetTime() - start_ >= IdleMs) {
            MenuRequest = MenuRequestTitle;
            armed_ = false;
        }
    }
    void WaitForEvents() override { real_->WaitForEvents(); }
    int frames = 0;

private:
    FramePump* real_;
    uint32_t start_ = 0;
    bool armed_ = false;
};

// The window, input, actors, the root with the screen surface, the SYSTEM picture and the stage.
class Program : public FrameDevices {
public:
    Program() : FrameDevices(u"STORY_BENCH")
    {
        system = new DxDraw::DxSurface32;
        system->Create(800, 808);
        system->Fill(nullptr, 0x406080, 255);
        SystemImage = system;
        BuildStage();
        GameMessageWindow->Show();
    }
    ~Program()
    {
        TearDownStage();
        SystemImage = nullptr;
        system->Release();
    }

    DxDraw::DxSurface32* system;
};

// Ten seconds of the paced pump: a page wait, or empty frames. The result is the share of one
// core.
double IdleShare(bool pageWait)
{
    Program program;
    SetFramePump(nullptr);
    TimedPump pump(GetFramePump());
    SetFramePump(&pump);
    GameMessageWindow->view->PrintText(nullptr, 0xFFFFFF, 0, u"吾輩は猫である。名前はまだ無い。", nullptr, nullptr);
    PageShown = 1;
    Yield();
    const double before = ProcessSeconds();
    pump.Start();
    try {
        if (pageWait)
            RunPageWait(GameMessageWindow, 1, true);
        else
            for (;;)
                Yield();
    } catch (const ScriptException&) {
    }
    const double used = ProcessSeconds() - before;
    SetFramePump(nullptr);
    std::printf("%-22s %d frames, %.3f s of processor time in %.1f s\n", pageWait ? "page wait" : "empty frames",
                pump.frames, used, IdleMs / 1000.0);
    return used / (IdleMs / 1000.0);
}

void BM_IdlePageWait(benchmark::State& state)
{
    for (auto _ : state)
        figures["IdlePageWait"] = IdleShare(true);
}
BENCHMARK(BM_IdlePageWait)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_IdleEmptyFrames(benchmark::State& state)
{
    for (auto _ : state)
        figures["IdleEmptyFrames"] = IdleShare(false);
}
BENCHMARK(BM_IdleEmptyFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

// Frames as fast as they come.
class UnpacedPump : public FramePump {
public:
    void BeginFrame() override { ProcessPlatformEvents(false); }
    void WaitForEvents() override { ProcessPlatformEvents(true); }
};

const std::u16string Line = u"　吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で";

void BM_TypeMessageLine(benchmark::State& state)
{
    Program program;
    UnpacedPump pump;
    SetFramePump(&pump);
    TextScript::DxMessView2* view = GameMessageWindow->view;
    for (auto _ : state) {
        view->Clear(0);
        view->SetCursor(0, 0);
        TypeMessageLine(view, nullptr, Line, 0xFFFFFF, 0, ThrowIfFontChanged);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Line.size()));
    SetFramePump(nullptr);
}
BENCHMARK(BM_TypeMessageLine)->Unit(benchmark::kMicrosecond);

void BM_DrawCharAlone(benchmark::State& state)
{
    Program program;
    TextScript::DxMessView2* view = GameMessageWindow->view;
    view->SetStyle(view->GetStyle() | 0x8000);
    TextData& text = view->Text();
    for (auto _ : state) {
        view->Clear(0);
        view->SetCursor(0, 0);
        text.Begin(view);
        text.m_Cursor.y += view->GetPitch().y;
        for (char16_t c : Line)
            view->DxSurface32::DrawChar(&text, c);
        text.End();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(Line.size()));
}
BENCHMARK(BM_DrawCharAlone)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter(figures);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto at = [](const char* name) { return figures.count(name) ? figures[name] : 0.0; };
    if (at("IdlePageWait") > 0)
        std::printf("idle page wait      %6.2f%% of one core  (empty paced frames %6.2f%%, ratio %.2f)\n",
                    100 * at("IdlePageWait"), 100 * at("IdleEmptyFrames"),
                    at("IdleEmptyFrames") > 0 ? at("IdlePageWait") / at("IdleEmptyFrames") : 0.0);
    if (at("TypeMessageLine") > 0 && at("DrawCharAlone") > 0) {
        const double n = double(Line.size());
        std::printf("typed character     %8.0f ns  (DrawChar alone %8.0f ns, ratio %.2f)\n", at("TypeMessageLine") / n,
                    at("DrawCharAlone") / n, at("TypeMessageLine") / at("DrawCharAlone"));
    }
    benchmark::Shutdown();
    return 0;
}
