// What the settings dialogs change while the game runs: the message window's colour and what
// the sound front end plays.
#include "game/app/app.h"

#include "game/dialogs/settings_dialogs.h"
#include "game/frame/game_helpers.h"
#include "game/settings.h"
#include "game/stage/sound_front.h"
#include "sound/sound.h"

void RedrawMessageWindowInColour(const uint8_t colour[4]);

namespace {

// The switches as the open dialog has them, else as the game does.
const GameSettingsRecord& Current() { return OpenSettingsCopy ? *OpenSettingsCopy : GameSettings; }

class SoundFrontOutput : public SoundSettingsOutput {
public:
    void SetMasterLevel(int level) override { SoundSetMasterVolume(VolumeToAttenuation(level)); }
    void SetChannelLevel(int channel, int level) override
    {
        const int id = SoundChannelId(channel);
        if (id >= 0)
            SoundSetVolume(id, VolumeToAttenuation(level));
    }
    void PlayVoiceTest(int level) override
    {
        // With channel 3 stopped first, a test voice still playing starts again from its start.
        SoundStopChannel(SoundChannelVoice);
        SoundChannelRecord[SoundChannelVoice].name = u"V_TEST";
        PlayStream(SoundChannelVoice, u"voice/V_TEST", 0, StreamFrequency, VolumeToAttenuation(level), 0);
    }
    void PlayEffectTest(int channel) override { PlaySe(channel, u"INS02", 0); }
    void ApplyVoiceVolume() override { ::ApplyVoiceVolume(Current().EnableVoice); }
    void ApplyBgmVolume() override { ::ApplyBgmVolume(Current().EnableBgm); }
    void ApplySeVolume() override { ::ApplySeVolume(Current().EnableSe); }
};

SoundFrontOutput soundOutput;

}  // namespace

void InstallDialogLinks()
{
    SetMessageWindowColour = RedrawMessageWindowInColour;
    SoundSettingsSink = &soundOutput;
}
