/*
 * Builds the list font and the one-colour bitmaps that the dialogs use.
 */
#include "game/dialogs/dialog_common.h"

#include <algorithm>

DialogFont ListFont() { return DialogFont{u"ＭＳ ゴシック", 0, 16, true}; }

DialogBitmap FilledBitmap(SIZE size, uint32_t colour)
{
    DialogBitmap bitmap;
    // Negative sides become 0; otherwise the casts below would turn them into huge sizes.
    bitmap.width = std::max(0, size.cx);
    bitmap.height = std::max(0, size.cy);
    bitmap.pixels.assign(size_t(bitmap.width) * size_t(bitmap.height), colour & 0xFFFFFF);
    return bitmap;
}
