// The module-wide sound state, the public calls, the pump and the sound thread.
#include "sound/sound.h"

#include "lib/exception.h"
#include "platform/sync.h"
#include "sound/stream_control.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// The one block of state shared by the game's calls and the sound thread. The lock guards the
// channels; the atomics can be read without it.
struct SoundManager {
    // Before the first start-up too, every channel is free and has no stream.
    SoundManager()
    {
        for (int i = 0; i < SoundChannelCount; ++i) {
            channels[i].index = i;
            channels[i].streamId.store(-1);
        }
    }

    AudioDevice* device = nullptr;
    AudioBuffer* primary = nullptr;
    StreamChannel channels[SoundChannelCount] {};
    CriticalSection lock;
    std::atomic<int32_t> stop { 0 };
    std::atomic<int32_t> done { 0 };
    int32_t priority = 1;
    std::atomic<int32_t> available { 0 };
    std::atomic<uint32_t> nextStreamId { 0 };

    std::thread thread;
    // The thread's 10 ms wait: real time even under a virtual clock, and SoundExit cuts it short.
    std::mutex wakeMutex;
    std::condition_variable wake;
};

SoundManager& Manager()
{
    static SoundManager manager;
    return manager;
}

std::atomic<int32_t> blockFactor { 4 };
SoundDeviceFactory& DeviceFactory()
{
    static SoundDeviceFactory factory;
    return factory;
}
bool manualPump = false;

// A start-up that showed its box leaves nothing open.
HRESULT FailInit(const char16_t* format, HRESULT hr)
{
    SoundManager& m = Manager();
    ErrorBox(nullptr, u"DirectSound", format, hr);
    if (m.primary)
        std::exchange(m.primary, nullptr)->Release();
    std::exchange(m.device, nullptr)->Release();
    return hr;
}

void SoundThreadProc()
{
    SoundManager& m = Manager();
    // Thread priorities are left to the system here.
    while (!m.stop.load()) {
        // Held for the poll alone and given back before the wait, so that game calls can get in
        // between polls.
        m.lock.Enter();
        SoundPumpStreams();
        m.lock.Leave();
        std::unique_lock wait(m.wakeMutex);
        // stop is tested under wakeMutex and SoundExit sets it under the same mutex, so its
        // notification cannot fall between the test and the wait.
        m.wake.wait_for(wait, std::chrono::milliseconds(10), [&] { return m.stop.load() != 0; });
    }
    m.done.store(1);
}

StreamChannel* ChannelOfId(int id)
{
    // Free channels carry -1, so without this test that id would match one of them.
    if (id < 0)
        return nullptr;
    for (StreamChannel& c : Manager().channels) {
        if (c.streamId.load() == id)
            return &c;
    }
    return nullptr;
}

void RequestStop(StreamChannel* channel)
{
    if (channel && channel->buffer && (channel->flags & StreamPlaying)) {
        channel->flags |= StreamStopRequest;
        // The flag only marks the channel; this poll releases it at once instead of at the
        // thread's next turn. The caller must hold the lock.
        SoundPumpStreams();
    }
}

} // namespace

void SoundSetBlockFactor(int32_t factor) { blockFactor.store(std::clamp(factor, 1, 64)); }
int32_t SoundBlockFactor() { return blockFactor.load(); }
void SoundSetDeviceFactory(SoundDeviceFactory factory) { DeviceFactory() = std::move(factory); }
void SoundSetManualPump(bool manual) { manualPump = manual; }
AudioDevice* SoundDevice() { return Manager().device; }
void SoundSetNextStreamId(int32_t id) { Manager().nextStreamId.store(uint32_t(id) & 0x7FFFFFFFu); }

int32_t NextStreamId()
{
    uint32_t id = Manager().nextStreamId.load();
    // The mask keeps ids from going negative, where -1 means no stream: after 0x7FFFFFFF comes 0.
    Manager().nextStreamId.store((id + 1) & 0x7FFFFFFFu);
    return int32_t(id);
}

// Forgets the pointers without releasing anything, so buffers and controls must be gone already,
// as they are after SoundExit.
void SoundResetChannels()
{
    for (int i = 0; i < SoundChannelCount; ++i) {
        StreamChannel& c = Manager().channels[i];
        c.index = i;
        c.total = c.left = c.writeOffset = c.refillTrigger = 0;
        c.bytesPlayed = 0;
        c.lastPlayCursor = c.blockBytes = c.ringBytes = c.flags = 0;
        c.format = {};
        c.buffer = nullptr;
        c.refill = nullptr;
        c.control = nullptr;
        c.streamId.store(-1);
    }
}

// Returns 0 also when sound is disabled or no device opens, so 0 does not mean there is sound;
// SoundIsAvailable tells. A refusal by an opened device shows a box and returns the device's
// error.
int SoundInit(HWND window, const SoundConfig* config)
{
    SoundManager& m = Manager();
    SoundResetChannels();
    m.stop.store(0);
    m.done.store(0);
    m.priority = config && config->highPriority ? 2 : 1;
    m.available.store(0);

    if (!config || !config->enabled)
        return 0;
    uint32_t rate = uint32_t(config->rate);
    AudioDevice* device = DeviceFactory() ? DeviceFactory()(rate) : AudioDevice::OpenSdl(rate);
    if (!device)
        return 0;
    // Stored before the first call that can fail, because FailInit releases the device through the
    // manager.
    m.device = device;

    HRESULT hr = device->SetCooperativeLevel(window, uint32_t(config->cooperativeLevel));
    if (FAILED(hr))
        return FailInit(u"SetCooperativeLevel(%x)", hr);
    DSBUFFERDESC desc {};
    desc.dwSize = DSBUFFERDESC_SIZE;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME;
    hr = device->CreateSoundBuffer(&desc, &m.primary);
    if (FAILED(hr))
        return FailInit(u"CreatePrimaryBuffer(%x)", hr);
    WAVEFORMATEX format {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = uint16_t(config->channels);
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = uint16_t(config->bits);
    // Bytes per frame: 16 bits and 2 channels give 4, which at 44100 frames a second makes 176400
    // bytes a second.
    format.nBlockAlign = uint16_t(format.wBitsPerSample / 8 * format.nChannels);
    format.nAvgBytesPerSec = format.nBlockAlign * rate;
    format.cbSize = 0;
    hr = m.primary->SetFormat(&format);
    if (FAILED(hr))
        return FailInit(u"SetPrimaryFormat(%x)", hr);
    m.available.store(1);
    m.primary->Play(DSBPLAY_LOOPING);
    // A thread from an earlier start must have been joined by SoundExit: assigning to a
    // std::thread that is still joinable terminates the program.
    if (!manualPump)
        m.thread = std::thread(SoundThreadProc);
    return 0;
}

void SoundLoadDeviceAhead() { AudioDevice::LoadSdlAhead(); }

void SoundExit()
{
    SoundManager& m = Manager();
    if (m.thread.joinable()) {
        {
            std::lock_guard wait(m.wakeMutex);
            m.stop.store(1);
        }
        m.wake.notify_all();
        // Joined before the sound lock is taken: the thread may be waiting for that lock to do its
        // last poll, and holding it here would block both for good.
        m.thread.join();
    }
    {
        // Streams still on channels go with their controls and readers.
        std::lock_guard lock(m.lock);
        for (StreamChannel& c : m.channels)
            SoundChannelRelease(&c);
    }
    if (m.primary) {
        m.primary->Stop();
        m.primary->Release();
        m.primary = nullptr;
    }
    if (m.device) {
        m.device->Release();
        m.device = nullptr;
    }
    m.available.store(0);
}

int SoundPlayStream(IArchive* archive, const char16_t* name, int channel, int loop, uint32_t frequency,
                    int32_t attenuation, int32_t pan)
{
    std::lock_guard lock(Manager().lock);
    return SoundPlayStreamUnlocked(archive, name, channel, loop, frequency, attenuation, pan);
}

void SoundStop(int id)
{
    if (id == -1 || !ChannelOfId(id))
        return;
    std::lock_guard lock(Manager().lock);
    // The id is looked up again under the lock, since the thread may have released the channel
    // after the first look. An id gone by then gives null, which RequestStop ignores.
    RequestStop(ChannelOfId(id));
}

void SoundStopChannel(int index)
{
    if (index < 0 || index >= SoundChannelCount)
        return;
    std::lock_guard lock(Manager().lock);
    RequestStop(&Manager().channels[index]);
}

int SoundChannelId(int index)
{
    if (index < 0 || index >= SoundChannelCount)
        return -1;
    return Manager().channels[index].streamId.load();
}

int SoundIsPlaying(int id)
{
    std::lock_guard lock(Manager().lock);
    StreamChannel* c = ChannelOfId(id);
    return c && c->buffer && (c->flags & StreamPlaying) ? 1 : 0;
}

int SoundGetState(int id) { return SoundIsPlaying(id); }

int SoundSetVolume(int id, int32_t attenuation)
{
    if (id == -1 || !ChannelOfId(id))
        return 0;
    std::lock_guard lock(Manager().lock);
    StreamChannel* c = ChannelOfId(id);
    if (!c || !c->buffer)
        return 0;
    c->buffer->SetVolume(attenuation);
    return 1;
}

void SoundSetMasterVolume(int32_t attenuation)
{
    if (AudioBuffer* primary = Manager().primary)
        primary->SetVolume(attenuation);
}

int32_t SoundVolumeToAttenuation(int volume)
{
    // Zero is handled apart because its logarithm is not finite. A volume of 128 gives 1000 x
    // log10(128 / 255) = -299.3, cut to -299; the quietest step, 1, gives -2406, so 0 drops far
    // below it.
    if (volume <= 0)
        return -10000;
    if (volume >= 255)
        return 0;
    return int32_t(1000.0 * std::log10(volume / 255.0));
}

int SoundIsAvailable() { return Manager().available.load(); }
void SoundLock() { Manager().lock.Enter(); }
void SoundUnlock() { Manager().lock.Leave(); }

// A null buffer is what marks a channel free. The answer is sure to hold only while the caller
// keeps the sound lock.
int SoundFindFreeChannel()
{
    for (StreamChannel& c : Manager().channels) {
        if (!c.buffer)
            return c.index;
    }
    return -1;
}

StreamChannel* SoundChannelAt(int index)
{
    if (index < 0 || index >= SoundChannelCount)
        return nullptr;
    return &Manager().channels[index];
}

void SoundChannelRelease(StreamChannel* channel)
{
    // Each pointer is cleared before its object is released, so the channel already counts as free
    // and a nested call would find nothing to release twice.
    if (AudioBuffer* buffer = std::exchange(channel->buffer, nullptr)) {
        buffer->Stop();
        buffer->Release();
    }
    if (IStreamControl* control = std::exchange(channel->control, nullptr))
        control->Release();
    channel->flags = 0;
    channel->streamId.store(-1);
}

bool SoundRefillDue(uint32_t* trigger, uint32_t block, uint32_t ring, uint32_t cursor)
{
    if (block == 0 || ring == 0)
        return false;
    // The block after the trigger, and the three after it.
    uint32_t start = (*trigger + 1) % ring;
    // With a ring of 8000, blocks of 1000 and the trigger at 7500, a cursor at 200 lies 200 + 8000
    // - 7501 = 699 bytes past the start, under half the ring: a block is due and the trigger wraps
    // to 500. Asked again with the same cursor, the distance is 7699 and nothing is due.
    uint32_t past = cursor >= start ? cursor - start : cursor + ring - start;
    if (past >= ring / 2)
        return false;
    *trigger = uint32_t((uint64_t(*trigger) + block) % ring);
    return true;
}

void SoundPumpStreams()
{
    for (StreamChannel& c : Manager().channels) {
        if (!c.buffer)
            continue;
        uint32_t status = 0;
        if (SUCCEEDED(c.buffer->GetStatus(&status)) && (status & DSBSTATUS_BUFFERLOST))
            c.buffer->Restore();
        if (c.flags & StreamStopRequest) {
            SoundChannelRelease(&c);
            continue;
        }
        uint32_t cursor = 0;
        if (FAILED(c.buffer->GetCurrentPosition(&cursor, nullptr)))
            continue;
        c.lastPlayCursor = cursor;
        if (SoundRefillDue(&c.refillTrigger, c.blockBytes, c.ringBytes, cursor)) {
            c.bytesPlayed += c.blockBytes;
            // A refill may free the channel (a stop request seen by the control).
            if (c.refill)
                c.refill(&c, 0);
            if (!c.buffer)
                continue;
        }
        // bytesPlayed grows by whole blocks, so a stream of 2500 bytes in blocks of 1000 ends when
        // the count reaches 3000. Code 1 frees the channel, so nothing here may use its stream
        // after the call.
        if ((c.flags & StreamDataEnded) && !(c.flags & StreamLoop) && c.bytesPlayed >= c.total && c.refill)
            c.refill(&c, 1);
    }
}
