// The page wait through the real frame: skip and auto modes, the click-wait icon, the side
// buttons, hiding the window with a right click, and the clean-up when a request passes.
#include "../frame/frame_fixture.h"

#include "dxdraw/message/mess_window.h"
#include "dxdraw/sprite/sprite.h"
#include "game/backlog.h"
#include "game/common_data.h"
#include "platform/text.h"
#include "game/save/save_slots.h"
#include "game/story/message_line.h"
#include "game/story/message_text.h"
#include "game/story/page_wait.h"
#include "game/stage/message_window.h"
#include "game/stage/run_state.h"
#include "script/interpreter.h"

namespace frametest {
namespace {

// Mouse button numbers. The skip test writes them as 0x100 and 0x101 to tell them from scan codes
// in one list.
constexpr int LeftButton = 0, RightButton = 1;
constexpr uint8_t Enter = 0x1C, Esc = 0x01, LeftShift = 0x2A;

int CountChildren(ssGroup* group)
{
    int n = 0;
    for (ssView* v = group->FirstChild(); v; v = v->NextSibling())
        ++n;
    return n;
}

// Opaque pixels of a surface.
int InkedPixels(DxDraw::DxSurface32* surface)
{
    // Text is counted by the fourth byte of a pixel: 255 is taken as untouched, so a cleared page
    // gives 0.
    int n = 0;
    for (int y = 0; y < surface->GetHeight(); ++y)
        for (int x = 0; x < surface->GetWidth(); ++x)
            n += surface->PixelAddress(x, y)[3] != 255;
    return n;
}

// Puts a message window on the fixture's screen and sets the globals that a page wait works with.
// Input has to be scheduled by frame number before the call, since RunPageWait and PageWaitNeeded
// run the frames themselves and return when the page is done.
class PageWaitTest : public FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        system = new DxDraw::DxSurface32;
        ASSERT_EQ(system->Create(800, 808), 1);
        system->Fill(nullptr, 0x808080, 255);
        SystemImage = system;
        messages = new MessageWindow(800, 200, 8, 24, 44, 16);
        messages->SetPosInt(0, 400);
        messages->view->SetFont(32, 3, GameSettings.FontName);
        screen->AddChild(messages);
        // Counted before any wait runs, so that a test can tell the wait's icon from the window's
        // own children.
        baseChildren = CountChildren(messages);
        SkipMode = AutoMode = 0;
        PageShown = 1;
        // The backlog test sets this hook to a lambda over its own locals, so each test starts
        // without one.
        RunBacklogScreenHook = nullptr;
        std::fill(std::begin(CommonData.flags), std::end(CommonData.flags), 0);
    }
    void TearDown() override
    {
        ClearBacklogList();
        BacklogList.reset();
        SystemImage = nullptr;
        FrameFixture::TearDown();
        // The picture is released after the base has come down, so it outlives whatever is taken
        // apart there.
        system->Release();
        SkipMode = AutoMode = PageShown = 0;
        SceneReplayMode = false;
    }

    // A left click at (x, y) from the given frame on.
    void ClickAt(int atFrame, int x, int y, int button = LeftButton)
    {
        // The cursor moves in the frame of the press, and the release follows two frames later.
        // The next press of the same button must therefore come after atFrame + 2.
        CursorAt(atFrame, x, y);
        ButtonAt(atFrame, button, true);
        ButtonAt(atFrame + 2, button, false);
    }
    void ClickButton(int atFrame, int button)
    {
        // The side buttons stand in a column with a pitch of 24 pixels, so index 2 is clicked at y
        // = 450 + 48 = 498.
        ClickAt(atFrame, 770, 450 + 24 * button);
    }

    DxDraw::DxSurface32* system = nullptr;
    MessageWindow* messages = nullptr;
    int baseChildren = 0;
};

TEST_F(PageWaitTest, ALeftClickOrEnterEndsTheWaitAndClearsThePage)
{
    for (bool useEnter : {false, true}) {
        SCOPED_TRACE(useEnter);
        // The pump counts on from one pass to the next, so all times are relative to this frame.
        const int start = pump.frame;
        messages->view->PrintText(nullptr, 0xFFFFFF, 0, u"あ", nullptr, nullptr);
        ASSERT_GT(InkedPixels(messages->view), 0);
        if (useEnter) {
            KeyAt(start + 5, Enter, true);
            KeyAt(start + 7, Enter, false);
        } else {
            ClickAt(start + 5, 400, 300);
        }
        int childrenDuring = 0;
        // Sampled two frames before the input at start + 5, while the wait is still running.
        pump.At(start + 3, [&] { childrenDuring = CountChildren(messages); });
        RunPageWait(messages, 1, true);
        EXPECT_EQ(childrenDuring, baseChildren + 1);  // the icon
        EXPECT_EQ(CountChildren(messages), baseChildren);
        // The click's frame, the frame after the wait and the frame after the clearing.
        EXPECT_EQ(pump.frame, start + 7);
        EXPECT_EQ(InkedPixels(messages->view), 0);
        EXPECT_EQ(PageShown, 0);
        Yield();
    }
}

TEST_F(PageWaitTest, TheIconBlinksEveryTwoHundredMilliseconds)
{
    // At 10 ms a frame, 200 ms are 20 frames. The samples at frames 2, 12, 22, 32, 42 and 52 thus
    // fall in pairs into a shown, a hidden and a shown stretch.
    pump.frameMs = 10;
    std::vector<bool> shown;
    for (int f = 2; f <= 60; f += 10)
        pump.At(f, [&] {
            // The wait adds its icon behind the window's own children, so during a wait it is the
            // last one.
            ssView* icon = messages->LastChild();
            shown.push_back(icon->IsVisible());
        });
    ClickAt(61, 400, 300);
    RunPageWait(messages, 1, true);
    // The first 200 ms shown, then hidden, and so on.
    EXPECT_EQ(shown, (std::vector<bool>{true, true, false, false, true, true}));
}

TEST_F(PageWaitTest, ARightClickHidesTheWindowUntilTheNextClick)
{
    // Right click: hidden; right click again: shown, the wait goes on; Esc and then a left
    // click: the left click both shows the window and ends the wait.
    ClickAt(3, 400, 300, RightButton);
    std::vector<bool> visible;
    pump.At(8, [&] { visible.push_back(messages->IsVisible()); });
    ClickAt(10, 400, 300, RightButton);
    pump.At(16, [&] { visible.push_back(messages->IsVisible()); });
    KeyAt(20, Esc, true);
    KeyAt(21, Esc, false);
    pump.At(26, [&] { visible.push_back(messages->IsVisible()); });
    // The last input of the test. If this click merely showed the window again, nothing would be
    // left to end the wait.
    ClickAt(30, 400, 300);
    RunPageWait(messages, 1, true);
    EXPECT_EQ(visible, (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(messages->IsVisible());
    EXPECT_LT(pump.frame, 40);
}

TEST_F(PageWaitTest, SkipAndAutoButtonsEndTheWaitInTheirMode)
{
    ClickButton(3, MessageButtonAuto);
    RunPageWait(messages, 1, true);
    EXPECT_EQ(AutoMode, 1);
    EXPECT_EQ(SkipMode, 0);
    // Auto mode is still on after the first wait and would carry into the second, which has to
    // start with no mode set.
    AutoMode = 0;
    Yield();
    Yield();

    ClickButton(pump.frame + 3, MessageButtonSkip);
    RunPageWait(messages, 1, true);
    EXPECT_EQ(SkipMode, SkipFromButton);
}

TEST_F(PageWaitTest, TheSkipButtonIsHiddenAndDeadBeforeAnUnreadPageWithTextSkip1)
{
    GameSettings.TextSkip1 = 1;
    ClickButton(3, MessageButtonSkip);
    // Starts as true so that the test fails if the sample at frame 4 is never taken.
    bool skipShown = true;
    pump.At(4, [&] { skipShown = messages->buttons[MessageButtonSkip]->IsVisible(); });
    ClickAt(10, 400, 300);
    RunPageWait(messages, 7, true);
    EXPECT_FALSE(skipShown);
    EXPECT_EQ(SkipMode, 0);
    // The click at frame 10 ended the wait: one frame follows the wait and one the clearing, which
    // gives 12. Had the press at frame 3 on the hidden button counted, the wait would have been
    // over by frame 5.
    EXPECT_EQ(pump.frame, 12);

    // A page read before keeps the button.
    SetPageReadFlag(7);
    ClickButton(pump.frame + 3, MessageButtonSkip);
    RunPageWait(messages, 7, true);
    EXPECT_TRUE(messages->buttons[MessageButtonSkip]->IsVisible());
    EXPECT_EQ(SkipMode, SkipFromButton);
    // The setting is global and the SetUp and TearDown of this class do not assign it. EXPECT lets
    // a failed test run on, so this line is still reached.
    GameSettings.TextSkip1 = 0;
}

TEST_F(PageWaitTest, TheButtonUnderTheMouseIsLit)
{
    std::vector<int> levels;
    CursorAt(3, 770, 450 + 24 * MessageButtonQuickLoad);
    // Read two frames after the cursor moved, so that the wait has had a frame to react.
    pump.At(5, [&] { levels.push_back(messages->buttons[MessageButtonQuickLoad]->Params().level); });
    CursorAt(6, 400, 300);
    pump.At(8, [&] { levels.push_back(messages->buttons[MessageButtonQuickLoad]->Params().level); });
    ClickAt(9, 400, 300);
    RunPageWait(messages, 1, true);
    EXPECT_EQ(levels, (std::vector<int>{MessageButtonLit, MessageButtonDim}));
}

TEST_F(PageWaitTest, HoldingShiftStartsSkippingWhileHeld)
{
    KeyAt(4, LeftShift, true);
    RunPageWait(messages, 1, true);
    EXPECT_EQ(SkipMode, SkipWhileShift);
    // Shift went down at frame 4 and ended the wait just as a click does, with the same two frames
    // after it.
    EXPECT_EQ(pump.frame, 6);

    // Held: each page stays 100 ms and goes; released: skipping stops and the page waits.
    pump.frameMs = 10;
    int start = pump.frame;
    EXPECT_FALSE(PageWaitNeeded(1, 0));
    // 100 ms are 10 frames here. With Shift held the page takes one frame more than with the skip
    // button, which the next test measures as 10.
    EXPECT_EQ(pump.frame - start, 11);
    // Scheduled one frame into the next call, so that skipping is still on when the call begins
    // and stops during it.
    KeyAt(pump.frame + 1, LeftShift, false);
    EXPECT_TRUE(PageWaitNeeded(1, 0));
    EXPECT_EQ(SkipMode, 0);
}

TEST_F(PageWaitTest, SkippingFromTheButtonStaysAHundredMillisecondsAPage)
{
    pump.frameMs = 10;
    SkipMode = SkipFromButton;
    int start = pump.frame;
    EXPECT_FALSE(PageWaitNeeded(1, 0));
    EXPECT_EQ(pump.frame - start, 10);
    EXPECT_EQ(SkipMode, SkipFromButton);

    // A click, Enter, Esc or a held right button or Shift ends skipping on that page.
    const std::vector<std::pair<int, bool>> inputs = {{0x100, true}, {Enter, false}, {Esc, false}, {0x101, true},
                                                      {LeftShift, false}};
    // Values from 0x100 on are mouse buttons, the number being key - 0x100; smaller ones are scan
    // codes.
    for (auto [key, button] : inputs) {
        SCOPED_TRACE(key);
        // The input of the pass before has switched skipping off, so it is turned on again each
        // time.
        SkipMode = SkipFromButton;
        // Four frames in is well before the 10 frames after which the page would go by itself, so
        // a true result must come from the input.
        const int f = pump.frame + 4;
        if (button)
            ButtonAt(f, key - 0x100, true);
        else
            KeyAt(f, uint8_t(key), true);
        EXPECT_TRUE(PageWaitNeeded(1, 0));
        EXPECT_EQ(SkipMode, 0);
        // The input is let go before the next pass; one still held would mix with the input tested
        // there.
        if (button)
            ButtonAt(pump.frame + 1, key - 0x100, false);
        else
            KeyAt(pump.frame + 1, uint8_t(key), false);
        Yield();
    }
}

TEST_F(PageWaitTest, SkippingStopsBeforeAnUnreadPageOnlyWithTextSkip1)
{
    SkipMode = SkipFromButton;
    GameSettings.TextSkip1 = 1;
    const int start = pump.frame;
    EXPECT_TRUE(PageWaitNeeded(3, 0));
    // The page is refused before any frame has run, so not even the 100 ms stay takes place.
    EXPECT_EQ(pump.frame, start);
    EXPECT_EQ(SkipMode, 0);
    GameSettings.TextSkip1 = 0;
    SkipMode = SkipFromButton;
    EXPECT_FALSE(PageWaitNeeded(3, 0));
}

TEST_F(PageWaitTest, AutoModeWaitsTwiceTheAutoWaitAndALeftClickStopsIt)
{
    pump.frameMs = 10;
    AutoMode = 1;
    int start = pump.frame;
    EXPECT_FALSE(PageWaitNeeded(1, 100));
    // The second argument is doubled: 100 becomes 200 ms, which is 20 frames of 10 ms.
    EXPECT_EQ(pump.frame - start, 20);
    start = pump.frame;
    EXPECT_FALSE(PageWaitNeeded(1, 0));
    // Without an auto wait the page still stays 100 ms, or 10 frames.
    EXPECT_EQ(pump.frame - start, 10);
    EXPECT_EQ(AutoMode, 1);

    // Enter ends the auto wait early and auto goes on; a left click stops auto and waits.
    KeyAt(pump.frame + 3, Enter, true);
    KeyAt(pump.frame + 4, Enter, false);
    // False means that the page goes on without a click. Enter at the third frame cuts the 20
    // frames short but does not turn this into true.
    EXPECT_FALSE(PageWaitNeeded(1, 100));
    EXPECT_EQ(AutoMode, 1);
    ClickAt(pump.frame + 3, 400, 300);
    EXPECT_TRUE(PageWaitNeeded(1, 100));
    EXPECT_EQ(AutoMode, 0);
}

TEST_F(PageWaitTest, TheModeButtonsAreLitWhileTheirModeIsOn)
{
    SkipMode = SkipFromButton;
    LightModeButtons(messages);
    EXPECT_EQ(messages->buttons[MessageButtonSkip]->Params().level, MessageButtonLit);
    EXPECT_EQ(messages->buttons[MessageButtonAuto]->Params().level, MessageButtonDim);
    SkipMode = 0;
    AutoMode = 1;
    // The second call has to dim the skip button as well as light the other, since each call sets
    // both from the current modes.
    LightModeButtons(messages);
    EXPECT_EQ(messages->buttons[MessageButtonSkip]->Params().level, MessageButtonDim);
    EXPECT_EQ(messages->buttons[MessageButtonAuto]->Params().level, MessageButtonLit);
}

TEST_F(PageWaitTest, TheBacklogButtonHidesTheWindowAroundItsScreenAndTheWaitGoesOn)
{
    std::vector<bool> shownDuring;
    RunBacklogScreenHook = [&] { shownDuring.push_back(messages->IsVisible()); };
    ClickButton(3, MessageButtonBacklog);
    ClickAt(10, 400, 300);
    RunPageWait(messages, 1, true);
    // A single entry also shows that the backlog screen was opened once.
    EXPECT_EQ(shownDuring, (std::vector<bool>{false}));
    EXPECT_TRUE(messages->IsVisible());
}

TEST_F(PageWaitTest, AMenuRequestPassesAfterTheIconIsReleasedAndTheVoiceStopped)
{
    pump.At(5, [] { MenuRequest = MenuRequestTitle; });
    try {
        RunPageWait(messages, 1, true);
        // Reached if the wait returns normally, which would mean that the request was swallowed.
        FAIL() << "the request did not pass";
    } catch (const ScriptException& exception) {
        EXPECT_EQ(exception.m_code, ScriptException::BackToTitle);
    }
    EXPECT_EQ(CountChildren(messages), baseChildren);
    // The exception left the wait before the clearing, which would have set this to 0.
    EXPECT_EQ(PageShown, 1);
}

TEST_F(PageWaitTest, AFontChangeDuringTheWaitRetypesTheLastLine)
{
    AppendBacklogEntry(u"【佳奈】「あ」", u"");
    // The value -1 can't pass for a count, so a sample that was never taken fails the check below.
    int inked = -1;
    pump.At(4, [&] { SettingsChangeFlags |= SettingsChangedFontName; });
    pump.At(6, [&] { inked = InkedPixels(messages->view); });
    ClickAt(8, 400, 300);
    RunPageWait(messages, 1, true);
    // Nothing was printed in this test, so any ink must come from the backlog entry typed again.
    EXPECT_GT(inked, 0);
    EXPECT_EQ(SettingsChangeFlags & SettingsChangedFontName, 0u);
}

TEST_F(PageWaitTest, NoWaitStillClearsThePage)
{
    messages->view->PrintText(nullptr, 0xFFFFFF, 0, u"あ", nullptr, nullptr);
    const int start = pump.frame;
    RunPageWait(messages, 1, false);
    // With no wait, the one frame left is that after the clearing.
    EXPECT_EQ(pump.frame, start + 1);
    EXPECT_EQ(InkedPixels(messages->view), 0);
    EXPECT_EQ(PageShown, 0);
}

}  // namespace
}  // namespace frametest
