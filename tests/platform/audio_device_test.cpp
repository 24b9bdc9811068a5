// The offline sound device: buffer rules as the sound module relies on them, the play cursor,
// and the mixer's exact copy, one-shot end and 8-bit samples.
#include "platform/audio/audio_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Derives the dependent fields so that they agree: 16-bit stereo gives a frame of 2 * 16 / 8 = 4
// bytes and, at 44100 Hz, 176400 bytes per second.
WAVEFORMATEX Pcm(uint16_t channels, uint32_t rate, uint16_t bits = 16)
{
    uint16_t align = uint16_t(channels * bits / 8);
    return { WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0 };
}

// Holds the device's reference and drops it on destruction. Buffers from Make belong to the
// caller, who has to release them.
struct Device {
    AudioDevice* device = AudioDevice::NewOffline(44100);
    ~Device() { device->Release(); }
    AudioBuffer* Make(const WAVEFORMATEX& format, uint32_t bytes, HRESULT* hr = nullptr)
    {
        DSBUFFERDESC desc { DSBUFFERDESC_SIZE, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY, bytes, 0,
                            &format };
        // Starts as null, which is what the tests for refused formats expect to get back.
        AudioBuffer* buffer = nullptr;
        HRESULT r = device->CreateSoundBuffer(&desc, &buffer);
        if (hr)
            *hr = r;
        return buffer;
    }
};

// A locked range may come back in two pieces when it crosses the end of the ring; n2 is 0 when it
// does not. Unlock gets the same pointers and sizes that Lock gave. A failed ASSERT leaves only
// this helper, not the calling test.
void Write(AudioBuffer* b, uint32_t offset, const void* data, uint32_t bytes)
{
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(b->Lock(offset, bytes, &p1, &n1, &p2, &n2), DS_OK);
    std::memcpy(p1, data, n1);
    if (n2)
        std::memcpy(p2, static_cast<const char*>(data) + n1, n2);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
}

} // namespace

TEST(AudioDevice, RefusesWhatDirectSoundRefuses)
{
    Device d;
    HRESULT hr = DS_OK;
    EXPECT_EQ(d.Make(Pcm(2, 44100), 0, &hr), nullptr);
    EXPECT_EQ(hr, DSERR_INVALIDPARAM);
    EXPECT_EQ(d.Make(Pcm(2, 44100), 6, &hr), nullptr);  // not whole frames
    // 99 and 200001 lie just outside DirectSound's range of 100 to 200000 Hz.
    EXPECT_EQ(d.Make(Pcm(2, 99), 400, &hr), nullptr);
    EXPECT_EQ(hr, DSERR_BADFORMAT);
    EXPECT_EQ(d.Make(Pcm(2, 200001), 400, &hr), nullptr);
    EXPECT_EQ(d.Make(Pcm(6, 44100), 1200, &hr), nullptr);
    AudioBuffer* b = d.Make(Pcm(2, 44100), 400);
    ASSERT_NE(b, nullptr);
    int32_t volume = 1;
    EXPECT_EQ(b->SetVolume(-600), DS_OK);
    EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    // The two refused calls must not have changed the volume, so the accepted -600 is still there.
    b->GetVolume(&volume);
    EXPECT_EQ(volume, -600);
    EXPECT_EQ(b->SetPan(10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetFrequency(50), DSERR_INVALIDPARAM);
    b->Release();
}

TEST(AudioDevice, LockWrapsRoundTheRingAndHandsOutItsBytes)
{
    Device d;
    AudioBuffer* b = d.Make(Pcm(1, 44100), 16);
    std::vector<uint8_t> bytes(16);
    // Each byte is its offset plus one, so the byte at offset 12 is 13 and the one at 0 is 1.
    for (int i = 0; i < 16; ++i)
        bytes[size_t(i)] = uint8_t(i + 1);
    Write(b, 0, bytes.data(), 16);
    void *p1, *p2;
    uint32_t n1, n2;
    // From offset 12 only 16 - 12 = 4 bytes remain, so the other 4 of the 8 come from the start of
    // the ring.
    ASSERT_EQ(b->Lock(12, 8, &p1, &n1, &p2, &n2), DS_OK);
    EXPECT_EQ(n1, 4u);
    EXPECT_EQ(n2, 4u);
    EXPECT_EQ(static_cast<uint8_t*>(p1)[0], 13);
    EXPECT_EQ(static_cast<uint8_t*>(p2)[0], 1);
    EXPECT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2), DSERR_INVALIDPARAM);  // one lock at a time
    // Unlocked first, so that the next two refusals are due to the offset and the length and not
    // to a lock still held.
    b->Unlock(p1, n1, p2, n2);
    EXPECT_EQ(b->Lock(16, 4, &p1, &n1, &p2, &n2), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 17, &p1, &n1, &p2, &n2), DSERR_INVALIDPARAM);
    b->Release();
}

TEST(AudioDevice, EqualRatesCopyExactlyAndTheCursorMovesOneCallbackAtATime)
{
    Device d;
    const uint32_t frames = 3000;
    std::vector<int16_t> ring(frames * 2);
    // As 37 is odd, the 6000 samples stay distinct even after wrapping to 16 bits, so a slip by a
    // single sample shows up.
    for (size_t i = 0; i < ring.size(); ++i)
        ring[i] = int16_t(i * 37 - 30000);
    AudioBuffer* b = d.Make(Pcm(2, 44100), frames * 4);
    Write(b, 0, ring.data(), frames * 4);
    b->Play(DSBPLAY_LOOPING);
    std::vector<int16_t> out(frames * 2 * 2);
    uint32_t last = 0;
    for (uint32_t done = 0; done < 2 * frames; done += 441) {
        // Two laps are 6000 frames: 13 steps of 441 and a last one of 267.
        uint32_t n = std::min(441u, 2 * frames - done);
        d.device->Render(out.data() + done * 2, n);
        uint32_t play = 0, write = 0;
        b->GetCurrentPosition(&play, &write);
        // Positions are in bytes. After the seventh step 3087 frames are done, which is 87 into
        // the second lap, or byte 348.
        EXPECT_EQ(play, (done + n) % frames * 4);
        EXPECT_EQ(write, (done + n + d.device->CallbackFrames()) % frames * 4);
        // Adding the ring's size before subtracting keeps the unsigned difference right across the
        // wrap: 348 + 12000 - 10584 = 1764, exactly 441 frames.
        EXPECT_LE((play + frames * 4 - last) % (frames * 4), 441u * 4);
        last = play;
    }
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], ring[i % ring.size()]) << i;
    b->Release();
}

TEST(AudioDevice, AOneShotBufferStopsAtItsEndAndEightBitSamplesAreCentred)
{
    Device d;
    std::vector<uint8_t> ring = { 0x80, 0xFF, 0x00, 0x90 };
    AudioBuffer* b = d.Make(Pcm(1, 44100, 8), 4);
    Write(b, 0, ring.data(), 4);
    b->Play(0);
    // Room for six stereo frames, two more than the buffer holds, so the tail must come out as
    // silence.
    std::vector<int16_t> out(2 * 6);
    d.device->Render(out.data(), 6);
    // Unsigned 8-bit samples rest at 0x80, so a sample becomes (value - 128) * 256: 0xFF gives 127
    // * 256 and 0x90 gives 16 * 256. The mono value goes to both channels.
    const int16_t want[] = { 0, 0, 127 * 256, 127 * 256, -128 * 256, -128 * 256, 16 * 256, 16 * 256, 0, 0, 0, 0 };
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], want[i]) << i;
    // Starts at 1, so reading 0 shows that the call wrote it and the buffer is no longer playing.
    uint32_t status = 1;
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    b->Release();
}

TEST(AudioDevice, BuffersOutliveTheirDevice)
{
    AudioDevice* device = AudioDevice::NewOffline(22050);
    WAVEFORMATEX f = Pcm(2, 22050);
    DSBUFFERDESC desc { DSBUFFERDESC_SIZE, 0, 400, 0, &f };
    AudioBuffer* b = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &b), DS_OK);
    // The buffer is released after its device, so it must not depend on the test's reference to
    // the device.
    device->Release();
    b->Release();
}
