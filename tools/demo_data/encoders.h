// File encoders of the demo data: pictures from 32-bit ARGB canvases into the four formats the
// game reads, and sounds from float samples into Ogg Vorbis and WAVE. Every output depends only
// on its input, so the data comes out the same on every build.
#pragma once

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

// alpha: keep the canvas's alpha (a 32-bit file); otherwise the picture is stored opaque.
std::string EncodePng(const QImage& image, bool alpha);
std::string EncodeJpeg(const QImage& image, int quality = 90);
std::string EncodeTiff(const QImage& image, bool alpha);
std::string EncodeBmp(const QImage& image, bool alpha);

struct Sound {
    int rate = 44100;
    int channels = 1;
    std::vector<float> samples;  // interleaved, -1..1
};

// serial: the Ogg stream's serial number (fixed per file, so the bytes repeat).
std::string EncodeOgg(const Sound& sound, uint32_t serial, float quality = 0.3f);
std::string EncodeWave(const Sound& sound);

} // namespace demo
