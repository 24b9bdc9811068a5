// The system, sound and hero-name dialogs on a prepared settings record, driven by the dialog
// script; the sound calls are recorded.
#include "game/game_test_support.h"

#include "game/app/app.h"
#include "game/common_data.h"
#include "game/dialogs/settings_dialogs.h"
#include "game/globals.h"
#include "game/stage_state.h"
#include "game/frame/game_helpers.h"
#include "game/stage/sound_front.h"
#include "lib/archive.h"
#include "platform/message_box.h"
#include "platform/qt/font.h"
#include "platform/qt/window.h"
#include "platform/text.h"
#include "sound/sound_test_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Filled by CommandProc. A window procedure is a plain function with no way to reach the fixture,
// so the list lives at namespace scope and SetUp empties it before each test.
std::vector<WPARAM> commands;

LRESULT CommandProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
        commands.push_back(wParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

// Gets one copied entry per call through the SetMessageWindowColour hook. The hook hands over a
// bare pointer, so RecordColour copies the four bytes instead of keeping the address.
std::vector<std::vector<uint8_t>> colours;
void RecordColour(const uint8_t colour[4]) { colours.emplace_back(colour, colour + 4); }

// One recorded call, compared field by field. A field that does not apply holds a fixed filler:
// channel -1 for the master level, level 0 for the effect test and the apply calls.
struct SoundCall {
    std::string what;
    int channel, level;
    bool voiceOn;  // the live voice switch during the call
    bool operator==(const SoundCall&) const = default;
};

// Stands in for the sound output and only appends to calls. Nothing here empties the list, so a
// test that opens several dialogs clears it in between or it would also check the earlier calls.
class RecordingSound : public SoundSettingsOutput {
public:
    std::vector<SoundCall> calls;
    void SetMasterLevel(int level) override { Add("master", -1, level); }
    void SetChannelLevel(int channel, int level) override { Add("level", channel, level); }
    void PlayVoiceTest(int level) override { Add("voice", 3, level); }
    void PlayEffectTest(int channel) override { Add("effect", channel, 0); }
    void ApplyVoiceVolume() override { Add("applyVoice", 3, 0); }
    void ApplyBgmVolume() override { Add("applyBgm", 0, 0); }
    void ApplySeVolume() override { Add("applySe", 1, 0); }
    // The last level set for the channel, or -1.
    int LevelOf(int channel) const
    {
        // Walks from the newest call back, so a drag followed by a cancel reports the level the
        // cancel put back, not the dragged one.
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->what == "level" && it->channel == channel)
                return it->level;
        return -1;
    }

private:
    // Reads the voice switch at the moment of the call, which is how a switch turned on just for
    // one call shows up in the record.
    void Add(const char* what, int channel, int level) { calls.push_back({what, channel, level, GameSettings.EnableVoice != 0}); }
};

// Gives each dialog test the same settings record, font list and recording hooks. The expected
// numbers in the tests follow from the values SetUp stores here.
class SettingsDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetGameGlobals();
        // The trackbars show 255 minus the colour, so 64, 64, 240 and 160 appear as positions 191,
        // 191, 15 and 95.
        GameSettings.BaseColor[0] = 64;
        GameSettings.BaseColor[1] = 64;
        GameSettings.BaseColor[2] = 240;
        GameSettings.BaseColor[3] = 160;
        CopyToField(GameSettings.FontName, 32, u"ＭＳ 明朝");
        GameSettings.EnableVoice = GameSettings.EnableBgm = GameSettings.EnableSe = 1;
        GameSettings.MainVolume = 100;
        GameSettings.BgmVolume = 80;
        GameSettings.VoiceVolume = 90;
        GameSettings.SeVolume = 70;
        // The order matters: tests name fonts by row, with the stored face, ＭＳ 明朝, in row 2.
        FontList = std::make_unique<std::vector<std::u16string>>(
            std::vector<std::u16string>{u"IPAGothic", u"ＭＳ ゴシック", u"ＭＳ 明朝"});
        SettingsChangeFlags = 0;
        colours.clear();
        commands.clear();
        SetMessageWindowColour = RecordColour;
        // The global points into this fixture, so TearDown has to clear it before the fixture
        // object is destroyed.
        SoundSettingsSink = &sound;
        ClearStageState();
    }
    void TearDown() override
    {
        EXPECT_EQ(script.UnexpectedCount(), 0);
        SetMessageWindowColour = nullptr;
        SoundSettingsSink = nullptr;
        FontList.reset();
        // The window goes before its class, because a class cannot be unregistered while a window
        // of it exists. In tests that opened no main window the unregistering finds nothing, and
        // its result is ignored.
        if (MainWindow)
            DestroyWindow(MainWindow);
        UnregisterClassW(u"SETTINGS", nullptr);
        MainWindow = nullptr;
    }
    // Called only by a test that looks at the commands sent to the main window; elsewhere
    // MainWindow is not set by this fixture. The ASSERT leaves this helper only, not the calling
    // test.
    void OpenMainWindow()
    {
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof cls;
        cls.lpfnWndProc = CommandProc;
        cls.lpszClassName = u"SETTINGS";
        RegisterClassExW(&cls);
        MainWindow = CreateWindowExW(0, u"SETTINGS", u"main", WS_CAPTION, 0, 0, 800, 620, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(MainWindow, nullptr);
    }
    // Pictures go to the named folder for viewing, or to the test's own temporary folder when the
    // variable is not set.
    std::string PngDir() const
    {
        const char* out = std::getenv("MORUN_DIALOG_PNG_DIR");
        return out ? out : dir.Path().string();
    }

    TempDir dir;
    RecordingSound sound;
    DialogScript script;
};

// Feeds the same scroll codes to both rules, which run in opposite directions: towards the top
// raises a colour but lowers a volume. A page is 16 for colours and 10 for volumes, and results
// are clipped to the range.
TEST(TrackbarRuleTest, ColourAndVolumeCodes)
{
    struct Case {
        int value, code, position, colour, volume;
    };
    // From 95, a page down gives colour 95 - 16 = 79 and volume 95 + 10 = 105, clipped to 100.
    // Tracking to position 10 gives colour 255 - 10 = 245 and volume 10. The end-of-track code and
    // the unknown code 99 ignore the position and leave the value alone.
    const Case cases[] = {
        {250, TB_PAGEUP, 0, 255, 240},  {5, TB_PAGEDOWN, 0, 0, 15},    {100, TB_TOP, 0, 255, 0},
        {100, TB_BOTTOM, 0, 0, 100},    {100, TB_THUMBTRACK, 10, 245, 10}, {255, TB_LINEUP, 0, 255, 254},
        {0, TB_LINEDOWN, 0, 0, 1},      {95, TB_PAGEDOWN, 0, 79, 100},  {3, TB_PAGEUP, 0, 19, 0},
        {100, TB_ENDTRACK, 7, 100, 100}, {100, 99, 7, 100, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ColourAfterScroll(c.value, c.code, c.position), c.colour) << c.value << " " << c.code;
        // Volumes run from 0 to 100, so the rows starting at 250 and 255 check the colour only;
        // their volume column is not used.
        if (c.value <= 100) {
            EXPECT_EQ(VolumeAfterScroll(c.value, c.code, c.position), c.volume) << c.value << " " << c.code;
        }
    }
}

// A volume is scaled to 0..255 with integer division, and the last flag divides the result by ten:
// 50 x 255 / 100 = 127, then 12. A switch that is off gives 0 whatever the flag says.
TEST(TrackbarRuleTest, ALevelIsZeroWhileItsSwitchIsOff)
{
    EXPECT_EQ(ChannelLevel(100, true, false), 255);
    EXPECT_EQ(ChannelLevel(100, true, true), 25);
    EXPECT_EQ(ChannelLevel(50, true, true), 12);
    EXPECT_EQ(ChannelLevel(100, false, false), 0);
    EXPECT_EQ(ChannelLevel(100, false, true), 0);
    EXPECT_EQ(MasterLevel(40), 102);
}

TEST_F(SettingsDialogTest, SystemDialogOpensFromTheSettings)
{
    GameSettings.DisplaySpeed = 1;
    GameSettings.TextSkip2 = 1;
    script.Expect(SystemSettingsDialogId)
        .Inspect([](Dialog& d) {
            EXPECT_EQ(d.Caption(), u"システム設定");
            EXPECT_TRUE(d.IsChecked(IDC_SCREEN_WINDOW));
            EXPECT_FALSE(d.IsChecked(IDC_SCREEN_FULL));
            EXPECT_TRUE(d.IsChecked(IDC_SPEED_FAST));
            EXPECT_FALSE(d.IsChecked(IDC_TEXT_SKIP1));
            EXPECT_TRUE(d.IsChecked(IDC_TEXT_SKIP2));
            EXPECT_EQ(d.Pos(IDC_COLOUR_RED), 191);
            EXPECT_EQ(d.Pos(IDC_COLOUR_BLUE), 15);
            EXPECT_EQ(d.Pos(IDC_COLOUR_ALPHA), 95);
            EXPECT_EQ(d.PageSize(IDC_COLOUR_GREEN), 16);
            EXPECT_EQ(d.Count(IDC_FONT_LIST), 3);
            EXPECT_EQ(d.CurSel(IDC_FONT_LIST), 2);
            // The swatch pixel is red, green and blue, 64, 64 and 240; the alpha of 160 does not
            // appear in it.
            EXPECT_EQ(d.Bitmap(IDC_COLOUR_SWATCH).pixels.at(0), 0x4040F0u);
        })
        .Escape();
    ShowSystemSettingsDialog();
    EXPECT_EQ(SettingsChangeFlags, 0u);
}

TEST_F(SettingsDialogTest, ColourTrackbarsAndDefault)
{
    script.Expect(SystemSettingsDialogId)
        .Scroll(IDC_COLOUR_RED, TB_BOTTOM)  // End
        .Scroll(IDC_COLOUR_GREEN, TB_TOP)   // Home
        .Inspect([](Dialog& d) {
            // The bottom of the red trackbar is colour 0 and the top of the green one is 255,
            // while blue stays at 240.
            EXPECT_EQ(d.Bitmap(IDC_COLOUR_SWATCH).pixels.at(0), 0x00FFF0u);
            EXPECT_EQ(d.Pos(IDC_COLOUR_RED), 255);
        })
        .Click(IDC_OK);
    ShowSystemSettingsDialog();
    EXPECT_EQ(GameSettings.BaseColor[0], 0);
    EXPECT_EQ(GameSettings.BaseColor[1], 255);
    // Two trackbars moved, yet the hook is called once for the whole dialog.
    ASSERT_EQ(colours.size(), 1u);

    script.Expect(SystemSettingsDialogId)
        .Click(IDC_COLOUR_DEFAULT)
        .Inspect([](Dialog& d) {
            // The default colour is 32, 32, 240, 160, so red and green stand at 255 - 32 = 223.
            EXPECT_EQ(d.Pos(IDC_COLOUR_RED), 223);
            EXPECT_EQ(d.Pos(IDC_COLOUR_GREEN), 223);
            EXPECT_EQ(d.Pos(IDC_COLOUR_BLUE), 15);
            EXPECT_EQ(d.Pos(IDC_COLOUR_ALPHA), 95);
            EXPECT_EQ(d.Bitmap(IDC_COLOUR_SWATCH).pixels.at(0), 0x2020F0u);
        })
        .Click(IDC_OK);
    ShowSystemSettingsDialog();
    EXPECT_EQ(std::vector<uint8_t>(GameSettings.BaseColor, GameSettings.BaseColor + 4), (std::vector<uint8_t>{32, 32, 240, 160}));
    // The list is not cleared between the two dialogs, so the second OK adds entry 1.
    ASSERT_EQ(colours.size(), 2u);
    EXPECT_EQ(colours[1], (std::vector<uint8_t>{32, 32, 240, 160}));
    // A new colour travels through the hook alone and raises no change bit.
    EXPECT_EQ(SettingsChangeFlags, 0u);
}

TEST_F(SettingsDialogTest, OkSendsOnlyWhatChanged)
{
    OpenMainWindow();
    // Row 2 is the font already stored, so this selection is a choice without a change.
    script.Expect(SystemSettingsDialogId).Click(IDC_SCREEN_FULL).Select(IDC_FONT_LIST, 2).Click(IDC_OK);
    ShowSystemSettingsDialog();
    EXPECT_EQ(commands, std::vector<WPARAM>{FullScreenToggleCommand});
    EXPECT_EQ(GameSettings.FullScreen, 1);
    EXPECT_EQ(SettingsChangeFlags, 0u);  // the same font again sets no bit
    EXPECT_TRUE(colours.empty());

    // Emptied so that the check after the second dialog sees only what that dialog sent.
    commands.clear();
    script.Expect(SystemSettingsDialogId).Click(IDC_SPEED_FAST).Click(IDC_TEXT_SKIP1).Select(IDC_FONT_LIST, 0).Click(IDC_OK);
    ShowSystemSettingsDialog();
    // The window stayed a window (the test's procedure does not toggle it), so the dialog
    // opened on "ウィンドウ" and nothing was sent this time.
    EXPECT_TRUE(commands.empty());
    // The flags were still 0 after the first dialog, so exactly these three bits come from the
    // second.
    EXPECT_EQ(SettingsChangeFlags, SettingsChangedDisplaySpeed | SettingsChangedTextSkip1 | SettingsChangedFontName);
    EXPECT_EQ(std::u16string(GameSettings.FontName), u"IPAGothic");
}

TEST_F(SettingsDialogTest, FontIsFoundByACaseInsensitivePrefix)
{
    struct Case {
        const char16_t* stored;
        int row;
    };
    // The stored text may be shorter than the listed name and differ in case, also in full-width
    // letters: "ｍｓ ゴ" finds ＭＳ ゴシック in row 1. A name that matches nothing falls back to ＭＳ 明朝 in
    // row 2.
    const Case cases[] = {{u"ＭＳ 明朝", 2}, {u"ｍｓ ゴ", 1}, {u"ipa", 0}, {u"Unknown", 2}};
    for (const Case& c : cases) {
        CopyToField(GameSettings.FontName, 32, c.stored);
        script.Expect(SystemSettingsDialogId).Inspect([&](Dialog& d) { EXPECT_EQ(d.CurSel(IDC_FONT_LIST), c.row); }).Escape();
        ShowSystemSettingsDialog();
    }
    // With no rows to choose from, OK replaces the stored IPAGothic with the default face and
    // reports a font change.
    FontList->clear();
    CopyToField(GameSettings.FontName, 32, u"IPAGothic");
    script.Expect(SystemSettingsDialogId).Click(IDC_OK);
    ShowSystemSettingsDialog();
    EXPECT_EQ(std::u16string(GameSettings.FontName), u"ＭＳ 明朝");
    EXPECT_EQ(SettingsChangeFlags, SettingsChangedFontName);
}

// The machine's list names families, never the Japanese system faces the ini names: the box
// shows the family a face is drawn with, and OK without a change keeps the stored name.
TEST_F(SettingsDialogTest, FontBoxShowsTheFamilyAStoredFaceIsDrawnWith)
{
    *FontList = {u"IPAGothic", u"IPAMincho"};
    struct Case {
        const char16_t* stored;
        int row;          // shown at first
        int chosen;       // the row chosen before OK, -1 none
        const char16_t* result;
        bool changed;     // the font bit
    };
    // Choosing the row already shown counts as no change: ＭＳ 明朝 shows as row 1, and picking row 1
    // keeps the stored name. Only row 0 replaces it. The unknown face differs, as a plain OK
    // stores the fallback shown for it.
    const Case cases[] = {
        {u"ＭＳ 明朝", 1, -1, u"ＭＳ 明朝", false},
        {u"ＭＳ ゴシック", 0, -1, u"ＭＳ ゴシック", false},
        {u"MS Mincho", 1, -1, u"MS Mincho", false},
        {u"ＭＳ 明朝", 1, 1, u"ＭＳ 明朝", false},
        {u"ＭＳ 明朝", 1, 0, u"IPAGothic", true},
        {u"IPAGothic", 0, -1, u"IPAGothic", false},
        // A face of neither kind shows the default face, as before.
        {u"Unknown", 1, -1, u"IPAMincho", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.stored) + " chosen " + std::to_string(c.chosen));
        CopyToField(GameSettings.FontName, 32, c.stored);
        // Set back for each row, so a font bit raised by an earlier case cannot pass for this
        // one's.
        SettingsChangeFlags = 0;
        // The action chain is kept by reference so that a selection can be put between the
        // inspection and OK, in just the rows that choose one.
        DialogActions& actions = script.Expect(SystemSettingsDialogId).Inspect([&](Dialog& d) {
            EXPECT_EQ(d.CurSel(IDC_FONT_LIST), c.row);
        });
        if (c.chosen >= 0)
            actions.Select(IDC_FONT_LIST, c.chosen);
        actions.Click(IDC_OK);
        ShowSystemSettingsDialog();
        EXPECT_EQ(std::u16string(GameSettings.FontName), c.result);
        EXPECT_EQ((SettingsChangeFlags & SettingsChangedFontName) != 0, c.changed);
    }

    // The list this machine gives, and the ini's default face.
    *FontList = Platform::EnumerateJapaneseFonts();
    CopyToField(GameSettings.FontName, 32, u"ＭＳ 明朝");
    script.Expect(SystemSettingsDialogId)
        .Inspect([](Dialog& d) {
            // Stops the inspection when no row is selected, since the next check uses the
            // selection as an index.
            ASSERT_GE(d.CurSel(IDC_FONT_LIST), 0);
            EXPECT_EQ(d.ItemText(IDC_FONT_LIST, d.CurSel(IDC_FONT_LIST)), u"IPAMincho");
        })
        .SavePng(PngDir() + "/system_settings_font.png")
        .Escape();
    ShowSystemSettingsDialog();
}

TEST_F(SettingsDialogTest, SoundDialogAppliesVolumesLiveAndCancelPutsThemBack)
{
    script.Expect(SoundSettingsDialogId)
        .Inspect([](Dialog& d) {
            EXPECT_EQ(d.Caption(), u"サウンド設定");
            EXPECT_TRUE(d.IsChecked(IDC_BGM_ON));
            EXPECT_EQ(d.Pos(IDC_VOLUME_BGM), 80);
            EXPECT_EQ(d.PageSize(IDC_VOLUME_MAIN), 10);
        })
        .Scroll(IDC_VOLUME_BGM, TB_THUMBTRACK, 20)
        .Scroll(IDC_VOLUME_MAIN, TB_PAGEUP)
        .Scroll(IDC_VOLUME_SE, TB_TOP)
        .Inspect([&](Dialog&) {
            EXPECT_EQ(sound.LevelOf(0), 5);  // (20 x 255 / 100) / 10
            // The effect volume drives both channel 1 and channel 2, so moving its trackbar to 0
            // silences the two together.
            EXPECT_EQ(sound.LevelOf(1), 0);
            EXPECT_EQ(sound.LevelOf(2), 0);
        })
        .Escape();
    ShowSoundSettings();
    EXPECT_EQ(GameSettings.BgmVolume, 80);
    // Back at the stored volumes: 80 x 255 / 100 = 204, then 20 for music; 70 gives 178, then 17
    // for effects. Voice is not divided by ten, so 90 gives 229.
    EXPECT_EQ(sound.LevelOf(0), 20);
    EXPECT_EQ(sound.LevelOf(3), 229);
    EXPECT_EQ(sound.LevelOf(1), 17);
    // Cancel restores the master level ahead of the four calls that end the list. With fewer than
    // five calls the index would wrap around, and at() throws instead of reading outside the list.
    EXPECT_EQ(sound.calls.at(sound.calls.size() - 5), (SoundCall{"master", -1, 255, true}));
}

TEST_F(SettingsDialogTest, MutedChannelsStaySilent)
{
    GameSettings.EnableBgm = 0;
    GameSettings.EnableSe = 0;
    // Drag, then Cancel.
    script.Expect(SoundSettingsDialogId)
        .Scroll(IDC_VOLUME_BGM, TB_THUMBTRACK, 60)
        .Scroll(IDC_VOLUME_SE, TB_BOTTOM)
        .Escape();
    ShowSoundSettings();
    // Channel 3 is left out because voices are still switched on here, so its restored level is
    // not 0.
    for (const SoundCall& call : sound.calls)
        if (call.what == "level" && call.channel != 3) {
            EXPECT_EQ(call.level, 0) << call.channel;
        }
    // OK with a changed volume and the switch still off.
    sound.calls.clear();
    script.Expect(SoundSettingsDialogId).Scroll(IDC_VOLUME_BGM, TB_THUMBPOSITION, 60).Click(IDC_OK);
    ShowSoundSettings();
    EXPECT_EQ(GameSettings.BgmVolume, 60);
    // No channel is left out this time: after this OK no level call may carry anything above 0,
    // the voice channel included.
    for (const SoundCall& call : sound.calls)
        if (call.what == "level") {
            EXPECT_EQ(call.level, 0) << call.channel;
        }
    // Switching music on plays it at its level.
    sound.calls.clear();
    script.Expect(SoundSettingsDialogId).Click(IDC_BGM_ON).Click(IDC_OK);
    ShowSoundSettings();
    EXPECT_EQ(GameSettings.EnableBgm, 1);
    // The whole list is compared, so a stray level call or an apply call for voice or effects
    // would fail as well.
    EXPECT_EQ(sound.calls, (std::vector<SoundCall>{{"applyBgm", 0, 0, true}}));
}

TEST_F(SettingsDialogTest, VoiceAndEffectTests)
{
    GameSettings.EnableVoice = 0;
    script.Expect(SoundSettingsDialogId).Scroll(IDC_VOLUME_VOICE, TB_THUMBTRACK, 50).Click(IDC_VOICE_TEST).Click(IDC_VOICE_TEST).Click(IDC_SE_TEST).Escape();
    ShowSoundSettings();
    std::vector<SoundCall> tests;
    // Scrolling and cancelling also record level calls; only the test sounds matter here.
    for (const SoundCall& call : sound.calls)
        if (call.what == "voice" || call.what == "effect")
            tests.push_back(call);
    // The voice plays, at the live level, with voices switched on only for the call.
    EXPECT_EQ(tests, (std::vector<SoundCall>{{"voice", 3, 229, true}, {"voice", 3, 229, true}, {"effect", 1, 0, false}}));
    EXPECT_EQ(GameSettings.EnableVoice, 0);

    // With this record present the effect button plays on channel 2 instead of 1, and a level call
    // for that channel follows at 70 x 255 / 100 / 10 = 17.
    SetStageRecord(StageSe1, 2, u"RAIN");
    sound.calls.clear();
    script.Expect(SoundSettingsDialogId).Click(IDC_SE_TEST).Escape();
    ShowSoundSettings();
    EXPECT_EQ(sound.calls.at(0), (SoundCall{"effect", 2, 0, false}));
    EXPECT_EQ(sound.calls.at(1), (SoundCall{"level", 2, 17, false}));
}

// OK is refused while a name is empty and the dialog stays open. The family name is cut to eight
// characters, so the ninth one typed is dropped. The function returns 1 after OK and -1 after a
// cancel, which leaves the stored names alone.
TEST_F(SettingsDialogTest, HeroNames)
{
    CopyToField(CommonData.familyName, 64, u"山田");
    CopyToField(CommonData.givenName, 64, u"太郎");
    script.Expect(HeroNameDialogId)
        .Inspect([](Dialog& d) {
            EXPECT_EQ(d.Caption(), u"主人公名変更");
            EXPECT_EQ(d.Text(IDC_FAMILY_NAME), u"山田");
        })
        .Type(IDC_GIVEN_NAME, u"")
        .Click(IDC_OK)
        .Inspect([](Dialog& d) { EXPECT_FALSE(d.Ended()); })
        .Type(IDC_FAMILY_NAME, u"一二三四五六七八九")
        .Type(IDC_GIVEN_NAME, u"花子")
        .Click(IDC_OK);
    EXPECT_EQ(ShowHeroNameDialog(), 1);
    EXPECT_EQ(std::u16string(CommonData.familyName), u"一二三四五六七八");
    EXPECT_EQ(std::u16string(CommonData.givenName), u"花子");

    // A stored name without its NUL is read within its field.
    std::fill(std::begin(CommonData.givenName), std::end(CommonData.givenName), u'x');
    // The field holds 64 characters, one of them kept for the terminator, so 63 are shown.
    script.Expect(HeroNameDialogId).Inspect([](Dialog& d) { EXPECT_EQ(d.Text(IDC_GIVEN_NAME), std::u16string(63, u'x')); }).Escape();
    EXPECT_EQ(ShowHeroNameDialog(), -1);
    EXPECT_EQ(std::u16string(CommonData.familyName), u"一二三四五六七八");
}

// Compares no pixels; it writes pictures to look at. The three expectations are queued first and
// then met in the order the dialogs are opened.
TEST_F(SettingsDialogTest, LookRightOnScreen)
{
    script.Expect(SystemSettingsDialogId).SavePng(PngDir() + "/system_settings.png").Escape();
    script.Expect(SoundSettingsDialogId).SavePng(PngDir() + "/sound_settings.png").Escape();
    script.Expect(HeroNameDialogId).SavePng(PngDir() + "/hero_name.png").Escape();
    ShowSystemSettingsDialog();
    ShowSoundSettings();
    ShowHeroNameDialog();
}

// The voice test as the game links it, on the offline sound device with a sound folder that
// holds "voice/V_TEST.ogg".
class VoiceTestOnTheDevice : public testing::Test {
protected:
    void SetUp() override
    {
        ResetGameGlobals();
        GameSettings.EnableVoice = GameSettings.EnableBgm = GameSettings.EnableSe = 1;
        GameSettings.MainVolume = GameSettings.BgmVolume = GameSettings.SeVolume = 50;
        GameSettings.VoiceVolume = 80;
        // Emptied so that the name the test later finds here must come from the test button and
        // not from an earlier sound.
        SoundChannelRecord[SoundChannelVoice].name.clear();
        dir.Write("sound/voice/V_TEST.ogg", sound_test::MakeStream(1, 44100, 44100 * 2).ogg);
        // The archive is rooted at the "sound" folder, so names inside it begin with "voice/".
        SoundArchive = OpenDirArchive(dir.File16("sound").c_str());
        ASSERT_NE(SoundArchive, nullptr);
        ASSERT_EQ(sound.InitResult(), 0);
        // Both hooks are saved before InstallDialogLinks runs, so that TearDown can put back what
        // was there earlier.
        savedSink = SoundSettingsSink;
        savedColour = SetMessageWindowColour;
        InstallDialogLinks();
    }
    void TearDown() override
    {
        EXPECT_EQ(script.UnexpectedCount(), 0);
        EXPECT_TRUE(boxes.Shown().empty()) << "no box may come up: " << (boxes.Shown().empty() ? "" : Utf16ToUtf8(boxes.Shown()[0].text));
        SoundSettingsSink = savedSink;
        SetMessageWindowColour = savedColour;
        // A test voice plays on after its dialog closes, so the channels are stopped while the
        // archive is still open.
        StopAllSoundChannels();
        SoundArchive->Release();
        SoundArchive = nullptr;
        SoundChannelRecord[SoundChannelVoice].name.clear();
    }
    // True when the rendered stereo frames hold sound.
    static bool Audible(const std::vector<int16_t>& frames)
    {
        for (int16_t v : frames)
            if (v > 64 || v < -64)
                return true;
        return false;
    }

    // Members are destroyed in reverse order, so the folder outlives the sound device declared
    // after it.
    TempDir dir;
    sound_test::OfflineSound sound;
    MessageBoxScript boxes;
    DialogScript script;
    SoundSettingsOutput* savedSink = nullptr;
    void (*savedColour)(const uint8_t[4]) = nullptr;
};

// Runs the same two presses with voices on and then off. The variables the inspections share sit
// outside the lambdas, which capture them by reference and run inside ShowSoundSettings, before
// the round ends.
TEST_F(VoiceTestOnTheDevice, PlaysAlsoWithVoicesOffAndAPressWhileItPlaysStartsItAgain)
{
    for (uint8_t voices : {1, 0}) {
        SCOPED_TRACE(voices ? "voices on" : "voices off");
        GameSettings.EnableVoice = voices;
        int firstId = -1;
        std::vector<int16_t> first;
        script.Expect(SoundSettingsDialogId)
            .Click(IDC_VOICE_TEST)
            .Inspect([&](Dialog&) {
                firstId = SoundChannelId(SoundChannelVoice);
                ASSERT_GE(firstId, 0);
                EXPECT_EQ(SoundGetState(firstId), 1);
                EXPECT_EQ(SoundChannelRecord[SoundChannelVoice].name, u"V_TEST");
                // The press has already returned, so a switch turned on for playing must be back
                // at its old value while the voice still sounds.
                EXPECT_EQ(GameSettings.EnableVoice, voices) << "the switch is on for the test only";
                // Rendering moves the playback forward, so the second press comes when the voice
                // is no longer at its beginning.
                first = sound.Render(4410);
                EXPECT_TRUE(Audible(first));
                EXPECT_EQ(SoundGetState(firstId), 1);
            })
            .Click(IDC_VOICE_TEST)
            .Inspect([&](Dialog&) {
                const int id = SoundChannelId(SoundChannelVoice);
                // The second press starts a new sound with its own id; it does not rewind the
                // first.
                EXPECT_NE(id, firstId);
                EXPECT_EQ(SoundGetState(id), 1);
                // Equal frames show that the voice starts from its beginning and that the first
                // one is no longer mixed in.
                EXPECT_EQ(sound.Render(4410), first) << "the same start again";
            })
            .Escape();
        ShowSoundSettings();
        EXPECT_EQ(GameSettings.EnableVoice, voices);
        EXPECT_EQ(SoundGetState(SoundChannelId(SoundChannelVoice)), 1) << "the test plays on after the dialog";
        // Silences the voice before the next round, whose first rendering would otherwise hold the
        // rest of this one.
        StopAllSoundChannels();
    }
}

} // namespace
