// Whole game sessions through the real frame: the title screen and its extras, the prologue
// question and the flag that brings it, and load requests that reach the title from the scene
// replay, each starting the story on the page of the slot asked for.
#include "../story/story_fixture.h"

#include "game/app/app.h"
#include "game/app/session.h"
#include "game/save/save_slots.h"
#include "game/screens/scene_replay.h"
#include "game/system_config.h"
#include "lib/exception.h"
#include "platform/qt/window.h"

namespace storytest {
namespace {

// The title picture: the background, then the title buttons' cells on the left and the extras
// buttons' on the right, normal above y 896 and lit below.
constexpr uint32_t TitleBackground = 0x102030;
constexpr uint32_t TitleButton = 0x40A040, TitleButtonLit = 0xA0F0A0;
constexpr uint32_t ExtrasButton = 0x4040A0, ExtrasButtonLit = 0xA0A0F0;
constexpr uint32_t ReplayPage = 0x203040, ReplayRow = 0xFF8000;
constexpr POINT Origin{276, 300};

std::string TitlePicture()
{
    constexpr uint32_t width = 800, height = 1184;
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t c = 0;
            if (y < 600)
                c = TitleBackground;
            else if (x < 256)
                c = y < 896 ? TitleButton : TitleButtonLit;
            else if (x >= 512)
                c = y < 896 ? ExtrasButton : ExtrasButtonLit;
            rgb.insert(rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
    return picture_writer::WritePngPixels(width, height, rgb, false, 1);
}

// Where button i of the title (or of the extras menu) is clicked.
POINT Button(int i) { return POINT{Origin.x + 124, Origin.y + 48 * i + 20}; }

class SessionTest : public StoryTest {
protected:
    void SetUp() override
    {
        StoryTest::SetUp();
        story.frameLimit = 30000;
        UserFolder = saves.File16("");
        while (!UserFolder.empty() && UserFolder.back() == u'/')
            UserFolder.pop_back();
        TitleMenuOrigin = Origin;
        TitleBgm = u"BGM01";
        data.Write("script/title/title.png", TitlePicture());
        data.Write("script/iv.txt", IvText());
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
        SetMenu(window.handle, nullptr);
        DestroyMenu(MainMenu);
        MainMenu = nullptr;
        StoryTest::TearDown();
    }

    static std::string IvText()
    {
        std::string table;
        for (int i = 0; i < 20; ++i)
            table += "R" + std::to_string(i) + "\n";
        return table;
    }
    // The folder archive lists its entries when it opens.
    void WriteScript(const std::u16string& script)
    {
        data.Write("script/_start.txt", Utf16ToCp932(script));
        ScriptArchive->Release();
        ScriptArchive = OpenDirArchive(data.File16("script").c_str());
    }
    // A session from the title; a fatal record fails the test with its message.
    int RunSession()
    {
        try {
            return RunGameSession(u"_start.txt", 0);
        } catch (const ExceptionHandle& record) {
            ADD_FAILURE() << Utf16ToUtf8(record.Message);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        return -1;
    }

    // The system data a session reads when it starts: CommonData as it is and the scenes.
    void StoreSystemData(const std::vector<std::u16string>& scenes = {})
    {
        const CommonDataRecord common = CommonData;
        std::vector<std::u16string> stored;
        LoadSystemData(stored);  // makes the file's schema
        CommonData = common;
        SaveSystemData(scenes);
    }

    int ScreenChildren() const
    {
        int n = 0;
        for (ssView* v = screen->FirstChild(); v; v = v->NextSibling())
            ++n;
        return n;
    }
    bool TitleUp() const
    {
        const uint32_t c = ScreenPixel(Origin.x + 4, Origin.y + 4);
        return !StageRoot && (c == TitleButton || c == TitleButtonLit);
    }
    bool ExtrasUp() const
    {
        const uint32_t c = ScreenPixel(Origin.x + 4, Origin.y + 4);
        return !StageRoot && (c == ExtrasButton || c == ExtrasButtonLit);
    }
    bool ReplayListUp() const { return !StageRoot && ScreenPixel(60, 60) == ReplayRow; }
    // The yes/no box over the title: its frame and its text view.
    bool BoxUp() const { return !StageRoot && ScreenChildren() >= 1 + 6 + 2; }

    void ClickButton(std::function<bool()> up, int i, std::string name)
    {
        ClickWhen(std::move(up), Button(i).x, Button(i).y, std::move(name));
    }
    void RightClickWhen(std::function<bool()> condition, std::string name)
    {
        story.When([condition = std::move(condition)] { return !(InputState.held & InputMouseButtons) && condition(); },
                   [this] { ClickNow(400, 300, 1); }, std::move(name));
    }
    // At the first page wait of the story (not of a replayed scene): the first line it typed.
    void FirstStoryPage(std::u16string* line)
    {
        story.When([this] { return StageRoot && !SceneReplayMode && IconShown() && !(InputState.held & InputMouseButtons); },
                   [this, line] {
                       *line = BacklogList && !BacklogList->empty() ? BacklogList->front()->text : u"";
                       ClickNow(400, 300);
                   },
                   "the story's first page");
    }

    TempDir saves;
};

const std::u16string PrologueStory = u"　プロローグ。\n\n.LAB PRSK\n　本編。\n\n.END1\n";

TEST_F(SessionTest, TheProloguesQuestionComesWithItsFlagAndYesStartsAtPrsk)
{
    struct Case {
        const char* name;
        bool flag;
        int answer;  // -1 no question (one would wait for ever), 1 はい, 0 いいえ
        const char16_t* firstLine;
    } cases[] = {
        {"no flag: no question, the prologue plays", false, -1, u"　プロローグ。"},
        {"the flag and はい: from PRSK", true, 1, u"　本編。"},
        {"the flag and いいえ: the prologue plays", true, 0, u"　プロローグ。"},
    };
    WriteScript(PrologueStory);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommonData = {};
        if (c.flag)
            SetGlobalFlag(PrologueFlag);
        StoreSystemData();
        CommonData = {};
        bool boxSeen = false;
        ClickButton([this] { return TitleUp(); }, 1, "new game");
        if (c.answer >= 0) {
            story.When([this] { return BoxUp(); }, [&] { boxSeen = true; }, "the question");
            ClickWhen([] { return true; }, c.answer ? 336 : 448, 210, "the answer");
        }
        std::u16string first;
        FirstStoryPage(&first);
        if (c.answer != 1)
            ClickAtPageWaits(1);
        EXPECT_EQ(RunSession(), 1);
        EXPECT_EQ(story.PendingSteps(), 0u) << story.NextStepName();
        EXPECT_EQ(boxSeen, c.answer >= 0);
        EXPECT_EQ(first, c.firstLine);
        EXPECT_EQ(PrologueSkipAnswer, 0);
    }
}

TEST_F(SessionTest, ARunThatSetsReprStoresThePrologueFlag)
{
    for (bool repr : {false, true}) {
        SCOPED_TRACE(repr);
        WriteScript(repr ? u"　プロローグ。\n\n.LAB PRSK\n　本編。\n.PST REPR = 1\n\n.END1\n" : PrologueStory);
        CommonData = {};
        StoreSystemData();
        ClickButton([this] { return TitleUp(); }, 1, "new game");
        ClickAtPageWaits(2);
        EXPECT_EQ(RunSession(), 1);
        EXPECT_EQ(story.PendingSteps(), 0u) << story.NextStepName();
        EXPECT_EQ(TestGlobalFlag(PrologueFlag), repr ? 1 : 0);
        // Kept with the system data: the next session reads it back.
        CommonData = {};
        std::vector<std::u16string> scenes;
        LoadSystemData(scenes);
        EXPECT_EQ(TestGlobalFlag(PrologueFlag), repr ? 1 : 0);
    }
}

TEST_F(SessionTest, ALoadRequestThatReachesTheTitleLoadsTheSlotAskedFor)
{
    // Slot k holds page k, after which the line k + 1 begins.
    WriteScript(u"　一\n\n　二\n\n　三\n\n　四\n\n　五\n\n.END1\n\n.LAB scene01\n　場面。\n.SED\n");
    const std::u16string lines[] = {u"　一", u"　二", u"　三", u"　四", u"　五"};
    struct Case {
        const char* name;
        int where;  // 0 in a replayed scene, 1 on the replay list, 2 on the title after a replay
        int index;
    } cases[] = {
        {"from a replayed scene", 0, 2},
        {"from the replay list", 1, 1},
        {"from the title after a replay", 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommonData = {};
        StoreSystemData({u"SCENE01"});
        for (int slot = 1; slot <= 4; ++slot) {
            CurrentPage = uint32_t(slot);
            ASSERT_EQ(SaveToSlot(slot, u""), 1);
        }
        CurrentPage = 0;
        auto request = [index = c.index] {
            PendingLoadSlot = index;
            MenuRequest = MenuRequestLoad;
        };
        ClickButton([this] { return TitleUp(); }, 4, "extras");
        ClickButton([this] { return ExtrasUp(); }, 1, "scene replay");
        if (c.where == 1) {
            story.When([this] { return ReplayListUp(); }, request, "the request on the list");
        } else {
            ClickWhen([this] { return ReplayListUp(); }, 60, 60, "the scene");
            if (c.where == 0) {
                story.When([this] { return SceneReplayMode && IconShown(); }, request, "the request in the scene");
            } else {
                ClickWhen([this] { return SceneReplayMode && IconShown(); }, 400, 300, "the scene's end");
                RightClickWhen([this] { return ReplayListUp(); }, "leave the list");
                RightClickWhen([this] { return ExtrasUp(); }, "leave the extras");
                story.When([this] { return TitleUp(); }, request, "the request on the title");
            }
        }
        std::u16string first;
        FirstStoryPage(&first);
        ClickAtPageWaits(3 - c.index);
        // The title's result is 2 + the index; this session's story then ends on the title.
        EXPECT_EQ(RunSession(), 1);
        EXPECT_EQ(story.PendingSteps(), 0u) << story.NextStepName();
        EXPECT_EQ(first, lines[c.index + 1]) << "slot " << c.index + 1 << " holds page " << c.index + 1;
    }
}

}  // namespace
}  // namespace storytest
