// fuzz-link: morun_game
// Arbitrary bytes as morun.ini through the game's settings reader and the switches of its
// "Options" key. Every value must come out within what the game allows, and the settings written
// back must read back the same.
#include "fuzz_support.h"
#include "game/globals.h"
#include "game/settings.h"
#include "platform/text.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Settings {
    GameSettingsRecord record;
    int32_t values[14];
    bool operator==(const Settings& other) const
    {
        return std::memcmp(&record, &other.record, sizeof record) == 0
            && std::memcmp(values, other.values, sizeof values) == 0;
    }
};

Settings Current()
{
    Settings s;
    std::memset(&s, 0, sizeof s);
    s.record = GameSettings;
    int32_t values[] = { SkipFrame, RefreshRate, SoundFreq, SoundPriority, StreamSize, MessageWait, MessageSkip,
                         SoundEnabled, NoMmxBlit, ForceArchives, DebugLevel, DriverChooserRequested, 0, 0 };
    std::memcpy(s.values, values, sizeof values);
    return s;
}

void ResetSettings()
{
    GameSettings = {};
    SkipFrame = RefreshRate = SoundFreq = SoundPriority = StreamSize = MessageWait = MessageSkip = 0;
    SoundEnabled = 1;
    NoMmxBlit = ForceArchives = DebugLevel = DriverChooserRequested = 0;
    WindowedAtExit = 1;
    CommandLineBuffer = u"morun.exe";
    ProgramDirectory.clear();
}

// The reading of the start-up: the ini file, then the command line with its options.
void ReadSettings()
{
    ResetSettings();
    ReadIniSettings();
    ParseCommandLine(CommandLineBuffer.c_str());
}

void CheckRanges()
{
    const GameSettingsRecord& g = GameSettings;
    FUZZ_CHECK(g.FullScreen <= 1 && g.DisplaySpeed <= 1 && g.TextSkip1 <= 1 && g.TextSkip2 <= 1);
    FUZZ_CHECK(g.EnableVoice <= 1 && g.EnableBgm <= 1 && g.EnableSe <= 1);
    FUZZ_CHECK(g.MainVolume <= MaxVolume && g.BgmVolume <= MaxVolume && g.VoiceVolume <= MaxVolume
          && g.SeVolume <= MaxVolume);
    FUZZ_CHECK(std::memchr(g.FontName, 0, sizeof g.FontName) != nullptr && g.FontName[0] != 0);
    for (char16_t unit : g.FontName) {
        if (unit == 0)
            break;
        FUZZ_CHECK(unit != u'\n');
    }
    FUZZ_CHECK(SkipFrame >= 0 && SkipFrame <= MaxSkipFrame);
    FUZZ_CHECK(RefreshRate >= 0 && SoundFreq >= 0 && SoundPriority >= 0);
    FUZZ_CHECK(StreamSize >= MinStreamSize && StreamSize <= MaxStreamSize);
    FUZZ_CHECK(MessageWait >= 0 && MessageWait <= MaxMessageWait && MessageSkip >= 0 && MessageSkip <= MaxMessageSkip);
    FUZZ_CHECK(SoundEnabled <= 1 && NoMmxBlit <= 1 && ForceArchives <= 1 && DebugLevel <= 2 && DriverChooserRequested <= 1);
}

const std::filesystem::path& Folder()
{
    static std::filesystem::path folder = [] {
        // In memory where the system has such a folder: every write of the file syncs it.
        std::error_code error;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
            ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
        std::filesystem::path path = base / ("morun-fuzz-settings-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        static std::string removeAtExit;
        removeAtExit = path.string();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    std::vector<std::string> seeds {
        "[morun]\r\nFullScreen=0\r\nDisplaySpeed=0\r\nTextSkip1=1\r\nTextSkip2=1\r\nBaseColor=64,64,240,160\r\n"
        "FontName=\xef\xbc\xad\xef\xbc\xb3 \xe6\x98\x8e\xe6\x9c\x9d\r\nEnableVoice=1\r\nEnableBgm=1\r\nEnableSe=1\r\n"
        "MainVolume=50\r\nBgmVolume=50\r\nVoiceVolume=50\r\nSeVolume=50\r\nSkipFrame=1\r\nRefreshRate=0\r\n"
        "SoundFreq=0\r\nSoundPriority=0\r\nStreamSize=4\r\nMessageWait=2\r\nMessageSkip=3\r\n",
        "[morun]\nFullScreen=1\nBaseColor= 300 ,-1,0x20\nMainVolume=-5\nSkipFrame=99\nStreamSize=0\n"
        "MessageWait=9\nOptions=-w -m -d2 \"-s\" --SELDRIVER -a extra\n",
        "; comment\n[other]\nFontName=x\n[MORUN]\nfontname=\"  quoted  \"\nOptions=-d\n[morun]\nSeVolume=100000000000\n",
        "[morun]\r\nFontName=\r\nBaseColor=\r\nEnableSe=\r\nOptions=\r\n",
    };
    fuzz_support::SeedCorpus(*argc, *argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::QuietOutput quiet;
    // A response file that cannot be opened ends the process, as at start-up; none is named.
    std::string text(reinterpret_cast<const char*>(data), size);
    for (char& c : text)
        if (c == '@')
            c = '#';
    const std::filesystem::path path = Folder() / "morun.ini";
    FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    IniPath = Utf8ToUtf16(path.string());

    ReadSettings();
    CheckRanges();
    Settings first = Current();

    // The end of a session writes them back; the next start must read the same. A font name
    // is written without quotes, so each round may take quotes and blanks off its ends; nothing
    // else may change.
    for (int round = 0; round < 2; ++round) {
        WindowedAtExit = GameSettings.FullScreen ? 0 : 1;
        WriteIniSettings(MessageWait, MessageSkip);
        ReadSettings();
        CheckRanges();
        Settings again = Current();
        const std::u16string before(first.record.FontName), after(again.record.FontName);
        if (std::getenv("FUZZ_TRACE")) {
            for (const std::u16string* name : { &before, &after }) {
                for (char16_t unit : *name)
                    std::fprintf(stderr, " %04X", unsigned(unit));
                std::fprintf(stderr, "\n");
            }
        }
        FUZZ_CHECK(after == u"ＭＳ 明朝" || before.find(after) != std::u16string::npos);
        std::memcpy(first.record.FontName, again.record.FontName, sizeof first.record.FontName);
        FUZZ_CHECK(again == first);
    }

    ResetSettings();
    IniPath.clear();
    return 0;
}
