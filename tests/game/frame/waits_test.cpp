// The waits on tables of input timelines: where each ends, what it returns and what it leaves in
// the pressed word; the stopwatch and the shared helpers.
#include "frame_fixture.h"

#include "game/frame/game_helpers.h"
#include "script/interpreter.h"
#include "sound/sound.h"
#include "support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

namespace frametest {
namespace {

enum class Wait { Time, Input, Click };

struct WaitCase {
    const char* name;
    Wait wait;
    uint32_t ms;
    // In the table, bit 1 lets a click end the wait and bit 2 a held skip key. With no time limit,
    // bit 1 holds out for the button's release; a timed wait with it ends on the press.
    uint32_t flags;
    // Each event is a frame, a key or button code, and true for down or false for up.
    std::vector<Event> events;
    int endFrame;  // the frame on which the wait returns
    uint32_t result;
    // This can hold more than the result: TimeOnlyIgnoresClicks returns 0 yet leaves 0x1010, the
    // left button and Enter pressed during the wait.
    uint32_t pressedAfter;
};

class WaitsTest : public FrameFixture, public testing::WithParamInterface<WaitCase> {};

// Buttons are numbered from 0x100, clear of the key codes, which all fit in one byte, so one event
// field serves both.
constexpr int LeftButton = 0x100, RightButton = 0x101;
constexpr int Enter = 0x1C, Up = 0xC8, Down = 0xD0, LeftShift = 0x2A, Pad7 = 0x47, Pad9 = 0x49, LeftCtrl = 0x1D;

TEST_P(WaitsTest, EndsOnItsRule)
{
    const WaitCase& c = GetParam();
    Play(c.events);
    uint32_t result = 0;
    switch (c.wait) {
    case Wait::Time: result = WaitTime(c.ms, c.flags); break;
    case Wait::Input: result = WaitInput(c.flags); break;
    case Wait::Click: result = WaitClick(); break;
    }
    // The frame is compared as well as the result, since a wait can return the right bits too
    // early or too late.
    EXPECT_EQ(pump.frame, c.endFrame);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(InputState.pressed, c.pressedAfter);
}

// The expected frames follow from 10 ms a frame, rounded up: 45 ms ends on frame 5 and 1 ms on
// frame 1. The words are sums of bits, so Up (1), Down (2) and the left button (0x1000) give
// 0x1003.
const WaitCase waitCases[] = {
    // WaitTime with 0 ms is WaitInput.
    {"ZeroMsEndsOnTheClickPress", Wait::Time, 0, 0, {{2, LeftButton, true}}, 2, 0x1000, 0x1000},
    {"ZeroMsEndsOnEsc", Wait::Time, 0, 0, {{3, 0x01, true}}, 3, 0x20, 0x20},
    {"ZeroMsWithClickFlagWaitsForTheRelease", Wait::Time, 0, 1, {{2, LeftButton, true}, {5, LeftButton, false}}, 5,
     0x1000, 0x1000},
    {"TimeOnlyIgnoresClicks", Wait::Time, 100, 0, {{2, LeftButton, true}, {3, LeftButton, false}, {4, Enter, true}},
     10, 0, 0x1010},
    {"AtLeastOneFrame", Wait::Time, 1, 0, {}, 1, 0, 0},
    {"AClickReturnsItsFrameWithEveryPressKept", Wait::Time, 5000, 1,
     {{1, Up, true}, {2, Down, true}, {3, LeftButton, true}}, 3, 0x1000, 0x1003},
    {"ShiftHeldEndsTheSkipWait", Wait::Time, 5000, 2, {{4, LeftShift, true}}, 4, 0x10000, 0x10000},
    {"PadSevenIsAShift", Wait::Time, 5000, 3, {{4, Pad7, true}}, 4, 0x10000, 0x10000},
    {"PadNineIsAShift", Wait::Time, 5000, 2, {{4, Pad9, true}}, 4, 0x20000, 0x20000},
    {"TheRightButtonHeldSkips", Wait::Time, 5000, 2, {{4, RightButton, true}}, 4, 0x2000, 0x2000},
    {"ASkipKeyHeldBeforeTheWaitEndsItAtOnce", Wait::Time, 5000, 2, {{1, LeftShift, true}}, 1, 0x10000, 0x10000},
    {"AClickPressBeatsTheShiftOnTheSameFrame", Wait::Time, 5000, 3, {{3, LeftButton, true}, {3, LeftShift, true}},
     3, 0x11000, 0x11000},
    {"TimeRunsOutWithoutInput", Wait::Time, 45, 3, {}, 5, 0, 0},
    {"CtrlNeitherClicksNorSkips", Wait::Time, 30, 3, {{1, LeftCtrl, true}}, 3, 0, 0x40000},
    // WaitInput.
    {"InputWithoutFlagsReturnsOnThePress", Wait::Input, 0, 0, {{2, Enter, true}}, 2, 0x10, 0x10},
    {"InputSkipOnlyIgnoresClicks", Wait::Input, 0, 2, {{2, LeftButton, true}, {4, LeftShift, true}}, 4, 0x11000,
     0x11000},
    {"InputBothWaitsForTheClickRelease", Wait::Input, 0, 3,
     {{2, LeftButton, true}, {3, Up, true}, {6, LeftButton, false}}, 6, 0x1000, 0x1001},
    // WaitClick: the click, its release, then every key up; those last frames rebuild the record.
    {"ClickThenEverythingUp", Wait::Click, 0, 0,
     {{1, LeftCtrl, true}, {2, Enter, true}, {3, Enter, false}, {9, LeftCtrl, false}}, 9, 0x10, 0},
    {"ClickReleasedWithNothingElseHeld", Wait::Click, 0, 0, {{2, LeftButton, true}, {3, LeftButton, false}}, 3,
     0x1000, 0x1000},
};

INSTANTIATE_TEST_SUITE_P(Timelines, WaitsTest, testing::ValuesIn(waitCases),
                         [](const testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

TEST_F(FrameFixture, AnExceptionFromAFramePassesThroughTheWait)
{
    // The request is raised on frame 3, while the wait has seen the press of frame 2 and still
    // lacks its release, so the exception leaves from the middle of a click.
    pump.At(3, [] { MenuRequest = MenuRequestLoad; });
    ButtonAt(2, 0, true);
    InputState.pressed = 0;
    try {
        WaitInput(WaitOnClick);
        ADD_FAILURE() << "no exception";
    } catch (const ScriptException& e) {
        EXPECT_EQ(e.m_code, ScriptException::LoadSlot);
    }
    EXPECT_EQ(pump.frame, 3);
    // The next wait starts afresh.
    ButtonAt(4, 0, false);
    // The release on frame 4 is needed for frame 5 to count as a new press. A click left over from
    // the abandoned wait would end this one before frame 5.
    ButtonAt(5, 0, true);
    EXPECT_EQ(WaitTime(0, 0), 0x1000u);
    EXPECT_EQ(pump.frame, 5);
}

TEST(Stopwatch, IsCorrectAcrossTheClocksWrap)
{
    // The clock starts 0x10 ms before its 32-bit wrap, so advancing 0x20 leaves it at 0x10, below
    // the start value. An unsigned difference still gives 0x20, and a limit equal to the elapsed
    // time counts as reached.
    VirtualClock clock(0xFFFFFFF0u);
    Stopwatch watch;
    watch.Start();
    clock.Advance(0x20);
    EXPECT_LT(timeGetTime(), 0x20u);
    EXPECT_TRUE(watch.Elapsed(0x20));
    EXPECT_FALSE(watch.Elapsed(0x21));
    EXPECT_TRUE(watch.Elapsed(0));
}

TEST(GameHelpers, MoveRectKeepsTheSize)
{
    RECT r{10, 20, 110, 70};
    // The size is 100 by 50, so the far corner must land at -5 + 100 = 95 and 300 + 50 = 350.
    MoveRect(&r, -5, 300);
    EXPECT_EQ(r.left, -5);
    EXPECT_EQ(r.top, 300);
    EXPECT_EQ(r.right, 95);
    EXPECT_EQ(r.bottom, 350);
}

TEST(GameHelpers, FileExistsOnlyForFilesThatOpen)
{
    TempDir dir;
    dir.Write("a.txt", "x");
    EXPECT_EQ(FileExists(dir.File16("a.txt").c_str()), 1);
    EXPECT_EQ(FileExists(dir.File16("missing.txt").c_str()), 0);
    // A directory exists on disk but must still give 0, as must a null name.
    EXPECT_EQ(FileExists(dir.Path().u16string().c_str()), 0);
    EXPECT_EQ(FileExists(nullptr), 0);
    // Root opens any file, so only others can see the unreadable one refused.
    if (geteuid() != 0) {
        chmod(dir.Write("locked.txt", "x").c_str(), 0);
        EXPECT_EQ(FileExists(dir.File16("locked.txt").c_str()), 0);
    }
}

TEST(GameHelpers, VolumeToAttenuationIsTheSoundModules)
{
    for (int level : {-1, 0, 1, 12, 127, 128, 254, 255, 300})
        EXPECT_EQ(VolumeToAttenuation(level), SoundVolumeToAttenuation(level)) << level;
    // The loop only shows that the two functions agree, inside the range and beyond both ends;
    // this pins one actual value.
    EXPECT_EQ(VolumeToAttenuation(128), -299);
}

}  // namespace
}  // namespace frametest
