/*
 * Turns pictures and sounds into complete file images held in strings, without touching the disk.
 * The picture encoders first bring the canvas to straight 32-bit ARGB; PNG, JPEG and TIFF then
 * take packed byte rows from a shared helper, while BMP reads the canvas rows itself. libpng and
 * libtiff write through callbacks that append to or patch a string, libjpeg fills a buffer of its
 * own that is copied out, and the BMP and WAVE headers are put together byte by byte in
 * little-endian order. Ogg output comes from a loop that feeds samples in chunks and drains
 * finished pages until the end-of-stream page appears. Refusals reported by libpng, libtiff's open
 * and row calls, and the Vorbis setup become std::runtime_error.
 */
#include "encoders.h"

#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace demo {

namespace {

// Undoes premultiplied alpha, so the colour bytes written later are the full colours and not ones
// already darkened by their alpha. It also fixes the layout to one QRgb per pixel, which the row
// casts in Samples and EncodeBmp depend on.
QImage Straight(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Rows of red, green, blue (and alpha) bytes, top row first.
std::vector<uint8_t> Samples(const QImage& argb, bool alpha)
{
    const int channels = alpha ? 4 : 3;
    // The width is widened to size_t first, so the whole product is computed in that type. An
    // 800x600 picture without alpha needs 800 * 600 * 3 = 1440000 bytes.
    std::vector<uint8_t> out(size_t(argb.width()) * argb.height() * channels);
    uint8_t* p = out.data();
    for (int y = 0; y < argb.height(); ++y) {
        // Valid only for an image that has been through Straight; another pixel format would be
        // misread by this cast.
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            *p++ = uint8_t(qRed(row[x]));
            *p++ = uint8_t(qGreen(row[x]));
            *p++ = uint8_t(qBlue(row[x]));
            // Without alpha the byte is dropped, not blended: a half-transparent red pixel is
            // stored as full red.
            if (alpha)
                *p++ = uint8_t(qAlpha(row[x]));
        }
    }
    return out;
}

void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
    // The io pointer is the string that EncodePng handed to png_set_write_fn, so chunks land in it
    // in the order libpng emits them.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void PngFlush(png_structp) {}

// libpng requires that its error callback does not return; throwing meets that and carries the
// message to the caller of EncodePng.
void PngFail(png_structp, png_const_charp message)
{
    throw std::runtime_error(std::string("libpng: ") + message);
}

// libtiff's client file over a string that grows as it is written.
struct TiffSink {
    std::string bytes;
    // May lie before the end, when libtiff goes back to patch something, or past it after a seek;
    // TiffWrite copes with both.
    toff_t position = 0;
};

// Nothing is ever read back: the file is only created, so reporting zero bytes is enough.
tmsize_t TiffRead(thandle_t, void*, tmsize_t) { return 0; }

tmsize_t TiffWrite(thandle_t handle, void* data, tmsize_t size)
{
    TiffSink* sink = static_cast<TiffSink*>(handle);
    // Grows the string only when the write passes its end. With 100 bytes held, 20 bytes at
    // position 90 resize it to 110, while 4 bytes at position 4 overwrite in place and leave 100.
    // A gap left by a seek past the end is filled with zeros by resize.
    if (sink->bytes.size() < sink->position + size)
        sink->bytes.resize(size_t(sink->position + size));
    std::memcpy(&sink->bytes[size_t(sink->position)], data, size_t(size));
    sink->position += toff_t(size);
    return size;
}

toff_t TiffSeek(thandle_t handle, toff_t offset, int whence)
{
    TiffSink* sink = static_cast<TiffSink*>(handle);
    // Moving the position never changes the string; the size follows only from later writes.
    if (whence == SEEK_CUR)
        sink->position += offset;
    else if (whence == SEEK_END)
        sink->position = sink->bytes.size() + offset;
    else
        sink->position = offset;
    return sink->position;
}

// The sink belongs to EncodeTiff and outlives the handle, so closing has nothing to release.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<TiffSink*>(handle)->bytes.size(); }
// Zero reports that the file cannot be memory-mapped.
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

void PutLe16(std::string& out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

// Low half first: 0x12345678 is stored as 78 56 34 12.
void PutLe32(std::string& out, uint32_t v)
{
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

} // namespace

std::string EncodePng(const QImage& image, bool alpha)
{
    QImage argb = Straight(image);
    std::vector<uint8_t> samples = Samples(argb, alpha);
    std::string out;
    // Only the error callback is replaced; the null arguments leave libpng's default warning
    // handler and no error pointer.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, png_uint_32(argb.width()), png_uint_32(argb.height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    // Rows in samples are packed without padding, so row y starts at exactly y * stride.
    const size_t stride = size_t(argb.width()) * (alpha ? 4 : 3);
    for (int y = 0; y < argb.height(); ++y)
        png_write_row(png, samples.data() + stride * size_t(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string EncodeJpeg(const QImage& image, int quality)
{
    QImage argb = Straight(image);
    std::vector<uint8_t> samples = Samples(argb, false);
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr jerr {};
    // The error manager has to be in place before jpeg_create_compress, which already reports
    // through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // A null buffer makes libjpeg allocate and enlarge the memory itself. Pointer and size are
    // final only after jpeg_finish_compress, and the memory then belongs to this function, which
    // frees it after copying.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(argb.width());
    cinfo.image_height = JDIMENSION(argb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults are derived from in_color_space, so that is set before; the quality comes
    // after, or the defaults would overwrite it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = size_t(argb.width()) * 3;
    // libjpeg advances next_scanline itself with each row it accepts, so it serves as the loop
    // counter and the row index.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = samples.data() + stride * cinfo.next_scanline;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

std::string EncodeTiff(const QImage& image, bool alpha)
{
    QImage argb = Straight(image);
    std::vector<uint8_t> samples = Samples(argb, alpha);
    // Declared before the handle and alive past TIFFClose, because the callbacks write into it
    // until then.
    TiffSink sink;
    TIFF* tiff = TIFFClientOpen("demo", "w", &sink, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                                TiffUnmap);
    if (!tiff)
        throw std::runtime_error("libtiff: cannot open the memory file");
    const uint16_t channels = alpha ? 4 : 3;
    // A 600-row picture becomes 37 full strips and a last one of 8 rows.
    const uint32_t rowsPerStrip = 16;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(argb.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(argb.height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
    // Declares the fourth sample as alpha that is not multiplied into the colours, which matches
    // what Straight delivers. SAMPLESPERPIXEL is set earlier because libtiff checks the extra
    // count against it.
    if (alpha) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    }
    const size_t stride = size_t(argb.width()) * channels;
    for (int y = 0; y < argb.height(); ++y)
        if (TIFFWriteScanline(tiff, samples.data() + stride * size_t(y), uint32_t(y), 0) < 0) {
            // Closing first releases the handle, as the exception skips the normal close below.
            TIFFClose(tiff);
            throw std::runtime_error("libtiff: cannot write a row");
        }
    // Closing flushes the last strip and writes the directory through TiffWrite, so sink.bytes is
    // a complete file only after this call.
    TIFFClose(tiff);
    return sink.bytes;
}

std::string EncodeBmp(const QImage& image, bool alpha)
{
    QImage argb = Straight(image);
    const uint32_t width = uint32_t(argb.width());
    const uint32_t height = uint32_t(argb.height());
    const uint32_t bytesPerPixel = alpha ? 4 : 3;
    // BMP rows are padded to a multiple of 4 bytes. Five pixels of 3 bytes make 15, and (15 + 3) &
    // ~3 gives 16; rows of 4-byte pixels need no padding.
    const uint32_t stride = (width * bytesPerPixel + 3) & ~3u;
    const uint32_t imageSize = stride * height;
    std::string out;
    out += "BM";
    // Whole file size: the 14-byte file header, the 40-byte info header and the padded rows. The
    // pixel data offset below is the same sum without the rows.
    PutLe32(out, 14 + 40 + imageSize);
    PutLe32(out, 0);
    PutLe32(out, 14 + 40);
    PutLe32(out, 40);
    PutLe32(out, width);
    PutLe32(out, height);  // positive: rows bottom-up
    PutLe16(out, 1);
    PutLe16(out, bytesPerPixel * 8);
    PutLe32(out, 0);  // BI_RGB
    PutLe32(out, imageSize);
    // Horizontal and then vertical resolution in pixels per metre, about 72 per inch.
    PutLe32(out, 2835);
    PutLe32(out, 2835);
    PutLe32(out, 0);
    PutLe32(out, 0);
    for (uint32_t r = 0; r < height; ++r) {
        // Row r of the file is canvas row height - 1 - r, so the bottom row is written first.
        const QRgb* row = reinterpret_cast<const QRgb*>(argb.constScanLine(int(height - 1 - r)));
        size_t start = out.size();
        for (uint32_t x = 0; x < width; ++x) {
            out += char(qBlue(row[x]));
            out += char(qGreen(row[x]));
            out += char(qRed(row[x]));
            if (alpha)
                out += char(qAlpha(row[x]));
        }
        // Pads by what this row actually lacks: 15 bytes written against a stride of 16 add one
        // zero.
        out.append(stride - (out.size() - start), '\0');
    }
    return out;
}

std::string EncodeOgg(const Sound& sound, uint32_t serial, float quality)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    // A nonzero result means the library refuses this mix of channels, rate and quality.
    if (vorbis_encode_init_vbr(&vi, sound.channels, sound.rate, quality) != 0)
        throw std::runtime_error("libvorbisenc: cannot set up the encoder");
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", "demo");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, int(serial));

    std::string out;
    auto writePage = [&out](const ogg_page& page) {
        out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
    };
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    // Vorbis wants these three header packets first and in this order. The flush below then forces
    // them out even if the page is not full, so that audio starts on a fresh page.
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0)
        writePage(page);

    // A frame is one sample for each channel. Channels must not be zero, and a trailing incomplete
    // frame is left out by the division.
    const size_t frames = sound.samples.size() / size_t(sound.channels);
    const size_t chunk = 4096;
    size_t done = 0;
    bool ended = false;
    while (!ended) {
        // 10000 frames go in as 4096, 4096 and 1808; the next round yields 0.
        size_t n = std::min(chunk, frames - done);
        if (n == 0) {
            // Writing zero frames tells the encoder that the input is over, so it marks its last
            // packet as the end of the stream. An empty sound comes here in the first round.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            // Splits interleaved samples into one array per channel: in stereo with done 4096,
            // frame 1 of channel 1 comes from index 4097 * 2 + 1 = 8195.
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < sound.channels; ++c)
                    buffer[c][i] = sound.samples[(done + i) * size_t(sound.channels) + size_t(c)];
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        }
        // One chunk may yield several blocks or none, so the encoder is drained until it asks for
        // more input.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            // No packet is taken here, because the bitrate manager collects the block and hands
            // out the packets.
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                // Pages come out only when full or when they hold the end of the stream, and the
                // latter is what stops the outer loop.
                while (ogg_stream_pageout(&os, &page) != 0) {
                    writePage(page);
                    if (ogg_page_eos(&page))
                        ended = true;
                }
            }
        }
    }
    // The block and analysis states go before vi, which the analysis state refers to.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

std::string EncodeWave(const Sound& sound)
{
    const uint32_t dataSize = uint32_t(sound.samples.size() * 2);
    std::string out = "RIFF";
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the
    // data chunk's header make 36.
    PutLe32(out, 36 + dataSize);
    out += "WAVEfmt ";
    PutLe32(out, 16);
    PutLe16(out, 1);  // PCM
    PutLe16(out, uint32_t(sound.channels));
    PutLe32(out, uint32_t(sound.rate));
    // Bytes per second: 44100 Hz in mono gives 44100 * 1 * 2 = 88200. The next field is the size
    // of one frame, here 2.
    PutLe32(out, uint32_t(sound.rate * sound.channels * 2));
    PutLe16(out, uint32_t(sound.channels * 2));
    PutLe16(out, 16);
    out += "data";
    PutLe32(out, dataSize);
    for (float s : sound.samples) {
        // Clamping keeps a loud sample from wrapping around in 16 bits. 0.5 becomes 16384, and -1
        // becomes -32767, stored as 0x8001; -32768 is not produced.
        long v = std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f);
        PutLe16(out, uint32_t(uint16_t(int16_t(v))));
    }
    return out;
}

} // namespace demo
