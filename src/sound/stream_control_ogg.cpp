// Ogg Vorbis streams through vorbisfile, reading from the control's stream reader.
#include "sound/stream_control.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <vector>

struct OggDecoder {
    OggVorbis_File file;
    CStreamControl_Ogg* owner;
    IStreamReader* reader;
    // Set once the decoder has failed for good (a link it cannot decode, or MaxDecodeErrors gaps
    // in a row); no more reads after that.
    bool failed;
    // Stream bytes written for the channel since the start, loops included.
    uint64_t delivered;
    // The whole of a loop shorter than a block, once decoded.
    std::vector<uint8_t> shortLoop;
};

namespace {

// Returns whole items, as fread does: a partial item at the end is dropped by the division.
size_t ReadCallback(void* buffer, size_t size, size_t count, void* source)
{
    if (size == 0 || count == 0)
        return 0;
    auto* d = static_cast<OggDecoder*>(source);
    // The reader takes a 32-bit count, so a larger request is cut to the largest multiple of size
    // that fits.
    size_t bytes = std::min<size_t>(size * count, UINT32_MAX / size * size);
    return d->reader->Read(buffer, uint32_t(bytes)) / size;
}

// A refused seek is reported as one, or vorbisfile would read from the wrong place.
int SeekCallback(void* source, ogg_int64_t offset, int whence)
{
    auto* d = static_cast<OggDecoder*>(source);
    // The reader's offset is a signed 32-bit number. A larger one is refused here, since the cast
    // below would otherwise turn it into a different position.
    if (offset < INT32_MIN || offset > INT32_MAX || whence < 0 || whence > 2)
        return -1;
    return d->reader->Seek(int32_t(offset), uint32_t(whence)) == StreamAllOnes ? -1 : 0;
}

// The reader is closed with the control, never by vorbisfile.
int CloseCallback(void*) { return 0; }

long TellCallback(void* source)
{
    uint32_t position = static_cast<OggDecoder*>(source)->reader->Tell();
    return position == StreamAllOnes ? -1 : long(position);
}

long PlainRead(void* file, char* buffer, int bytes, int* link)
{
    // Little-endian, 16-bit, signed.
    return ov_read(static_cast<OggVorbis_File*>(file), buffer, bytes, 0, 2, 1, link);
}

// Decode loads this before each read, so a replacement takes effect at the next one, even in the
// middle of a block.
std::atomic<CStreamControl_Ogg::ReadFunction> readFunction { PlainRead };

const ov_callbacks Callbacks = { ReadCallback, SeekCallback, CloseCallback, TellCallback };

uint8_t SilenceOf(const WAVEFORMATEX& format) { return format.wBitsPerSample == 8 ? 0x80 : 0; }

} // namespace

void CStreamControl_Ogg::SetReadFunction(ReadFunction read) { readFunction.store(read ? read : PlainRead); }

IStreamControl* NewStreamControlOgg(IStreamReader* reader) { return new CStreamControl_Ogg(reader); }

CStreamControl_Ogg::CStreamControl_Ogg(IStreamReader* reader)
    : CStreamControl(reader)
    , m_decoder(new OggDecoder {})
{
    m_decoder->owner = this;
    m_decoder->reader = reader;
}

CStreamControl_Ogg::~CStreamControl_Ogg()
{
    // The decoder must be cleared before it is deleted, because file lives inside it. After an
    // earlier Close this is harmless: ov_clear leaves the structure zeroed.
    ov_clear(&m_decoder->file);
    m_reader->Close();
    delete m_decoder;
}

void CStreamControl_Ogg::Close()
{
    ov_clear(&m_decoder->file);
    m_reader->Close();
}

int CStreamControl_Ogg::Open(const char16_t* name)
{
    if (!m_reader->Open(name))
        return 0;
    // The callbacks cast their source back to OggDecoder, so the whole decoder is passed here and
    // not the reader.
    if (ov_open_callbacks(m_decoder, &m_decoder->file, nullptr, 0, Callbacks) < 0) {
        Close();
        return 0;
    }
    vorbis_info* info = ov_info(&m_decoder->file, -1);
    if (!info)
        return 0;
    m_format.wFormatTag = WAVE_FORMAT_PCM;
    m_format.nChannels = uint16_t(info->channels);
    m_format.nSamplesPerSec = uint32_t(info->rate);
    m_format.wBitsPerSample = 16;
    // Two bytes per sample and channel: stereo at 44100 Hz gives a block of 4 bytes and 176400
    // bytes per second.
    m_format.nBlockAlign = uint16_t(2 * m_format.nChannels);
    m_format.nAvgBytesPerSec = m_format.nBlockAlign * m_format.nSamplesPerSec;
    m_format.cbSize = 0;
    // The lengths are 32-bit: a stream that cannot say its length, or is too long, is refused.
    ogg_int64_t samples = ov_pcm_total(&m_decoder->file, -1);
    // The product is taken in 64 bits so that it cannot wrap before the comparison. Stereo passes
    // up to 1073741823 samples, which is 4294967292 bytes.
    if (samples < 0 || m_format.nBlockAlign == 0 || uint64_t(samples) * m_format.nBlockAlign > UINT32_MAX)
        return 0;
    m_length = uint32_t(uint64_t(samples) * m_format.nBlockAlign);
    return 1;
}

int CStreamControl_Ogg::Rewind(StreamChannel*)
{
    ov_pcm_seek(&m_decoder->file, 0);
    return 1;
}

int CStreamControl_Ogg::SetupChannel(StreamChannel* channel)
{
    // This clears StreamLoop too, so a loop flag has to be set after this call to last.
    channel->flags = 0;
    channel->total = channel->left = GetLength();
    uint32_t align = channel->format.nBlockAlign;
    // An eighth of the ring, rounded up to whole sample frames. At 22050 Hz stereo and factor 1,
    // 88200 / 8 is 11025, which becomes 11028, and the ring is 88224 bytes.
    uint32_t block = (m_format.nSamplesPerSec * align * uint32_t(SoundBlockFactor())) / 8;
    if (align && block % align)
        block += align - block % align;
    channel->blockBytes = block;
    channel->ringBytes = 8 * block;
    return 1;
}

uint32_t CStreamControl_Ogg::Decode(void* destination, uint32_t bytes)
{
    auto* out = static_cast<char*>(destination);
    uint32_t got = 0;
    int errors = 0;
    while (got < bytes && !m_decoder->failed) {
        int link = 0;
        long n = readFunction.load()(&m_decoder->file, out + got, int(std::min<uint32_t>(bytes - got, INT_MAX)), &link);
        if (n > 0) {
            got += uint32_t(n);
            errors = 0;
        } else if (n == 0) {
            break;
        } else if (n != OV_HOLE) {
            // Not a gap in the data but a link the library could not set up: asked again, it
            // would decode with the half-made decoder (and divide by zero in it).
            m_decoder->failed = true;
        } else if (++errors >= MaxDecodeErrors) {
            m_decoder->failed = true;
        }
    }
    return got;
}

void CStreamControl_Ogg::EndAfterFailure(StreamChannel* channel, void* destination, uint32_t bytes, uint32_t written)
{
    std::memset(static_cast<uint8_t*>(destination) + written, SilenceOf(channel->format), bytes - written);
    m_decoder->delivered += written;
    // From here total no longer means the length of one pass but the bytes given since the start,
    // loops included. With 5000 delivered before and 300 now, it becomes 5300.
    channel->total = uint32_t(std::min<uint64_t>(m_decoder->delivered, UINT32_MAX));
    channel->left = 0;
    channel->flags = (channel->flags | StreamDataEnded) & ~StreamLoop;
}

uint32_t CStreamControl_Ogg::Fill(StreamChannel* channel, void* destination, uint32_t bytes)
{
    auto* out = static_cast<uint8_t*>(destination);
    const uint8_t silence = SilenceOf(channel->format);
    if (m_decoder->failed) {
        std::memset(out, silence, bytes);
        return 0;
    }
    if (channel->flags & StreamDataEnded) {
        if (!(channel->flags & StreamLoop))
            return 0;
        channel->left = channel->total;
        channel->flags &= ~StreamDataEnded;
        Rewind(channel);
    }
    // Sample for sample: a loop goes back to the start as often as the request needs, with no
    // gap; a stream shorter than its announced length is padded with silence.
    bool loops = (channel->flags & StreamLoop) && channel->total > 0;
    if (loops && channel->total < channel->blockBytes)
        return FillShortLoop(channel, out, bytes);
    uint32_t written = 0;
    while (written < bytes) {
        if (channel->left == 0) {
            if (!loops) {
                channel->flags |= StreamDataEnded;
                break;
            }
            Rewind(channel);
            channel->left = channel->total;
        }
        uint32_t take = std::min(channel->left, bytes - written);
        uint32_t n = Decode(out + written, take);
        if (m_decoder->failed) {
            EndAfterFailure(channel, out, bytes, written + n);
            return written + n;
        }
        std::memset(out + written + n, silence, take - n);
        channel->left -= take;
        written += take;
        if (channel->left == 0 && !loops)
            channel->flags |= StreamDataEnded;
    }
    std::memset(out + written, silence, bytes - written);
    m_decoder->delivered += written;
    return written;
}

uint32_t CStreamControl_Ogg::FillShortLoop(StreamChannel* channel, uint8_t* out, uint32_t bytes)
{
    // Going back to the start costs a seek and a fresh decode; a loop shorter than a block would
    // need one every few samples, under the sound lock. It is decoded once and copied instead.
    std::vector<uint8_t>& loop = m_decoder->shortLoop;
    if (loop.empty()) {
        if (channel->left != channel->total) {
            Rewind(channel);
            channel->left = channel->total;
        }
        loop.resize(channel->total);
        uint32_t n = Decode(loop.data(), channel->total);
        if (m_decoder->failed) {
            uint32_t given = std::min(n, bytes);
            std::memcpy(out, loop.data(), given);
            EndAfterFailure(channel, out, bytes, given);
            return given;
        }
        std::memset(loop.data() + n, SilenceOf(channel->format), channel->total - n);
    }
    uint32_t written = 0;
    while (written < bytes) {
        if (channel->left == 0)
            channel->left = channel->total;
        uint32_t take = std::min(channel->left, bytes - written);
        std::memcpy(out + written, loop.data() + (channel->total - channel->left), take);
        channel->left -= take;
        written += take;
    }
    m_decoder->delivered += written;
    return written;
}
