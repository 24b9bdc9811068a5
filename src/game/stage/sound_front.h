// The game's front end to the sound module: which channel carries what, how a script name
// becomes a path in the sound archive, and how the volume settings become attenuations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The channels of the sound module.
constexpr int SoundChannelBgm = 0;
constexpr int SoundChannelSe1 = 1;
constexpr int SoundChannelSe2 = 2;
constexpr int SoundChannelVoice = 3;

// The name last started on each channel by PlayBgmOrVoice (or filled in by the sound test and
// the backlog's voice replay). Kept whole, so that the "already playing" test sees long names.
struct SoundChannelRecordT {
    std::u16string name;
};
extern SoundChannelRecordT SoundChannelRecord[4];

// The 0..255 level of a channel from the current settings: the voice's percentage x 255 / 100,
// the music's and effects' that divided by 10; 0 when enabled is 0. Play and the Apply calls
// share it, so a volume change never makes a channel louder than its start.
int ChannelLevel(int channel, int enabled);

// The frequency argument every stream of the game starts with: the stream's own sample rate.
constexpr int StreamFrequency = 4096;

// Appends ".ogg" to path and starts it from the sound archive; the stream id or -1.
int PlayStream(int channel, const char16_t* path, int loop, int frequency, int32_t attenuation, int32_t pan);
// Music on channel 0 (looping, not restarted while the same name plays), a voice on channel 3.
void PlayBgmOrVoice(int channel, const char16_t* name);
// An effect on channel 1 or 2.
void PlaySe(int channel, const char16_t* name, int loop);
// The volume of what plays now, from the current percentage; 0 when enabled is 0.
void ApplyBgmVolume(int enabled);
void ApplyVoiceVolume(int enabled);
void ApplySeVolume(int enabled);
// Stops channels 0 to 3 in order.
void StopSoundChannels();

// The typing speed and the auto-mode page wait, chosen by menu index.
extern int32_t MessageSpeed;  // per-mille of TypingSpeedBase per character: 0, 50, 200 or 400
extern int32_t AutoWait;      // half the page wait in auto mode, ms: 0, 1, 100, 600 or 1000
// Indexes out of range keep the current value.
void SetMessageSpeed(int index);
int GetMessageSpeedIndex();
void SetAutoWait(int index);
int GetAutoWaitIndex();

// What the front end asks of the sound module, for tests and the debug output.
struct SoundCall {
    enum Kind { Play, Stop, StopChannel, SetVolume } kind;
    int channel;
    std::u16string path;  // Play: the full entry name
    int loop;
    uint32_t frequency;
    int32_t attenuation;
    int32_t pan;
};
// Null removes the observer.
void SetSoundCallObserver(std::function<void(const SoundCall&)> observer);
