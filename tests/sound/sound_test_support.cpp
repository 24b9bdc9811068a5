/*
 * Drives the sound module in step with the test: each render asks the offline device for a chunk
 * of frames and then pumps the streams, so refills fall at fixed frame positions and not on a
 * thread's timing. The fixture puts its settings into the module before starting it and takes them
 * back after ending it. Test streams are encoded and decoded again, so their reference PCM is the
 * decoder's output and not the signal that went in.
 */
#include "sound_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

namespace sound_test {

OfflineSound::OfflineSound(int32_t rate, int32_t factor, std::function<void(AudioDevice*)> prepare)
{
    SoundSetBlockFactor(factor);
    SoundSetManualPump(true);
    // The factory stays with the module after this constructor returns, so it holds its own copy
    // of prepare.
    SoundSetDeviceFactory([prepare](uint32_t r) {
        AudioDevice* device = AudioDevice::NewOffline(r);
        if (device && prepare)
            prepare(device);
        return device;
    });
    SoundConfig config { 1, rate, 2, 16, 2, 0, 0 };
    result_ = SoundInit(nullptr, &config);
}

OfflineSound::~OfflineSound()
{
    SoundExit();
    // These settings belong to the module and outlive this object, so they are put back for the
    // next test; 4 is the constructor's default factor.
    SoundSetDeviceFactory({});
    SoundSetManualPump(false);
    SoundSetBlockFactor(4);
}

void Pump()
{
    SoundLock();
    SoundPumpStreams();
    SoundUnlock();
}

std::vector<int16_t> OfflineSound::Render(uint32_t frames, uint32_t chunk)
{
    std::vector<int16_t> out(size_t(frames) * 2);
    for (uint32_t done = 0; done < frames;) {
        // The last chunk shrinks to fit: 1000 frames in chunks of 441 go out as 441, 441 and 118.
        uint32_t n = std::min(chunk, frames - done);
        SoundDevice()->Render(out.data() + size_t(done) * 2, n);
        done += n;
        Pump();
    }
    return out;
}

// Looks at the channel before each chunk, so a channel that is already free gives 0. Only whole
// chunks are rendered: with chunk 441 and maxFrames 1000, a channel that stays busy gives 1323.
uint32_t OfflineSound::RenderUntilFree(int channel, uint32_t maxFrames, std::vector<int16_t>* out, uint32_t chunk)
{
    std::vector<int16_t> part(size_t(chunk) * 2);
    uint32_t done = 0;
    while (done < maxFrames) {
        SoundLock();
        bool free = SoundChannelAt(channel)->buffer == nullptr;
        SoundUnlock();
        if (free)
            break;
        SoundDevice()->Render(part.data(), chunk);
        if (out)
            out->insert(out->end(), part.begin(), part.end());
        done += chunk;
        Pump();
    }
    return done;
}

Stream MakeStream(int channels, int rate, uint32_t frames)
{
    // Encoding is the slow part of most tests; each stream is made once.
    static std::mutex mutex;
    static std::map<std::tuple<int, int, uint32_t>, Stream> made;
    // The lock is held while encoding too, so two callers with the same key can't both make the
    // stream.
    std::lock_guard lock(mutex);
    auto key = std::make_tuple(channels, rate, frames);
    auto it = made.find(key);
    if (it != made.end())
        return it->second;
    Stream s { channels, rate, oggfix::EncodeOgg(oggfix::TestSignal(channels, rate, frames), channels, rate), {} };
    oggfix::Decoded decoded = oggfix::DecodeOgg(s.ogg);
    EXPECT_EQ(decoded.channels, channels);
    EXPECT_EQ(decoded.pcm.size(), size_t(frames) * size_t(channels));
    s.pcm = std::move(decoded.pcm);
    made.emplace(key, s);
    return s;
}

StreamFile::StreamFile(int channels, int rate, uint32_t frames)
    : stream(MakeStream(channels, rate, frames))
{
    dir.Write("s.ogg", stream.ogg);
    path = dir.File16("s.ogg");
}

int StreamFile::Play(int channel, int loop, uint32_t frequency, int32_t attenuation, int32_t pan) const
{
    return SoundPlayStream(nullptr, path.c_str(), channel, loop, frequency, attenuation, pan);
}

std::vector<int16_t> AsStereo(const Stream& stream)
{
    if (stream.channels == 2)
        return stream.pcm;
    std::vector<int16_t> out(stream.pcm.size() * 2);
    for (size_t i = 0; i < stream.pcm.size(); ++i)
        out[2 * i] = out[2 * i + 1] = stream.pcm[i];
    return out;
}

uint32_t BlockBytes(int channels, int rate, int factor)
{
    uint32_t align = uint32_t(2 * channels);
    // An eighth of a second of 16-bit PCM per factor step: stereo at 44100 with factor 4 gives
    // 44100 * 4 * 4 / 8 = 88200 bytes.
    uint32_t block = uint32_t(rate) * align * uint32_t(factor) / 8;
    // Rounds up to whole frames: stereo at 44100 with factor 1 gives 22050, which becomes 22052
    // bytes or 5513 frames.
    return (block + align - 1) / align * align;
}

CountingReader::CountingReader(std::atomic<int>* releases, std::atomic<int>* destroyed)
    : m_inner(NewStreamFileReader())
    , m_releases(releases)
    , m_destroyed(destroyed)
{
}

CountingReader::~CountingReader()
{
    m_inner->Release();
    ++*m_destroyed;
}

uint32_t CountingReader::Release()
{
    // Counted first, because the base call may destroy this object.
    ++*m_releases;
    return CComImpl<IStreamReader>::Release();
}

long FirstDifference(const std::vector<int16_t>& a, size_t aFrom, const std::vector<int16_t>& b, size_t bFrom,
                     size_t samples)
{
    // The result counts samples from the two start offsets. Running out of either vector counts as
    // a difference, so -1 also proves that all the samples were there.
    for (size_t i = 0; i < samples; ++i) {
        if (aFrom + i >= a.size() || bFrom + i >= b.size())
            return long(i);
        if (a[aFrom + i] != b[bFrom + i])
            return long(i);
    }
    return -1;
}

} // namespace sound_test
