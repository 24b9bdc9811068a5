// Stream controls: one decodes a stream into one channel (opens it, sizes the channel's ring,
// creates its buffer, writes the first four blocks, then one block each time the sound thread
// asks). CStreamControl_Ogg decodes Ogg Vorbis from an IStreamReader.
#pragma once

#include "lib/combase.h"
#include "lib/stream_reader.h"
#include "sound/sound.h"

#include <cstdint>

class IStreamControl : public IUnknown {
public:
    virtual int Open(const char16_t* name) = 0;
    virtual int Stop(StreamChannel* channel) = 0;
    virtual int Start(StreamChannel* channel, uint32_t frequency, int32_t attenuation, int32_t pan, int loop) = 0;
    virtual int Rewind(StreamChannel* channel) = 0;
    virtual uint32_t Fill(StreamChannel* channel, void* destination, uint32_t bytes) = 0;
    virtual const WAVEFORMATEX* GetFormat() = 0;
    virtual uint32_t GetLength() = 0;
    virtual IStreamReader* GetReader() = 0;
    // Code 0 writes the next block, code 1 ends a stream whose data has played. Code 1 and a
    // stop request free the channel, and with it this control: nothing of it may be touched
    // after it returns.
    virtual int Refill(StreamChannel* channel, int code) = 0;

protected:
    ~IStreamControl() = default;
};

class CStreamControl : public CComImpl<IStreamControl> {
public:
    int Stop(StreamChannel* channel) override;
    int Start(StreamChannel* channel, uint32_t frequency, int32_t attenuation, int32_t pan, int loop) override;
    int Rewind(StreamChannel*) override { return 1; }
    const WAVEFORMATEX* GetFormat() override { return &m_format; }
    IStreamReader* GetReader() override { return m_reader; }
    int Refill(StreamChannel* channel, int code) override;

    virtual int SetupChannel(StreamChannel* channel) = 0;
    virtual int Prefill(StreamChannel* channel);

protected:
    // Takes over the reader's reference.
    explicit CStreamControl(IStreamReader* reader) : m_reader(reader) {}
    ~CStreamControl() override;

    WAVEFORMATEX m_format {};
    IStreamReader* m_reader;
};

struct OggDecoder;

class CStreamControl_Ogg final : public CStreamControl {
public:
    explicit CStreamControl_Ogg(IStreamReader* reader);

    int Open(const char16_t* name) override;
    int Rewind(StreamChannel* channel) override;
    uint32_t Fill(StreamChannel* channel, void* destination, uint32_t bytes) override;
    uint32_t GetLength() override { return m_length; }
    int SetupChannel(StreamChannel* channel) override;
    void Close();

    // Consecutive gaps in the data without a decoded byte after which a stream ends.
    static constexpr int MaxDecodeErrors = 32;

    // The decoder's read, replaceable by tests that need a decoder that keeps failing.
    using ReadFunction = long (*)(void* file, char* buffer, int bytes, int* link);
    static void SetReadFunction(ReadFunction read);

private:
    ~CStreamControl_Ogg() override;
    uint32_t Decode(void* destination, uint32_t bytes);
    // After the decoder gave up: the rest is silence and the stream ends after what it gave.
    void EndAfterFailure(StreamChannel* channel, void* destination, uint32_t bytes, uint32_t written);
    uint32_t FillShortLoop(StreamChannel* channel, uint8_t* out, uint32_t bytes);

    uint32_t m_length = 0;
    OggDecoder* m_decoder;
};

IStreamControl* NewStreamControlOgg(IStreamReader* reader);

// The body of SoundPlayStream, with the sound lock held.
int SoundPlayStreamUnlocked(IArchive* archive, const char16_t* name, int channel, int loop, uint32_t frequency,
                            int32_t attenuation, int32_t pan);
// Hands control to a channel and starts it; the stream id, or -1. A busy channel, or none free,
// leaves control with the caller (taken 0); once taken (1) the channel owns it, and a failed
// start has already released it.
int StartStreamOnChannel(int channel, IStreamControl* control, uint32_t frequency, int32_t attenuation, int32_t pan,
                         int loop, int* taken = nullptr);
int StreamChannelRefill(StreamChannel* channel, int code);
// The "DirectSound" box with the format when the device refuses.
AudioBuffer* CreateStreamBuffer(const WAVEFORMATEX* format, uint32_t bytes);
void StreamChannelSilenceAndRelease(StreamChannel* channel);
