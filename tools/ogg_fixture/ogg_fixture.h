// Ogg Vorbis fixtures: a deterministic test signal, its encoding through libvorbisenc, and a
// plain ov_read decode of any Ogg file in memory that tests compare the engine's output with.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace oggfix {

// Interleaved 16-bit frames: a sine on each channel (a different pitch on the right) over a
// ramp that rises across the whole signal, so that every position sounds and reads different.
std::vector<int16_t> TestSignal(int channels, int rate, uint32_t frames);

// The PCM as an Ogg Vorbis file (one logical stream).
std::string EncodeOgg(const std::vector<int16_t>& pcm, int channels, int rate, float quality = 0.3f);

// Bytes in memory as a vorbisfile source.
struct MemorySource {
    const std::string* bytes;
    size_t position;
};
// ov_open_callbacks over the source; vorbisfile's result.
int OpenFromMemory(OggVorbis_File* file, MemorySource* source);

struct Decoded {
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> pcm;  // interleaved
};
// Every sample vorbisfile gives for the file; empty channels when it is not Ogg Vorbis.
Decoded DecodeOgg(const std::string& bytes);

} // namespace oggfix
