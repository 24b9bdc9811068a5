// Whole stories run headless from their script to their end: typing, the page waits and
// their buttons, skip and auto, pictures and sounds, choices, the turn selection, flags and
// endings, and the script errors with their lines.
#include "story_fixture.h"

#include "game/save/save_slots.h"
#include "game/stage/boxes.h"
#include "../save/save_test_support.h"
#include "lib/exception.h"

namespace storytest {
namespace {

// Scan codes in the form KeyNow takes them, not Windows virtual key codes.
constexpr uint8_t Enter = 0x1C, LeftCtrl = 0x1D;

// EXPECT_EQ can then compare with plain string literals, and the result can be streamed into a
// failure message, which a u16string cannot.
std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

TEST_F(StoryTest, APageOfPictureMusicAndVoiceWaitsForTheClick)
{
    uint32_t background = 0, beforeClick = 0;
    int inkAtWait = 0;
    // The whole timeline has to be queued before RunStory, because that call returns only when the
    // story has ended. The steps write to the locals by reference, so these must outlive the run.
    story.When([this] { return IconShown(); },
               [&] {
                   background = ScreenPixel(10, 10);
                   inkAtWait = TextInk();
                   beforeClick = uint32_t(story.frame);
                   ClickNow(400, 300);
               },
               "first page");
    ClickAtPageWaits(1);
    const int result = RunStory(u".WAV BGM01\n.GRP BG10000\n.VOI VA001\n【#1】「おはよう、#2」\n\n"
                                u".GRP BG20000\n.S1B RAIN\n　二ページ目。\n\n.END1\n");
    EXPECT_EQ(result, 1);
    // A step leaves the queue only after its condition held, so zero pending steps proves that the
    // values checked below were really sampled and not left at their starting values.
    EXPECT_EQ(story.PendingSteps(), 0u);
    EXPECT_EQ(background, ColourBG1);
    EXPECT_GT(inkAtWait, 0);
    // At the pump's default of 16 ms a frame, 129 frames are a little over two seconds.
    EXPECT_GT(beforeClick, 129u);  // the slow fade in from black came first

    const auto plays = Plays();
    ASSERT_EQ(plays.size(), 3u);
    EXPECT_EQ(plays[0].path, u"bgm/BGM01.ogg");
    EXPECT_EQ(plays[0].loop, 1);
    EXPECT_EQ(plays[1].path, u"voice/VA001.ogg");
    EXPECT_EQ(plays[1].channel, SoundChannelVoice);
    EXPECT_EQ(plays[2].path, u"se/RAIN.ogg");
    EXPECT_EQ(plays[2].loop, 1);

    // One entry for each page with text. The name marks #1 and #2 are already replaced, and the
    // full-width space that opens a narrator's line is kept.
    ASSERT_EQ(BacklogList->size(), 2u);
    EXPECT_EQ(Utf8((*BacklogList)[0]->text), "【山田】「おはよう、太郎」");
    EXPECT_EQ(Utf8((*BacklogList)[0]->voice), "VA001");
    EXPECT_EQ(Utf8((*BacklogList)[1]->text), "　二ページ目。");
    EXPECT_TRUE(TestPageReadFlag(0));
    EXPECT_TRUE(TestPageReadFlag(1));
    EXPECT_EQ(StageRecordKind(StageBackground), StageBackgroundGrp);
    EXPECT_EQ(Utf8(StageRecordName(StageBackground)), "BG20000");
    // The record tells how the effect was started: 2 for a looping one such as .S1B, 1 for one
    // played once such as .S1A. A stopped sound has 0.
    EXPECT_EQ(StageRecordKind(StageSe1), 2);
    EXPECT_EQ(StageRecordKind(StageBgm), 1);
    // The album holds shortened picture names: BG10000 is listed as BG1 and BG20000 as BG2.
    EXPECT_EQ(*AlbumList, (std::vector<std::u16string>{u"BG1", u"BG2"}));
    EXPECT_EQ(DebugText().find(u"Runtime Error"), std::u16string::npos);
    EXPECT_EQ(DebugText().find(u"Exception Error"), std::u16string::npos);
    EXPECT_EQ(StageRoot, nullptr);
}


// The choice menu's frame and text stand in the window layer.
bool MenuShown()
{
    // The pump tries this condition frame after frame, also while no stage stands, so the layer
    // may be null.
    if (!StageLayers[StageWindowLayer])
        return false;
    int n = 0;
    for (ssView* v = StageLayers[StageWindowLayer]->FirstChild(); v; v = v->NextSibling())
        ++n;
    // This is a bare count of the layer's children, not a check of what they are. A change in what
    // else stands in the window layer can make the limit wrong.
    return n >= 3;
}

// Pixels of the choice view drawn in pure red.
int RedInk()
{
    // The window layer must exist, so call this once MenuShown has held. The choice view is
    // expected as the last child; if that child is of another type, the cast gives null, the loops
    // do not run and the result is 0.
    auto* view = dynamic_cast<DxDraw::DxSurface32*>(StageLayers[StageWindowLayer]->LastChild());
    int n = 0;
    for (int y = 0; view && y < view->GetHeight(); ++y)
        for (int x = 0; x < view->GetWidth(); ++x) {
            const uint8_t* p = view->PixelAddress(x, y);
            // Bytes are blue, green, red and then a reversed alpha, where 0 is opaque and 255
            // empty. The bytes 0, 0, 255, 0 count as red ink; 255, 255, 255, 0 is white text and
            // does not.
            n += p[3] < 128 && p[2] > 160 && p[1] < 80 && p[0] < 80;
        }
    return n;
}

// Two tests share this story. The first answer leads to L1, which sets one scene flag twice in
// different case; the third leads to L3, which sets none. The .SEL lines follow the question
// without an empty line, so they belong to its page.
const std::u16string ChoiceStory = u"　どちらへ行く？\n.SEL L1 「右へ」\n.SEL L2 「左へ」\n.SEL L3 「戻る」\n\n"
                                   u".LAB L1\n　右の道。\n.SFS scene01\n.SFS SCENE01\n\n.END1\n\n"
                                   u".LAB L2\n　左の道。\n\n.END1\n\n"
                                   u".LAB L3\n　戻った。\n\n.END1\n";

TEST_F(StoryTest, AChoiceAnswersTheMouseAndItsPageWaitsBeforeTheBranch)
{
    int redBefore = -1, redOnThird = -1;
    story.When(MenuShown, [&] {
        redBefore = RedInk();
        // The answers are 42 pixels apart and each is aimed at 20 pixels below its top: 148 + 20 =
        // 168 for the first, 210 for the second and 148 + 84 + 20 = 252 for the third.
        MoveCursor(400, 148 + 84 + 20);
    }, "menu");
    // Red ink appears when an answer is lit. There was none before the cursor moved, so this step
    // waits for the menu to react to it.
    story.When([] { return RedInk() > 0; }, [&] {
        redOnThird = RedInk();
        // Enter and the right button do not choose.
        KeyNow(Enter, true);
    }, "third lit");
    // KeyNow sets the key down or up and nothing more, so the press needs its own release. The
    // condition is true at once because the order of the steps is all that matters here.
    story.When([] { return true; }, [&] { KeyNow(Enter, false); });
    ClickWhen([] { return true; }, 400, 148 + 84 + 20, "choose");
    // The question is still up: its page waits once, then the branch's page.
    ClickAtPageWaits(2);
    EXPECT_EQ(RunStory(ChoiceStory), 1);
    EXPECT_EQ(story.PendingSteps(), 0u);
    EXPECT_EQ(redBefore, 0);
    EXPECT_GT(redOnThird, 0);
    ASSERT_EQ(BacklogList->size(), 2u);
    EXPECT_EQ(Utf8(BacklogList->back()->text), "　戻った。");
    // Of the three branches only L1 has .SFS, so an entry here would mean that Enter or the click
    // took the wrong answer.
    EXPECT_TRUE(group->sceneList.empty());
}

TEST_F(StoryTest, SceneFlagsAreKeptOnceInUpperCase)
{
    ClickWhen(MenuShown, 400, 168, "first choice");
    ClickAtPageWaits(2);
    EXPECT_EQ(RunStory(ChoiceStory), 1);
    EXPECT_EQ(group->sceneList, (std::vector<std::u16string>{u"SCENE01"}));
    EXPECT_EQ(Utf8(BacklogList->back()->text), "　右の道。");
}

TEST_F(StoryTest, ScriptErrorsEndTheRunWithTheirLine)
{
    struct Case {
        const char* name;
        std::u16string script;
        bool choose;
        std::u16string expected;
    };
    const Case cases[] = {
        {"a missing choice label", u"　問い\n.SEL L1 「一」\n.SEL NOPE 「二」\n\n", true,
         u"_start.txt(4): Runtime Error: ラベルが見つかりません。[NOPE]\n"},
        {"four choices", u"　問い\n\n.SEL L1 「一」\n.SEL L2 「二」\n.SEL L3 「三」\n.SEL L4 「四」\n\n", false,
         u"_start.txt(4): Runtime Error: SEL: 選択肢は３つまでにしてください。\n"},
        {"a computed jump to nowhere", u".IVG X\n\n", false,
         u"_start.txt(2): Runtime Error: ラベルが見つかりません。[R0]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a message left by the case before could satisfy the search.
        debug->Clear();
        if (c.choose)
            ClickWhen(MenuShown, 400, 210, "second choice");
        // With a choice to answer, the click on the menu is the only input; zero queues no page
        // click. The other cases get one click for a page that may wait before the error.
        ClickAtPageWaits(c.choose ? 0 : 1);
        EXPECT_THROW(RunStory(c.script), ExceptionHandle);
        EXPECT_NE(DebugText().find(c.expected), std::u16string::npos) << Utf8(DebugText());
        // The exception leaves the run before its normal end, so the stage and the sounds are
        // taken down here before the next story starts.
        TearDownStage();
        StopSoundChannels();
    }
}

TEST_F(StoryTest, TheTurnSelectionOffersTheRoutesTheVariablesAllowAndJumpsThroughTheTables)
{
    uint32_t ab = 0, c = 0, hover = 0;
    // The pixel doubles as the sign that the selection is up: it takes the button colour only once
    // the buttons are drawn.
    story.When([this] { return ScreenPixel(121, 347) == ColourTurnA; }, [&] {
        ab = ScreenPixel(300, 300);
        c = ScreenPixel(450, 300);
        MoveCursor(200, 300);
    }, "buttons");
    // The cursor is at x 200, but the step also samples x 300. Both lit together shows that A and
    // B form one button here, and not two side by side.
    story.When([this] { return ScreenPixel(200, 300) == ColourTurnHover; }, [&] {
        hover = ScreenPixel(300, 300);
        ClickNow(200, 300);
    }, "AB lit");
    ClickAtPageWaits(1);
    // No command in the script names R5. The label is R and a number found through the tables from
    // the button and the variables; with A010 = 1 and TURN = 2 the AB button gives 5. The next
    // test sets no variables, and its A button leads to R1.
    const std::u16string script = u".PST A010 = 1\n.PST TURN = 2\n.GRP BG10000\n　前の話。\n.SSL 1\n\n.LAB R5\n　ABの道。\n\n.END1\n";
    // The catch puts the script's own error text into the failure. FAIL also returns from the
    // test, so the checks below do not run on a story that broke off.
    try {
        EXPECT_EQ(RunStory(script), 1);
    } catch (const ExceptionHandle& e) {
        FAIL() << Utf8(e.Message);
    }
    EXPECT_EQ(story.PendingSteps(), 0u);
    EXPECT_EQ(ab, ColourTurnA);
    EXPECT_EQ(c, ColourTurnA);
    EXPECT_EQ(hover, ColourTurnHover);  // the whole AB button
    EXPECT_EQ(Utf8(BacklogList->back()->text), "　ABの道。");
    EXPECT_EQ(StageRecordKind(StageBackground), StageBackgroundBlack);
}

TEST_F(StoryTest, AChoiceOrTheTurnSelectionStopsSkipOrAutoOnlyWithTextSkip2)
{
    // The default of 4000 frames is 64 seconds at 16 ms, and this test runs ten stories on the
    // same pump.
    story.frameLimit = 30000;
    const std::u16string choice = u"　一\n\n.SEL L1 「右へ」\n.SEL L2 「左へ」\n\n.LAB L1\n　右。\n\n.END1\n\n.LAB L2\n　左。\n\n.END1\n";
    const std::u16string turn = u"　一\n\n.SSL 1\n\n.LAB R1\n　Aの道。\n\n.END1\n";
    struct Case {
        bool turn, skip, textSkip2;
        bool autoToo = false;  // auto on beside skipping: only skipping stops
    };
    for (const Case c : {Case{false, true, false}, Case{false, true, true}, Case{false, false, false},
                         Case{false, false, true}, Case{false, true, true, true}, Case{true, true, false},
                         Case{true, true, true}, Case{true, false, false}, Case{true, false, true},
                         Case{true, true, true, true}}) {
        SCOPED_TRACE(std::string(c.turn ? "turn selection, " : "choice, ") + (c.skip ? "skip, " : "auto, ") +
                     (c.autoToo ? "auto too, " : "") + (c.textSkip2 ? "TextSkip2" : "no TextSkip2"));
        GameSettings.TextSkip2 = c.textSkip2;
        const int button = c.skip ? MessageButtonSkip : MessageButtonAuto;
        // The side buttons are 24 pixels apart, and the click lands two pixels into the row: y 476
        // for skip and 500 for auto, the same places the other tests click.
        ClickWhen([this] { return IconShown(); }, 770, 450 + 24 * button + 2, "mode on");
        // Waiting for SkipMode first makes sure that both modes are on together when the menu
        // comes up.
        if (c.autoToo)
            story.When([] { return SkipMode != 0; }, [] { AutoMode = 1; }, "auto too");
        int modeAtMenu = -1, levelAtMenu = -1, autoAtMenu = -1;
        auto menuUp = [this, turnSelection = c.turn] {
            return turnSelection ? ScreenPixel(121, 347) == ColourTurnA : MenuShown();
        };
        // The modes are read while the menu is up and before it is answered, so a change seen here
        // comes from the menu's appearance and not from the click.
        story.When(menuUp, [&, skip = c.skip, button] {
            modeAtMenu = skip ? SkipMode : AutoMode;
            levelAtMenu = GameMessageWindow->buttons[button]->Params().level;
            autoAtMenu = AutoMode;
        }, "menu");
        ClickWhen([] { return true; }, c.turn ? 121 : 400, c.turn ? 300 : 168, "choose");
        // Stopped, the mode leaves the branch's page to a click; kept, it passes the page itself.
        if (c.textSkip2 && !c.autoToo)
            ClickAtPageWaits(1);
        EXPECT_EQ(RunStory(c.turn ? turn : choice), 1);
        EXPECT_EQ(story.PendingSteps(), 0u) << story.NextStepName();
        // TextSkip2 clears the mode and dims its button; without it the mode stays 1 and the
        // button stays lit. Mode and button are checked apart because they could fall out of step.
        EXPECT_EQ(modeAtMenu, c.textSkip2 ? 0 : 1);
        EXPECT_EQ(levelAtMenu, c.textSkip2 ? MessageButtonDim : MessageButtonLit);
        // With both modes on, SkipMode falls to 0 and AutoMode stays 1. Auto then passes the
        // branch's page, which is why no page click was queued for this case.
        if (c.autoToo) {
            EXPECT_EQ(autoAtMenu, 1);
        }
        EXPECT_EQ(Utf8(BacklogList->back()->text), c.turn ? "　Aの道。" : "　右。");
    }
}

// The first row of the message view with ink in it; -1 for none.
int FirstInkedRow()
{
    // Without a message window the loop does not start and the result is -1, so the function can
    // be called on any frame. Rows are scanned from the top, so the first hit is the highest ink.
    DxDraw::DxSurface32* view = GameMessageWindow ? GameMessageWindow->view : nullptr;
    for (int y = 0; view && y < view->GetHeight(); ++y)
        for (int x = 0; x < view->GetWidth(); ++x)
            if (view->PixelAddress(x, y)[3] != 255)
                return y;
    return -1;
}

TEST_F(StoryTest, ALineStartsOnTheSecondRowUnlessItBeginsWithABracketAlsoWhileSkipping)
{
    // The view's rows are 32 + 3 pixels apart.
    constexpr int SecondRow = 35;
    for (bool skipping : {false, true}) {
        SCOPED_TRACE(skipping ? "skipping" : "typing");
        std::vector<int> rows;
        if (skipping)
            ClickWhen([this] { return IconShown(); }, 770, 476, "skip");
        else
            ClickAtPageWaits(1);
        for (size_t line = 2; line <= 3; ++line) {
            // The captures are copies because the step runs inside RunStory, when the loop
            // variable is gone. The backlog size tells which page is up. While skipping, ink alone
            // is enough, since a skipped page does not wait for a click.
            auto shown = [this, line, skipping] {
                return BacklogList && BacklogList->size() == line && TextInk() > 0 && (skipping || IconShown());
            };
            story.When(shown, [&rows, this, skipping] {
                rows.push_back(FirstInkedRow());
                if (!skipping)
                    ClickNow(400, 300);
            }, "line " + std::to_string(line));
        }
        EXPECT_EQ(RunStory(u"　一\n\n　二\n\n【佳奈】「三」\n\n.END1\n"), 1);
        EXPECT_EQ(story.PendingSteps(), 0u) << story.NextStepName();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_GE(rows[0], SecondRow) << "a narrator's line";
        EXPECT_GE(rows[1], 0);
        EXPECT_LT(rows[1], SecondRow) << "a speaker's line";
        // The conditions count backlog entries from an empty list, so the second round must start
        // with one.
        ClearBacklogList();
    }
}

TEST_F(StoryTest, AFlashAlternatesWhiteAndThePictureAndLeavesTheStageWhite)
{
    std::vector<uint32_t> seen;
    ClickAtPageWaits(1);
    // One backlog entry with neither icon nor page shown means that the first page was clicked
    // away and the second has not begun, which is where .FLS runs.
    story.When([this] { return BacklogList && BacklogList->size() == 1 && !IconShown() && !PageShown; }, [&] {
        // At takes absolute frame numbers, so the 39 samples are placed relative to the current
        // frame.
        for (int f = 1; f < 40; ++f)
            story.At(story.frame + f, [&] {
                const uint32_t pixel = ScreenPixel(10, 10);
                // Equal neighbours are merged, so the list holds the changes of colour and does
                // not depend on how many frames each one lasted.
                if (seen.empty() || seen.back() != pixel)
                    seen.push_back(pixel);
            });
    }, "flash");
    ClickAtPageWaits(1);
    EXPECT_EQ(RunStory(u".GRP BG10000\n　一\n\n.FLS 3\n　二\n\n.END1\n"), 1);
    // The sampling began with the first white.
    ASSERT_GE(seen.size(), 5u);
    // Three flashes with the picture between them make five colours. Later samples are dropped;
    // the size check before this keeps resize from filling a short list with zeros.
    seen.resize(5);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0xFFFFFF, ColourBG1, 0xFFFFFF, ColourBG1, 0xFFFFFF}));
    EXPECT_EQ(StageRecordKind(StageBackground), StageBackgroundWhite);
}

TEST_F(StoryTest, TheSkipButtonRunsThroughPagesAHundredMillisecondsEach)
{
    uint32_t skipStart = 0, end = 0;
    story.When([this] { return IconShown(); }, [&] {
        skipStart = timeGetTime();
        ClickNow(770, 476);
    }, "skip");
    // The time is taken when the fourth page enters the backlog, so that page's own stay is not
    // counted.
    story.When([] { return BacklogList && BacklogList->size() == 4; }, [&] { end = timeGetTime(); });
    EXPECT_EQ(RunStory(u"　一\n\n　二\n\n.GRP BLACK\n　三\n\n　四\n\n.END1\n"), 1);
    EXPECT_EQ(story.PendingSteps(), 0u);
    // Pages two and three stayed 100 ms each, the black came at once, and the voices and
    // clicks were not needed.
    EXPECT_GE(end - skipStart, 200u);
    EXPECT_LT(end - skipStart, 600u);
}

TEST_F(StoryTest, SkippingStopsAtTheFirstUnreadPageWithTextSkip1)
{
    GameSettings.TextSkip1 = 1;
    SetPageReadFlag(1);
    SetPageReadFlag(2);
    // Page 0 waits; skipping then passes the read pages 1 and 2 and stops before page 3.
    story.When([this] { return IconShown(); }, [&] { ClickNow(770, 476); }, "skip");
    // This step does nothing but hold back the clicks below until the third page is in the
    // backlog. The two clicks then go to page 2, where skipping stopped, and to page 3.
    story.When([] { return BacklogList && BacklogList->size() == 3; }, [] {});
    ClickAtPageWaits(2);
    EXPECT_EQ(RunStory(u"　一\n\n　二\n\n　三\n\n　四\n\n.END1\n"), 1);
    EXPECT_EQ(story.PendingSteps(), 0u);
    EXPECT_EQ(BacklogList->size(), 4u);
}

TEST_F(StoryTest, AutoModeWaitsForTheVoiceAndThenTwiceTheAutoWait)
{
    uint32_t lineTwo = 0, lineThree = 0;
    // This is the only click of the test, so the pages after it can end only through auto mode.
    story.When([this] { return IconShown(); }, [&] { ClickNow(770, 500); }, "auto");
    story.When([] { return BacklogList && BacklogList->size() == 2; }, [&] { lineTwo = timeGetTime(); });
    story.When([] { return BacklogList && BacklogList->size() == 3; }, [&] { lineThree = timeGetTime(); });
    EXPECT_EQ(RunStory(u"　一\n\n.VOI VA001\n　二\n\n　三\n\n.END1\n"), 1);
    EXPECT_EQ(story.PendingSteps(), 0u);
    // The 1.5 s voice, then 2 x 600 ms.
    EXPECT_GE(lineThree - lineTwo, 2700u);
    // The upper limit leaves 700 ms for typing the line and for whole frames.
    EXPECT_LT(lineThree - lineTwo, 3400u);
}

TEST_F(StoryTest, TypingFollowsTheMessageSpeedAndCtrlShowsTheLineAtOnce)
{
    struct Case {
        int speed;
        bool ctrl;
        uint32_t least, most;
    };
    // The last case repeats speed 3 with Ctrl held and has the limits of speed 0.
    const Case cases[] = {{0, false, 0, 40}, {1, false, 30, 110}, {2, false, 170, 250}, {3, false, 350, 430},
                          {3, true, 0, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        SetMessageSpeed(c.speed);
        uint32_t first = 0, shown = 0;
        // Ctrl is pressed before the run so that it is already down when typing begins, and
        // released at the icon so that it does not stay held after the case.
        if (c.ctrl)
            KeyNow(LeftCtrl, true);
        story.When([this] { return TextInk() > 0; }, [&] { first = timeGetTime(); }, "first character");
        story.When([this] { return IconShown(); }, [&] {
            shown = timeGetTime();
            if (c.ctrl)
                KeyNow(LeftCtrl, false);
            ClickNow(400, 300);
        }, "icon");
        EXPECT_EQ(RunStory(u"　あいうえおかきくけ\n\n.END1\n"), 1);
        EXPECT_EQ(story.PendingSteps(), 0u);
        // Ten characters, the first already drawn when it was seen.
        EXPECT_GE(shown - first, c.least);
        EXPECT_LE(shown - first, c.most);
    }
}

TEST_F(StoryTest, AFontChangeWhileTypingTypesTheLineAgainFromItsStart)
{
    int fresh = 0, retyped = 0;
    story.When([this] { return IconShown(); }, [&] {
        fresh = TextInk();
        ClickNow(400, 300);
    });
    // The first run gives the amount of ink of the undisturbed line; the second types the same
    // line and sets the change flag in the middle of it.
    EXPECT_EQ(RunStory(u"　あいうえおかきくけこさしすせそ\n\n.END1\n"), 1);
    story.When([this] { return TextInk() > 0; },
               [&] { SettingsChangeFlags |= SettingsChangedFontName; }, "mid line");
    story.When([this] { return IconShown(); }, [&] {
        retyped = TextInk();
        ClickNow(400, 300);
    });
    EXPECT_EQ(RunStory(u"　あいうえおかきくけこさしすせそ\n\n.END1\n"), 1);
    EXPECT_GT(fresh, 0);
    // The flag is raised without choosing another font, so the glyphs are the same. Characters
    // lost or drawn twice by the second typing would change the count.
    EXPECT_EQ(retyped, fresh);
    EXPECT_EQ(SettingsChangeFlags & SettingsChangedFontName, 0u);
}

TEST_F(StoryTest, MusicIsNotRestartedAndStoppingItClearsItsRecord)
{
    // One click is enough for three page breaks, because the parts with just .VOI or .S1A have no
    // text and do not wait.
    ClickAtPageWaits(1);
    EXPECT_EQ(RunStory(u".WAV BGM01\n.WAV bgm01\n　一\n.WAV 00\n.VOI VA001\n\n.S1A RAIN\n\n.END1\n"), 1);
    const auto plays = Plays();
    // The second .WAV names the same music in lower case and adds no play, so names are matched
    // without regard to case. Stopping with .WAV 00 adds none either.
    ASSERT_EQ(plays.size(), 3u);
    EXPECT_EQ(plays[0].path, u"bgm/BGM01.ogg");
    // A voice between two page breaks plays at once.
    EXPECT_EQ(plays[1].path, u"voice/VA001.ogg");
    EXPECT_EQ(plays[2].path, u"se/RAIN.ogg");
    EXPECT_EQ(plays[2].loop, 0);
    EXPECT_EQ(StageRecordKind(StageBgm), 0);
    EXPECT_EQ(StageRecordKind(StageSe1), 1);
}

TEST_F(StoryTest, EffectsOnTheSecondChannelAndClosingTheWindow)
{
    bool hiddenAfterTof = false;
    ClickAtPageWaits(1);
    // The window must exist and be hidden, so the null check comes before IsVisible.
    story.When([] { return !PageShown && BacklogList && BacklogList->size() == 1 && GameMessageWindow &&
                           !GameMessageWindow->IsVisible(); },
               [&] { hiddenAfterTof = true; }, "window closed");
    ClickAtPageWaits(1);
    EXPECT_EQ(RunStory(u"　一\n\n.TOF\n.GRP BLACK\n.S2B RAIN\n.S2M\n.S2A RAIN\n.WAV 00\n\n　二\n\n.END1\n"), 1);
    EXPECT_TRUE(hiddenAfterTof);
    const auto plays = Plays();
    // .S2M and .WAV 00 start nothing, so just the looping .S2B and the single .S2A are counted.
    // The record below keeps the last of the two.
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].channel, SoundChannelSe2);
    EXPECT_EQ(plays[0].loop, 1);
    EXPECT_EQ(plays[1].loop, 0);
    EXPECT_EQ(StageRecordKind(StageSe2), 1);
    EXPECT_EQ(Utf8(StageRecordName(StageSe2)), "RAIN");
}

TEST_F(StoryTest, TheDebugWindowsJumpIsTakenAtTheNextPageBreakOnlyWithADebugLevel)
{
    for (int level : {1, 0}) {
        SCOPED_TRACE(level);
        DebugLevel = level;
        story.When([this] { return IconShown(); }, [&] {
            // The jump is asked for while page one waits, and the click then lets the story reach
            // the page break where it can be taken. With level 1 the story goes to L2; with level
            // 0 it falls through into L1.
            group->pendingJump = 1;
            std::u16string label = u"L2";
            std::copy(label.begin(), label.end(), group->pendingJumpLabel);
            ClickNow(400, 300);
        }, "jump asked");
        ClickAtPageWaits(1);
        EXPECT_EQ(RunStory(u"　一\n\n.LAB L1\n　二\n\n.END1\n\n.LAB L2\n　三\n\n.END1\n"), 1);
        EXPECT_EQ(Utf8(BacklogList->back()->text), level ? "　三" : "　二");
        ClearBacklogList();
    }
    // DebugLevel is global, so it is set back for the tests that follow.
    DebugLevel = 0;
}

TEST_F(StoryTest, SedEndsAReplayedSceneAfterItsWaitAndIsNothingOtherwise)
{
    SceneReplayMode = true;
    // It starts as true so that the check below fails if the step never ran. The button is read
    // during the wait because the window belongs to the running stage.
    bool quickSaveShown = true;
    story.When([this] { return IconShown(); }, [&] {
        quickSaveShown = GameMessageWindow->buttons[MessageButtonQuickSave]->IsVisible();
        ClickNow(400, 300);
    }, "replay page");
    // The result 0 marks the end of a replay, while a story that reaches its ending returns 1. The
    // page before .SED still waits for its click although no empty line closes it.
    EXPECT_EQ(RunStory(u"　一\n.SED\n　二\n\n.END1\n"), 0);
    SceneReplayMode = false;
    EXPECT_FALSE(quickSaveShown);
    EXPECT_EQ(BacklogList->size(), 1u);
    // Outside a replay the story goes on past it.
    ClearBacklogList();
    ClickAtPageWaits(1);
    EXPECT_EQ(RunStory(u"　一\n.SED\n　二\n\n.END1\n"), 1);
    EXPECT_EQ(BacklogList->size(), 2u);
    EXPECT_EQ(Utf8(BacklogList->back()->text), "　二");
}

TEST_F(StoryTest, EndingsFadeToBlackAndGoBackToTheTitle)
{
    int stills = 0;
    ShowEndingStillsHook = [&] { ++stills; };
    // It starts at a value other than black, so the check for 0 also proves that the step ran.
    uint32_t black = 1;
    ClickAtPageWaits(1);
    story.When([this] { return !PageShown && ScreenPixel(400, 300) == 0; }, [&] { black = ScreenPixel(10, 10); });
    EXPECT_EQ(RunStory(u".GRP BG10000\n　一\n\n.END\n"), 1);
    // .END and .END2 each call the hook once and .END1 does not, so the count goes 1, 1, 2 over
    // the three runs.
    EXPECT_EQ(stills, 1);
    EXPECT_EQ(black, 0u);
    EXPECT_EQ(RunStory(u".END1\n"), 1);
    EXPECT_EQ(stills, 1);
    EXPECT_EQ(RunStory(u".END2\n"), 1);
    EXPECT_EQ(stills, 2);
}

TEST_F(StoryTest, AMenuRequestWhileTypingEndsTheRunBackToTheTitle)
{
    SetMessageSpeed(3);
    // No click is queued, so the story could not get past its page wait to .END1. The result 1
    // therefore comes from the menu request.
    story.When([this] { return TextInk() > 0; }, [] { MenuRequest = MenuRequestTitle; });
    EXPECT_EQ(RunStory(u"　あいうえおかきくけこ\n\n.END1\n"), 1);
    EXPECT_EQ(StageRoot, nullptr);
}

TEST_F(StoryTest, AnEffectPlayedOnceDoesNotComeBackAfterALoadALoopingOneDoes)
{
    SaveFolder folder;
    ApplyStorySettings();
    std::vector<std::u16string> scenes;
    LoadSystemData(scenes);
    struct Case {
        const char16_t* effects;
        int loopingChannel;
    } cases[] = {
        {u".S1A RAIN\n.S2B RAIN\n", SoundChannelSe2},
        {u".S1B RAIN\n.S2A RAIN\n", SoundChannelSe1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loopingChannel);
        ClickAtPageWaits(1);
        // The icon shows on both pages, so the backlog size is needed to save on the second one.
        story.When([this] { return IconShown() && BacklogList->size() == 2; }, [this] {
            EXPECT_EQ(SaveToSlot(1, u""), 1);
            ClickNow(400, 300);
        }, "save on the second page");
        // The effects start on the first page; the save is taken on the second.
        EXPECT_EQ(RunStory(u"　一\n" + std::u16string(c.effects) + u"\n　二\n\n.END1\n"), 1);
        // Subtracting the looping channel from the sum of both leaves the other channel.
        const int onceChannel = SoundChannelSe1 + SoundChannelSe2 - c.loopingChannel;
        EXPECT_EQ(StageRecordKind(onceChannel == SoundChannelSe1 ? StageSe1 : StageSe2), 1);
        EXPECT_EQ(StageRecordKind(onceChannel == SoundChannelSe1 ? StageSe2 : StageSe1), 2);

        // Plays of the first run are dropped, so the list checked below holds only what the load
        // started again.
        soundCalls.clear();
        LoadFromSlot(1);
        ClickAtPageWaits(1);
        // RunStory would begin at the start of the script, so the loaded story is run directly
        // from the page that LoadFromSlot left in StartPage.
        EXPECT_EQ(group->Run(uint32_t(StartPage)), 1);
        EXPECT_EQ(story.PendingSteps(), 0u) << story.NextStepName();
        const auto plays = Plays();
        // Both effects are in the saved records, with kinds 1 and 2, but just the one of kind 2 is
        // started again.
        ASSERT_EQ(plays.size(), 1u);
        EXPECT_EQ(plays[0].channel, c.loopingChannel);
        EXPECT_EQ(plays[0].path, u"se/RAIN.ogg");
        EXPECT_EQ(plays[0].loop, 1);
        ClearStageState();
        ClearBacklogList();
    }
}

TEST_F(StoryTest, InAReplayedSceneTheHiddenQuickSaveButtonTakesTheClickAndDoesNothing)
{
    SaveFolder folder;
    ApplyStorySettings();
    std::vector<std::u16string> scenes;
    LoadSystemData(scenes);
    MessageBoxScript boxes;
    SceneReplayMode = true;
    // A click on the button's place neither saves nor ends the wait; a click elsewhere does.
    int quickSaveClick = 0;
    ClickWhen([this] { return IconShown(); }, 776, 524, "the hidden quick save");
    story.When([] { return true; }, [&] { quickSaveClick = story.frame; }, "clicked");
    // Thirty frames give the wait time to end if the first click had wrongly been taken as one to
    // go on. In that case the run would finish early, this step would stay pending and the check
    // below would report it.
    ClickWhen([&] { return story.frame > quickSaveClick + 30; }, 400, 300, "elsewhere");
    EXPECT_EQ(RunStory(u"　一\n.SED\n"), 0);
    SceneReplayMode = false;
    EXPECT_EQ(story.PendingSteps(), 0u) << story.NextStepName() << ": the wait ended at the hidden button";
    EXPECT_EQ(FindNewestQuickSave(), -1);
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_EQ(StageRoot, nullptr);
}

TEST_F(StoryTest, QuickSaveAndQuickLoadFromTheSideButtons)
{
    SaveFolder folder;
    ApplyStorySettings();
    std::vector<std::u16string> scenes;
    LoadSystemData(scenes);
    MessageBoxScript boxes;
    ClickWhen([this] { return IconShown(); }, 776, 524, "quick save");
    // The notice box ends with a click; then the quick load asks and is answered yes.
    auto boxShown = [this] {
        int n = 0;
        for (ssView* v = screen->FirstChild(); v; v = v->NextSibling())
            ++n;
        return n > 1;  // the stage and a box's pieces
    };
    story.When(boxShown, [] {}, "notice up");
    ClickWhen([] { return true; }, 400, 300, "notice away");
    // The quick load click must wait for the notice to go, as the icon may still be visible beside
    // it. The lambda copies boxShown, because the step is kept in the queue.
    story.When([=] { return !boxShown(); }, [] {}, "notice gone");
    ClickWhen([this] { return IconShown(); }, 776, 548, "quick load");
    story.When(boxShown, [] {}, "box up");
    ClickWhen([] { return true; }, 336, 210, "yes");
    int result = -1;
    // ADD_FAILURE does not leave the test, so after an exception the recorded message boxes and
    // the pending step are still reported.
    try {
        result = RunStory(u".GRP BG10000\n　一\n\n.S1B RAIN\n　二\n\n.END1\n");
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    for (const auto& box : boxes.Shown())
        ADD_FAILURE() << Utf8(box.text);
    EXPECT_EQ(boxes.UnexpectedCount(), 0);
    EXPECT_EQ(story.PendingSteps(), 0u) << story.NextStepName();
    // A load is passed to the caller through the result, as 2 plus the slot number. Slot 90 is the
    // quick save just made, so the result is 92; 0 and 1 stay free for the end of a replay and the
    // way back to the title.
    EXPECT_EQ(result, 2 + 90);
    EXPECT_EQ(FindNewestQuickSave(), 90);
}

}  // namespace
}  // namespace storytest
