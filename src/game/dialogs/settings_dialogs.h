// The system settings, sound settings and hero-name dialogs. Each works on a copy and applies
// it only on OK; what changes a running screen goes through SettingsChangeFlags.
#pragma once

#include "game/settings.h"
#include "platform/qt/dialog.h"

#include <cstdint>

constexpr int SystemSettingsDialogId = 113;
constexpr int SoundSettingsDialogId = 115;
constexpr int HeroNameDialogId = 116;

constexpr int IDC_SCREEN_WINDOW = 1028;
constexpr int IDC_SCREEN_FULL = 1029;
constexpr int IDC_SPEED_NORMAL = 1030;
constexpr int IDC_SPEED_FAST = 1031;
constexpr int IDC_COLOUR_RED = 1032;
constexpr int IDC_COLOUR_GREEN = 1033;
constexpr int IDC_COLOUR_BLUE = 1034;
constexpr int IDC_COLOUR_ALPHA = 1035;
constexpr int IDC_COLOUR_DEFAULT = 1036;
constexpr int IDC_FONT_LIST = 1037;
constexpr int IDC_TEXT_SKIP1 = 1043;
constexpr int IDC_TEXT_SKIP2 = 1044;
constexpr int IDC_COLOUR_SWATCH = 1045;

constexpr int IDC_VOICE_ON = 1046;
constexpr int IDC_VOICE_OFF = 1047;
constexpr int IDC_BGM_ON = 1048;
constexpr int IDC_BGM_OFF = 1049;
constexpr int IDC_SE_ON = 1050;
constexpr int IDC_SE_OFF = 1051;
constexpr int IDC_VOLUME_MAIN = 1052;
constexpr int IDC_VOLUME_BGM = 1053;
constexpr int IDC_VOLUME_VOICE = 1054;
constexpr int IDC_VOLUME_SE = 1055;
constexpr int IDC_VOICE_TEST = 1056;
constexpr int IDC_SE_TEST = 1057;

constexpr int IDC_FAMILY_NAME = 1061;
constexpr int IDC_GIVEN_NAME = 1062;

constexpr uint16_t FullScreenToggleCommand = 40001;

const DialogTemplate& SystemSettingsTemplate();
const DialogTemplate& SoundSettingsTemplate();
const DialogTemplate& HeroNameTemplate();

// The settings copy of the dialog that is open, or null.
extern GameSettingsRecord* OpenSettingsCopy;

// What the system settings dialog does to the message window's colour; the message window
// installs it. Without one the colour is only stored.
extern void (*SetMessageWindowColour)(const uint8_t colour[4]);

// The sound front end as the sound dialog uses it. Levels are 0..255.
class SoundSettingsOutput {
public:
    virtual ~SoundSettingsOutput() = default;
    virtual void SetMasterLevel(int level) = 0;
    virtual void SetChannelLevel(int channel, int level) = 0;
    // Plays "voice/V_TEST" from the start on channel 3 at the level.
    virtual void PlayVoiceTest(int level) = 0;
    // Plays "INS02" once on the channel.
    virtual void PlayEffectTest(int channel) = 0;
    // After a switch changed: what plays on its channels follows it.
    virtual void ApplyVoiceVolume() = 0;
    virtual void ApplyBgmVolume() = 0;
    virtual void ApplySeVolume() = 0;
};
// Installed by the sound front end; without one the dialog only edits the settings.
extern SoundSettingsOutput* SoundSettingsSink;

// The level a volume percentage gives a channel: none while its switch is off; music and
// effects play at a tenth of the voice's scale.
int ChannelLevel(int percent, bool enabled, bool tenth);
// The master volume's level, which no switch mutes.
int MasterLevel(int percent);

// The colour byte and the volume after a trackbar notification.
int ColourAfterScroll(int value, int code, int position);
int VolumeAfterScroll(int value, int code, int position);

void ShowSystemSettingsDialog();
void ShowSoundSettings();
// 1 when the names were taken, -1 on Cancel.
int ShowHeroNameDialog();
