// The thumbnail of a save: a 140x105 picture at 32 bits, stored as a packed DIB in the slot's
// header.
#pragma once

#include "game/save/save_records.h"

#include <string>

class IArchive;

// Where a save takes its thumbnail from; the stage installs both while a story runs.
struct SaveThumbnailSources {
    // The picture the stage shows (no new reference), or null.
    DxDraw::DxSurface* (*stagePicture)() = nullptr;
    // A script picture by base name (a new reference). One that exists but does not decode is
    // the loader's fatal error.
    DxDraw::DxSurface* (*loadPicture)(const char16_t* baseName) = nullptr;
};
void SetSaveThumbnailSources(const SaveThumbnailSources& sources);

// Fills the zeroed thumbnail area of record: from the "thumb/" picture of a GRP background
// when the script archive holds one, else from the stage's picture, shrunk by box averaging.
// Without any source the area stays zero, which the save dialog shows as no thumbnail.
void WriteSaveThumbnail(SAVEDATA2& record);
// The whole of source shrunk (or grown) into the area; false when it has no pixels.
bool WriteThumbnailFrom(DxDraw::DxSurface* source, SAVEDATA2& record);

// The base name of the picture a GRP background asks for, "thumb/" and the code's first three
// characters, when archive holds it as ".tif" or else ".png"; empty otherwise.
std::u16string ThumbnailPictureName(const StageRecord& background, IArchive* archive);
