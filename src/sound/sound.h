// The sound module: the device, four streaming channels with ring buffers refilled block by
// block, the sound thread that polls them, and the public calls of the game.
//
// Channels: 0 music, 1 and 2 effects, 3 voice. Every call but SoundChannelId,
// SoundSetMasterVolume and SoundIsAvailable runs under the sound lock, which is re-entrant;
// the device's mixer never takes it.
#pragma once

#include "lib/archive.h"
#include "platform/audio/audio_device.h"
#include "platform/window_types.h"

#include <atomic>
#include <cstdint>
#include <functional>

class IStreamControl;

struct SoundConfig {
    int32_t enabled;
    int32_t rate;              // 44100, 22050 or 11025
    int32_t channels;          // low 16 bits used
    int32_t bits;              // low 16 bits used
    int32_t cooperativeLevel;  // 2
    int32_t highPriority;      // 1: the thread asks for the highest priority
    int32_t useDirectMusic;    // never used
};
static_assert(sizeof(SoundConfig) == 28);

constexpr uint32_t StreamPlaying = 0x1;
constexpr uint32_t StreamDataEnded = 0x2;
constexpr uint32_t StreamLoop = 0x4;
constexpr uint32_t StreamStopRequest = 0x8;

struct StreamChannel;
using StreamRefillProc = int (*)(StreamChannel* channel, int code);

struct StreamChannel {
    int32_t index;
    uint32_t total;        // PCM bytes of the stream
    uint32_t left;         // PCM bytes not yet delivered to the ring
    uint32_t writeOffset;  // where the next block goes
    uint32_t refillTrigger;
    uint64_t bytesPlayed;
    uint32_t lastPlayCursor;
    uint32_t blockBytes;
    uint32_t ringBytes;
    uint32_t flags;
    WAVEFORMATEX format;
    AudioBuffer* buffer;  // null while the channel is free
    StreamRefillProc refill;
    IStreamControl* control;
    // Read without the lock by SoundChannelId.
    std::atomic<int32_t> streamId;
};

constexpr int SoundChannelCount = 4;

int SoundInit(HWND window, const SoundConfig* config);
// Has the sound device's library loaded on a thread of its own, so that a later SoundInit finds
// it loaded; nothing starts and nothing shows.
void SoundLoadDeviceAhead();
void SoundExit();

int SoundPlayStream(IArchive* archive, const char16_t* name, int channel, int loop, uint32_t frequency,
                    int32_t attenuation, int32_t pan);
void SoundStop(int id);
void SoundStopChannel(int index);
int SoundChannelId(int index);
int SoundIsPlaying(int id);
int SoundGetState(int id);
int SoundSetVolume(int id, int32_t attenuation);
void SoundSetMasterVolume(int32_t attenuation);
int32_t SoundVolumeToAttenuation(int volume);
int SoundIsAvailable();
void SoundLock();
void SoundUnlock();
int SoundFindFreeChannel();
StreamChannel* SoundChannelAt(int index);
void SoundChannelRelease(StreamChannel* channel);
void SoundResetChannels();
int32_t NextStreamId();
// One poll of every channel; the caller holds the sound lock.
void SoundPumpStreams();

// The refill test: true when the play cursor asks for the next block, and then the trigger
// moves on. It passes while the cursor lies within half a ring past the trigger, so a stalled
// thread catches up one block a poll instead of waiting a whole turn of the ring.
bool SoundRefillDue(uint32_t* trigger, uint32_t block, uint32_t ring, uint32_t cursor);

// The block factor ("StreamSize"), kept to 1..64; set before SoundInit. 4 unless set.
void SoundSetBlockFactor(int32_t factor);
int32_t SoundBlockFactor();

// The device the module runs on: SDL unless a test gives another maker. No device is the
// silent mode.
using SoundDeviceFactory = std::function<AudioDevice*(uint32_t rate)>;
void SoundSetDeviceFactory(SoundDeviceFactory factory);
// With manual pumping SoundInit starts no thread: the caller pumps (under the lock).
void SoundSetManualPump(bool manual);
// The open device, or null; for tests that render offline.
AudioDevice* SoundDevice();
// Sets the next stream id; for tests of the counter's wrap.
void SoundSetNextStreamId(int32_t id);
