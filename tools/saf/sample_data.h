// Generated contents for fixture and benchmark archives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace saf {

// Text made of words, so that it compresses like a script; the same for the same seed.
inline std::string WordText(size_t size, uint32_t seed)
{
    static const char* words[] = { "the ", "story ", "page ", "music ", "click ", "night ", "rain ", "\r\n",
                                   "\x82\xa0\x82\xa2 ", "cg_p1 ", "title ", "voice " };
    std::string out;
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        out += words[(x >> 16) % 12];
    }
    out.resize(size);
    return out;
}

} // namespace saf
