/*
 * Turns requests for music, voices and effects into calls on the sound module and tells an
 * optional observer about them first. A start stops the channel's old stream, turns the percentage
 * in GameSettings into a level and then an attenuation, and hands an archive path to PlayStream.
 * SoundChannelRecord remembers names so that music already playing is not restarted. The typing
 * speed and auto-mode wait are held as table values, with conversions from and to menu indexes.
 */
#include "game/stage/sound_front.h"

#include "game/frame/game_helpers.h"
#include "game/frame/input_state.h"
#include "game/globals.h"
#include "game/settings.h"
#include "game/stage/run_state.h"
#include "platform/text.h"
#include "sound/sound.h"

#include <array>

SoundChannelRecordT SoundChannelRecord[4];
int32_t MessageSpeed = 200;
int32_t AutoWait = 600;

namespace {

constexpr std::array<int32_t, 4> MessageSpeeds{0, 50, 200, 400};
constexpr std::array<int32_t, 5> AutoWaits{0, 1, 100, 600, 1000};

std::function<void(const SoundCall&)> observer;

void Report(const SoundCall& call)
{
    // Calling an empty std::function throws, so the test is needed whenever no observer is set.
    if (observer)
        observer(call);
}

void StopId(int channel, int id)
{
    Report({SoundCall::Stop, channel, {}, 0, 0, 0, 0});
    SoundStop(id);
}

void ApplyLevel(int channel, int enabled)
{
    const int32_t attenuation = VolumeToAttenuation(ChannelLevel(channel, enabled));
    Report({SoundCall::SetVolume, channel, {}, 0, 0, attenuation, 0});
    SoundSetVolume(SoundChannelId(channel), attenuation);
}

template <size_t N>
int IndexOf(const std::array<int32_t, N>& table, int32_t value, int fallback)
{
    for (size_t i = 0; i < N; ++i)
        if (table[i] == value)
            return int(i);
    return fallback;
}

}  // namespace

void SetSoundCallObserver(std::function<void(const SoundCall&)> o) { observer = std::move(o); }

int ChannelLevel(int channel, int enabled)
{
    if (!enabled)
        return 0;
    if (channel == SoundChannelVoice)
        return GameSettings.VoiceVolume * 255 / 100;
    const int percent = channel == SoundChannelBgm ? GameSettings.BgmVolume : GameSettings.SeVolume;
    // Integer steps: 50 percent gives 127, then 12, where the voice would get 127. Music and
    // effects at 1 to 3 percent already come out as level 0.
    return percent * 255 / 100 / 10;
}

int PlayStream(int channel, const char16_t* path, int loop, int frequency, int32_t attenuation, int32_t pan)
{
    const std::u16string full = std::u16string(path) + u".ogg";
    Report({SoundCall::Play, channel, full, loop, uint32_t(frequency), attenuation, pan});
    return SoundPlayStream(SoundArchive, full.c_str(), channel, loop, uint32_t(frequency), attenuation, pan);
}

void PlayBgmOrVoice(int channel, const char16_t* name)
{
    const int id = SoundChannelId(channel);
    // Every channel but 0 is treated as a voice here.
    const bool voice = channel != SoundChannelBgm;
    if (voice && !GameSettings.EnableVoice) {
        StopId(channel, id);
        return;
    }
    if (voice) {
        // Stopped before the skip test, so the previous line's voice ends even when the new page
        // stays silent.
        StopId(channel, id);
        // Skipped pages are silent.
        if (SkipMode != 0 || (InputState.held & InputSkipHeld))
            return;
    }
    SoundChannelRecordT& record = SoundChannelRecord[channel & 3];
    // The record outlives its stream, so the name alone proves nothing: the state must also be 1,
    // or stopped music of the same name could not be started again.
    if (SoundGetState(id) == 1 && EqualsIgnoreCase16(record.name.c_str(), name))
        return;
    StopId(channel, id);
    // Music that is switched off still starts, at level 0, so ApplyBgmVolume can make it heard
    // later. A switched-off voice has already returned above.
    const int enabled = voice ? GameSettings.EnableVoice : GameSettings.EnableBgm;
    const int32_t attenuation = VolumeToAttenuation(ChannelLevel(channel, enabled));
    record.name = name;
    if (!voice)
        PlayStream(channel, (u"bgm/" + record.name).c_str(), 1, StreamFrequency, attenuation, 0);
    else
        PlayStream(channel, (u"voice/" + record.name).c_str(), 0, StreamFrequency, attenuation, 0);
}

void PlaySe(int channel, const char16_t* name, int loop)
{
    // No name is compared here, so the same effect asked for twice starts over.
    StopId(channel, SoundChannelId(channel));
    const int32_t attenuation = VolumeToAttenuation(ChannelLevel(channel, GameSettings.EnableSe));
    PlayStream(channel, (u"se/" + std::u16string(name)).c_str(), loop, StreamFrequency, attenuation, 0);
}

void ApplyBgmVolume(int enabled) { ApplyLevel(SoundChannelBgm, enabled); }

void ApplyVoiceVolume(int enabled) { ApplyLevel(SoundChannelVoice, enabled); }

void ApplySeVolume(int enabled)
{
    ApplyLevel(SoundChannelSe1, enabled);
    ApplyLevel(SoundChannelSe2, enabled);
}

void StopSoundChannels()
{
    // The observer gets one report per channel although a single call then stops them all.
    for (int channel = 0; channel < SoundChannelCount; ++channel)
        Report({SoundCall::StopChannel, channel, {}, 0, 0, 0, 0});
    StopAllSoundChannels();
}

void SetMessageSpeed(int index)
{
    if (index >= 0 && size_t(index) < MessageSpeeds.size())
        MessageSpeed = MessageSpeeds[size_t(index)];
}

// A speed that is not in the table gives index 2, the 200 that MessageSpeed starts with.
int GetMessageSpeedIndex() { return IndexOf(MessageSpeeds, MessageSpeed, 2); }

void SetAutoWait(int index)
{
    if (index >= 0 && size_t(index) < AutoWaits.size())
        AutoWait = AutoWaits[size_t(index)];
}

// Index 3 stands for 600, the starting value of AutoWait.
int GetAutoWaitIndex() { return IndexOf(AutoWaits, AutoWait, 3); }
