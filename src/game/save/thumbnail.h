// The thumbnail of a save: a 140x105 picture at 32 bits, stored as a packed DIB in the slot's
// header.
#pragma once

#include "game/save/save_records.h"

#include <string>

class IArchive;

// Fills the thumbnail area (header and bits) of a record whose area is zero-filled.
using SaveThumbnailWriter = void (*)(SAVEDATA2& record);

// The stage installs the writer that takes the picture from what it shows. Without one the
// area stays zero, which the save dialog shows as a slot without a thumbnail.
void SetSaveThumbnailWriter(SaveThumbnailWriter writer);
SaveThumbnailWriter GetSaveThumbnailWriter();

// The thumbnail's header as every save writes it.
ThumbnailDibHeader ThumbnailHeader();

// The base name of the picture a GRP background asks for, "thumb/" and the code's first three
// characters, when archive holds it as ".tif" or else ".png"; empty otherwise (the stage's own
// picture is taken then).
std::u16string ThumbnailPictureName(const StageRecord& background, IArchive* archive);
