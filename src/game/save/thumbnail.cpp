/*
 * Fills the thumbnail area of a save record, which the caller has zeroed. WriteSaveThumbnail tries
 * the script's own thumbnail picture first and falls back to the picture on the stage;
 * WriteThumbnailFrom scales whichever it gets. Surfaces that come with a new reference are kept in
 * a SurfaceHolder, while the stage's picture is borrowed and must not be released here.
 */
#include "game/save/thumbnail.h"

#include "game/globals.h"
#include "lib/archive.h"
#include "platform/text.h"

#include <cstring>
#include <memory>

namespace {

SaveThumbnailSources thumbnailSources;

struct SurfaceRelease {
    void operator()(DxDraw::DxSurface* surface) const { surface->Release(); }
};
using SurfaceHolder = std::unique_ptr<DxDraw::DxSurface, SurfaceRelease>;

}

void SetSaveThumbnailSources(const SaveThumbnailSources& sources) { thumbnailSources = sources; }

std::u16string ThumbnailPictureName(const StageRecord& background, IArchive* archive)
{
    if (StageRecordKind(background) != StageBackgroundGrp || !archive)
        return {};
    // A code shorter than three bytes ends at its NUL.
    const char* code = background.bytes + 1;
    // Counts bytes, not characters: the code "bg01a" gives "thumb/bg0".
    std::u16string name = u"thumb/" + Cp932ToUtf16(std::string_view(code, strnlen(code, 3)));
    for (const char16_t* extension : { u".tif", u".png" })
        if (ResourceExists(archive, (name + extension).c_str()))
            return name;
    return {};
}

bool WriteThumbnailFrom(DxDraw::DxSurface* source, SAVEDATA2& record)
{
    if (!source || !source->HasPixels())
        return false;
    SurfaceHolder thumbnail(CreateSurface(32));
    if (!thumbnail || !thumbnail->Create(ThumbnailWidth, ThumbnailHeight))
        return false;
    RECT to = { 0, 0, ThumbnailWidth, ThumbnailHeight };
    RECT from = { 0, 0, source->GetWidth(), source->GetHeight() };
    thumbnail->StretchBlt(&to, source, &from);
    // At 32 bits a row is 140 * 4 = 560 bytes without padding, so 58800 bytes are copied and the
    // rest of the 65536 stays zero.
    std::memcpy(&record.thumbnailHeader, thumbnail->GetHeader(), sizeof(BITMAPINFOHEADER));
    std::memcpy(record.thumbnailBits, thumbnail->GetBits(), ThumbnailBitsBytes);
    return true;
}

void WriteSaveThumbnail(SAVEDATA2& record)
{
    std::u16string name = ThumbnailPictureName(StageBackground, ScriptArchive);
    if (!name.empty() && thumbnailSources.loadPicture) {
        SurfaceHolder picture(thumbnailSources.loadPicture(name.c_str()));
        // A picture without pixels is not the end: the stage's picture is tried next.
        if (WriteThumbnailFrom(picture.get(), record))
            return;
    }
    if (thumbnailSources.stagePicture)
        WriteThumbnailFrom(thumbnailSources.stagePicture(), record);
}
