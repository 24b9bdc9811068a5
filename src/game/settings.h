// The player's settings: the record the settings dialogs edit, the separate settings and
// switches, the ini file "morun.ini" (section "morun") and the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct GameSettingsRecord {
    uint8_t FullScreen;    // 1 full screen, 0 window, as asked for at start-up
    uint8_t DisplaySpeed;  // 1 pictures change at once, without cross-fades
    uint8_t TextSkip1;     // 1 skipping stops at a page not read before
    uint8_t TextSkip2;     // 1 skipping and auto mode stop at a choice
    uint8_t BaseColor[4];  // red, green, blue and opacity of the message window's background
    char16_t FontName[32]; // at most 31 units and a NUL
    uint8_t EnableVoice;
    uint8_t EnableBgm;
    uint8_t EnableSe;
    uint8_t MainVolume;    // percent, 0..100
    uint8_t BgmVolume;
    uint8_t VoiceVolume;
    uint8_t SeVolume;
};
static_assert(sizeof(GameSettingsRecord) == 80, "the settings dialogs copy the record whole");

extern GameSettingsRecord GameSettings;

extern int32_t SkipFrame;      // 0 automatic, else the screen is drawn every SkipFrame-th frame
extern int32_t RefreshRate;    // asked of the display in full screen; 0 lets the driver choose
extern int32_t SoundFreq;      // 0: 44100 Hz, 1: 22050 Hz, 2: 11025 Hz, others 44100 Hz
extern int32_t SoundPriority;  // above 0: the sound thread runs at the higher priority
extern int32_t StreamSize;     // stream-buffer block factor of the sound module
extern int32_t MessageWait;    // typing-speed index at start, 0 fastest to 3 slowest
extern int32_t MessageSkip;    // auto-mode speed index at start, 1 fastest to 4 slowest, 0 none
extern int32_t SoundEnabled;   // 1; 0 after -s
extern int32_t NoMmxBlit;      // 1 after -m
extern int32_t ForceArchives;  // 1 after -a
extern int32_t DebugLevel;     // 1 after -d, 2 after -d2
extern int32_t DriverChooserRequested;  // 1 after --SELDRIVER
extern int32_t WindowedAtExit; // 1 when the display last ran in a window

// The bounds that the start-up's tables and the sound module rely on.
constexpr int32_t MaxSkipFrame = 16;
constexpr int32_t MinStreamSize = 1;
constexpr int32_t MaxStreamSize = 64;
constexpr int32_t MaxMessageWait = 3;
constexpr int32_t MaxMessageSkip = 4;
constexpr int32_t MaxVolume = 100;

// Reads every key from IniPath; a key's "Options" text is appended to CommandLineBuffer after
// a blank. Missing keys take their defaults; values are kept within what the game allows.
void ReadIniSettings();

// Writes every key but "Options" back to IniPath, with the typing and auto-mode indexes of the
// current speeds.
void WriteIniSettings(int32_t messageSpeedIndex, int32_t autoWaitIndex);

// First pass over the bare command line: the first argument not starting with "-" is the
// program's path, whose drive and folder become ProgramDirectory.
void ParseProgramPath(const char16_t* commandLine);

// Second pass, over CommandLineBuffer: applies the switches and sets ProgramDirectory again.
void ParseCommandLine(const char16_t* commandLine);

// A signed decimal number after leading white space, as the C library's atoi reads it; no digits
// give 0 and values beyond 32 bits stop at the nearest limit.
int32_t WideAtoi(const char16_t* text);

// Reads up to count comma-separated decimal numbers the way "%d,%d,..." scans them; stops at the
// first field that does not match and gives the number of values stored. Unmatched values keep
// what they held.
int ScanDecimalList(const char16_t* text, int32_t* values, int count);

// Copies text into a fixed field of capacity units with its NUL, cut to fit without splitting a
// surrogate pair.
void CopyToField(char16_t* field, size_t capacity, std::u16string_view text);
