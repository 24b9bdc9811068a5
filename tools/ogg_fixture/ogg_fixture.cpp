/*
 * Makes test audio and runs it through a full Vorbis round trip in memory. TestSignal yields PCM,
 * EncodeOgg turns it into the bytes of an Ogg file, and DecodeOgg turns such bytes back into PCM.
 * Decoding goes through OpenFromMemory, whose callbacks give vorbisfile a string in place of a
 * file; the read position lives in the MemorySource, so each open file needs its own.
 */
#include "ogg_fixture.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace oggfix {

std::vector<int16_t> TestSignal(int channels, int rate, uint32_t frames)
{
    std::vector<int16_t> pcm(size_t(frames) * channels);
    const double pi = 3.14159265358979323846;
    for (uint32_t i = 0; i < frames; ++i) {
        // Runs from -6000 at the first frame to 6000 at the last: five frames give -6000, -3000,
        // 0, 3000, 6000. A single frame takes the start value, since the division would be by
        // zero. With the sine's 9000 the sum stays within ±15000, inside 16 bits.
        double ramp = frames > 1 ? 12000.0 * i / (frames - 1) - 6000.0 : -6000.0;
        for (int c = 0; c < channels; ++c) {
            double pitch = c == 0 ? 440.0 : 660.0;
            double v = 9000.0 * std::sin(2 * pi * pitch * i / rate) + ramp;
            pcm[size_t(i) * channels + c] = int16_t(std::lround(v));
        }
    }
    return pcm;
}

namespace {

void AppendPage(std::string& out, const ogg_page& page)
{
    out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
}

} // namespace

std::string EncodeOgg(const std::vector<int16_t>& pcm, int channels, int rate, float quality)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return {};
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // The serial number is a constant, not a random one, so the same input gives the same page
    // headers on each run.
    ogg_stream_init(&os, 0x5EED);

    std::string out;
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    // Flushing, rather than waiting for full pages, ends the header pages here, because Vorbis
    // requires the audio to begin on a fresh page.
    while (ogg_stream_flush(&os, &page))
        AppendPage(out, page);

    const size_t frames = pcm.size() / size_t(channels);
    size_t done = 0;
    bool eos = false;
    while (!eos) {
        size_t n = std::min<size_t>(1024, frames - done);
        if (n == 0) {
            // Writing zero samples tells the encoder that the input has ended, which makes it
            // release its last blocks and mark the final packet.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = pcm[(done + i) * size_t(channels) + size_t(c)] / 32768.0f;
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        }
        // One chunk of input can yield no block or several, so both the blocks and their packets
        // are drained before more samples go in.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page)) {
                    AppendPage(out, page);
                    if (ogg_page_eos(&page))
                        eos = true;
                }
            }
        }
        // Reached after the end of input if no page so far carried the end mark: what is left is
        // forced out, and eos is set regardless so that the loop ends.
        if (n == 0 && !eos) {
            while (ogg_stream_flush(&os, &page)) {
                AppendPage(out, page);
                if (ogg_page_eos(&page))
                    eos = true;
            }
            eos = true;
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

namespace {

size_t MemRead(void* buffer, size_t size, size_t count, void* source)
{
    auto* m = static_cast<MemorySource*>(source);
    // Counts whole items only, as fread does: with 10 bytes left, 3 items of 4 bytes become
    // min(12, 10) / 4 = 2 items, and the position moves by 8.
    size_t n = std::min(size * count, m->bytes->size() - m->position) / size;
    std::memcpy(buffer, m->bytes->data() + m->position, n * size);
    m->position += n * size;
    return n;
}

int MemSeek(void* source, ogg_int64_t offset, int whence)
{
    auto* m = static_cast<MemorySource*>(source);
    ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(m->position) : ogg_int64_t(m->bytes->size());
    ogg_int64_t target = base + offset;
    // The end itself is a valid target, because vorbisfile seeks there to learn the length. A
    // refused seek leaves the position as it was.
    if (target < 0 || target > ogg_int64_t(m->bytes->size()))
        return -1;
    m->position = size_t(target);
    return 0;
}

long MemTell(void* source) { return long(static_cast<MemorySource*>(source)->position); }

} // namespace

int OpenFromMemory(OggVorbis_File* file, MemorySource* source)
{
    // No close callback is given, so the string and the source stay the caller's and must outlive
    // the open file.
    return ov_open_callbacks(source, file, nullptr, 0, { MemRead, MemSeek, nullptr, MemTell });
}

Decoded DecodeOgg(const std::string& bytes)
{
    Decoded out;
    MemorySource memory { &bytes, 0 };
    OggVorbis_File file;
    if (OpenFromMemory(&file, &memory) < 0)
        return out;
    vorbis_info* info = ov_info(&file, -1);
    out.channels = info->channels;
    out.rate = int(info->rate);
    char buffer[8192];
    for (;;) {
        int link = 0;
        long n = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &link);
        if (n == 0)
            break;
        if (n < 0)
            continue;
        // n counts bytes, so half of it is the number of 16-bit samples to add.
        size_t at = out.pcm.size();
        out.pcm.resize(at + size_t(n) / 2);
        std::memcpy(out.pcm.data() + at, buffer, size_t(n));
    }
    ov_clear(&file);
    return out;
}

} // namespace oggfix
