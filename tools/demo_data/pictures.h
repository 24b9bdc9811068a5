// The demo's pictures, drawn by code with QPainter: backgrounds and their overlays, characters
// (a body and faces), event pictures, the brand logo, the title picture with its button cells,
// the parts picture "SYSTEM", the turn selection, the manual, the album and replay pages, the
// ending stills and the save thumbnails.
#pragma once

#include <QImage>

#include <string>
#include <vector>

namespace demo {

enum class Format { Png, PngAlpha, Jpeg, Tiff, TiffAlpha, Bmp, BmpAlpha };

struct Picture {
    std::string path;  // in its archive, with the extension of its format
    Format format;
    QImage image;
};

// Every picture of the script archive.
std::vector<Picture> ScriptPictures();
// "SYSTEM" of the system archive.
Picture SystemPicture();

// Where config.xml puts the title menu's first button; the title picture's panel stands behind
// the six buttons from there. Its exit button (48 x 5 lower) keeps clear of the manual's close
// button at (709, 533).
constexpr int TitleMenuX = 440;
constexpr int TitleMenuY = 304;

// Needs a QGuiApplication (fonts). Family names of the installed IPA fonts.
extern const char* const GothicFamily;
extern const char* const MinchoFamily;

} // namespace demo
