/*
 * Opens the question and notice boxes on the real frame step and plays scripted input into them.
 * Both calls block until the box ends, so a test queues its cursor moves, clicks, keys and
 * requests by frame number first, then calls the box and checks the outcome. What happens while a
 * box is open is seen through pump.At callbacks, which store pixel or child-view counts in locals.
 */
#include "game/stage/boxes.h"
#include "lib/exception.h"
#include "script/interpreter.h"
#include "stage_fixture.h"

namespace stagetest {
namespace {

constexpr RECT YesArea{304, 194, 368, 226};
constexpr RECT NoArea{400, 194, 496, 226};

class Boxes : public StageTest {
protected:
    void SetUp() override
    {
        StageTest::SetUp();
        std::char_traits<char16_t>::copy(GameSettings.FontName, u"ＭＳ ゴシック", 7);
    }

    // Pixels of text in the colour, inside the area of the screen.
    int Count(const RECT& area, bool red) const
    {
        int n = 0;
        // Right and bottom are exclusive: YesArea covers x 304 to 367 and y 194 to 225.
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x) {
                const Rgb c = ScreenRgb(x, y);
                // The two tests leave a gap, so a blended edge pixel such as (255, 128, 128)
                // counts as neither red nor white.
                if (red ? (c.r > 200 && c.g < 60 && c.b < 60) : (c.r > 200 && c.g > 200 && c.b > 200))
                    ++n;
            }
        return n;
    }
    void ClickAt(int frame, int x, int y, int button = 0)
    {
        CursorAt(frame, x, y);
        // ClickAt(30, ...) moves the cursor at frame 30, presses at 31 and releases at 33.
        ButtonAt(frame + 1, button, true);
        ButtonAt(frame + 3, button, false);
    }
    int Children() const
    {
        int n = 0;
        if (ssView* first = screen->FirstChild())
            for (ssView* v = first; v; v = v->NextSibling())
                ++n;
        return n;
    }
};

TEST_F(Boxes, TheAnswerUnderTheMouseTurnsRed)
{
    struct Probe {
        int yesRed, noRed, yesWhite, noWhite;
    };
    std::vector<Probe> probes;
    auto probe = [&] { probes.push_back({Count(YesArea, true), Count(NoArea, true), Count(YesArea, false), Count(NoArea, false)}); };
    // (336, 210) is the middle of YesArea, (440, 210) lies in NoArea and (600, 500) in neither.
    // Each probe runs three frames after its move, which leaves time for the redraw.
    CursorAt(5, 336, 210);
    pump.At(8, probe);
    CursorAt(9, 440, 210);
    pump.At(12, probe);
    CursorAt(13, 600, 500);
    pump.At(16, [&] {
        probe();
        if (const char* dump = std::getenv("MORUN_BOX_PNG"))
            DumpScreen(dump);
    });
    ClickAt(20, 440, 210);
    EXPECT_EQ(ShowYesNoBox(u"ロードしてもよろしいですか？"), 0);
    ASSERT_EQ(probes.size(), 3u);
    EXPECT_GT(probes[0].yesRed, 20);
    EXPECT_EQ(probes[0].noRed, 0);
    EXPECT_GT(probes[0].noWhite, 20);
    EXPECT_EQ(probes[1].yesRed, 0);
    EXPECT_GT(probes[1].yesWhite, 20);
    EXPECT_GT(probes[1].noRed, 20);
    EXPECT_EQ(probes[2].yesRed + probes[2].noRed, 0);
    EXPECT_GT(probes[2].yesWhite, 20);
    EXPECT_GT(probes[2].noWhite, 20);
}

TEST_F(Boxes, OnlyALeftClickOnAnAnswerEndsTheQuestion)
{
    const int before = Children();
    ClickAt(3, 200, 300);       // outside both
    ClickAt(8, 336, 210, 1);    // the right button on yes
    KeyAt(14, 0x1C, true);      // Enter
    KeyAt(16, 0x1C, false);
    KeyAt(18, 0x01, true);      // Esc
    KeyAt(20, 0x01, false);
    ClickAt(30, 336, 210);
    int shownAt = -1;
    // By frame 29 the two wrong clicks and both keys are over, so two extra child views show that
    // none of them closed the box.
    pump.At(29, [&] { shownAt = Children(); });
    EXPECT_EQ(ShowYesNoBox(u"プロローグをスキップしますか？"), 1);
    // Ends on the frame of the press.
    EXPECT_EQ(pump.frame, 31);
    EXPECT_EQ(shownAt, before + 2);
    EXPECT_EQ(Children(), before);
}

TEST_F(Boxes, AMenuRequestTakesTheBoxAwayAndPassesOn)
{
    const int before = Children();
    pump.At(5, [] { MenuRequest = MenuRequestTitle; });
    // Raised before the box opens, and must still be up after the exception so that the change is
    // not lost.
    SettingsChangeFlags = SettingsChangedFontName;
    try {
        ShowYesNoBox(u"？");
        ADD_FAILURE();
    } catch (const ScriptException& e) {
        EXPECT_EQ(e.m_code, ScriptException::BackToTitle);
    }
    EXPECT_EQ(Children(), before);
    EXPECT_EQ(SettingsChangeFlags, SettingsChangedFontName);

    // pump.frame runs on from the first box, so the second request is set relative to it.
    pump.At(pump.frame + 5, [] { MenuRequest = MenuRequestLoad; });
    SettingsChangeFlags = SettingsChangedFontName;
    EXPECT_THROW(ShowNoticeBox(u"セーブしました", 2000), ScriptException);
    EXPECT_EQ(Children(), before);
    EXPECT_EQ(SettingsChangeFlags, SettingsChangedFontName);
}

TEST_F(Boxes, AQuitTakesTheBoxesAwayToo)
{
    const int before = Children();
    pump.At(5, [] { SetQuitRequest(); });
    EXPECT_THROW(ShowYesNoBox(u"？"), ExceptionHandle);
    EXPECT_EQ(Children(), before);
    SetQuitRequest();
    EXPECT_THROW(ShowNoticeBox(u"セーブしました", 2000), ExceptionHandle);
    EXPECT_EQ(Children(), before);
    QuitRequest = 0;
}

TEST_F(Boxes, AFontChangeWhileOpenIsRedrawnAndLeftForTheWindow)
{
    // The flag goes up at frame 5 and is down by frame 7, yet it must be up again once the box has
    // returned.
    pump.At(5, [] { SettingsChangeFlags |= SettingsChangedFontName; });
    uint32_t seenAt7 = 1;
    pump.At(7, [&] { seenAt7 = SettingsChangeFlags; });
    ClickAt(10, 336, 210);
    EXPECT_EQ(ShowYesNoBox(u"？"), 1);
    EXPECT_EQ(seenAt7 & SettingsChangedFontName, 0u);
    EXPECT_EQ(SettingsChangeFlags & SettingsChangedFontName, SettingsChangedFontName);
}

TEST_F(Boxes, TheNoticeWaitsForTheButtonsThenTimeOrAClick)
{
    pump.frameMs = 10;
    // Held from before: up at frame 20, then 2000 ms.
    ButtonAt(1, 0, true);
    ButtonAt(20, 0, false);
    int whiteAt10 = 0;
    pump.At(10, [&] { whiteAt10 = Count({40, 344, 760, 386}, false); });
    const int start = pump.frame;
    ShowNoticeBox(u"セーブしました", 2000);
    EXPECT_GT(whiteAt10, 50);
    const int frames = pump.frame - start;
    // At 10 ms a frame, 2000 ms take 200 frames; with the 20 held frames that makes about 220, and
    // 219 to 222 pass.
    EXPECT_GE(frames, 20 + 199);
    EXPECT_LE(frames, 20 + 202);

    // A click ends it early.
    ClickAt(pump.frame + 10, 400, 300);
    const int second = pump.frame;
    ShowNoticeBox(u"セーブしました", 2000);
    EXPECT_LT(pump.frame - second, 20);

    // 0 ms: until a click and its release.
    ClickAt(pump.frame + 300, 400, 300);
    const int third = pump.frame;
    ShowNoticeBox(u"セーブしました", 0);
    // The press comes 301 frames in and the release 303, so a box that ended on the press would
    // fail here.
    EXPECT_GE(pump.frame - third, 303);
    EXPECT_EQ(Children(), 0);
}

}  // namespace
}  // namespace stagetest
