/*
 * Moves the player's settings between the ini file and the globals the game reads, and lets
 * command-line switches override some of them. The small read helpers replace missing, empty and
 * out-of-range values, so ReadIniSettings stores bounded numbers wherever a table or a narrow
 * field depends on them. The ini file can also carry switches: its Options text is appended to
 * CommandLineBuffer, so ReadIniSettings has to run before ParseCommandLine goes over that buffer.
 * WriteIniSettings stores the settings again in a form the readers accept.
 */
#include "game/settings.h"

#include "game/globals.h"
#include "lib/cmdline.h"
#include "lib/helpers.h"
#include "platform/format.h"
#include "platform/profile.h"
#include "platform/text.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string_view>
#include <string>
#include <vector>

GameSettingsRecord GameSettings = {};

int32_t SkipFrame = 0;
int32_t RefreshRate = 0;
int32_t SoundFreq = 0;
int32_t SoundPriority = 0;
int32_t StreamSize = 0;
int32_t MessageWait = 0;
int32_t MessageSkip = 0;
int32_t SoundEnabled = 1;
int32_t NoMmxBlit = 0;
int32_t ForceArchives = 0;
int32_t DebugLevel = 0;
int32_t DriverChooserRequested = 0;
int32_t WindowedAtExit = 1;

namespace {

constexpr const char16_t* Section = u"morun";
constexpr const char16_t* DefaultFontName = u"ＭＳ 明朝";

// The range U+0009 to U+000D covers tab, line feed, vertical tab, form feed and carriage return;
// the full-width space does not count.
bool IsWhiteSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads an optional sign and the digits after it; false when there is no digit.
bool ReadDecimal(const char16_t*& p, int32_t& value)
{
    bool negative = false;
    const char16_t* q = p;
    if (*q == u'+' || *q == u'-')
        negative = *q++ == u'-';
    // On failure neither p nor value has changed, even after a lone sign; ScanDecimalList needs
    // this to keep its callers' defaults.
    if (!IsDigit(*q))
        return false;
    // Accumulate toward the sign's side so that the most negative value fits.
    int64_t magnitude = 0;
    // 2147483648, the magnitude of the lowest int32_t. Capping after each digit keeps the 64-bit
    // product from overflowing however long the number is: "99999999999" gives 2147483647 and
    // "-99999999999" gives -2147483648.
    constexpr int64_t limit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; IsDigit(*q); ++q)
        magnitude = std::min<int64_t>(magnitude * 10 + (*q - u'0'), limit);
    if (negative)
        value = int32_t(-magnitude);
    else
        value = int32_t(std::min<int64_t>(magnitude, limit - 1));
    p = q;
    return true;
}

// The value of a key, or defaultText when the key is missing; never cut but at a NUL, where the
// text the game reads it as ends.
std::u16string ReadIniText(const char16_t* key, const char16_t* defaultText)
{
    std::vector<char16_t> buffer(256);
    for (;;) {
        uint32_t length = GetPrivateProfileStringW(Section, key, defaultText, buffer.data(),
            uint32_t(buffer.size()), IniPath.c_str());
        // A cut text comes back with length size - 1, so with 256 units a length of 254 is taken
        // as whole and 255 doubles the buffer for another try. The limit of 16777216 units makes
        // sure the loop ends.
        if (length + 1 < buffer.size() || buffer.size() >= (1u << 24)) {
            std::u16string text(buffer.data(), length);
            return text.substr(0, text.find(u'\0'));
        }
        buffer.resize(buffer.size() * 2);
    }
}

// A number key: the empty value gives emptyValue; otherwise the number, with belowZero in place
// of a negative one.
int32_t ReadIniNumber(const char16_t* key, const char16_t* defaultText, int32_t emptyValue, int32_t belowZero)
{
    std::u16string text = ReadIniText(key, defaultText);
    // defaultText stands in for a missing key only, so a key with nothing after its equals sign
    // needs emptyValue. Text without digits is neither case and counts as 0.
    if (text.empty())
        return emptyValue;
    int32_t value = WideAtoi(text.c_str());
    return value < 0 ? belowZero : value;
}

// An on/off key: any value but 0 is on.
uint8_t ReadIniFlag(const char16_t* key, const char16_t* defaultText, int32_t emptyValue)
{
    std::u16string text = ReadIniText(key, defaultText);
    // A word such as "on" has no digits, reads as 0 and so means off, while "-1" means on.
    int32_t value = text.empty() ? emptyValue : WideAtoi(text.c_str());
    return value != 0 ? 1 : 0;
}

uint8_t ReadIniVolume(const char16_t* key)
{
    // The cap comes before the cast, since 300 would wrap to 44 in a uint8_t. Negative values give
    // 0.
    return uint8_t(std::min(ReadIniNumber(key, u"50", 50, 0), MaxVolume));
}

void ReadBaseColor()
{
    // Starts with the defaults because ScanDecimalList leaves unmatched entries alone: "10,20"
    // gives 10, 20, 240, 160.
    int32_t values[4] = {64, 64, 240, 160};
    std::u16string text = ReadIniText(u"BaseColor", u"64,64,240,160");
    if (!text.empty())
        ScanDecimalList(text.c_str(), values, 4);
    // Clamped before narrowing, so 300 becomes 255 and -5 becomes 0.
    for (int i = 0; i < 4; ++i)
        GameSettings.BaseColor[i] = uint8_t(std::clamp(values[i], 0, 255));
}

void ReadFontName()
{
    std::u16string text = ReadIniText(u"FontName", DefaultFontName);
    if (text.empty())
        text = DefaultFontName;
    CopyToField(GameSettings.FontName, std::size(GameSettings.FontName), text);
}

bool WriteIniText(const char16_t* key, const std::u16string& text)
{
    return WritePrivateProfileStringW(Section, key, text.c_str(), IniPath.c_str());
}

void WriteIniNumber(const char16_t* key, int32_t value)
{
    WriteIniText(key, FormatString16(u"%d", value));
}

void WriteIniFlag(const char16_t* key, int32_t value)
{
    WriteIniText(key, value != 0 ? u"1" : u"0");
}

// The drive and folder of a program path.
std::u16string DirectoryOf(const char16_t* path)
{
    std::vector<char16_t> out(StrLen16(path) + 4);
    ReplacePathParts(out.data(), out.size(), path, nullptr, nullptr, u"", u"");
    return std::u16string(out.data());
}

} // namespace

int32_t WideAtoi(const char16_t* text)
{
    // Null, "0" and text without a number all give 0; a caller that must tell them apart has to
    // look at the text itself.
    if (!text)
        return 0;
    while (IsWhiteSpace(*text))
        ++text;
    int32_t value = 0;
    return ReadDecimal(text, value) ? value : 0;
}

int ScanDecimalList(const char16_t* text, int32_t* values, int count)
{
    if (!text)
        return 0;
    const char16_t* p = text;
    for (int i = 0; i < count; ++i) {
        // The comma must follow the number directly, as white space is skipped only ahead of a
        // number: "1, 2" gives two values, "1 ,2" only one.
        if (i > 0) {
            if (*p != u',')
                return i;
            ++p;
        }
        while (IsWhiteSpace(*p))
            ++p;
        if (!ReadDecimal(p, values[i]))
            return i;
    }
    return count;
}

void CopyToField(char16_t* field, size_t capacity, std::u16string_view text)
{
    // With no capacity, capacity - 1 below would wrap to the largest size_t and cut nothing.
    if (capacity == 0)
        return;
    // One unit is kept for the NUL, so a field of 32 holds 31 units, or 30 when the 31st would be
    // the first half of a pair.
    if (text.size() >= capacity) {
        text = text.substr(0, capacity - 1);
        // Never keep half of a surrogate pair.
        if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF)
            text.remove_suffix(1);
    }
    StrCopy16(field, capacity, text);
}

void ReadIniSettings()
{
    // Compared as text, so nothing but "1" asks for full screen; the default "2" gives a window.
    GameSettings.FullScreen = ReadIniText(u"FullScreen", u"2") == u"1" ? 1 : 0;
    GameSettings.DisplaySpeed = ReadIniFlag(u"DisplaySpeed", u"0", 0);
    GameSettings.TextSkip1 = ReadIniFlag(u"TextSkip1", u"1", 1);
    GameSettings.TextSkip2 = ReadIniFlag(u"TextSkip2", u"1", 1);
    ReadBaseColor();
    ReadFontName();
    // Unlike the ReadIniFlag keys, a negative number switches these three off, because it is
    // turned into 0 first.
    GameSettings.EnableVoice = ReadIniNumber(u"EnableVoice", u"1", 1, 0) != 0 ? 1 : 0;
    GameSettings.EnableBgm = ReadIniNumber(u"EnableBgm", u"1", 1, 0) != 0 ? 1 : 0;
    GameSettings.EnableSe = ReadIniNumber(u"EnableSe", u"1", 1, 0) != 0 ? 1 : 0;
    GameSettings.MainVolume = ReadIniVolume(u"MainVolume");
    GameSettings.BgmVolume = ReadIniVolume(u"BgmVolume");
    GameSettings.VoiceVolume = ReadIniVolume(u"VoiceVolume");
    GameSettings.SeVolume = ReadIniVolume(u"SeVolume");
    // Missing, empty and negative values share one fallback, but 0 is kept as a setting of its
    // own: "-3" gives 1, "0" gives 0 and "40" gives 16.
    SkipFrame = std::min(ReadIniNumber(u"SkipFrame", u"1", 1, 1), MaxSkipFrame);
    RefreshRate = ReadIniNumber(u"RefreshRate", u"0", 0, 0);
    SoundFreq = ReadIniNumber(u"SoundFreq", u"0", 0, 0);
    SoundPriority = ReadIniNumber(u"SoundPriority", u"0", 0, 0);
    // Zero is not negative and passes the fallback, so the lower bound has to catch it: "0" gives
    // 1, "-2" gives 4 and "100" gives 64.
    StreamSize = std::clamp(ReadIniNumber(u"StreamSize", u"4", 4, 4), MinStreamSize, MaxStreamSize);
    // The caps of this and the next setting, 3 and 4, are the last indexes of the speed tables in
    // sound_front.cpp; a change to those tables must be matched here.
    MessageWait = std::min(ReadIniNumber(u"MessageWait", u"2", 2, 2), MaxMessageWait);
    MessageSkip = std::min(ReadIniNumber(u"MessageSkip", u"3", 3, 3), MaxMessageSkip);
    std::u16string options = ReadIniText(u"Options", u"");
    if (!options.empty()) {
        // The blank keeps the first option from running into the last argument. Each call appends
        // again, so a second read would repeat the options.
        CommandLineBuffer += u' ';
        CommandLineBuffer += options;
    }
}

void WriteIniSettings(int32_t messageSpeedIndex, int32_t autoWaitIndex)
{
    // Stores the mode the display last ran in, not GameSettings.FullScreen, which holds the
    // start-up request and is cleared by -w.
    WriteIniText(u"FullScreen", WindowedAtExit ? u"0" : u"1");
    WriteIniFlag(u"DisplaySpeed", GameSettings.DisplaySpeed);
    WriteIniFlag(u"TextSkip1", GameSettings.TextSkip1);
    WriteIniFlag(u"TextSkip2", GameSettings.TextSkip2);
    WriteIniText(u"BaseColor", FormatString16(u"%d,%d,%d,%d", GameSettings.BaseColor[0], GameSettings.BaseColor[1],
        GameSettings.BaseColor[2], GameSettings.BaseColor[3]));
    WriteIniText(u"FontName", FormatString16(u"%s", GameSettings.FontName));
    WriteIniNumber(u"EnableVoice", GameSettings.EnableVoice);
    WriteIniNumber(u"EnableBgm", GameSettings.EnableBgm);
    WriteIniNumber(u"EnableSe", GameSettings.EnableSe);
    WriteIniNumber(u"MainVolume", GameSettings.MainVolume);
    WriteIniNumber(u"BgmVolume", GameSettings.BgmVolume);
    WriteIniNumber(u"VoiceVolume", GameSettings.VoiceVolume);
    WriteIniNumber(u"SeVolume", GameSettings.SeVolume);
    WriteIniNumber(u"SkipFrame", SkipFrame);
    WriteIniNumber(u"RefreshRate", RefreshRate);
    WriteIniNumber(u"SoundFreq", SoundFreq);
    WriteIniNumber(u"SoundPriority", SoundPriority);
    WriteIniNumber(u"StreamSize", StreamSize);
    // The indexes come from the caller because MessageWait and MessageSkip keep the values from
    // the start, while the speeds may have changed since.
    WriteIniNumber(u"MessageWait", messageSpeedIndex);
    WriteIniNumber(u"MessageSkip", autoWaitIndex);
}

void ParseProgramPath(const char16_t* commandLine)
{
    CmdLine arguments(commandLine);
    bool found = false;
    while (const char16_t* argument = arguments.Next()) {
        // Later paths are passed over: in "game.exe -s other.exe" only game.exe counts. Without
        // any path ProgramDirectory keeps its value.
        if (argument[0] == u'-' || found)
            continue;
        ProgramDirectory = DirectoryOf(argument);
        found = true;
    }
}

void ParseCommandLine(const char16_t* commandLine)
{
    // Only this switch value is reset; the others keep what they held unless their switch appears.
    DebugLevel = 0;
    CmdLine arguments(commandLine);
    bool programSeen = false;
    while (const char16_t* argument = arguments.Next()) {
        if (argument[0] != u'-') {
            if (!programSeen)
                ProgramDirectory = DirectoryOf(argument);
            programSeen = true;
            continue;
        }
        // One letter decides, in either case, and what follows it is ignored except after -d and
        // "--", so "-window" acts as -w. A lone "-" has its NUL here and reaches the default.
        switch (AsciiUpper16(argument[1])) {
        case u'-':
            // Case matters for this word, unlike for the single letters.
            if (std::u16string_view(argument + 2) == u"SELDRIVER")
                DriverChooserRequested = 1;
            break;
        case u'A':
            ForceArchives = 1;
            break;
        case u'D':
            // -d2 gives 2; -d, -d1 and -d9 give 1.
            DebugLevel = argument[2] == u'2' ? 2 : 1;
            break;
        case u'M':
            NoMmxBlit = 1;
            break;
        case u'S':
            SoundEnabled = 0;
            break;
        case u'W':
            // Overrides the ini file's value, which holds only if ReadIniSettings does not run
            // afterwards.
            GameSettings.FullScreen = 0;
            break;
        default:
            break;  // -e, -i, -o and anything else
        }
    }
}
