// The scene replay list through the real frame, over a compiled script whose run stands in for
// the story: the unlock states, the menu items and flags while a scene runs, the ways back, and
// labels that are missing or not after a page break.
#include "screens_fixture.h"

#include "game/screens/scene_replay.h"
#include "game/stage_state.h"
#include "game/system_config.h"
#include "lib/exception.h"
#include "platform/text.h"
#include "script/interpreter.h"
#include "script/script_group.h"

namespace screenstest {
namespace {

// The page, the four entries and the locked picture have different colours, so a single pixel
// tells which one is drawn.
constexpr uint32_t PageColour = 0x203040;
constexpr uint32_t RowNormal[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
constexpr uint32_t Locked = 0x808080;

// Four entries of 100 by 50 stand at x 50, 200, 350 and 500, all at y 50. A click at (210, 60)
// therefore hits the second and one at (510, 60) the fourth. The flags mix letter case on purpose
// of the lookup checks.
constexpr const char* ReplayXml = R"(<?xml version="1.0" encoding="Shift_JIS"?>
<data>
<sceneplay width="100" height="50" thumbsize="100,60" exit="700,540,80,40,0,0,100,0" prev="20,540,80,40,200,0,300,0" next="120,540,80,40,400,0,500,0">
<page>
<cg pos="50,50" flag="SCENE_A"/>
<cg pos="200,50" flag="scene_b"/>
<cg pos="350,50" flag="NOBREAK"/>
<cg pos="500,50" flag="SCENE_X"/>
</page>
</sceneplay>
</data>
)";

// The run of the story: what each call does is up to the test.
class ReplayGroup : public TextScript::ScriptStateGroup {
public:
    // The page is recorded first, so size() - 1 is the index of this call: the first call uses
    // runs[0]. A call beyond the prepared ones makes at() throw instead of passing unnoticed.
    int Run(uint32_t page) override
    {
        pages.push_back(page);
        return runs.at(pages.size() - 1)(page);
    }
    std::vector<uint32_t> pages;
    std::vector<std::function<int(uint32_t)>> runs;
};

std::u16string MenuText(unsigned id)
{
    char16_t buffer[128] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING | MIIM_STATE;
    info.dwTypeData = buffer;
    info.cch = 128;
    if (!GetMenuItemInfoW(MainMenu, id, false, &info))
        return u"<none>";
    return std::u16string(buffer) + ((info.fState & MFS_GRAYED) ? u" grey" : u"");
}

class SceneReplayTest : public ScreensTest {
protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        TitleBgm = u"title";
        WriteText("config.xml", ReplayXml);
        WritePicture("title/s_p1", 800, 600, PageColour);
        std::vector<Block> rows;
        // The thumbnail sheet has a row every 60 pixels, each with a 50 pixel block: entry 0 at y
        // 0, entry 3 at y 180. The row after them, at y 240, is the locked picture.
        for (int g = 0; g < 4; ++g)
            rows.push_back({0, 60 * g, 100, 50, RowNormal[g]});
        rows.push_back({0, 240, 100, 50, Locked});
        WritePicture("title/s_thumb1", 200, 300, 0, rows);
        OpenArchive();
        // The first two labels follow a blank line and so start a page. NOBREAK follows text
        // directly, and SCENE_X has no label, which gives the two error cases.
        const std::string script =
            Utf16ToCp932(u"＊はじまり\n\n.LAB scene_a\n＊Ａ\n\n.LAB SCENE_B\n＊Ｂ\n.LAB NOBREAK\n＊Ｃ\n");
        group.Compile(script.data(), script.size(), u"_start.txt");
        // Both items start greyed, so a test can see whether a scene enabled them.
        HMENU bar = CreateMenu();
        HMENU file = CreatePopupMenu();
        AppendMenuW(file, MF_STRING | MF_GRAYED, 40003, u"タイトルに戻る(&X)");
        AppendMenuW(file, MF_STRING | MF_GRAYED, 40011, u"ロードする(&L)");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<uintptr_t>(file), u"ファイル(&F)");
        SetMenu(window.handle, bar);
        MainMenu = bar;
        // A background and music are recorded up front, so that finding a black, silent stage in
        // the scene proves it was reset.
        SetStageRecord(StageBackground, StageBackgroundGrp, u"BG01");
        SetStageRecord(StageBgm, 2, u"M01");
    }
    void TearDown() override
    {
        // The window has to let go of the menu before the handle is destroyed.
        SetMenu(window.handle, nullptr);
        DestroyMenu(MainMenu);
        MainMenu = nullptr;
        ClearStageState();
        ScreensTest::TearDown();
    }

    ReplayGroup group;
    // SCENE_B is left out, so its entry starts locked. SCENE_X is unlocked though the script lacks
    // its label, so a click gets as far as the lookup.
    std::vector<std::u16string> scenes{u"scene_A", u"NOBREAK", u"SCENE_X"};
};

TEST_F(SceneReplayTest, FromTheListToTheSceneAndBackWithTheMenuItems)
{
    // Checks made inside frame callbacks and scene runs only collect their messages here; they are
    // reported after the screen has been left.
    std::vector<std::string> failures;
    auto expect = [&](bool ok, const std::string& what) {
        if (!ok)
            failures.push_back(what);
    };
    // The cursor rests away from the entries, so the first check sees them without a highlight.
    CursorAt(1, 600, 300);
    CheckAt(3, [&, this] {
        expect(Pixel(60, 60) == RowNormal[0], "scene_A unlocked, letter case ignored");
        expect(Pixel(210, 60) == Locked, "scene_b locked");
        SaveScreen("replay_list");
    });
    // The first scene ends by itself and records scene_b on its way.
    group.runs.push_back([&, this](uint32_t) {
        // This runs in place of the story, in the middle of the replay, so it sees the menu and
        // stage as a scene would.
        expect(SceneReplayMode, "the replay flag is up during the scene");
        expect(MenuText(40003) == u"再生メニューに戻る(&X)", "item 40003 carries the replay text");
        expect(MenuText(40011) == u"ロードする(&L)", "item 40011 is usable");
        expect(StageRecordKind(StageBackground) == StageBackgroundBlack && StageRecordKind(StageBgm) == 0,
               "the scene starts on a black stage without music");
        // The yields let real frames pass. The look waits for the second one, by which time a
        // frame without the list has been drawn.
        for (int i = 0; i < 5; ++i) {
            Yield();
            if (i == 1)
                expect(Pixel(60, 60) == 0 && Pixel(400, 300) == 0, "the list is hidden");
        }
        // The list holds a reference to this vector and reads it again when it is rebuilt, so the
        // entry shows unlocked without a restart.
        scenes.push_back(u"SCENE_B");
        return 0;
    });
    ClickAt(4, 60, 60);
    CheckAt(12, [&, this] {
        expect(!SceneReplayMode, "the flag is down again");
        expect(MenuText(40003) == u"タイトルに戻る(&X)", "item 40003 has its text back");
        expect(Pixel(400, 300) == PageColour, "the list is back");
        expect(Pixel(210, 60) == RowNormal[1], "the scene recorded during the replay shows unlocked");
    });
    // The second scene is left through the menu's return item: the run answers with 1.
    group.runs.push_back([&, this](uint32_t) {
        // The loop has no end of its own: the menu request set on frame 17 comes out of Yield as
        // an exception.
        try {
            for (;;)
                Yield();
        } catch (const ScriptException& e) {
            expect(e.m_code == ScriptException::BackToTitle, "the return item arrives as code 0");
        }
        // With result 1 the replay goes back to the list and does not pass the title request on to
        // its caller.
        return 1;
    });
    ClickAt(13, 210, 60);
    pump.At(17, [] { MenuRequest = MenuRequestTitle; });
    CheckAt(20, [&, this] { expect(Pixel(400, 300) == PageColour, "back on the list after the return item"); });
    // A label without a page break before it and a missing label: a box each, the list stays.
    boxes.Answer(IDOK);
    // The answers are queued before the clicks because each box is answered while it opens.
    boxes.Answer(IDOK);
    ClickAt(21, 360, 60);
    ClickAt(24, 510, 60);
    CheckAt(27, [&, this] { expect(Pixel(400, 300) == PageColour, "the list stays after the boxes"); });
    // The third scene loads a slot.
    group.runs.push_back([](uint32_t) { return 2 + 4; });
    // The first entry is played again, so its page has to appear twice in the recorded pages.
    ClickAt(28, 60, 60);

    try {
        // The third run's result 6 makes this call throw with LoadSlot; a normal return would mean
        // the load was lost.
        RunSceneReplayOn(&group, scenes);
        ADD_FAILURE() << "a load during a scene leaves the screen with code 1";
    } catch (const ScriptException& e) {
        EXPECT_EQ(e.m_code, ScriptException::LoadSlot);
    }
    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
    // Both names are looked up in the opposite case to the script's, which has scene_a and
    // SCENE_B. The pages must differ, or the order check would prove little.
    const uint32_t a = group.FindLabel(u"SCENE_A")->m_page, b = group.FindLabel(u"scene_b")->m_page;
    EXPECT_EQ(group.pages, (std::vector<uint32_t>{a, b, a}));
    EXPECT_NE(a, b);
    // An assertion, because the next lines index both boxes.
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].text, u"ラベルの直前にページ区切りがありません");
    EXPECT_EQ(boxes.Shown()[1].text, u"ラベルが見つかりません。[SCENE_X]");
    EXPECT_EQ(boxes.Shown()[1].caption, u"エラー");
    EXPECT_EQ(boxes.UnexpectedCount(), 0);
    // Never greyed again; the text is back.
    EXPECT_EQ(MenuText(40003), u"タイトルに戻る(&X)");
    EXPECT_EQ(MenuText(40011), u"ロードする(&L)");
    EXPECT_FALSE(SceneReplayMode);
    EXPECT_EQ(screen->FirstChild(), nullptr);
    // The title music on every build of the page: the opening and after each scene.
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), u"play 0 bgm/title.ogg"), 3);
}

TEST_F(SceneReplayTest, AFatalRecordInTheSceneStillPutsTheMenuTextAndTheFlagBack)
{
    // The return type is spelled out because the body only raises and has no return to deduce int
    // from.
    group.runs.push_back([](uint32_t) -> int { RaiseException(u"script/scr_gui", 1, 0, u"broken"); });
    ClickAt(3, 60, 60);
    EXPECT_THROW(RunSceneReplayOn(&group, scenes), ExceptionHandle);
    EXPECT_FALSE(SceneReplayMode);
    EXPECT_EQ(MenuText(40003), u"タイトルに戻る(&X)");
}

TEST_F(SceneReplayTest, ExitAndARightClickLeaveTheList)
{
    // (710, 550) lies inside the exit button, which covers 80 by 40 pixels from (700, 540).
    ClickAt(3, 710, 550);
    RunSceneReplayOn(&group, scenes);
    EXPECT_EQ(pump.frame, 3);
    ClickAt(6, 400, 300, 1);
    // The frame count carries on from the first call, so the second one's click is set for frame
    // 6.
    RunSceneReplayOn(&group, scenes);
    EXPECT_EQ(pump.frame, 6);
    EXPECT_TRUE(group.pages.empty());
    EXPECT_EQ(MenuText(40003), u"タイトルに戻る(&X) grey") << "the items change only for a scene";
}

}  // namespace
}  // namespace screenstest
