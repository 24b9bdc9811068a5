// The window's own pump on the real clock: frames come at 60 a second, and an inactive program
// sleeps on its events instead of spinning.
#include "dxdraw/screen_fixture.h"
#include "game/frame/frame.h"
#include "game/frame/input_state.h"
#include "game/globals.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <sys/resource.h>

namespace {

using namespace std::chrono;

double ThreadCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

class WindowPumpTest : public testing::Test {
protected:
    void SetUp() override
    {
        SetFramePump(nullptr);
        MainWindow = window.handle;
        AppActive = 1;
        QuitRequest = 0;
    }
    void TearDown() override
    {
        MainWindow = nullptr;
        AppActive = 1;
    }
    TestWindow window;
};

TEST_F(WindowPumpTest, PacesFramesAtSixtyASecond)
{
    PumpMessages();
    const auto start = steady_clock::now();
    for (int i = 0; i < 12; ++i)
        PumpMessages();
    // Twelve ticks of 1/60 s (200 ms), less the first frame's own work.
    EXPECT_GE(duration_cast<milliseconds>(steady_clock::now() - start).count(), 180);
}

TEST_F(WindowPumpTest, AnInactiveProgramBlocksUntilItIsActiveAgain)
{
    bool dispatched = false;
    AppActive = 0;
    QTimer::singleShot(300, [&] {
        AppActive = 1;
        PostMessageW(window.handle, WM_USER, 0, 0);
        dispatched = true;
    });
    const auto start = steady_clock::now();
    const double cpuBefore = ThreadCpuMs();
    PumpMessages();
    const double wallMs = duration_cast<microseconds>(steady_clock::now() - start).count() / 1e3;
    const double cpuMs = ThreadCpuMs() - cpuBefore;
    EXPECT_TRUE(dispatched);
    EXPECT_GE(wallMs, 290.0);
    // Spinning would take the whole wait on the processor.
    EXPECT_LT(cpuMs, wallMs / 2) << cpuMs << " of " << wallMs;
    EXPECT_EQ(QueuedMessageCount(), 0u);
}

}  // namespace
