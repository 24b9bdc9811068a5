// The input module over the platform's devices, on the virtual clock.
#include "dxdraw/input/input.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/qt/input_devices.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The virtual clock is a member, so it is in place at 1000 before SetUp starts the input module.
// Time then moves only when a test advances it.
class InputTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The device state is shared between tests, so it is cleared before the module starts and
        // again in TearDown.
        InputDevicesReset();
        InputConfig config;
        ASSERT_EQ(InputInit(&config), 1);
    }
    void TearDown() override { InputDevicesReset(); }

    VirtualClock clock{1000};
};

// A held key repeats on its first update, again 16 updates later, and then every 4 updates.
TEST_F(InputTest, AHeldKeyRepeatsOnUpdates1_17_21_25_29AtTheFrameRate)
{
    InputKeyEvent(0x1C, true);
    std::vector<int> repeats;
    // A 60 a second pacer: 17 and 16 ms apart in turn.
    for (int update = 1; update <= 30; ++update) {
        // Three steps of 17, 17 and 16 ms make 50 ms, which is 60 updates a second. Update 21
        // follows a 16 ms step, slightly less than the poll interval of about 16.67 ms, and must
        // still count as an update.
        clock.Advance(update % 3 == 0 ? 16 : 17);
        InputPoll();
        if (InputIsRepeat(0x1C))
            repeats.push_back(update);
    }
    EXPECT_EQ(repeats, (std::vector<int>{1, 17, 21, 25, 29}));
}

// Repeats are tied to the poll interval, while pressed and released follow each poll. The polls
// come 17, 22, 29 and 34 ms after the start, and only the first and the last are far enough apart
// to count as updates.
TEST_F(InputTest, PollsCloserThanTheIntervalHaveNoRepeatButKeepTheirEdges)
{
    InputKeyEvent(0x01, true);
    clock.Advance(17);
    InputPoll();
    EXPECT_EQ(InputIsRepeat(0x01), 1);
    clock.Advance(5);
    InputKeyEvent(0x39, true);
    InputPoll();
    // The repeat of the previous poll must be cleared on a poll that comes too early, or one
    // repeat would be acted on twice.
    EXPECT_EQ(InputIsRepeat(0x01), 0);
    EXPECT_EQ(InputIsRepeat(0x39), 0);
    EXPECT_EQ(InputIsPressed(0x39), 1);  // edges follow every poll
    // 12 ms after the last update: still too early.
    clock.Advance(7);
    InputPoll();
    EXPECT_EQ(InputIsRepeat(0x01), 0);
    // Now 17 ms have passed since the last update. The early polls in between did not restart the
    // interval.
    clock.Advance(5);
    InputPoll();
    EXPECT_EQ(InputIsRepeat(0x01), 0);  // the second update since going down is quiet
    EXPECT_EQ(InputIsDown(0x01), 1);
}

TEST_F(InputTest, ButtonEdgesTapsAndTheKeysPastTheTable)
{
    // The clock stands still throughout this test, which is enough for edges because they do not
    // wait for the interval.
    InputButtonEvent(0, true);
    InputPoll();
    EXPECT_EQ(InputIsDown(InputMouseLeft), 1);
    EXPECT_EQ(InputIsPressed(InputMouseLeft), 1);
    InputPoll();
    EXPECT_EQ(InputIsDown(InputMouseLeft), 1);
    // Pressed lasts for one poll, while down stays as long as the button is held.
    EXPECT_EQ(InputIsPressed(InputMouseLeft), 0);
    InputButtonEvent(0, false);
    InputPoll();
    EXPECT_EQ(InputIsReleased(InputMouseLeft), 1);
    EXPECT_EQ(InputIsDown(InputMouseLeft), 0);
    InputPoll();
    EXPECT_EQ(InputIsReleased(InputMouseLeft), 0);

    // Down and up between two polls: pressed on the next, released on the one after.
    InputButtonEvent(1, true);
    // A tap shorter than a poll must not get lost, so its two changes are spread over two polls,
    // for the mouse as for the keyboard.
    InputButtonEvent(1, false);
    InputKeyEvent(0x1C, true);
    InputKeyEvent(0x1C, false);
    InputPoll();
    EXPECT_EQ(InputIsPressed(InputMouseRight), 1);
    EXPECT_EQ(InputIsPressed(0x1C), 1);
    InputPoll();
    EXPECT_EQ(InputIsReleased(InputMouseRight), 1);
    EXPECT_EQ(InputIsReleased(0x1C), 1);

    InputButtonEvent(2, true);
    InputPoll();
    EXPECT_EQ(InputIsDown(InputMouseMiddle), 1);
    // These key numbers are accepted but have nothing behind them, so they read as 0 even while a
    // mouse button is held.
    for (int key = 259; key < 264; ++key)
        EXPECT_EQ(InputIsDown(key) | InputIsPressed(key) | InputIsRepeat(key), 0);
    // Numbers outside the range on either side must also give 0 from all four queries.
    for (int key : {-1, 264, 1000})
        EXPECT_EQ(InputIsDown(key) + InputIsPressed(key) + InputIsReleased(key) + InputIsRepeat(key), 0);
}

TEST_F(InputTest, LosingTheForegroundReleasesHeldKeysAndZeroesTheMotion)
{
    InputKeyEvent(0x1C, true);
    InputWheel(120);
    InputPoll();
    EXPECT_EQ(InputIsPressed(0x1C), 1);
    int32_t x, y, wheel;
    InputGetMouseDelta(&x, &y, &wheel);
    EXPECT_EQ(wheel, 120);

    InputSetForeground(false);
    // Wheel motion made in the background is dropped. It must appear neither in the next read nor
    // after the foreground returns.
    InputWheel(120);
    InputPoll();
    // The key gets a proper release edge although no key-up event came, so code that waits for the
    // release is not left hanging.
    EXPECT_EQ(InputIsReleased(0x1C), 1);
    InputGetMouseDelta(&x, &y, &wheel);
    EXPECT_EQ(wheel, 0);  // not the stale 120 of the last read
    InputPoll();
    InputGetMouseDelta(&x, &y, &wheel);
    EXPECT_EQ(wheel, 0);

    InputSetForeground(true);
    InputKeyEvent(0x1C, true);  // still held when the focus comes back
    InputPoll();
    // A key still held on return counts as a new press.
    EXPECT_EQ(InputIsPressed(0x1C), 1);
    InputGetMouseDelta(&x, &y, &wheel);
    EXPECT_EQ(wheel, 0);
}

TEST_F(InputTest, TheWheelIsTheMotionSinceTheLastRead)
{
    // Two notches before one poll add up, 120 + 120 = 240, and the motion keeps its sign on each
    // axis.
    InputWheel(120);
    InputWheel(120);
    InputMotion(3, -4);
    InputPoll();
    int32_t x, y, wheel;
    InputGetMouseDelta(&x, &y, &wheel);
    EXPECT_EQ(wheel, 240);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, -4);
    InputPoll();
    InputGetMouseDelta(&x, &y, &wheel);
    // The first read has used up the motion, so a poll without new events gives 0.
    EXPECT_EQ(wheel, 0);
}

TEST(InputInit, FailuresShowTheirBoxes)
{
    struct Row {
        int32_t result;
        const char16_t* text;
    };
    // The last row has no text of its own, so its box shows the code in hexadecimal. The cast is
    // needed because the value does not fit a positive int32_t.
    const Row rows[] = {
        {DIERR_OLDDIRECTINPUTVERSION, u"DirectInput のバージョンが古い可能性があります。"},
        {DIERR_BETADIRECTINPUTVERSION, u"DirectInput はベータバージョンです。"},
        {DIERR_OUTOFMEMORY, u"メモリ不足です。"},
        {DIERR_INVALIDPARAM, u"パラメータが不正です。"},
        {int32_t(0x80004005), u"エラーコード：80004005"},
    };
    for (const Row& row : rows) {
        MessageBoxScript boxes;
        InputDevicesSetup setup;
        setup.createResult = row.result;
        // The setup has to be in place before InputInit, which is where the create result is met.
        SetInputDevicesSetup(setup);
        InputConfig config;
        EXPECT_EQ(InputInit(&config), 0);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].caption, u"DirectInput Initialize");
        EXPECT_EQ(boxes.Shown()[0].text, row.text);
        EXPECT_EQ(boxes.Shown()[0].owner, nullptr);
    }
    // Removes the failing setup, which would otherwise still be there for later tests.
    InputDevicesReset();
}

TEST(InputInit, AMissingKeyboardReadsAllKeysUp)
{
    InputDevicesReset();
    InputDevicesSetup setup;
    setup.keyboard = false;
    SetInputDevicesSetup(setup);
    InputConfig config;
    // The default interval is one sixtieth of a second, rounded to a float.
    EXPECT_FLOAT_EQ(config.pollInterval, 0.01666666753590107f);
    // A missing keyboard does not fail the start. Its keys read as up, while the mouse goes on
    // working.
    ASSERT_EQ(InputInit(&config), 1);
    InputKeyEvent(0x1C, true);
    InputButtonEvent(0, true);
    InputPoll();
    EXPECT_EQ(InputIsDown(0x1C), 0);
    EXPECT_EQ(InputIsDown(InputMouseLeft), 1);
    InputDevicesReset();
}

} // namespace
