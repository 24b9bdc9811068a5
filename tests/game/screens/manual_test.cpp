// The manual's pages and buttons and the ending stills' fades and stand times, through the real
// frame.
#include "screens_fixture.h"

#include "game/screens/manual.h"
#include "game/system_config.h"
#include "script/interpreter.h"

namespace screenstest {
namespace {

constexpr uint32_t PageColour[4] = {0x402020, 0x204020, 0x202040, 0x404040};
constexpr uint32_t PrevNormal = 0xFF0000, PrevLit = 0x800000;
constexpr uint32_t NextNormal = 0x00FF00, NextLit = 0x008000;
constexpr uint32_t CloseNormal = 0x0000FF, CloseLit = 0x000080;

class ManualTest : public ScreensTest {
protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        for (int i = 0; i < 4; ++i)
            WritePicture("title/rm_base" + std::to_string(i + 1), 800, 600, PageColour[i]);
        WritePicture("title/rm_parts", 106, 162, 0,
                     {{0, 56, 50, 50, PrevNormal}, {56, 56, 50, 50, PrevLit}, {0, 0, 50, 50, NextNormal},
                      {56, 0, 50, 50, NextLit}, {0, 112, 50, 50, CloseNormal}, {56, 112, 50, 50, CloseLit}});
        WritePicture("ed01", 800, 600, 0xFFFFFF);
        WritePicture("ed02", 800, 600, 0xFFFFFF);
        OpenArchive();
    }
};

TEST_F(ManualTest, ThePagesWrapAroundAndOnlyTheMouseCounts)
{
    std::vector<uint32_t> pages, buttons;
    auto page = [&](int f) { CheckAt(f, [&, this] { pages.push_back(Pixel(400, 300)); }); };
    CursorAt(1, 400, 300);
    page(3);
    CheckAt(3, [&, this] {
        buttons = {Pixel(570, 540), Pixel(645, 540), Pixel(720, 540)};
        SaveScreen("manual_page1");
    });
    CursorAt(4, 570, 540);
    CheckAt(6, [&, this] { buttons.push_back(Pixel(570, 540)); });
    ClickAt(7, 570, 540);  // previous: page 4
    page(10);
    ClickAt(11, 645, 540);  // next: page 1
    page(14);
    ClickAt(15, 645, 540);  // next: page 2
    page(18);
    ClickAt(19, 635 + 49, 540);  // the strip outside the hit rectangle
    ClickAt(21, 645, 533 + 49);
    for (uint8_t key : {uint8_t(0x1C), uint8_t(0x01), uint8_t(0xCB), uint8_t(0xCD)}) {
        KeyAt(23, key, true);
        KeyAt(24, key, false);
    }
    page(26);
    CursorAt(27, 720, 540);
    CheckAt(29, [&, this] { buttons.push_back(Pixel(720, 540)); });
    ClickAt(30, 720, 540);
    ShowManual();
    EXPECT_EQ(pump.frame, 30) << "no frame after closing";
    EXPECT_EQ(pages, (std::vector<uint32_t>{PageColour[0], PageColour[3], PageColour[0], PageColour[1], PageColour[1]}));
    EXPECT_EQ(buttons, (std::vector<uint32_t>{PrevNormal, NextNormal, CloseNormal, PrevLit, CloseLit}));
    EXPECT_EQ(screen->FirstChild(), nullptr);
}

TEST_F(ManualTest, ARightClickClosesAndAMenuRequestIsThrownOn)
{
    ClickAt(3, 400, 300, 1);
    ShowManual();
    EXPECT_EQ(pump.frame, 3);
    pump.At(6, [] { MenuRequest = MenuRequestTitle; });
    EXPECT_THROW(ShowManual(), ScriptException);
    EXPECT_EQ(screen->FirstChild(), nullptr);
}

TEST_F(ManualTest, NoStillsShowNothing)
{
    EndingStillCount = 0;
    ShowEndingStills();
    EXPECT_EQ(pump.frame, 0);
    EXPECT_EQ(screen->FirstChild(), nullptr);
}

// White stills over black: each frame's pixel is the fade's level.
TEST_F(ManualTest, StillsFadeInStandAndFadeOutAndAClickEndsOnlyTheStand)
{
    EndingStillCount = 2;
    std::vector<int> levels;
    for (int f = 2; f < 2000; ++f)
        CheckAt(f, [&, this] { levels.push_back(int(Pixel(400, 300) & 255)); });
    // During the fade in: not looked at. During the first stand: ends it.
    ClickAt(5, 400, 300);
    ClickAt(40, 400, 300);
    ShowEndingStills();
    std::vector<int> in, out;
    for (int l = 0; l < 255; l += 16)
        in.push_back(l);
    in.push_back(255);
    for (int l = 255; l > 0; l -= 16)
        out.push_back(l);
    out.push_back(0);
    auto near = [](const std::vector<int>& got, size_t at, const std::vector<int>& want) {
        for (size_t i = 0; i < want.size(); ++i)
            if (at + i >= got.size() || std::abs(got[at + i] - want[i]) > 2)
                return false;
        return true;
    };
    // The check of frame f sees frame f - 1: levels[i] is frame i + 1.
    EXPECT_TRUE(near(levels, 0, in));
    // The click on frame 40 ends the stand; the fade out runs from frame 41.
    EXPECT_TRUE(near(levels, 17, std::vector<int>(23, 255)));
    EXPECT_TRUE(near(levels, 40, out));
    EXPECT_TRUE(near(levels, 57, in));
    // Still 2 stands 20000 ms, 1250 frames of 16 ms; its fade out ends the show on frame 1341.
    EXPECT_TRUE(near(levels, 74, std::vector<int>(1250, 255)));
    EXPECT_TRUE(near(levels, 1324, std::vector<int>(out.begin(), out.end() - 1)));
    EXPECT_EQ(pump.frame, 1341);
    EXPECT_EQ(screen->FirstChild(), nullptr);
}

}  // namespace
}  // namespace screenstest
