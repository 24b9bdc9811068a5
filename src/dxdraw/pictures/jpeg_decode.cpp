// JPEG into a 24-bit packed DIB through libjpeg, reading from memory.
#include "dxdraw/pictures/dib_block.h"
#include "platform/message_box.h"

#include <cstdio>  // jpeglib.h needs FILE

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

using pictures_detail::DibBlock;

namespace {

// pub must stay the first member: libjpeg keeps a pointer to it, and the callbacks cast that
// pointer back to this struct.
struct JpegMemSource {
    jpeg_source_mgr pub;
    const uint8_t* data;
    size_t size;
    bool fed;
};

// pub comes first here for the same cast, made in JpegErrorExit to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// Everything a decode changes lives here, outside the frame that calls setjmp.
struct JpegDecode {
    jpeg_decompress_struct cinfo;
    JpegError error;
    JpegMemSource source;
    DibBlock dib;
};

// The library's standard warning handler also calls this for a picture's first warning, so a box
// can appear for a decode that still succeeds.
void JpegOutputMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    cinfo->err->format_message(cinfo, text);
    pictures_detail::ShowLibMessage(text, nullptr, u"JPEG Library Error", MB_ICONERROR);
}

// libjpeg does not expect this call to return. The jump lands in RunJpegDecode, which then returns
// false. It runs no destructors, so functions that can be jumped over must not hold objects that
// need one.
void JpegErrorExit(j_common_ptr cinfo)
{
    cinfo->err->output_message(cinfo);
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// The data is already in memory, so there is nothing to open or close.
void JpegInitSource(j_decompress_ptr) {}
void JpegTermSource(j_decompress_ptr) {}

// The first call hands over the whole array. Asked for more, the picture runs past its data:
// feeding the array again instead can cycle for ever inside a cut marker segment.
boolean JpegFillInput(j_decompress_ptr cinfo)
{
    auto* source = reinterpret_cast<JpegMemSource*>(cinfo->src);
    // ERREXIT leaves by the jump, so the lines below it run once per decode.
    if (source->fed)
        ERREXIT(cinfo, JERR_INPUT_EOF);
    source->fed = true;
    source->pub.next_input_byte = source->data;
    source->pub.bytes_in_buffer = source->size;
    return TRUE;
}

void JpegSkipInput(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    auto* source = reinterpret_cast<JpegMemSource*>(cinfo->src);
    size_t n = size_t(count);
    // With 100 bytes left, a skip of 100 just empties the buffer. A skip of 150 leaves 50 to go,
    // and the refill then ends the decode with the end-of-input error.
    while (n > source->pub.bytes_in_buffer) {
        n -= source->pub.bytes_in_buffer;
        JpegFillInput(cinfo);
    }
    source->pub.next_input_byte += n;
    source->pub.bytes_in_buffer -= n;
}

// One row of four-component samples to blue, green, red. Files with an Adobe marker store the
// components inverted, as the tools that make CMYK JPEGs write them.
void CmykRowToBgr(const JSAMPLE* in, uint8_t* out, uint32_t width, bool inverted)
{
    for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
        unsigned c = in[0], m = in[1], y = in[2], k = in[3];
        // From here on 255 means no ink, whichever way the file stored it.
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // Adding 127 rounds the division to the nearest value: 200 × 100 gives 20127 / 255 = 78.
        out[0] = uint8_t((y * k + 127) / 255);
        out[1] = uint8_t((m * k + 127) / 255);
        out[2] = uint8_t((c * k + 127) / 255);
    }
}

bool RunJpegDecode(JpegDecode* decode)
{
    j_decompress_ptr cinfo = &decode->cinfo;
    // Set before the first library call, because creating the decompressor can fail too. A later
    // error comes back here with a value other than 0.
    if (setjmp(decode->error.jump))
        return false;
    // This call clears the struct but keeps err, so err is set by the caller beforehand and src
    // only afterwards.
    jpeg_create_decompress(cinfo);
    cinfo->src = &decode->source.pub;
    jpeg_read_header(cinfo, TRUE);
    // Tested before jpeg_start_decompress sets up its working buffers. The number only fills in
    // the message.
    if (!PictureSizeAllowed(cinfo->image_width, cinfo->image_height))
        ERREXIT1(cinfo, JERR_IMAGE_TOO_BIG, 16384);
    bool fourComponents = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    // Reading the header sets a default output space, and starting the decode fixes it, so the
    // choice belongs between the two. BGR is the byte order of a 24-bit DIB; CMYK rows are
    // converted by CmykRowToBgr.
    cinfo->out_color_space = fourComponents ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(cinfo);
    uint32_t width = cinfo->output_width;
    uint32_t height = cinfo->output_height;
    // The row sizes below rely on this count; a different one would overrun the rows.
    if (cinfo->output_components != (fourComponents ? 4 : 3))
        ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
    if (!pictures_detail::NewDib(decode->dib, width, height, 24, 0, false))
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    const DibBlock& dib = decode->dib;
    size_t rowBytes = size_t(width) * 3;
    // NewDib was not asked to zero the block, so the padding is cleared here. A width of 5 uses 15
    // of 16 bytes and leaves one.
    for (uint32_t r = 0; r < height; ++r)
        std::memset(dib.Row(r) + rowBytes, 0, dib.stride - rowBytes);

    if (fourComponents) {
        // The buffer comes from the library's image pool, which is released with the decompressor,
        // even after an error jump.
        JSAMPARRAY buffer = cinfo->mem->alloc_sarray(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                     width * 4, 1);
        bool inverted = cinfo->saw_Adobe_marker;
        while (cinfo->output_scanline < height) {
            // Taken before the read, which moves output_scanline on.
            uint32_t r = cinfo->output_scanline;
            if (jpeg_read_scanlines(cinfo, buffer, 1) != 1)
                ERREXIT(cinfo, JERR_BAD_BUFFER_MODE);
            CmykRowToBgr(buffer[0], dib.Row(r), width, inverted);
        }
    } else {
        // Straight into the DIB's rows, several at a time when the library offers them.
        JSAMPROW rows[16];
        while (cinfo->output_scanline < height) {
            uint32_t first = cinfo->output_scanline;
            uint32_t count = height - first;
            if (count > 16)
                count = 16;
            // The DIB is bottom-up, so successive picture rows lie at falling addresses.
            for (uint32_t i = 0; i < count; ++i)
                rows[i] = dib.Row(first + i);
            // The library may deliver fewer rows than asked for, and the loop goes on from
            // output_scanline. A result of 0 would repeat for ever, so it is an error.
            if (jpeg_read_scanlines(cinfo, rows, count) == 0)
                ERREXIT(cinfo, JERR_BAD_BUFFER_MODE);
        }
    }
    // This reads on to the end marker, so data cut off after the last row still fails here.
    jpeg_finish_decompress(cinfo);
    return true;
}

} // namespace

void* DecodeJpegToDib(const uint8_t* data, uint32_t size, size_t* dibSize)
{
    if (!data || size == 0)
        return nullptr;
    // The braces zero the struct, so the cleanup below finds null pointers for whatever was not
    // reached.
    auto* decode = new (std::nothrow) JpegDecode{};
    if (!decode)
        return nullptr;
    // jpeg_std_error fills in the whole table, so the two replacements must come after it.
    decode->cinfo.err = jpeg_std_error(&decode->error.pub);
    decode->error.pub.error_exit = JpegErrorExit;
    decode->error.pub.output_message = JpegOutputMessage;
    JpegMemSource& source = decode->source;
    source.pub.init_source = JpegInitSource;
    source.pub.fill_input_buffer = JpegFillInput;
    source.pub.skip_input_data = JpegSkipInput;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = JpegTermSource;
    source.data = data;
    source.size = size;
    void* result = nullptr;
    if (RunJpegDecode(decode)) {
        result = decode->dib.block;
        if (dibSize)
            *dibSize = decode->dib.size;
        // The block now belongs to the caller; without this the free below would release it. After
        // a failure the pointer is still set, and a half-filled block is freed there.
        decode->dib.block = nullptr;
    }
    jpeg_destroy_decompress(&decode->cinfo);
    std::free(decode->dib.block);
    delete decode;
    return result;
}
