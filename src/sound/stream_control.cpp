// What every stream control shares (start, prefill, refill, stop), and the operations that join
// controls and channels.
#include "sound/stream_control.h"

#include "lib/check.h"
#include "lib/exception.h"

#include <algorithm>
#include <cstring>

namespace {

// 8-bit PCM is unsigned with its middle at 0x80; 16-bit samples are signed and rest at 0.
uint8_t SilenceOf(const WAVEFORMATEX& format) { return format.wBitsPerSample == 8 ? 0x80 : 0; }

} // namespace

CStreamControl::~CStreamControl()
{
    if (m_reader)
        m_reader->Release();
}

int CStreamControl::Start(StreamChannel* channel, uint32_t frequency, int32_t attenuation, int32_t pan, int loop)
{
    channel->writeOffset = 0;
    channel->bytesPlayed = 0;
    channel->lastPlayCursor = 0;
    channel->format = m_format;
    // frequency is a factor in steps of 1/4096: 4096 keeps the rate, and 2048 turns 44100 into
    // 44100 x 2048 / 4096 = 22050.
    channel->format.nSamplesPerSec = (m_format.nSamplesPerSec * frequency) >> 12;
    channel->format.nAvgBytesPerSec = (m_format.nAvgBytesPerSec * frequency) >> 12;
    // Has to come before the buffer is made, which takes its length from ringBytes.
    SetupChannel(channel);
    channel->buffer = CreateStreamBuffer(&channel->format, channel->ringBytes);
    if (!channel->buffer)
        return 0;
    // A stream without samples has nothing to repeat: it ends like a one-shot one.
    channel->flags = StreamPlaying | (loop && channel->total > 0 ? StreamLoop : 0);
    // The flags are assigned beforehand, as doing it after the fill would wipe any flag set during
    // it. On failure the buffer stays on the channel for Stop to release.
    if (!Prefill(channel))
        return 0;
    channel->streamId.store(NextStreamId());
    channel->buffer->SetPan(pan);
    channel->buffer->SetVolume(attenuation);
    channel->buffer->SetCurrentPosition(0);
    // The ring itself loops for one-shot streams too; their end comes from the pump.
    channel->buffer->Play(DSBPLAY_LOOPING);
    return 1;
}

int CStreamControl::Prefill(StreamChannel* channel)
{
    void* lpWrite1 = nullptr;
    void* lpWrite2 = nullptr;
    uint32_t dwLen1 = 0;
    uint32_t dwLen2 = 0;
    uint32_t bytes = 4 * channel->blockBytes;
    if (FAILED(channel->buffer->Lock(0, bytes, &lpWrite1, &dwLen1, &lpWrite2, &dwLen2)))
        return 0;
    MORUN_CHECK(lpWrite2 == NULL, "sound/stream", 340);
    MORUN_CHECK(dwLen2 == 0, "sound/stream", 341);
    // Filled sample for sample, loops included; nothing is copied after the fill.
    Fill(channel, lpWrite1, dwLen1);
    // The remainder brings the offset back to 0 when the ring is exactly four blocks long.
    channel->writeOffset = dwLen1 % channel->ringBytes;
    // The first refill falls due when the cursor reaches the second block: with blocks of 1000 the
    // trigger is 999, and in a longer ring the write offset of 4000 is then 3000 bytes ahead.
    channel->refillTrigger = channel->blockBytes - 1;
    channel->bytesPlayed = 0;
    channel->buffer->Unlock(lpWrite1, dwLen1, lpWrite2, dwLen2);
    return 1;
}

// Code 0 delivers the next block; code 1 ends a one-shot stream whose data has run out and
// otherwise does nothing. A stop request ends the stream under either code.
int CStreamControl::Refill(StreamChannel* channel, int code)
{
    bool ended = (channel->flags & StreamDataEnded) && !(channel->flags & StreamLoop);
    if ((channel->flags & StreamStopRequest) || (code == 1 && ended)) {
        channel->buffer->Stop();
        // This releases the control, so this object is gone afterwards.
        StreamChannelSilenceAndRelease(channel);
        return 1;
    }
    if (code != 0)
        return 1;
    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t bytes1 = 0;
    uint32_t bytes2 = 0;
    // Only the first part is written below, so the ring must be a whole number of blocks, which
    // keeps a block from wrapping.
    if (FAILED(channel->buffer->Lock(channel->writeOffset, channel->blockBytes, &part1, &bytes1, &part2, &bytes2)))
        return 0;
    // The ring keeps turning after the data ends, so silence has to replace old samples that would
    // be heard again.
    if (ended)
        std::memset(part1, SilenceOf(channel->format), bytes1);
    else
        Fill(channel, part1, bytes1);
    channel->buffer->Unlock(part1, bytes1, part2, bytes2);
    channel->writeOffset = (channel->writeOffset + channel->blockBytes) % channel->ringBytes;
    return 1;
}

int CStreamControl::Stop(StreamChannel* channel)
{
    StreamChannelSilenceAndRelease(channel);
    return 1;
}

int StreamChannelRefill(StreamChannel* channel, int code)
{
    if (!channel || !channel->control)
        return 0;
    SoundLock();
    // The pump already holds the lock, which is why it must be re-entrant. Refill may release the
    // control, so nothing of it is used afterwards.
    int result = channel->control->Refill(channel, code);
    SoundUnlock();
    return result;
}

AudioBuffer* CreateStreamBuffer(const WAVEFORMATEX* format, uint32_t bytes)
{
    DSBUFFERDESC desc {};
    desc.dwSize = DSBUFFERDESC_SIZE;
    // DirectSound wants the volume and pan controls asked for at creation; Start sets both.
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY
        | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = format;
    AudioBuffer* buffer = nullptr;
    AudioDevice* device = SoundDevice();
    HRESULT hr = device ? device->CreateSoundBuffer(&desc, &buffer) : DSERR_INVALIDCALL;
    if (FAILED(hr)) {
        ErrorBox(nullptr, u"DirectSound",
                 u"CreateStreamBuffer(%X)\r\n  wFormatTag=%4X\r\n  nChannels=%d\r\n  nSamplesPerSec=%d\r\n"
                 u"  nAvgBytesPerSec=%d\r\n  nBlockAlign=%d\r\n  wBitsPerSample=%d\r\n  cbSize=%d\r\n",
                 hr, unsigned(format->wFormatTag), int(format->nChannels), int(format->nSamplesPerSec),
                 int(format->nAvgBytesPerSec), int(format->nBlockAlign), int(format->wBitsPerSample),
                 int(format->cbSize));
        return nullptr;
    }
    return buffer;
}

void StreamChannelSilenceAndRelease(StreamChannel* channel)
{
    if (channel->buffer) {
        void* part1 = nullptr;
        void* part2 = nullptr;
        uint32_t bytes1 = 0;
        uint32_t bytes2 = 0;
        uint32_t bytes = std::min(4 * channel->blockBytes, channel->ringBytes);
        if (bytes && SUCCEEDED(channel->buffer->Lock(0, bytes, &part1, &bytes1, &part2, &bytes2))) {
            std::memset(part1, 0, bytes1);
            if (part2)
                std::memset(part2, 0, bytes2);
            channel->buffer->Unlock(part1, bytes1, part2, bytes2);
        }
    }
    // Runs without a buffer too, so a start that failed to create one still gives up its control.
    SoundChannelRelease(channel);
}

int StartStreamOnChannel(int channel, IStreamControl* control, uint32_t frequency, int32_t attenuation, int32_t pan,
                         int loop, int* taken)
{
    if (taken)
        *taken = 0;
    // With no channel free this stays -1, for which SoundChannelAt answers null. A busy channel is
    // refused, not taken over.
    if (channel == -1)
        channel = SoundFindFreeChannel();
    StreamChannel* c = SoundChannelAt(channel);
    if (!c || c->buffer)
        return -1;
    c->refill = StreamChannelRefill;
    c->control = control;
    if (taken)
        *taken = 1;
    // taken tells who owns the control. At 0 the caller still does; at 1 the channel does, and a
    // failed Start gives it up through Stop, so the caller must not release it again.
    if (!control->Start(c, frequency, attenuation, pan, loop)) {
        control->Stop(c);
        return -1;
    }
    return c->streamId.load();
}

int SoundPlayStreamUnlocked(IArchive* archive, const char16_t* name, int channel, int loop, uint32_t frequency,
                            int32_t attenuation, int32_t pan)
{
    if (!SoundIsAvailable())
        return -1;
    IStreamReader* reader = archive ? NewStreamArchiveReader(archive) : NewStreamFileReader();
    if (!reader)
        return -1;
    IStreamControl* control = NewStreamControlOgg(reader);
    if (!control->Open(name)) {
        // A CStreamControl releases its reader when destroyed, so only the control is let go here.
        control->Release();
        return -1;
    }
    int taken = 0;
    int id = StartStreamOnChannel(channel, control, frequency, attenuation, pan, loop, &taken);
    if (!taken)
        control->Release();
    return id;
}
