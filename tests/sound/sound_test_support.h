// Helpers for the sound tests: the module on an offline device with manual pumping, generated
// Ogg files with their reference PCM, and a reader that counts its references.
#pragma once

#include "lib/stream_reader.h"
#include "ogg_fixture.h"
#include "sound/sound.h"
#include "sound/stream_control.h"
#include "support/temp_dir.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sound_test {

// The module started on an offline device, without the thread; ended on destruction.
class OfflineSound {
public:
    explicit OfflineSound(int32_t rate = 44100, int32_t factor = 4,
                          std::function<void(AudioDevice*)> prepare = {});
    ~OfflineSound();
    OfflineSound(const OfflineSound&) = delete;
    OfflineSound& operator=(const OfflineSound&) = delete;

    int InitResult() const { return result_; }
    AudioDevice* Device() const { return SoundDevice(); }
    // Renders frames of stereo in chunks, with one pump after each chunk.
    std::vector<int16_t> Render(uint32_t frames, uint32_t chunk = 441);
    // Renders until the channel is free (at most maxFrames); the frames rendered.
    uint32_t RenderUntilFree(int channel, uint32_t maxFrames, std::vector<int16_t>* out = nullptr,
                             uint32_t chunk = 441);

private:
    int result_ = 0;
};

void Pump();

// A generated stream: its file bytes and the PCM vorbisfile gives for them.
struct Stream {
    int channels;
    int rate;
    std::string ogg;
    std::vector<int16_t> pcm;  // interleaved, as decoded
    uint32_t Frames() const { return uint32_t(pcm.size() / size_t(channels)); }
};
Stream MakeStream(int channels, int rate, uint32_t frames);

// A stream in a file of its own.
struct StreamFile {
    StreamFile(int channels, int rate, uint32_t frames);
    Stream stream;
    TempDir dir;
    std::u16string path;
    // SoundPlayStream of the file: the id, or -1.
    int Play(int channel = 0, int loop = 0, uint32_t frequency = 4096, int32_t attenuation = 0,
             int32_t pan = 0) const;
};

// The stream as the device plays it at its own rate with unity gains: stereo frames.
std::vector<int16_t> AsStereo(const Stream& stream);

// Block bytes of a stream for a block factor.
uint32_t BlockBytes(int channels, int rate, int factor);

// Wraps a file reader; counts the references given back and notes the reader's end.
class CountingReader final : public CComImpl<IStreamReader> {
public:
    CountingReader(std::atomic<int>* releases, std::atomic<int>* destroyed);
    uint32_t Release() override;
    int Open(const char16_t* name) override { return m_inner->Open(name); }
    int Close() override { return m_inner->Close(); }
    uint32_t Read(void* buffer, uint32_t length) override
    {
        Count();
        return m_inner->Read(buffer, length);
    }
    uint32_t Seek(int32_t offset, uint32_t origin) override
    {
        Count();
        return m_inner->Seek(offset, origin);
    }
    uint32_t Tell() override { return m_inner->Tell(); }
    uint64_t GetSize() override { return m_inner->GetSize(); }

    // Counts the reads and seeks when set.
    std::atomic<int>* accesses = nullptr;

private:
    ~CountingReader() override;
    void Count()
    {
        if (accesses)
            ++*accesses;
    }
    IStreamReader* m_inner;
    std::atomic<int>* m_releases;
    std::atomic<int>* m_destroyed;
};

// Index of the first frame where a and b differ (over the shorter length), or -1.
long FirstDifference(const std::vector<int16_t>& a, size_t aFrom, const std::vector<int16_t>& b, size_t bFrom,
                     size_t samples);

} // namespace sound_test
