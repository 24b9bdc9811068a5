// Pieces the game's benchmark programs share: reporters that keep each benchmark's time per
// iteration for the ratios a program prints after its run, and the devices a frame needs.
#pragma once

#include "dxdraw/input/input.h"
#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/surface/surface.h"
#include "dxdraw/view/draw_group.h"
#include "game/globals.h"
#include "game/settings.h"
#include "lib/act.h"
#include "platform/qt/window.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Nanoseconds per iteration by benchmark name without its "BM_"; a figure the benchmark set
// itself is kept.
class FigureReporter : public benchmark::ConsoleReporter {
public:
    explicit FigureReporter(std::map<std::string, double>& figures) : figures_(figures) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            std::string name = run.benchmark_name();
            if (name.rfind("BM_", 0) == 0)
                name = name.substr(3);
            figures_.emplace(name, run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9);
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    std::map<std::string, double>& figures_;
};

// Real time per iteration by full benchmark name, in milliseconds for the benchmarks registered
// with that unit; after the run each is printed as a multiple of a reference.
class RealTimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }

    // "what" names the reference in each line, as in "1.50 x the bare write".
    void PrintRatios(const std::string& reference, const char* what) const
    {
        auto found = times_.find(reference);
        if (found == times_.end() || found->second <= 0)
            return;
        for (const auto& [name, time] : times_)
            std::printf("%-30s %8.3f ms  %6.2f x %s\n", name.c_str(), time, time / found->second, what);
    }

private:
    std::map<std::string, double> times_;
};

// The window, input, actors and the root with the 800x600 screen surface, drawn every frame.
class FrameDevices {
public:
    explicit FrameDevices(const char16_t* windowClass) : windowClass_(windowClass)
    {
        InitDxDraw();
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof cls;
        cls.lpfnWndProc = DefWindowProcW;
        cls.lpszClassName = windowClass;
        RegisterClassExW(&cls);
        RECT r{0, 0, 800, 600};
        AdjustWindowRectEx(&r, WS_CAPTION, false, 0);
        MainWindow = CreateWindowExW(0, windowClass, u"bench", WS_VISIBLE | WS_CAPTION, 0, 0, r.right - r.left,
                                     r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        WindowDC = GetDC(MainWindow);
        InitACT();
        InputConfig config;
        config.window = MainWindow;
        InputInit(&config);
        DrawRoot = new DrawGroup;
        ScreenSurface = new DxDraw::DxScreenSurface32;
        ScreenSurface->SetSize(800, 600);
        DrawRoot->AddChild(ScreenSurface);
        SkipFrame = 1;
    }
    ~FrameDevices()
    {
        DrawRoot->Release();
        DrawRoot = nullptr;
        ScreenSurface = nullptr;
        TermACT();
        DestroyWindow(MainWindow);
        MainWindow = nullptr;
        WindowDC = nullptr;
        UnregisterClassW(windowClass_, nullptr);
    }
    FrameDevices(const FrameDevices&) = delete;
    FrameDevices& operator=(const FrameDevices&) = delete;

private:
    const char16_t* windowClass_;
};
