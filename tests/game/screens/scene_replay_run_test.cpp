// A scene replayed through the story's own run: from the list into the scene, its page waits,
// and back to the list when it ends, with the menu item, the flag and the music.
#include "../story/story_fixture.h"

#include "game/screens/scene_replay.h"
#include "game/system_config.h"

#include <cstdlib>

namespace storytest {
namespace {

// Two distinct colours let one pixel tell the list's background from its unlocked entry.
constexpr uint32_t ReplayPage = 0x203040;
constexpr uint32_t ReplayRow = 0xFF8000;

class SceneReplayRunTest : public StoryTest {
protected:
    void SetUp() override
    {
        StoryTest::SetUp();
        TitleBgm = u"BGM01";
        // The one entry covers x 50 to 149 and y 50 to 99, so the test's click at (60, 60) lands
        // on it.
        data.Write("script/config.xml",
                   R"(<data><sceneplay width="100" height="50" thumbsize="100,60" exit="700,540,80,40,0,0,100,0" )"
                   R"(prev="20,540,80,40,0,0,100,0" next="120,540,80,40,0,0,100,0"><page>)"
                   R"(<cg pos="50,50" flag="SCENE01"/></page></sceneplay></data>)");
        WritePicture("script/title/s_p1", 800, 600, ReplayPage);
        WritePicture("script/title/s_thumb1", 200, 120, ReplayRow);
        HMENU bar = CreateMenu();
        HMENU file = CreatePopupMenu();
        AppendMenuW(file, MF_STRING | MF_GRAYED, MenuBackToTitle, u"タイトルに戻る(&X)");
        AppendMenuW(file, MF_STRING | MF_GRAYED, MenuLoad, u"ロードする(&L)");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<uintptr_t>(file), u"ファイル(&F)");
        SetMenu(window.handle, bar);
        MainMenu = bar;
    }
    void TearDown() override
    {
        // Detach the menu before destroying it, or the window would keep a dead handle. MainMenu
        // is cleared for the same reason.
        SetMenu(window.handle, nullptr);
        DestroyMenu(MainMenu);
        MainMenu = nullptr;
        StoryTest::TearDown();
    }
    std::u16string ItemText()
    {
        // The buffer starts zeroed, so a lookup that finds no item returns an empty string, not
        // garbage.
        char16_t buffer[128] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING;
        info.dwTypeData = buffer;
        info.cch = 128;
        GetMenuItemInfoW(MainMenu, MenuBackToTitle, false, &info);
        return buffer;
    }
};

TEST_F(SceneReplayRunTest, TheSceneRunsFromItsLabelAndTheListComesBack)
{
    group = std::make_unique<ScriptStateGroup_App>();
    // The blank line before .LAB is the page break a replay label needs. The label is lower case
    // while the flag in config.xml is upper case, so the lookup has to ignore case.
    const std::string bytes = Utf16ToCp932(u"　はじまり。\n\n.LAB scene01\n　場面の言葉。\n\n");
    group->Compile(bytes.data(), bytes.size(), u"_start.txt");
    // Recording the flag unlocks the entry; a locked one would show another picture and the first
    // step would not match.
    group->sceneList.push_back(u"SCENE01");
    CurrentScriptGroup = group.get();
    SetStageRecord(StageBgm, 2, u"BGM01");

    // These are filled inside the run, while the scene waits, and checked once RunSceneReplay has
    // returned and the menu has changed back.
    std::u16string during;
    bool replayFlag = false;
    int ink = 0;
    story.When([this] { return ScreenPixel(60, 60) == ReplayRow; }, [this] { ClickNow(60, 60); }, "click the entry");
    story.When([this] { return IconShown(); },
               [&, this] {
                   during = ItemText();
                   replayFlag = SceneReplayMode;
                   ink = TextInk();
                   if (const char* folder = std::getenv("SCREENS_PNG_DIR"))
                       SaveScreen(std::string(folder) + "/replay_scene.png");
                   // This click ends the page wait, which lets the scene run out and the list
                   // return.
                   ClickNow(400, 300);
               },
               "the scene's page wait");
    // The page colour shows at (400, 300) before the scene too, so this step depends on coming
    // after the other two. Its click closes the list and ends the run.
    story.When([this] { return ScreenPixel(400, 300) == ReplayPage; }, [this] { ClickNow(400, 300, 1); },
               "back on the list");
    RunSceneReplay();
    // A step still pending means the run ended early; its name says where.
    EXPECT_EQ(story.PendingSteps(), 0u) << story.NextStepName();
    EXPECT_EQ(during, u"再生メニューに戻る(&X)");
    EXPECT_TRUE(replayFlag);
    EXPECT_GT(ink, 0) << "the scene's line was typed";
    EXPECT_EQ(ItemText(), u"タイトルに戻る(&X)");
    EXPECT_FALSE(SceneReplayMode);
    int titleMusic = 0;
    // The comparison adds 1 for a matching path and 0 otherwise.
    for (const SoundCall& call : Plays())
        titleMusic += call.path == u"bgm/BGM01.ogg";
    EXPECT_GE(titleMusic, 2) << "the title music on the list before and after the scene";
    EXPECT_EQ(screen->FirstChild(), nullptr);
}

}  // namespace
}  // namespace storytest
