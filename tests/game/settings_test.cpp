/*
 * Runs ini texts through ReadIniSettings, compares the game's globals with an expected state, and
 * checks what WriteIniSettings puts back into the file. The globals are the shared state: the
 * reader fills them, Current() copies them into one IniState, and a test compares that copy with
 * Defaults() plus the changes its ini text should cause. Because the globals outlive a test, each
 * run starts with ResetGameGlobals and sets IniPath after it. The last two tests need no file and
 * exercise the number parsers WideAtoi and ScanDecimalList directly.
 */
#include "game/globals.h"
#include "game/settings.h"
#include "game_test_support.h"

#include "platform/profile.h"
#include "platform/text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

// Everything the ini file sets, in one comparable value.
struct IniState {
    // Compared as raw bytes, so an expected record must also match in the unused tail of FontName.
    GameSettingsRecord settings;
    int32_t skipFrame, refreshRate, soundFreq, soundPriority, streamSize, messageWait, messageSkip;

    // EXPECT_EQ relies on this. The memcmp sees font name units after the terminator too, which is
    // why SetFont and Defaults zero them; the loose integers are compared one by one.
    bool operator==(const IniState& other) const
    {
        return std::memcmp(&settings, &other.settings, sizeof settings) == 0 && skipFrame == other.skipFrame
            && refreshRate == other.refreshRate && soundFreq == other.soundFreq
            && soundPriority == other.soundPriority && streamSize == other.streamSize
            && messageWait == other.messageWait && messageSkip == other.messageSkip;
    }
};

// GoogleTest picks this up to print both states when a comparison fails; without it the message
// would be a byte dump. The int casts make a char-sized field print as a number instead of a
// character.
std::ostream& operator<<(std::ostream& out, const IniState& s)
{
    const GameSettingsRecord& g = s.settings;
    out << "{full " << int(g.FullScreen) << " speed " << int(g.DisplaySpeed) << " skip1 " << int(g.TextSkip1)
        << " skip2 " << int(g.TextSkip2) << " color " << int(g.BaseColor[0]) << "," << int(g.BaseColor[1]) << ","
        << int(g.BaseColor[2]) << "," << int(g.BaseColor[3]) << " font '" << Utf16ToUtf8(g.FontName) << "' voice "
        << int(g.EnableVoice) << " bgm " << int(g.EnableBgm) << " se " << int(g.EnableSe) << " volumes "
        << int(g.MainVolume) << "/" << int(g.BgmVolume) << "/" << int(g.VoiceVolume) << "/" << int(g.SeVolume)
        << " SkipFrame " << s.skipFrame << " RefreshRate " << s.refreshRate << " SoundFreq " << s.soundFreq
        << " SoundPriority " << s.soundPriority << " StreamSize " << s.streamSize << " MessageWait "
        << s.messageWait << " MessageSkip " << s.messageSkip << "}";
    return out;
}

IniState Current()
{
    // Positional: the order must follow the members of IniState. The seven integers share one
    // type, so swapping two of them would still compile and compare the wrong values.
    return {GameSettings, SkipFrame, RefreshRate, SoundFreq, SoundPriority, StreamSize, MessageWait, MessageSkip};
}

// The length is not checked, so callers pass at most 31 units, leaving the last of the 32 as the
// terminator.
void SetFont(IniState& s, const std::u16string& name)
{
    // Clears the whole array first, or the end of a longer earlier name would stay behind the new
    // one and fail the bytewise comparison.
    std::memset(s.settings.FontName, 0, sizeof s.settings.FontName);
    std::memcpy(s.settings.FontName, name.data(), name.size() * sizeof(char16_t));
}

// The values are spelled out here rather than taken from the globals, so a changed default in the
// game shows up as a failing test.
IniState Defaults()
{
    // Zeroes the whole record, including what the assignments below do not touch.
    IniState s = {};
    GameSettingsRecord& g = s.settings;
    g.FullScreen = 0;
    g.DisplaySpeed = 0;
    g.TextSkip1 = 1;
    g.TextSkip2 = 1;
    g.BaseColor[0] = 64;
    g.BaseColor[1] = 64;
    g.BaseColor[2] = 240;
    g.BaseColor[3] = 160;
    SetFont(s, u"ＭＳ 明朝");
    g.EnableVoice = g.EnableBgm = g.EnableSe = 1;
    g.MainVolume = g.BgmVolume = g.VoiceVolume = g.SeVolume = 50;
    s.skipFrame = 1;
    s.refreshRate = 0;
    s.soundFreq = 0;
    s.soundPriority = 0;
    s.streamSize = 4;
    s.messageWait = 2;
    s.messageSkip = 3;
    return s;
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetGameGlobals();
        // Has to come after the reset, and points the game at a file in this test's own temporary
        // folder.
        IniPath = m_dir.File16("morun.ini");
    }
    // Keeps changed globals from reaching later tests in the same process.
    void TearDown() override { ResetGameGlobals(); }

    void WriteIni(std::string_view text) { m_dir.Write("morun.ini", text); }
    // Opened in binary so line ends are compared exactly as written. A file that cannot be opened
    // gives an empty string.
    std::string IniText() const
    {
        std::ifstream file(m_dir.Path() / "morun.ini", std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Looks a key up through the profile call instead of ReadIniSettings, so the stored text is
    // seen before any clamping. The "<missing>" default tells an absent key from an empty one.
    std::u16string IniValue(const char16_t* key) const
    {
        char16_t buffer[256];
        GetPrivateProfileStringW(u"morun", key, u"<missing>", buffer, 256, IniPath.c_str());
        return buffer;
    }

    TempDir m_dir;
};

struct ReadCase {
    const char* label;
    // Separates an absent file from an empty one; when false, ini is ignored.
    bool hasFile;
    std::string ini;
    // Edits a fresh Defaults(), so a case names just the fields that differ; an empty body means
    // the text must change nothing.
    std::function<void(IniState&)> change;  // from the defaults
};

TEST_F(SettingsTest, IniTextGivesSettings)
{
    // Both names overrun the 31 units that fit. The 40 F's are cut to 31. In the second name the
    // surrogate pair takes units 31 and 32, so a plain cut would keep half of it; the expected
    // name is the 30 P's alone.
    const std::string longFont(40, 'F');
    // 30 units, then a character that takes a surrogate pair across the cut.
    const std::string pairAtCut = std::string(30, 'P') + "\xF0\x9F\x98\x80" + "tail";
    // Flags do not share one rule: FullScreen is on for 1 but not for 2 or "yes", DisplaySpeed is
    // on for -1 and 256, and EnableBgm is on for 2 but off for -5. The case with NUL bytes passes
    // its length, 43, because a string built from the literal alone would end at the first NUL.
    const ReadCase cases[] = {
        {"no file", false, "", [](IniState&) {}},
        {"empty file", true, "", [](IniState&) {}},
        {"another section only", true, "[other]\nMainVolume=7\nFullScreen=1\n", [](IniState&) {}},
        {"full screen", true, "[morun]\nFullScreen=1\n", [](IniState& s) { s.settings.FullScreen = 1; }},
        {"full screen yes is a window", true, "[morun]\nFullScreen=yes\n", [](IniState&) {}},
        {"full screen 2 is a window", true, "[morun]\nFullScreen=2\n", [](IniState&) {}},
        {"every key empty", true,
         "[morun]\nFullScreen=\nDisplaySpeed=\nTextSkip1=\nTextSkip2=\nBaseColor=\nFontName=\nEnableVoice=\n"
         "EnableBgm=\nEnableSe=\nMainVolume=\nBgmVolume=\nVoiceVolume=\nSeVolume=\nSkipFrame=\nRefreshRate=\n"
         "SoundFreq=\nSoundPriority=\nStreamSize=\nMessageWait=\nMessageSkip=\nOptions=\n",
         [](IniState&) {}},
        {"every key set", true,
         "[morun]\nFullScreen=1\nDisplaySpeed=1\nTextSkip1=0\nTextSkip2=0\nBaseColor=1,2,3,4\nFontName=IPAGothic\n"
         "EnableVoice=0\nEnableBgm=0\nEnableSe=0\nMainVolume=10\nBgmVolume=20\nVoiceVolume=30\nSeVolume=40\n"
         "SkipFrame=8\nRefreshRate=75\nSoundFreq=2\nSoundPriority=1\nStreamSize=16\nMessageWait=3\nMessageSkip=0\n",
         [](IniState& s) {
             // Each value differs from its default, so a key that is not read shows up, and the
             // four volumes differ from each other, so a mix-up does too.
             GameSettingsRecord& g = s.settings;
             g.FullScreen = 1;
             g.DisplaySpeed = 1;
             g.TextSkip1 = g.TextSkip2 = 0;
             g.BaseColor[0] = 1, g.BaseColor[1] = 2, g.BaseColor[2] = 3, g.BaseColor[3] = 4;
             SetFont(s, u"IPAGothic");
             g.EnableVoice = g.EnableBgm = g.EnableSe = 0;
             g.MainVolume = 10, g.BgmVolume = 20, g.VoiceVolume = 30, g.SeVolume = 40;
             s.skipFrame = 8, s.refreshRate = 75, s.soundFreq = 2, s.soundPriority = 1, s.streamSize = 16;
             s.messageWait = 3, s.messageSkip = 0;
         }},
        {"negative values fall back", true,
         "[morun]\nEnableBgm=-5\nEnableSe=-1\nMainVolume=-1\nSkipFrame=-1\nRefreshRate=-60\nSoundFreq=-1\n"
         "SoundPriority=-3\nStreamSize=-2\nMessageWait=-1\nMessageSkip=-7\n",
         [](IniState& s) {
             // Just these three move, to 0. The other negative numbers leave the default in place:
             // StreamSize=-2 still gives 4 and MessageSkip=-7 still gives 3.
             s.settings.EnableBgm = 0;
             s.settings.EnableSe = 0;
             s.settings.MainVolume = 0;
         }},
        {"negative flags are on", true, "[morun]\nDisplaySpeed=-1\nTextSkip1=-1\n",
         [](IniState& s) { s.settings.DisplaySpeed = 1; }},
        {"values above their tables are clamped", true,
         "[morun]\nMessageWait=9\nMessageSkip=5\nStreamSize=1000\nSkipFrame=100\nMainVolume=300\nSeVolume=256\n"
         "BgmVolume=101\n",
         [](IniState& s) {
             // Each value stops at its own upper limit. The volumes must be clamped before being
             // narrowed to a byte: 256 would otherwise become 0 and 300 would become 44.
             s.messageWait = 3, s.messageSkip = 4, s.streamSize = 64, s.skipFrame = 16;
             s.settings.MainVolume = 100, s.settings.SeVolume = 100, s.settings.BgmVolume = 100;
         }},
        {"flags do not wrap at 256", true, "[morun]\nDisplaySpeed=256\nTextSkip2=512\nEnableVoice=256\nEnableBgm=2\n",
         [](IniState& s) { s.settings.DisplaySpeed = 1; }},
        {"stream size 0 becomes 1", true, "[morun]\nStreamSize=0\n", [](IniState& s) { s.streamSize = 1; }},
        {"text where a number belongs is 0", true,
         "[morun]\nMainVolume=yes\nSkipFrame=auto\nTextSkip1=no\nMessageWait=slow\nStreamSize=big\n",
         [](IniState& s) {
             // A key with text is not the same as an empty or absent key: TextSkip1=no gives 0,
             // although its default is 1.
             s.settings.MainVolume = 0, s.skipFrame = 0, s.settings.TextSkip1 = 0, s.messageWait = 0;
             // The text reads as 0, which is then raised to the lowest stream size, 1.
             s.streamSize = 1;
         }},
        {"digits then text", true, "[morun]\nBgmVolume=42abc\nSkipFrame=+2\n",
         [](IniState& s) { s.settings.BgmVolume = 42, s.skipFrame = 2; }},
        {"huge numbers stop at the limit", true, "[morun]\nRefreshRate=99999999999\nSoundFreq=-99999999999\n",
         [](IniState& s) { s.refreshRate = 2147483647; }},
        {"base color with two numbers keeps the rest", true, "[morun]\nBaseColor=1,2\n",
         [](IniState& s) { s.settings.BaseColor[0] = 1, s.settings.BaseColor[1] = 2; }},
        {"base color is clamped to a byte both ways", true, "[morun]\nBaseColor=300,-1,256,-300\n",
         [](IniState& s) {
             // Wrapping to a byte would give 44, 255, 0 and 212 here instead of 255, 0, 255 and 0.
             s.settings.BaseColor[0] = 255, s.settings.BaseColor[1] = 0, s.settings.BaseColor[2] = 255;
             s.settings.BaseColor[3] = 0;
         }},
        {"base color at the ends of a byte", true, "[morun]\nBaseColor=0,255,1,254\n",
         [](IniState& s) {
             s.settings.BaseColor[0] = 0, s.settings.BaseColor[1] = 255, s.settings.BaseColor[2] = 1;
             s.settings.BaseColor[3] = 254;
         }},
        {"base color stops at a blank before the comma", true, "[morun]\nBaseColor=5 ,6,7,8\n",
         [](IniState& s) { s.settings.BaseColor[0] = 5; }},
        {"base color allows blanks after the comma", true, "[morun]\nBaseColor=5, 6,\t7, -0\n",
         [](IniState& s) {
             // Blanks before a number are skipped, but a blank before a comma ends the list, as in
             // the case above, where "5 ,6,7,8" changes just the first component.
             s.settings.BaseColor[0] = 5, s.settings.BaseColor[1] = 6, s.settings.BaseColor[2] = 7;
             s.settings.BaseColor[3] = 0;
         }},
        {"base color that is no number keeps all", true, "[morun]\nBaseColor=red\n", [](IniState&) {}},
        {"long font name is cut to 31 units", true, "[morun]\nFontName=" + longFont + "\n",
         [](IniState& s) { SetFont(s, std::u16string(31, u'F')); }},
        {"a cut never splits a surrogate pair", true, "[morun]\nFontName=" + pairAtCut + "\n",
         [](IniState& s) { SetFont(s, std::u16string(30, u'P')); }},
        {"font name of 31 units stays", true, "[morun]\nFontName=" + std::string(31, 'G') + "\n",
         [](IniState& s) { SetFont(s, std::u16string(31, u'G')); }},
        {"duplicate keys: the first wins", true, "[morun]\nMainVolume=10\nMainVolume=20\n",
         [](IniState& s) { s.settings.MainVolume = 10; }},
        {"odd case of section and keys", true, "[MoRuN]\nfullscreen=1\nmainVOLUME=7\nFONTNAME=ＭＳ ゴシック\n",
         [](IniState& s) {
             // Section and key names match whatever their case, while the font name keeps its own
             // characters through the conversion to UTF-16.
             s.settings.FullScreen = 1, s.settings.MainVolume = 7;
             SetFont(s, u"ＭＳ ゴシック");
         }},
        {"blanks around values", true, "[morun]\nFullScreen =  1  \nSeVolume=\t33\n",
         [](IniState& s) { s.settings.FullScreen = 1, s.settings.SeVolume = 33; }},
        {"CR LF line ends", true, "[morun]\r\nFullScreen=1\r\nMessageSkip=1\r\n",
         [](IniState& s) { s.settings.FullScreen = 1, s.messageSkip = 1; }},
        // The value is read into a buffer that is then a C string: an empty font name is the
        // default one.
        {"a NUL byte ends a value", true, std::string("[morun]\nFontName=\0IPAGothic\nMainVolume=4\0" "0\n", 43),
         [](IniState& s) { s.settings.MainVolume = 4; }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Removes what the previous case left in the globals; the path is then set again before
        // reading.
        ResetGameGlobals();
        IniPath = m_dir.File16("morun.ini");
        // The cases share one file name, so the last case's file must go or "no file" would read
        // it. Removing a file that is not there is no error.
        std::filesystem::remove(m_dir.Path() / "morun.ini");
        if (c.hasFile)
            WriteIni(c.ini);
        ReadIniSettings();
        IniState expected = Defaults();
        c.change(expected);
        EXPECT_EQ(Current(), expected);
        // No case gives Options any text, so nothing may be added to the command line.
        EXPECT_EQ(CommandLineBuffer, u"");
    }
}

TEST_F(SettingsTest, DefaultsAreWrittenWithoutOptions)
{
    ReadIniSettings();
    // The two message speeds are written from the arguments, so the globals are passed to write
    // the current state.
    WriteIniSettings(MessageWait, MessageSkip);
    // Compares the complete text, which fixes the order of the keys and the line ends, and shows
    // that no Options line is added.
    EXPECT_EQ(IniText(),
        "[morun]\nFullScreen=0\nDisplaySpeed=0\nTextSkip1=1\nTextSkip2=1\nBaseColor=64,64,240,160\n"
        "FontName=ＭＳ 明朝\nEnableVoice=1\nEnableBgm=1\nEnableSe=1\nMainVolume=50\nBgmVolume=50\n"
        "VoiceVolume=50\nSeVolume=50\nSkipFrame=1\nRefreshRate=0\nSoundFreq=0\nSoundPriority=0\nStreamSize=4\n"
        "MessageWait=2\nMessageSkip=3\n");
}

TEST_F(SettingsTest, WrittenFileReadsBackTheSameSettings)
{
    // One text with valid values, one that needs clamping and one that is empty. For the second,
    // the state after the first read counts: MessageWait=7 is already 3 there, and 3 must come
    // back.
    const char* inis[] = {
        "[morun]\nFullScreen=1\nDisplaySpeed=1\nTextSkip1=0\nBaseColor=1,2,3,4\nFontName=IPAGothic\n"
        "EnableBgm=0\nMainVolume=100\nSeVolume=0\nSkipFrame=0\nRefreshRate=60\nSoundFreq=1\nSoundPriority=2\n"
        "StreamSize=8\nMessageWait=0\nMessageSkip=4\n",
        "[morun]\nBaseColor=300,-1\nFontName=" "ＭＳ Ｐゴシック" "\nMainVolume=-4\nMessageWait=7\nStreamSize=0\n",
        "",
    };
    for (const char* ini : inis) {
        SCOPED_TRACE(ini);
        ResetGameGlobals();
        IniPath = m_dir.File16("morun.ini");
        WriteIni(ini);
        ReadIniSettings();
        IniState first = Current();
        // FullScreen is written from WindowedAtExit, not from the settings record, so the two are
        // matched here; otherwise the FullScreen=1 text could come back as a window.
        WindowedAtExit = first.settings.FullScreen ? 0 : 1;
        WriteIniSettings(MessageWait, MessageSkip);

        // Wipes the globals so that the second read can get its values from the file alone.
        ResetGameGlobals();
        IniPath = m_dir.File16("morun.ini");
        ReadIniSettings();
        EXPECT_EQ(Current(), first);
    }
}

// A colour byte out of range never comes back as another colour.
TEST_F(SettingsTest, BaseColorOutOfRangeIsWrittenBackClamped)
{
    WriteIni("[morun]\nBaseColor=-1,-20,300,128\n");
    ReadIniSettings();
    WriteIniSettings(MessageWait, MessageSkip);
    // Checks the stored text, because reading it through ReadIniSettings would clamp again and
    // hide a wrong value in the file.
    EXPECT_EQ(IniValue(u"BaseColor"), u"0,0,255,128");
}

TEST_F(SettingsTest, WriteBackKeepsUnknownLinesAndOptions)
{
    // MainVolume stands in two sections: the 7 under [other] must be neither read nor changed.
    WriteIni("; settings\n[other]\nMainVolume=7\n\n[morun]\nUnknown=5\nOptions=-s -d\nMainVolume=12\n"
             "; trailing comment\n");
    ReadIniSettings();
    // The options are stored with a blank in front.
    EXPECT_EQ(CommandLineBuffer, u" -s -d");
    // Differs from the 2 and 3 held in the globals, which proves that the arguments are what gets
    // written.
    WriteIniSettings(1, 2);
    std::string text = IniText();
    // Keys already there change in place; new ones go after the section's last key.
    EXPECT_TRUE(text.starts_with(
        "; settings\n[other]\nMainVolume=7\n\n[morun]\nUnknown=5\nOptions=-s -d\nMainVolume=12\nFullScreen=0\n"))
        << text;
    // The new keys must land before the trailing comment, not at the end of the file.
    EXPECT_TRUE(text.ends_with("SeVolume=50\nSkipFrame=1\nRefreshRate=0\nSoundFreq=0\nSoundPriority=0\n"
                               "StreamSize=4\nMessageWait=1\nMessageSkip=2\n; trailing comment\n"))
        << text;
    EXPECT_EQ(IniValue(u"Options"), u"-s -d");
    EXPECT_EQ(IniValue(u"Unknown"), u"5");
    EXPECT_EQ(IniValue(u"MessageWait"), u"1");
    EXPECT_EQ(IniValue(u"MessageSkip"), u"2");
    char16_t other[16];
    // Called directly because IniValue looks only in [morun].
    GetPrivateProfileStringW(u"other", u"MainVolume", u"", other, 16, IniPath.c_str());
    EXPECT_EQ(std::u16string(other), u"7");
}

TEST_F(SettingsTest, WrittenValuesFollowTheRunNotTheFile)
{
    WriteIni("[morun]\nFullScreen=0\nMessageWait=0\nMessageSkip=0\nDisplaySpeed=0\n");
    ReadIniSettings();
    // The run went to full screen and changed speeds and options in memory.
    WindowedAtExit = 0;
    // Any speed but 0 counts as on, so the 7 is written as 1.
    GameSettings.DisplaySpeed = 7;
    GameSettings.TextSkip1 = 0;
    SkipFrame = 16;
    StrCopy16(GameSettings.FontName, 32, u"IPAMincho");
    WriteIniSettings(3, 4);
    EXPECT_EQ(IniValue(u"FullScreen"), u"1");
    EXPECT_EQ(IniValue(u"DisplaySpeed"), u"1");
    EXPECT_EQ(IniValue(u"TextSkip1"), u"0");
    EXPECT_EQ(IniValue(u"SkipFrame"), u"16");
    EXPECT_EQ(IniValue(u"FontName"), u"IPAMincho");
    EXPECT_EQ(IniValue(u"MessageWait"), u"3");
    EXPECT_EQ(IniValue(u"MessageSkip"), u"4");
    // A display that never started counts as a window.
    WindowedAtExit = 1;
    // Only WindowedAtExit has changed since the last write; GameSettings.FullScreen was 0 both
    // times, so it cannot be the source of the value.
    WriteIniSettings(3, 4);
    EXPECT_EQ(IniValue(u"FullScreen"), u"0");
}

TEST(WideAtoi, ReadsLikeTheCLibrary)
{
    // Leading white space and one sign are accepted, then digits up to the first other character.
    // A blank after the sign gives 0, full-width digits do not count, and values beyond 32 bits
    // stop at the nearest limit. The lowest value is written as -2147483647 - 1 because 2147483648
    // does not fit an int.
    const struct {
        const char16_t* text;
        int32_t value;
    } cases[] = {
        {u"", 0}, {u"12", 12}, {u"  \t-7x", -7}, {u"+3", 3}, {u"-", 0}, {u"x1", 0}, {u"- 1", 0},
        {u"2147483647", 2147483647}, {u"2147483648", 2147483647}, {u"-2147483648", -2147483647 - 1},
        {u"-99999999999999999999", -2147483647 - 1}, {u"007", 7}, {u"\n\r\v\f 5", 5}, {u"１２", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WideAtoi(c.text), c.value) << Utf16ToUtf8(c.text);
    EXPECT_EQ(WideAtoi(nullptr), 0);
}

TEST(ScanDecimalList, StopsAtTheFirstMismatch)
{
    // Here stored is the expected return value, and values is the whole array after the call, with
    // 9 where nothing was written. In "1,,3" the 1 is stored, the comma matches, and the missing
    // number ends the scan with 1. In "4,5,6,7" the limit of three ends it.
    const struct {
        const char16_t* text;
        int stored;
        int32_t values[3];
    } cases[] = {
        {u"1,2,3", 3, {1, 2, 3}},    {u" 1, -2,+3tail", 3, {1, -2, 3}}, {u"1,2", 2, {1, 2, 9}},
        {u"1;2,3", 1, {1, 9, 9}},    {u"x", 0, {9, 9, 9}},              {u"", 0, {9, 9, 9}},
        {u"1,,3", 1, {1, 9, 9}},     {u"1 ,2", 1, {1, 9, 9}},           {u"4,5,6,7", 3, {4, 5, 6}},
    };
    for (const auto& c : cases) {
        // 9 occurs in none of the texts, so a 9 left in the array marks a field the scan did not
        // touch.
        int32_t values[3] = {9, 9, 9};
        EXPECT_EQ(ScanDecimalList(c.text, values, 3), c.stored) << Utf16ToUtf8(c.text);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(values[i], c.values[i]) << Utf16ToUtf8(c.text) << " field " << i;
    }
}

} // namespace
