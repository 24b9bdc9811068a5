#include "game/save/thumbnail.h"

#include "lib/archive.h"
#include "platform/text.h"

#include <cstring>

namespace {
SaveThumbnailWriter thumbnailWriter = nullptr;
}

void SetSaveThumbnailWriter(SaveThumbnailWriter writer) { thumbnailWriter = writer; }

SaveThumbnailWriter GetSaveThumbnailWriter() { return thumbnailWriter; }

ThumbnailDibHeader ThumbnailHeader()
{
    ThumbnailDibHeader header = {};
    header.biSize = sizeof(ThumbnailDibHeader);
    header.biWidth = ThumbnailWidth;
    header.biHeight = ThumbnailHeight;
    header.biPlanes = 1;
    header.biBitCount = 32;
    return header;
}

std::u16string ThumbnailPictureName(const StageRecord& background, IArchive* archive)
{
    if (StageRecordKind(background) != StageBackgroundGrp || !archive)
        return {};
    // A code shorter than three bytes ends at its NUL.
    const char* code = background.bytes + 1;
    std::u16string name = u"thumb/" + Cp932ToUtf16(std::string_view(code, strnlen(code, 3)));
    for (const char16_t* extension : { u".tif", u".png" })
        if (ResourceExists(archive, (name + extension).c_str()))
            return name;
    return {};
}
