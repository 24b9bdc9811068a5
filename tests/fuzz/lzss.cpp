// fuzz-link: morun_lib
// Decodes arbitrary LZSS input into an output of arbitrary size, and compares it with a plain
// unbounded decoder.
#include "lib/archive.h"
#include "fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Reference decodes into a growing vector and so has no capacity to respect. The target takes a
// capacity from the first two bytes, low byte first, runs LzssDecode on the rest and aborts unless
// count, overflow flag and bytes agree with Reference.
std::vector<uint8_t> Reference(const uint8_t* in, size_t n)
{
    uint8_t ring[4096] = {};
    // 4078 is 4096 - 18, and 18 is the longest match (15 + 3).
    unsigned r = 4078;
    unsigned flags = 0;
    size_t i = 0;
    std::vector<uint8_t> out;
    for (;;) {
        flags >>= 1;
        if (!(flags & 0x100)) {
            if (i == n)
                break;
            // The eight high ones count the items: after eight shifts bit 8 is clear and the next
            // flag byte is fetched.
            flags = in[i++] | 0xFF00;
        }
        if (flags & 1) {
            if (i == n)
                break;
            out.push_back(in[i]);
            ring[r++ & 4095] = in[i++];
        } else {
            if (n - i < 2)
                break;
            // Bytes 0x34 0x52 give position 0x534 and length 2 + 3 = 5.
            unsigned p = in[i] | ((in[i + 1] & 0xF0) << 4);
            unsigned length = (in[i + 1] & 0x0F) + 3;
            i += 2;
            for (unsigned k = 0; k < length; ++k) {
                // Reading one byte at a time lets a match repeat bytes it has just written.
                uint8_t c = ring[(p + k) & 4095];
                out.push_back(c);
                ring[r++ & 4095] = c;
            }
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_support::QuietOutput quiet;
    if (size < 2)
        return 0;
    size_t capacity = data[0] | (size_t(data[1]) << 8);
    data += 2;
    size -= 2;
    std::unique_ptr<uint8_t[]> out(new uint8_t[capacity ? capacity : 1]);
    bool overflow = false;
    size_t written = LzssDecode(out.get(), capacity, data, size, &overflow);
    std::vector<uint8_t> expected = Reference(data, size);
    if (written > capacity)
        std::abort();
    // Output that fills the capacity exactly is no overflow.
    if (overflow != (expected.size() > capacity))
        std::abort();
    if (written != (overflow ? capacity : expected.size()))
        std::abort();
    for (size_t i = 0; i < written; ++i)
        if (out[i] != expected[i])
            std::abort();
    return 0;
}
