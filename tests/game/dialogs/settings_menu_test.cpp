// The title's settings popup through the real frame step: its buttons on the screen, the look
// under the mouse, the dialogs its buttons open (answered by the dialog script), the ways back,
// and a request raised by a frame while it is up.
#include "game/frame/frame_fixture.h"

#include "dxdraw/sprite/sprite.h"
#include "game/common_data.h"
#include "game/dialogs/settings_dialogs.h"
#include "game/dialogs/settings_menu.h"
#include "game/system_config.h"
#include "platform/text.h"
#include "script/interpreter.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace frametest {
namespace {

constexpr int LeftButton = 0x100, RightButton = 0x101;
constexpr int EnterKey = 0x1C, EscKey = 0x01;

constexpr POINT Origin{520, 304};
constexpr int ButtonY[4] = {304, 352, 400, 448};
constexpr uint32_t Background = 0x203040;
// Each cell of the title picture in a colour of its own: the four buttons' normal looks, and
// their looks under the mouse.
constexpr uint32_t Normal[4] = {0xC00000, 0x00C000, 0x0000C0, 0xC0C000};
constexpr uint32_t Over[4] = {0xFF4040, 0x40FF40, 0x4040FF, 0xFFFF40};
constexpr int NormalTop[4] = {608, 656, 704, 848};
constexpr int OverTop[4] = {896, 944, 992, 1136};

DxDraw::DxSurface32* MakeTitlePicture()
{
    auto* picture = static_cast<DxDraw::DxSurface32*>(CreateSurface(32));
    picture->Create(800, 1176);
    const RECT back{0, 0, 800, 600};
    picture->Fill(&back, Background, 255);
    // The title's own buttons at x 0 and the extras at x 512 must not show.
    const RECT others[2] = {{0, 600, 256, 1176}, {504, 600, 800, 1176}};
    for (const RECT& r : others)
        picture->Fill(&r, 0xFFFFFF, 255);
    for (int i = 0; i < 4; ++i) {
        const RECT normal{256, NormalTop[i], 504, NormalTop[i] + 40};
        const RECT over{256, OverTop[i], 504, OverTop[i] + 40};
        picture->Fill(&normal, Normal[i], 255);
        picture->Fill(&over, Over[i], 255);
    }
    return picture;
}

// A point inside button i.
POINT On(int i) { return POINT{Origin.x + 124, ButtonY[i] + 20}; }

class SettingsMenuTest : public FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        TitleMenuOrigin = Origin;
        picture = MakeTitlePicture();
        backgroundCell = TEXANIM{800, 600, 0, 0, {0, 0, 800, 600}, 0};
        background = new DxDraw::DxSprite(picture, &backgroundCell, 0);
        screen->AddChild(background);
    }
    void TearDown() override
    {
        EXPECT_EQ(script.UnexpectedCount(), 0);
        EXPECT_EQ(script.PendingEntries(), 0u);
        background->Release();
        picture->Release();
        TitleMenuOrigin = {};
        FrameFixture::TearDown();
    }
    // Only the background is left under the screen.
    void ExpectButtonsGone()
    {
        EXPECT_EQ(screen->FirstChild(), static_cast<ssView*>(background));
        EXPECT_EQ(screen->LastChild(), static_cast<ssView*>(background));
        Yield();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(window.Presented(On(i).x, On(i).y), Background) << i;
    }
    // What the screen shows of each button, after the last frame.
    void ExpectLooks(const std::vector<uint32_t>& looks)
    {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(window.Presented(On(i).x, On(i).y), looks[i]) << "button " << i;
            // The whole 248 x 40 cell, nothing beside it.
            EXPECT_EQ(window.Presented(Origin.x, ButtonY[i]), looks[i]) << i;
            EXPECT_EQ(window.Presented(Origin.x + 247, ButtonY[i] + 39), looks[i]) << i;
            EXPECT_EQ(window.Presented(Origin.x - 1, ButtonY[i]), Background) << i;
            EXPECT_EQ(window.Presented(Origin.x + 248, ButtonY[i] + 39), Background) << i;
            EXPECT_EQ(window.Presented(Origin.x, ButtonY[i] + 40), Background) << i;
        }
    }

    DialogScript script;
    DxDraw::DxSurface32* picture = nullptr;
    TEXANIM backgroundCell{};
    DxDraw::DxSprite* background = nullptr;
};

TEST_F(SettingsMenuTest, ShowsTheButtonsAndLightsTheOneUnderTheMouse)
{
    // The look changes on the frame after the one that saw the mouse, so each check is made
    // two frames after the move.
    MoveCursor(100, 100);
    pump.At(2, [&] { ExpectLooks({Normal[0], Normal[1], Normal[2], Normal[3]}); });
    CursorAt(2, On(1).x, On(1).y);
    pump.At(4, [&] { ExpectLooks({Normal[0], Over[1], Normal[2], Normal[3]}); });
    // Straight from one button to another, then to the gap above back.
    CursorAt(4, On(3).x, On(3).y);
    pump.At(6, [&] { ExpectLooks({Normal[0], Normal[1], Normal[2], Over[3]}); });
    CursorAt(6, Origin.x + 100, ButtonY[2] + 44);
    pump.At(8, [&] { ExpectLooks({Normal[0], Normal[1], Normal[2], Normal[3]}); });
    CursorAt(8, On(0).x, On(0).y);
    pump.At(10, [&] {
        ExpectLooks({Over[0], Normal[1], Normal[2], Normal[3]});
        if (const char* dir = std::getenv("MORUN_TEST_PNG_DIR"))
            SavePresentedPicturePng(window.handle, std::string(dir) + "/settings_popup.png");
    });
    ButtonAt(10, 1, true);

    RunSystemSettingsMenu(picture);
    EXPECT_EQ(pump.frame, 10);
    ExpectButtonsGone();
}

// For looking at the popup over a real title picture: MORUN_TITLE_PICTURE names a PNG of the
// demo's title/title, MORUN_TEST_PNG_DIR where the screen goes.
TEST_F(SettingsMenuTest, LooksOverATitlePicture)
{
    const char* path = std::getenv("MORUN_TITLE_PICTURE");
    const char* dir = std::getenv("MORUN_TEST_PNG_DIR");
    if (!path || !dir)
        GTEST_SKIP() << "MORUN_TITLE_PICTURE and MORUN_TEST_PNG_DIR not set";
    const std::string name(path);
    ASSERT_EQ(picture->Load(nullptr, Utf8ToUtf16(name).c_str()), 1);
    background->SetDirty(16);
    MoveCursor(On(1).x, On(1).y);
    pump.At(3, [&] { SavePresentedPicturePng(window.handle, std::string(dir) + "/settings_popup_title.png"); });
    ButtonAt(3, 1, true);
    RunSystemSettingsMenu(picture);
}

struct Cursor {
    int frame;
    POINT at;
};

struct PlayerCase {
    const char* name;
    std::vector<Cursor> moves;
    std::vector<Event> events;
    int endFrame;             // the frame of the press that goes back
    std::vector<int> dialogs;  // the dialogs opened, in order
};

class SettingsMenuPlayerTest : public SettingsMenuTest, public testing::WithParamInterface<PlayerCase> {};

TEST_P(SettingsMenuPlayerTest, GoesBackOrOpensTheDialogs)
{
    const PlayerCase& c = GetParam();
    MoveCursor(10, 10);
    for (const Cursor& move : c.moves)
        CursorAt(move.frame, move.at.x, move.at.y);
    Play(c.events);
    for (int id : c.dialogs)
        script.Expect(id).Escape();

    RunSystemSettingsMenu(picture);
    EXPECT_EQ(pump.frame, c.endFrame);
    std::vector<int> shown;
    for (const ShownDialog& d : script.Shown())
        shown.push_back(d.resourceId);
    EXPECT_EQ(shown, c.dialogs);
    ExpectButtonsGone();
}

const PlayerCase playerCases[] = {
    {"ARightClickWithNoButtonUnderTheMouse", {}, {{3, RightButton, true}}, 3, {}},
    {"ARightClickOnADialogButtonGoesBack", {{1, On(0)}}, {{2, RightButton, true}}, 2, {}},
    {"TheBackButton", {{1, On(3)}}, {{2, LeftButton, true}}, 2, {}},
    {"KeysAndClicksBesideTheButtonsDoNothing",
     {{8, On(1)}},
     {{2, EnterKey, true},
      {3, EnterKey, false},
      {4, EscKey, true},
      {5, EscKey, false},
      {6, LeftButton, true},
      {7, LeftButton, false},
      {9, EnterKey, true},
      {10, EnterKey, false},
      {12, RightButton, true}},
     12,
     {}},
    {"AButtonHeldOntoAButtonIsNoPress", {{5, On(2)}}, {{3, LeftButton, true}, {9, RightButton, true}}, 9, {}},
    {"SystemSettings", {{1, On(0)}}, {{2, LeftButton, true}, {3, LeftButton, false}, {6, RightButton, true}}, 6,
     {SystemSettingsDialogId}},
    {"SoundSettings", {{1, On(1)}}, {{2, LeftButton, true}, {3, LeftButton, false}, {6, RightButton, true}}, 6,
     {SoundSettingsDialogId}},
    {"HeroName", {{1, On(2)}}, {{2, LeftButton, true}, {3, LeftButton, false}, {6, RightButton, true}}, 6,
     {HeroNameDialogId}},
    {"BothButtonsOnAButtonChooseIt", {{1, On(1)}}, {{2, LeftButton, true}, {2, RightButton, true}, {6, RightButton, false}, {7, RightButton, true}},
     7, {SoundSettingsDialogId}},
    {"TheDialogsOneAfterAnother",
     {{1, On(2)}, {4, On(0)}, {7, On(1)}, {10, On(3)}},
     {{2, LeftButton, true},
      {3, LeftButton, false},
      {5, LeftButton, true},
      {6, LeftButton, false},
      {8, LeftButton, true},
      {9, LeftButton, false},
      {11, LeftButton, true}},
     11,
     {HeroNameDialogId, SystemSettingsDialogId, SoundSettingsDialogId}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SettingsMenuPlayerTest, testing::ValuesIn(playerCases),
                         [](const testing::TestParamInfo<PlayerCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsMenuTest, TheDialogsChangeWhatTheyShowAndThePopupStays)
{
    std::char_traits<char16_t>::copy(CommonData.familyName, u"相沢", 3);
    std::char_traits<char16_t>::copy(CommonData.givenName, u"悠斗", 3);
    GameSettings.DisplaySpeed = 0;
    CursorAt(1, On(2).x, On(2).y);
    Play({{2, LeftButton, true}, {3, LeftButton, false}});
    script.Expect(HeroNameDialogId)
        .Inspect([&](Dialog& d) {
            EXPECT_EQ(d.Text(IDC_FAMILY_NAME), u"相沢");
            // The frame before the dialog shows the button's normal look, though the mouse is
            // on it.
            EXPECT_EQ(pump.frame, 3);
            ExpectLooks({Normal[0], Normal[1], Normal[2], Normal[3]});
        })
        .Type(IDC_FAMILY_NAME, u"佐藤")
        .Type(IDC_GIVEN_NAME, u"花子")
        .Click(IDC_OK);
    // After the dialog the mouse still on the button lights it again.
    pump.At(6, [&] { ExpectLooks({Normal[0], Normal[1], Over[2], Normal[3]}); });
    CursorAt(6, On(0).x, On(0).y);
    Play({{7, LeftButton, true}, {8, LeftButton, false}});
    script.Expect(SystemSettingsDialogId).Click(IDC_SPEED_FAST).Click(IDC_OK);
    ButtonAt(11, 1, true);

    RunSystemSettingsMenu(picture);
    EXPECT_EQ(pump.frame, 11);
    EXPECT_EQ(std::u16string(CommonData.familyName), u"佐藤");
    EXPECT_EQ(std::u16string(CommonData.givenName), u"花子");
    EXPECT_EQ(GameSettings.DisplaySpeed, 1);
    EXPECT_EQ(SettingsChangeFlags & SettingsChangedDisplaySpeed, SettingsChangedDisplaySpeed);
    CommonData = {};
}

struct RequestCase {
    const char* name;
    std::vector<Event> events;
    int requestFrame;
    int32_t request;
};

class SettingsMenuRequestTest : public SettingsMenuTest, public testing::WithParamInterface<RequestCase> {};

TEST_P(SettingsMenuRequestTest, ReleasesTheButtonsAndPassesItOn)
{
    const RequestCase& c = GetParam();
    MoveCursor(On(0).x, On(0).y);
    Play(c.events);
    pump.At(c.requestFrame, [&] { MenuRequest = c.request; });

    int32_t code = -1;
    try {
        RunSystemSettingsMenu(picture);
        ADD_FAILURE() << "returned";
    } catch (const ScriptException& e) {
        code = e.m_code;
    }
    EXPECT_EQ(code, c.request - 1);
    EXPECT_EQ(pump.frame, c.requestFrame);
    EXPECT_TRUE(script.Shown().empty());
    ExpectButtonsGone();
}

const RequestCase requestCases[] = {
    {"WhileWaiting", {}, 4, MenuRequestTitle},
    {"ALoadWhileWaiting", {}, 2, MenuRequestLoad},
    // The frame before the dialog: the dialog never opens.
    {"BeforeTheDialog", {{2, LeftButton, true}}, 3, MenuRequestTitle},
};

INSTANTIATE_TEST_SUITE_P(Cases, SettingsMenuRequestTest, testing::ValuesIn(requestCases),
                         [](const testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace frametest
