// The sound device: DirectSound's buffer model (a primary buffer that carries the output format
// and the master volume, secondary buffers that play as rings with a play cursor, volume in
// 1/100 dB and pan) mixed into 16-bit stereo.
//
// Two backends share the mixer: SDL's audio callback, and an offline device that renders into
// memory when a test asks, so sound can follow a virtual clock sample for sample.
//
// Locking: the device has one mutex of its own. The mixer takes only that mutex; every buffer
// call takes it briefly. Callers may hold their own locks around buffer calls, never the reverse.
#pragma once

#include "platform/window_types.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

using HRESULT = int32_t;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

constexpr uint16_t WAVE_FORMAT_PCM = 1;

struct DSBUFFERDESC {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwBufferBytes;
    uint32_t dwReserved;
    const WAVEFORMATEX* lpwfxFormat;
};
// The record's size as the callers fill it in (its size with 32-bit pointers).
constexpr uint32_t DSBUFFERDESC_SIZE = 36;

constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x40;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x80;
constexpr uint32_t DSBCAPS_CTRLPOSITIONNOTIFY = 0x100;
constexpr uint32_t DSBCAPS_GLOBALFOCUS = 0x8000;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x10000;

constexpr uint32_t DSBPLAY_LOOPING = 0x1;

constexpr uint32_t DSBSTATUS_PLAYING = 0x1;
constexpr uint32_t DSBSTATUS_BUFFERLOST = 0x2;
constexpr uint32_t DSBSTATUS_LOOPING = 0x4;

constexpr int32_t DSBVOLUME_MIN = -10000;
constexpr int32_t DSBVOLUME_MAX = 0;
constexpr int32_t DSBPAN_LEFT = -10000;
constexpr int32_t DSBPAN_RIGHT = 10000;
constexpr uint32_t DSBFREQUENCY_MIN = 100;
constexpr uint32_t DSBFREQUENCY_MAX = 200000;
constexpr uint32_t DSBSIZE_MIN = 4;
constexpr uint32_t DSBSIZE_MAX = 0x0FFFFFFF;

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);

// Linear gain of an attenuation in 1/100 dB; -10000 and below is silence.
double AttenuationGain(int32_t attenuation);

class AudioDevice;

// Failures a test can ask of a device. Zero results mean success.
struct AudioFaults {
    HRESULT cooperativeLevel = DS_OK;
    HRESULT primaryBuffer = DS_OK;
    HRESULT primaryFormat = DS_OK;
    HRESULT createBuffer = DS_OK;
    HRESULT position = DS_OK;
    // The n-th Lock of a secondary buffer (counted from 1 over the device's life) fails; 0 never.
    std::atomic<int> failLockAt { 0 };
    std::atomic<int> lockCalls { 0 };
};

class AudioBuffer {
public:
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    HRESULT GetStatus(uint32_t* status);
    // Never lost here; kept for callers that handle it.
    HRESULT Restore();
    // Two parts when the range wraps round the ring's end. The parts hold the ring's current
    // bytes; what is written there reaches the ring at Unlock.
    HRESULT Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2, uint32_t* bytes2);
    HRESULT Unlock(void* part1, uint32_t bytes1, void* part2, uint32_t bytes2);
    // The play cursor is the next byte to be mixed; the write cursor one callback ahead of it.
    HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write);
    HRESULT SetCurrentPosition(uint32_t offset);
    // DSBPLAY_LOOPING plays as a ring; without it the buffer stops at its end.
    HRESULT Play(uint32_t flags);
    HRESULT Stop();
    // Out-of-range values are refused and the old value kept.
    HRESULT SetVolume(int32_t attenuation);
    HRESULT GetVolume(int32_t* attenuation);
    HRESULT SetPan(int32_t pan);
    HRESULT SetFrequency(uint32_t rate);
    HRESULT GetFormat(WAVEFORMATEX* format);
    // The primary buffer's output format: PCM, 1 or 2 channels, 8 or 16 bits.
    HRESULT SetFormat(const WAVEFORMATEX* format);
    // Stops the buffer, takes it out of the mix and frees it.
    void Release();

private:
    friend class AudioDevice;
    AudioBuffer(AudioDevice* device, bool primary);
    ~AudioBuffer() = default;

    // Mixes `frames` output frames into acc (interleaved stereo); under the device mutex.
    void MixInto(int32_t* acc, uint32_t frames, uint32_t deviceRate);
    void UpdateGains(double master);

    AudioDevice* device_;
    bool primary_;
    WAVEFORMATEX format_ {};
    std::vector<uint8_t> ring_;
    uint32_t frames_ = 0;
    uint64_t position_ = 0;  // source frames, 32.32 fixed point
    uint32_t rate_ = 0;
    bool playing_ = false;
    bool looping_ = false;
    int32_t volume_ = 0;
    int32_t pan_ = 0;
    int32_t gainLeft_ = 65536;  // 16.16, master included
    int32_t gainRight_ = 65536;
    // Lock hands out this copy, so the mixer never reads bytes being written.
    std::vector<uint8_t> staging_;
    bool locked_ = false;
    uint32_t lockOffset_ = 0;
};

class AudioDevice {
public:
    // SDL's default output at the rate, 16-bit stereo; null when no device opens. SDL takes no
    // signal handlers.
    static AudioDevice* OpenSdl(uint32_t rate);
    // Loads SDL on a thread of its own, so that OpenSdl finds it loaded; nothing starts.
    static void LoadSdlAhead();
    // A device that mixes only when Render is called.
    static AudioDevice* NewOffline(uint32_t rate);

    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    HRESULT SetCooperativeLevel(HWND window, uint32_t level);
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, AudioBuffer** out);

    uint32_t Rate() const { return rate_; }
    // Output frames mixed in one callback.
    uint32_t CallbackFrames() const { return callbackFrames_; }
    AudioFaults& Faults() { return faults_; }

    // Mixes every playing buffer into frames of interleaved 16-bit stereo.
    void Render(int16_t* out, uint32_t frames);

    // Buffers still alive stay valid to Release, but play no more.
    void Release();

protected:
    AudioDevice(uint32_t rate, uint32_t callbackFrames);
    virtual ~AudioDevice();
    // The primary buffer's Play and Stop: the backend starts or pauses its output.
    virtual void SetRunning(bool) {}

private:
    friend class AudioBuffer;
    void Unlink(AudioBuffer* buffer);
    void SetMaster(int32_t attenuation);

    uint32_t rate_;
    uint32_t callbackFrames_;
    std::mutex mutex_;
    std::vector<AudioBuffer*> buffers_;  // the secondary buffers, in creation order
    AudioBuffer* primary_ = nullptr;
    double master_ = 1.0;
    AudioFaults faults_;
};
