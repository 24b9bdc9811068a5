/*
 * Runs story scripts and stage calls on the test frame step and checks what reaches the screen,
 * the sound log and the stage's globals. Script tests set the stage records, then run a script
 * whose GRP node calls the onShow hook before it shows the stage; from there they book callbacks
 * on later frames to sample pixels or raise menu requests. Other tests call BuildStage and
 * TearDownStage themselves. Frame counts are part of the checks, so an extra or missing frame in a
 * fade or after the tear-down fails here.
 */
#include "dxdraw/view/dx_draw_group.h"
#include "game/frame/input_state.h"
#include "game/save/save_slots.h"
#include "lib/exception.h"
#include "platform/debug.h"
#include "script/interpreter.h"
#include "script/pools.h"
#include "stage_fixture.h"

#include <functional>

namespace stagetest {
namespace {

constexpr Rgb Bg{30, 90, 210};
constexpr Rgb Next{230, 200, 20};

// Used to show that a fade has removed its temporary sprite: StageLayers[0] holds one child,
// BackgroundSprite, between fades.
int Children(ssGroup* group)
{
    int n = 0;
    if (ssView* first = group->FirstChild())
        for (ssView* v = first; v; v = v->NextSibling())
            ++n;
    return n;
}

// A GRP node shows the stage, as the first message line would; the test looks around first.
std::function<void()> onShow;

class ShowingNode : public ScriptStateNode_App {
public:
    ScriptStateNode* Execute() override
    {
        if (m_kind == CommandGRP) {
            if (onShow)
                onShow();
            // ShowStage can throw on a menu request or a quit, in which case the command itself
            // does not run.
            ShowStage();
        }
        return ScriptStateNode_App::Execute();
    }
};
// A data member added to the class would break this, so what the node needs at run time sits
// outside it, in onShow.
static_assert(sizeof(ShowingNode) == sizeof(CommandNodeRecord));

class ShowingGroup : public ScriptStateGroup_App {
public:
    TextScript::ScriptStateNode* NewNode() override
    {
        // Made with plain new, the node comes from NodePool and not from the group's arena, and
        // its owner and line have to be filled in by hand.
        auto* node = new ShowingNode;
        node->m_owner = this;
        node->m_line = static_cast<uint16_t>(m_line);
        return node;
    }
};

class Stage : public StageTest {
protected:
    void SetUp() override
    {
        StageTest::SetUp();
        onShow = nullptr;
        Write({Picture::Png, "BG10000", Bg, {0, 0, 800, 600}});
        Write({Picture::Png, "BG20000", Next, {0, 0, 800, 600}});
    }
    void TearDown() override
    {
        // The hooks capture locals of the test body by reference, and those are gone by now, so
        // the hook must not outlive the test.
        onShow = nullptr;
        StageTest::TearDown();
    }

    // Frames that pass during f.
    int FramesOf(const std::function<void()>& f)
    {
        const int before = pump.frame;
        f();
        return pump.frame - before;
    }

    // The screen pixel at (x, y) as each of the next frames begins, i.e. as the frame before drew it.
    void SampleFrames(int from, int count, int x, int y, std::vector<Rgb>& out)
    {
        // The callbacks append to out by reference, so out has to live until the last of them has
        // run. Started at frame F, a fade draws its first level in frame F+1; sampling from F+2
        // therefore puts that level in sample 0.
        for (int i = 0; i < count; ++i)
            pump.At(from + i, [this, x, y, &out] { out.push_back(ScreenRgb(x, y)); });
    }

    int Run(const std::string& script, uint32_t page = TextScript::ScriptStateGroup::FromStart)
    {
        ShowingGroup group;
        group.Compile(script.data(), script.size(), u"test.txt");
        return group.Run(page);
    }
};

// The group makes its nodes in its arena, where deleting one only ends its life; a node made
// with new is a NodePool block and goes back there.
TEST_F(Stage, NodesComeFromTheGroupsArenaOrFromTheirPool)
{
    FixHeapChunk* pool = NodePool.ChunkAt(0);
    const uint32_t free = pool->FreeCount();
    // The base group and not ShowingGroup, whose NewNode takes pool blocks.
    ScriptStateGroup_App group;
    TextScript::ScriptStateNode* node = group.NewNode();
    EXPECT_NE(dynamic_cast<ScriptStateNode_App*>(node), nullptr);
    EXPECT_EQ(node->Owner(), &group);
    EXPECT_TRUE(group.RecordArena().Holds(node));
    EXPECT_EQ(pool->FreeCount(), free);
    delete node;
    EXPECT_EQ(pool->FreeCount(), free);

    const std::string script = ".GRP A\n.DOF\n";
    group.Compile(script.data(), script.size(), u"a.txt");
    // Two command lines compile to three nodes; the loop checks the extra one too.
    EXPECT_EQ(group.m_count, 3);
    for (TextScript::ScriptStateNode* made = group.Head(); made; made = made->Next()) {
        EXPECT_NE(dynamic_cast<ScriptStateNode_App*>(made), nullptr);
        EXPECT_TRUE(group.RecordArena().Holds(made));
    }

    auto* pooled = new ScriptStateNode_App;
    EXPECT_EQ(pool->FreeCount(), free - 1);
    delete pooled;
    EXPECT_EQ(pool->FreeCount(), free);
}

// The tests whose pixels show the blitters' rounding, once on each family: the game's default
// and that of -m.
class StageOnBothBlitters : public Stage, public testing::WithParamInterface<Blitters> {
protected:
    void SetUp() override
    {
        Stage::SetUp();
        UseBlitters(GetParam());
    }
    const Blitters family = GetParam();
};

INSTANTIATE_TEST_SUITE_P(Families, StageOnBothBlitters, testing::Values(Blitters::TwoPixel, Blitters::OnePixel),
                         [](const testing::TestParamInfo<Blitters>& info) {
                             // Test names may hold just letters, digits and underscores, so the
                             // hyphenated names of PrintTo cannot serve here.
                             return info.param == Blitters::TwoPixel ? "TwoPixel" : "OnePixelWithM";
                         });

TEST_F(Stage, ARunPutsTheStateBackShowsItSlowlyAndTearsDown)
{
    SetStageRecord(StageBackground, StageBackgroundGrp, u"BG10000");
    SetStageRecord(StageBgm, 1, u"BGM01");
    SetStageRecord(StageSe1, 2, u"RAIN");
    SetStageRecord(StageSe2, 1, u"DOOR");
    std::vector<Rgb> samples;
    int showStart = 0;
    onShow = [&] {
        ASSERT_NE(StageRoot, nullptr);
        EXPECT_EQ(StageRoot->Parent(), screen);
        EXPECT_EQ(Children(StageRoot), StageLayerCount);
        EXPECT_EQ(Children(StageLayers[0]), 1);
        EXPECT_EQ(GameMessageWindow->Parent(), StageLayers[StageWindowLayer]);
        EXPECT_FALSE(GameMessageWindow->IsVisible());
        EXPECT_EQ(GameMessageWindow->TypingSpeedBase, 10);
        EXPECT_EQ(StageFlags, StageBlank | StageComposed);
        // Composed, not shown.
        EXPECT_EQ(SurfaceRgb(StageSurface, 10, 10), Bg);
        EXPECT_EQ(SurfaceRgb(BackgroundSurface, 10, 10), (Rgb{0, 0, 0}));
        showStart = pump.frame;
        SampleFrames(pump.frame + 2, 130, 10, 10, samples);
    };
    EXPECT_EQ(Run(".GRP A\n"), 0);

    // The slow fade: 129 levels, then one frame showing the background itself.
    EXPECT_EQ(pump.frame - showStart, 129 + 1 + 1);
    // The last 1 in the count is the frame the run passes after the tear-down; the last sample is
    // read as that frame begins, from what the fade's final frame drew.
    ASSERT_EQ(samples.size(), 130u);
    EXPECT_LE(samples.front().b, 4);
    for (size_t i = 1; i < samples.size(); ++i)
        EXPECT_GE(samples[i].b, samples[i - 1].b) << i;
    // Sample i has level 2i: sample 64 gives level 128, which is (15, 45, 105). Sample 128 would
    // have 256 and is held at 255, giving (29, 89, 209), one short of Bg in each channel; the
    // extra frame brings the exact colour.
    EXPECT_EQ(samples[64], LevelBlend(Bg, {0, 0, 0}, 128));
    EXPECT_EQ(samples[128], LevelBlend(Bg, {0, 0, 0}, 255));
    EXPECT_EQ(samples.back(), Bg);

    // Music and the looping effect come back; the effect played once does not.
    const auto plays = Plays();
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].path, u"bgm/BGM01.ogg");
    EXPECT_EQ(plays[0].loop, 1);
    EXPECT_EQ(plays[1].path, u"se/RAIN.ogg");
    EXPECT_EQ(plays[1].loop, 1);
    ASSERT_GE(calls.size(), 4u);
    // The run ends by stopping channels 0 to 3 in that order, as its last four calls; the size
    // check above keeps the index from wrapping below zero.
    for (int i = 0; i < 4; ++i) {
        const SoundCall& c = calls[calls.size() - 4 + size_t(i)];
        EXPECT_EQ(c.kind, SoundCall::StopChannel);
        EXPECT_EQ(c.channel, i);
    }

    EXPECT_EQ(StageRoot, nullptr);
    EXPECT_EQ(GameMessageWindow, nullptr);
    EXPECT_EQ(BackgroundSprite, nullptr);
    EXPECT_EQ(BackgroundSurface, nullptr);
    EXPECT_EQ(StageSurface, nullptr);
    for (auto* layer : StageLayers)
        EXPECT_EQ(layer, nullptr);
    EXPECT_EQ(Children(screen), 0);
}

TEST_F(Stage, ARunMapsTheBaseResult)
{
    struct Case {
        int32_t request;
        int32_t slot;
        int expect;
    } cases[] = {{MenuRequestNone, 0, 0}, {MenuRequestTitle, 0, 1}, {MenuRequestLoad, 92, 94}};
    for (const Case& c : cases) {
        SetStageRecord(StageBackground, StageBackgroundGrp, u"BG10000");
        PendingLoadSlot = c.slot;
        // The request lands ten frames into the slow fade and cuts it short. A load gives 2 plus
        // the slot, so slot 92 returns 94, clear of 0 for a normal end and 1 for the title.
        onShow = [&] { pump.At(pump.frame + 10, [&] { MenuRequest = c.request; }); };
        EXPECT_EQ(Run(".GRP A\n"), c.expect);
        EXPECT_EQ(StageRoot, nullptr);
        EXPECT_EQ(Children(screen), 0);
    }
    PendingLoadSlot = -1;
}

TEST_F(Stage, WhiteAndBlackBackgroundsAreCopiedAtOnce)
{
    for (uint8_t kind : {StageBackgroundBlack, StageBackgroundWhite}) {
        SetStageRecord(StageBackground, kind, u"");
        const uint8_t v = kind == StageBackgroundWhite ? 255 : 0;
        // StageComposed is missing here, since plain black or white goes straight into
        // BackgroundSurface and leaves ShowStage nothing to fade.
        onShow = [&] {
            EXPECT_EQ(StageFlags, StageBlank);
            EXPECT_EQ(SurfaceRgb(BackgroundSurface, 400, 300), (Rgb{v, v, v}));
        };
        // Nothing composed: the show passes no frame.
        const int before = pump.frame;
        Run(".GRP A\n");
        EXPECT_EQ(pump.frame - before, 1);
    }
}

TEST_P(StageOnBothBlitters, ShowStageStepsByWhatCameBefore)
{
    BuildStage();
    // Nothing composed: no frame, and the blank flag stays.
    EXPECT_EQ(FramesOf(ShowStage), 0);
    EXPECT_EQ(StageFlags, StageBlank);

    // ComposeGrpImage draws on StageSurface; the flag, set here by hand, is what makes ShowStage
    // act. With StageBlank still set the fade is the slow one.
    ComposeGrpImage(u"BG10000");
    StageFlags |= StageComposed;
    EXPECT_EQ(FramesOf(ShowStage), 129 + 1);
    EXPECT_EQ(StageFlags, 0u);
    EXPECT_EQ(Children(StageLayers[0]), 1);

    ComposeGrpImage(u"BG20000");
    StageFlags |= StageComposed;
    std::vector<Rgb> samples;
    SampleFrames(pump.frame + 2, 17, 10, 10, samples);
    // Over a picture already shown, the levels go up by 16: 0 to 256 makes 17, with the last held
    // at 255.
    EXPECT_EQ(FramesOf(ShowStage), 17 + 1);
    ASSERT_EQ(samples.size(), 17u);
    EXPECT_EQ(samples.back(), LevelBlend(Next, Bg, 255, family));
    // Sample 7 has level 112. For red that is 230 over 30: the two-pixel family adds first, (25760
    // + 4320) >> 8 = 117, while the one-pixel family rounds both parts down, 100 + 16 = 116.
    EXPECT_EQ(samples[7], LevelBlend(Next, Bg, 112, family));
    EXPECT_NE(samples[8], Next);
    EXPECT_NE(samples[8], Bg);

    // Fast graphics or skipping: one frame.
    for (int fast = 0; fast < 2; ++fast) {
        // Pass 0 skips at normal speed, pass 1 has fast graphics without skipping. StageBlank is
        // set again, so even the slow fade must shrink to one frame.
        GameSettings.DisplaySpeed = uint8_t(fast);
        SkipMode = 1 - fast;
        ComposeGrpImage(fast ? u"BG10000" : u"BG20000");
        StageFlags |= StageComposed | StageBlank;
        EXPECT_EQ(FramesOf(ShowStage), 1);
        EXPECT_EQ(StageFlags, 0u);
        EXPECT_EQ(ScreenRgb(10, 10), fast ? Bg : Next);
    }
    TearDownStage();
}

TEST_F(Stage, FadesToBlackAndWhite)
{
    BuildStage();
    ComposeGrpImage(u"BG10000");
    StageFlags = StageComposed;
    GameSettings.DisplaySpeed = 1;
    ShowStage();
    GameSettings.DisplaySpeed = 0;

    std::vector<Rgb> samples;
    SampleFrames(pump.frame + 2, 129, 10, 10, samples);
    EXPECT_EQ(FramesOf(FadeOutStage), 129 + 1);
    EXPECT_EQ(StageFlags, StageBlank);
    ASSERT_EQ(samples.size(), 129u);
    // The fade starts at level 255, (29, 89, 209), and falls by 2 a frame: 253 next, 1 on sample
    // 127 and plain black on sample 128.
    EXPECT_EQ(samples.front(), LevelBlend(Bg, {0, 0, 0}, 255));
    EXPECT_EQ(samples[1], LevelBlend(Bg, {0, 0, 0}, 253));
    for (size_t i = 1; i < samples.size(); ++i)
        EXPECT_LE(samples[i].b, samples[i - 1].b) << i;
    EXPECT_EQ(samples.back(), (Rgb{0, 0, 0}));
    EXPECT_EQ(SurfaceRgb(BackgroundSurface, 10, 10), (Rgb{0, 0, 0}));

    // Cleared so that the StageBlank checked below has to come from FadeToWhite. FadeOutStage has
    // left the background black, so this fade runs from black to white.
    StageFlags = 0;
    EXPECT_EQ(FramesOf(FadeToWhite), 129 + 1);
    EXPECT_EQ(StageFlags, StageBlank);
    EXPECT_EQ(ScreenRgb(10, 10), (Rgb{255, 255, 255}));
    EXPECT_EQ(Children(StageLayers[0]), 1);
    TearDownStage();
}

TEST_F(Stage, AMenuRequestDuringAFadeLeavesNoFadeSprite)
{
    BuildStage();
    for (int which = 0; which < 2; ++which) {
        // Frame 50 lies inside both fades, which take 130 frames, so the exception leaves while
        // the temporary sprite is on the layer.
        pump.At(pump.frame + 50, [] { MenuRequest = MenuRequestTitle; });
        ComposeGrpImage(u"BG10000");
        StageFlags = StageComposed | StageBlank;
        try {
            which ? FadeToWhite() : ShowStage();
            ADD_FAILURE() << "no request";
        } catch (const ScriptException& e) {
            EXPECT_EQ(e.m_code, ScriptException::BackToTitle);
        }
        EXPECT_EQ(Children(StageLayers[0]), 1) << which;
        // One child could also be a left-over fade sprite, so the check names the background's.
        EXPECT_EQ(StageLayers[0]->FirstChild(), BackgroundSprite);
    }
    // A quit leaves no fade sprite either.
    pump.At(pump.frame + 20, [] { SetQuitRequest(); });
    StageFlags = StageComposed | StageBlank;
    EXPECT_THROW(ShowStage(), ExceptionHandle);
    EXPECT_EQ(Children(StageLayers[0]), 1);
    SetQuitRequest();
    EXPECT_THROW(FadeToWhite(), ExceptionHandle);
    EXPECT_EQ(Children(StageLayers[0]), 1);
    QuitRequest = 0;
    TearDownStage();
}

TEST_F(Stage, AScriptErrorStillTakesTheStageAway)
{
    ShowingGroup group;
    const std::string script = ".JMP NOWHERE\n";
    group.Compile(script.data(), script.size(), u"test.txt");
    EXPECT_ANY_THROW(group.Run(TextScript::ScriptStateGroup::FromStart));
    EXPECT_EQ(StageRoot, nullptr);
    EXPECT_EQ(GameMessageWindow, nullptr);
    EXPECT_EQ(Children(screen), 0);
}

// A node that raises the record given when a DOF command runs, as a failing game command does.
ExceptionHandle recordOfCommand;
// The record is a global for the same reason as onShow: the node may not grow. What is thrown is a
// copy of it.
class RaisingNode : public ScriptStateNode_App {
public:
    ScriptStateNode* Execute() override
    {
        if (m_kind == CommandDOF)
            throw recordOfCommand;
        return ScriptStateNode_App::Execute();
    }
};
static_assert(sizeof(RaisingNode) == sizeof(CommandNodeRecord));

class RaisingGroup : public ScriptStateGroup_App {
public:
    TextScript::ScriptStateNode* NewNode() override
    {
        auto* node = new RaisingNode;
        node->m_owner = this;
        node->m_line = static_cast<uint16_t>(m_line);
        return node;
    }
};

// A fatal record of a story command ends the game once the stage is gone, in a scene replay
// too, its lines written once; the quit request ends the run with 0.
TEST_F(Stage, AFatalRecordOfACommandLeavesTheRunAfterTheTearDown)
{
    const struct {
        const char* label;
        int type;
        bool replay;
        bool thrown;
    } cases[] = {
        {"a fatal record", 0, false, true},
        {"the quit request", 1, false, false},
        {"a fatal record in a scene replay", 0, true, true},
        {"the quit request in a scene replay", 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ExceptionHandle raiser(u"act", 12);
        raiser.Format(&recordOfCommand, c.type, nullptr, u"broken");
        RaisingGroup group;
        const std::string script = "\n.DOF\n";
        group.Compile(script.data(), script.size(), u"test.txt");
        SceneReplayMode = c.replay;
        DebugCapture debug;
        const int before = pump.frame;
        bool thrown = false;
        try {
            EXPECT_EQ(group.Run(TextScript::ScriptStateGroup::FromStart), 0);
        } catch (const ReportedExceptionHandle& record) {
            // The node throws an ExceptionHandle and the run passes it on as a
            // ReportedExceptionHandle, with source, line, message and type unchanged.
            thrown = true;
            EXPECT_EQ(std::u16string(record.Source), u"act");
            EXPECT_EQ(record.Line, 12);
            EXPECT_EQ(std::u16string(record.Message), u"broken");
            EXPECT_EQ(record.Type, 0);
        }
        SceneReplayMode = false;
        EXPECT_EQ(thrown, c.thrown);
        EXPECT_EQ(pump.frame - before, 1) << "the frame after the tear-down";
        EXPECT_EQ(StageRoot, nullptr);
        EXPECT_EQ(GameMessageWindow, nullptr);
        EXPECT_EQ(Children(screen), 0);
        const size_t lines = debug.Text().find(u"Exception Error:\n");
        // The two sides must agree: no report for type 1, a report for type 0. The second search
        // starts one character past the first hit, so a repeated report would be found.
        EXPECT_EQ(lines == std::u16string::npos, c.type == 1);
        if (lines != std::u16string::npos) {
            EXPECT_EQ(debug.Text().find(u"Exception Error:\n", lines + 1), std::u16string::npos);
        }
    }
}

// A menu request that lands in the frame after the tear-down is taken as the run takes one.
TEST_F(Stage, AMenuRequestInTheLastFrameIsTakenAsTheRunTakesOne)
{
    const struct {
        const char* label;
        int32_t request;
        int result;
    } cases[] = {
        {"back to the title", MenuRequestTitle, 1},
        {"a load", MenuRequestLoad, 2 + 41},
        {"a step back", MenuRequestStepBack, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PendingLoadSlot = 41;
        // An empty script shows nothing, so the run passes one frame, the one after the tear-down,
        // and frame + 1 is exactly it.
        pump.At(pump.frame + 1, [&c] { MenuRequest = c.request; });
        int result = -1;
        EXPECT_NO_THROW(result = Run(""));
        EXPECT_EQ(result, c.result);
        // The run must take the request out as well, or the next run could answer it again.
        EXPECT_EQ(MenuRequest, MenuRequestNone);
        EXPECT_EQ(StageRoot, nullptr);
    }
    PendingLoadSlot = 0;
}

TEST_P(StageOnBothBlitters, TheMessageWindowIsTintedAndCarriesItsButtons)
{
    struct Case {
        uint8_t colour[4];
        Rgb expect;
    } cases[] = {
        {{255, 255, 255, 255}, LevelAlphaBlend(SystemFrameColour, {0, 0, 0}, 255, family)},
        {{255, 0, 0, 255}, LevelAlphaBlend({SystemFrameColour.r, 0, 0}, {0, 0, 0}, 255, family)},
        {{255, 255, 255, 128}, LevelAlphaBlend(SystemFrameColour, {0, 0, 0}, 128, family)},
        {{255, 255, 255, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The window takes the colour when it is built, so it is set first. The first three values
        // scale red, green and blue, the fourth is the opacity: 128 turns the frame's red 200 over
        // black into 100 on the two-pixel family and 99 on the one-pixel one.
        std::copy(std::begin(c.colour), std::end(c.colour), GameSettings.BaseColor);
        BuildStage();
        GameMessageWindow->Show();
        Yield();
        EXPECT_EQ(ScreenRgb(400, 450), c.expect);
        TearDownStage();
    }

    // A colour change without a window does nothing; the next window takes it.
    GameSettings.BaseColor[3] = 255;
    SetMessageWindowColour(&GameSettings);

    BuildStage();
    ASSERT_EQ(GameMessageWindow->view->Parent(), GameMessageWindow);
    EXPECT_EQ(GameMessageWindow->view->GetWidth(), 800 - 8 - 24);
    EXPECT_EQ(GameMessageWindow->view->GetHeight(), 200 - 44 - 16);
    for (int i = 0; i < MessageButtonCount; ++i) {
        DxDraw::DxSprite* button = GameMessageWindow->buttons[i];
        EXPECT_EQ(button->Parent(), GameMessageWindow);
        EXPECT_EQ(button->Surface(), SystemImage);
        const TEXANIM& frame = button->Frame();
        EXPECT_EQ(frame.width, 48);
        EXPECT_EQ(frame.height, 24);
        EXPECT_EQ(frame.source.left, 752);
        // The cell for button i starts at y 288 + 24i in the SYSTEM picture and lies 152 pixels
        // lower on the screen: button 2 comes from y 336 and is hit from 488 to 512.
        EXPECT_EQ(frame.source.top, 288 + 24 * i);
        EXPECT_EQ(button->Params().flags, 0x10002u);
        EXPECT_EQ(button->Params().level, MessageButtonDim);
        const RECT hit = GameMessageWindow->hitRects[i];
        EXPECT_EQ(hit.left, 752);
        EXPECT_EQ(hit.top, 440 + 24 * i);
        EXPECT_EQ(hit.bottom, 464 + 24 * i);
    }
    // A lit button shows its cell as it is.
    GameMessageWindow->Show();
    // The level is written straight into the params, so SetDirty has to ask for the redraw.
    GameMessageWindow->buttons[MessageButtonAuto]->Params().level = MessageButtonLit;
    GameMessageWindow->buttons[MessageButtonAuto]->SetDirty(DxDraw::DxDrawView::Dirty_Shown);
    Yield();
    const Rgb frame = LevelAlphaBlend(SystemFrameColour, {0, 0, 0}, 255, family);
    // y 500 falls in button 2 and y 450 in button 0. The frame is blended over black first and the
    // button over that result, so the expected value takes two blends.
    EXPECT_EQ(ScreenRgb(770, 500), LevelAlphaBlend(ButtonColour(MessageButtonAuto), frame, 255, family));
    if (const char* dump = std::getenv("MORUN_STAGE_PNG"))
        DumpScreen(dump);
    EXPECT_EQ(ScreenRgb(770, 450), LevelAlphaBlend(ButtonColour(MessageButtonBacklog), frame, 128, family));
    TearDownStage();
}

TEST_F(Stage, AComposedStageReachesTheScreen)
{
    constexpr Rgb Overlay{240, 60, 90};
    constexpr Rgb Body{250, 240, 230};
    constexpr Rgb Face{20, 20, 20};
    Write({Picture::Jpg, "BG30000", Bg, {0, 0, 800, 600}});
    Write({Picture::Png, "BG30200", Overlay, {500, 50, 780, 250}});
    Write({Picture::Png, "B000300", Body, {0, 100, 160, 600}});
    Write({Picture::Png, "B000002", Face, {40, 140, 120, 200}});
    // The figure stands at x 120, which puts the body at 120 to 280 and the face at 160 to 240, y
    // 140 to 200; so (130, 300) hits the body and (200, 170) the face.
    ChlPositions = {{u'B', 120}};
    // Opacity 160 over Bg gives about (136, 96, 110) at (400, 450): red is (200 * 160 + 30 * 96)
    // >> 8 = 136. The tolerance of 3 there is for the JPEG under the frame.
    GameSettings.BaseColor[3] = 160;
    SetStageRecord(StageBackground, StageBackgroundGrp, u"BG30200");
    SetStageRecord(StageChl, 1, u"B000302");
    onShow = [&] {
        GameMessageWindow->Show();
        GameMessageWindow->view->SetCursor(0, 0);
        GameMessageWindow->view->PrintText(nullptr, 0xFFFFFF, 0, u"【テスト】 絵と人物が重なった舞台です。", nullptr, nullptr);
    };
    ShowingGroup group;
    const std::string script = ".GRP A\n";
    group.Compile(script.data(), script.size(), u"test.txt");
    // Looks at the screen on the last frame before the run takes the stage down.
    std::vector<std::pair<POINT, Rgb>> seen;
    const POINT probes[] = {{10, 10}, {600, 100}, {130, 300}, {200, 170}, {400, 450}, {700, 450}};
    // previous is a copy made before the assignment; calling onShow by name in here would call
    // this hook again without end.
    onShow = [&, previous = onShow] {
        previous();
        // The fade takes 130 frames, so frame 131 begins with the finished picture still on the
        // screen.
        pump.At(pump.frame + 131, [&] {
            for (const POINT& p : probes)
                seen.push_back({p, ScreenRgb(p.x, p.y)});
            if (const char* dump = std::getenv("MORUN_STAGE_PNG"))
                DumpScreen(dump);
        });
    };
    group.Run(TextScript::ScriptStateGroup::FromStart);
    ASSERT_EQ(seen.size(), std::size(probes));
    EXPECT_TRUE(Near(seen[0].second, Bg, 3));
    EXPECT_EQ(seen[1].second, Overlay);
    EXPECT_EQ(seen[2].second, Body);
    EXPECT_EQ(seen[3].second, Face);
    // The frame over the stage at the window's opacity; the stage shows through it.
    EXPECT_TRUE(Near(seen[4].second, LevelAlphaBlend(SystemFrameColour, Bg, 160), 3));
}

TEST_F(Stage, AFontChangeRestartsTheLine)
{
    EXPECT_NO_THROW(ThrowIfFontChanged());
    SettingsChangeFlags = SettingsChangedFontName;
    try {
        ThrowIfFontChanged();
        ADD_FAILURE();
    } catch (const ScriptException& e) {
        EXPECT_EQ(e.m_code, ScriptException::RetypeLine);
    }
    SettingsChangeFlags = 0;
}

TEST_F(Stage, ALongStageCodeIsCutInItsRecord)
{
    const std::u16string code(40, u'A');
    SetStageRecord(StageBackground, StageBackgroundGrp, code);
    EXPECT_EQ(StageRecordName(StageBackground).size(), StageRecordNameBytes);
    MessageBoxScript boxes;
    BuildStage();
    // The cut code has a length the composer draws nothing for; a length it does compose would
    // bring up a box for the missing picture.
    ComposeGrpImage(StageRecordName(StageBackground).c_str());
    EXPECT_EQ(boxes.Shown().size(), 0u);
    TearDownStage();
}

// Stages reuse the memory of the ones before; a second stage after one that drew over all of its
// surfaces starts from exactly the pixels of a first one.
TEST_F(Stage, ASecondStageStartsFromThePixelsOfAFreshOne)
{
    // Copies the pixels out, because the surfaces are gone after TearDownStage and the comparison
    // comes later.
    auto bytes = [](DxDraw::DxSurface* s) {
        const uint8_t* bits = s->GetBits();
        return std::vector<uint8_t>(bits, bits + s->GetStride() * s->GetHeight());
    };
    struct Start {
        std::vector<uint8_t> screen, stage, background, frame, view;
    };
    auto start = [&] {
        BuildStage();
        GameMessageWindow->Show();
        Yield();
        return Start{bytes(screen->BackBuffer()), bytes(StageSurface), bytes(BackgroundSurface),
                     bytes(GameMessageWindow->frame), bytes(GameMessageWindow->view)};
    };

    const Start fresh = start();
    ComposeGrpImage(u"BG10000");
    BackgroundSurface->Blt(0, 0, StageSurface, nullptr, nullptr, nullptr);
    BackgroundSprite->SetDirty(DxDraw::DxDrawView::Dirty_Shown);
    GameMessageWindow->frame->Fill(nullptr, 0x445566, 200);
    GameMessageWindow->view->Fill(nullptr, 0x778899, 100);
    GameMessageWindow->view->SetCursor(0, 0);
    GameMessageWindow->view->PrintText(nullptr, 0xFFFFFF, 0, u"舞台の上に文字を書きました。", nullptr, nullptr);
    Yield();
    // Makes sure the first stage really changed the screen; without a change the comparisons below
    // would prove nothing.
    ASSERT_NE(bytes(screen->BackBuffer()), fresh.screen);
    TearDownStage();

    const Start second = start();
    EXPECT_TRUE(second.stage == fresh.stage);
    EXPECT_TRUE(second.background == fresh.background);
    EXPECT_TRUE(second.frame == fresh.frame);
    EXPECT_TRUE(second.view == fresh.view);
    EXPECT_TRUE(second.screen == fresh.screen);
    TearDownStage();
}

}  // namespace
}  // namespace stagetest
