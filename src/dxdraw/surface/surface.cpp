// DxSurface and DxSurface32: reference counts, clip and dirty rectangles, Blt, Fill, copies and
// resampling; the module's start-up flags.
#include "dxdraw/surface/surface.h"

#include "dxdraw/blit/blit.h"
#include "dxdraw/surface/texanim.h"
#include "lib/check.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Both flags stay false until InitDxSurface runs, so before that Blt and Fill work with the
// single-pixel functions.
bool g_hasMmx = false;
bool g_mmxBlit = false;
// Read by CpuHasMmx, so a change reaches the two flags above at the next InitDxSurface.
bool g_forceNoMmx = false;

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Rectangles that do not meet give an inverted result, for example left 20 and right 10, so
// callers test it with IsEmpty before using its size.
RECT Intersect(const RECT& a, const RECT& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// An image without pixels gives an empty rectangle; a top-down image's negative height is turned
// positive.
RECT Bounds(const DxDraw::DxImage& image)
{
    const int32_t h = image.GetHeight();
    return {0, 0, image.GetWidth(), h < 0 ? -h : h};
}

// The byte span that rows of a rectangle touch, for the overlap test of self-blits.
struct Span {
    const uint8_t* first;
    // One past the last byte.
    const uint8_t* last;
};
// Needs at least one row. With a negative pitch the last row lies lowest in memory: 3 rows of 2
// pixels at pitch -8 span start - 16 to start + 8. Bytes between the rows count too, so two
// rectangles side by side in one image can test as overlapping.
Span RowsSpan(const uint8_t* start, ptrdiff_t pitch, int width, int rows)
{
    const uint8_t* end = start + (rows - 1) * pitch;
    return pitch < 0 ? Span{end, start + 4 * width} : Span{start, end + 4 * width};
}
bool Overlaps(Span a, Span b) { return a.first < b.last && b.first < a.last; }

}  // namespace

void InitDxDraw()
{
    InitDxSurface();
}

void InitDxSurface()
{
    g_hasMmx = g_mmxBlit = CpuHasMmx() != 0;
}

// The pair formulas are portable code here, so every processor has them and blends round alike
// everywhere.
int CpuHasMmx()
{
    return g_forceNoMmx ? 0 : 1;
}

void ForceCpuWithoutMmxForTest(bool on)
{
    g_forceNoMmx = on;
}

void EnableMmxBlit(int on)
{
    // Without the pair functions, or before InitDxSurface, the switch has no effect.
    if (g_hasMmx)
        g_mmxBlit = on != 0;
}

bool HasMmx() { return g_hasMmx; }
bool MmxBlitEnabled() { return g_mmxBlit; }

DxDraw::DxSurface* CreateSurface(int bpp)
{
    if (bpp == 32)
        return new DxDraw::DxSurface32;
    MORUN_CHECK(bpp != 16, "dxdraw/dxsurface", 57);
    return nullptr;
}

// The row count is tested after the first row, so rows must be at least 1. A negative pitch walks
// a bottom-up image from its top row down.
void FillRows32(uint8_t* first, int pixels, ptrdiff_t pitch, uint32_t value, int rows)
{
    do {
        auto* p = reinterpret_cast<uint32_t*>(first);
        for (int x = 0; x < pixels; ++x)
            p[x] = value;
        first += pitch;
    } while (--rows > 0);
}

// pixels must be even, since the last loop stores two pixels at a time; Fill writes an odd last
// column through FillRows32.
void FillRows32x2(uint8_t* first, int pixels, ptrdiff_t pitch, uint32_t value, int rows)
{
    const uint64_t pair = uint64_t{value} << 32 | value;
    // Whole rows lie end to end: one run over the block.
    if (rows > 1 && (pitch == 4 * ptrdiff_t{pixels} || pitch == -4 * ptrdiff_t{pixels})) {
        // The run goes upwards in memory, so a bottom-up block starts at its last row: for 3 rows
        // of 100 pixels at pitch -400, first moves back 800 bytes and 300 pixels follow.
        if (pitch < 0)
            first += (rows - 1) * pitch;
        pixels *= rows;
        rows = 1;
    }
#if defined(__x86_64__)
    // The string store is what memset uses for blocks of this size.
    if (rows == 1 && pixels >= 256) {
        void* to = first;
        // Counted in 8-byte pairs; the direction flag is clear by the ABI, so the store runs
        // upwards.
        size_t count = static_cast<size_t>(pixels) / 2;
        asm volatile("rep stosq" : "+D"(to), "+c"(count) : "a"(pair) : "memory");
        return;
    }
#endif
    do {
        int x = 0;
#if defined(__SSE2__)
        const __m128i four = _mm_set1_epi32(static_cast<int>(value));
        for (; x + 16 <= pixels; x += 16) {
            auto* p = reinterpret_cast<__m128i*>(first + 4 * x);
            _mm_storeu_si128(p, four);
            _mm_storeu_si128(p + 1, four);
            _mm_storeu_si128(p + 2, four);
            _mm_storeu_si128(p + 3, four);
        }
#endif
        // Takes what the 16-pixel steps left: a row of 22 pixels gets one such step and three
        // pairs.
        for (; x < pixels; x += 2)
            std::memcpy(first + 4 * x, &pair, 8);
        first += pitch;
    } while (--rows > 0);
}

namespace DxDraw {

// The clip is set even when the image is then refused; Blt and Fill test for pixels first, so it
// is not used for drawing.
int DxSurface::Create(int32_t width, int32_t height)
{
    // |INT32_MIN| is held at INT32_MAX; Create refuses such sizes anyway.
    clip_ = {0, 0, width, height == INT32_MIN ? INT32_MAX : height < 0 ? -height : height};
    return DxImage::Create(width, height);
}

int DxSurface::CreateFilled(int32_t width, int32_t height, uint32_t colour, int opacity)
{
    // CreatePixels leaves the clip alone, so it is set here as Create does.
    clip_ = {0, 0, width, height == INT32_MIN ? INT32_MAX : height < 0 ? -height : height};
    if (!CreatePixels(width, height, false))
        return 0;
    // The block was not zeroed and may hold an earlier image's pixels, so the whole area must be
    // filled. This also marks all of it dirty.
    Fill(nullptr, colour, opacity);
    return 1;
}

int DxSurface::AddRef()
{
    return ++refCount_;
}

int DxSurface::Release()
{
    if (refCount_ == 0)
        return 0;
    // The count is kept in a local because the object's own member is gone after the delete.
    const int count = --refCount_;
    if (count == 0)
        delete this;
    return count;
}

// The dirty area is one bounding rectangle, not a list: adding {20,20,30,30} to {0,0,10,10} gives
// {0,0,30,30}, if the clip allows it. Null marks the whole image, whatever the clip.
void DxSurface::AddDirtyRect(const RECT* rect)
{
    if (!rect) {
        dirty_ = Bounds(*this);
        return;
    }
    RECT u = dirty_;
    if (!IsEmpty(*rect)) {
        u = IsEmpty(dirty_) ? *rect
                            : RECT{std::min(dirty_.left, rect->left), std::min(dirty_.top, rect->top),
                                   std::max(dirty_.right, rect->right), std::max(dirty_.bottom, rect->bottom)};
    }
    // Done for an empty rect too, so the stored area is cut to the present clip in any case.
    u = Intersect(u, clip_);
    dirty_ = IsEmpty(u) ? RECT{0, 0, 0, 0} : u;
}

// Mode 0 shares this surface, mode 1 makes a zeroed one of the same size, and mode 2 also blits
// the contents. The caller releases the result in each mode, since sharing adds a reference.
DxSurface* DxSurface::Duplicate(int mode, const RECT* rect)
{
    switch (mode) {
    case 0:
        AddRef();
        return this;
    case 1: {
        // An image without pixels reports 0 bits, so the depth it was constructed with is used.
        DxSurface* copy = CreateSurface(GetBitCount() ? GetBitCount() : bitsPerPixel_);
        // The height keeps its sign, so a top-down surface gives a top-down copy. If the size is
        // refused, the copy comes back without pixels rather than as null.
        if (copy)
            copy->Create(GetWidth(), GetHeight());
        return copy;
    }
    case 2: {
        DxSurface* copy = CreateSurface(GetBitCount() ? GetBitCount() : bitsPerPixel_);
        if (!copy)
            return nullptr;
        if (rect)
            copy->Create(rect->right - rect->left, rect->bottom - rect->top);
        else
            copy->Create(GetWidth(), GetHeight());
        // Parts of rect outside this surface stay zero in the copy: a rect from x -2 to 4 gives 6
        // columns, of which the first two are not written.
        copy->Blt(0, 0, this, rect, nullptr, nullptr);
        return copy;
    }
    default:
        return nullptr;
    }
}

void DxSurface::StretchBlt(const RECT*, DxSurface*, const RECT*) {}

int DxSurface::DrawChar(TextData*, uint32_t)
{
    return 0;
}

DxSurface32::DxSurface32() : DxSurface(32) {}

int DxSurface32::BltFrame(int x, int y, DxSurface* src, const TEXANIM* frame, const RECT* clip,
                          const BlitParams* params)
{
    if (!frame)
        return Blt(x, y, src, nullptr, clip, params);
    // Puts the hotspot, not the corner, at (x, y): hotspot (16, 32) drawn at (100, 100) places the
    // frame's corner at (84, 68).
    return Blt(x - frame->hotspotX, y - frame->hotspotY, src, &frame->source, clip, params);
}

// Cuts the source, then the destination, picks the functions for the mode and runs them over the
// remaining area. A return of 0 means the blit was refused; 1 can also mean that clipping or a
// zero level left nothing to draw.
int DxSurface32::Blt(int x, int y, DxSurface* src, const RECT* srcRect, const RECT* clip,
                     const BlitParams* params)
{
    if (!src || !src->HasPixels() || !HasPixels() || src->GetBitCount() != 32)
        return 0;
    // A given rectangle must touch the source's clip but is not cut to it; only the default one is
    // the clip itself.
    RECT s = srcRect ? *srcRect : src->ClipRect();
    if (IsEmpty(Intersect(s, src->ClipRect())))
        return 0;

    // A source rectangle reaching outside its surface reads only the part inside; the
    // destination moves with the cut.
    int64_t dx = x, dy = y;
    const RECT sb = Bounds(*src);
    // With left -5 and x 100, reading starts at column 0 and drawing at 105.
    if (s.left < sb.left) { dx += int64_t{sb.left} - s.left; s.left = sb.left; }
    if (s.top < sb.top) { dy += int64_t{sb.top} - s.top; s.top = sb.top; }
    s.right = std::min(s.right, sb.right);
    s.bottom = std::min(s.bottom, sb.bottom);
    if (IsEmpty(s))
        return 1;

    // The given clip replaces the surface's; either is kept inside the surface.
    const RECT c = Intersect(clip ? *clip : clip_, Bounds(*this));
    // Worked out in 64 bits, so a position near the int limits cannot overflow; once cut to the
    // clip, the edges fit 32 bits again.
    const int64_t left = std::max<int64_t>(dx, c.left), top = std::max<int64_t>(dy, c.top);
    const int64_t right = std::min<int64_t>(dx + (s.right - s.left), c.right);
    const int64_t bottom = std::min<int64_t>(dy + (s.bottom - s.top), c.bottom);
    if (right <= left || bottom <= top)
        return 1;
    RECT d{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
           static_cast<int32_t>(bottom)};

    // A local copy, so the mask adjustments below do not reach the caller's parameters.
    BlitParams p;
    if (params)
        p = *params;
    // The top byte passes whatever the mask says, and without the flag the other three do as well.
    p.colourMask |= 0xFF000000u;
    if (!(p.flags & BlitFlagColourMask))
        p.colourMask = 0xFFFFFFFFu;

    const int width = d.right - d.left, height = d.bottom - d.top;
    // The source start moves by what the clip cut off: drawing at x -10 against a clip at 0 begins
    // 10 columns into the source.
    const int32_t sx = static_cast<int32_t>(s.left + (d.left - dx));
    const int32_t sy = static_cast<int32_t>(s.top + (d.top - dy));
    uint8_t* dst = PixelAddress(d.left, d.top);
    const uint8_t* from = src->PixelAddress(sx, sy);
    const ptrdiff_t dstPitch = GetPitch(), srcPitch = src->GetPitch();

    uint32_t mode = p.flags & BlitModeMask;
    if (mode == BlitMode(BlitOpOpacity, 0) && !(p.flags & BlitFlagKeepOpacityLevels)) {
        // The level as the member would clamp it: a negative one is level 0 here too.
        const int level = ClampBlitLevel(BlitOpOpacity, p.level);
        // No pixel changes, so no dirty rectangle is added either.
        if (level == 0)
            return 1;
        if (level == 256)
            mode = BlitMode(BlitOpCopy, 0);
    }
    // Must come before the lookups, because mode is the index into both tables.
    if (mode >= kBlitModes)
        return 0;
    BlitFunc two = MmxBlitEnabled() ? ActiveMmxBlitTable()[mode] : nullptr;
    const BlitFunc one = BlitTable[mode];
    if (!two && !one)
        return 0;

    const uint8_t* mask = nullptr;
    ptrdiff_t maskPitch = 0;
    const uint32_t operation = mode & 15;
    if (operation == BlitOpRule || operation == BlitOpRuleUnused) {
        // The mask is read at the source's coordinates and must cover the whole area.
        const DxImage* m = p.mask;
        if (!m || !m->HasPixels() || m->GetBitCount() != 32)
            return 0;
        const RECT mb = Bounds(*m);
        // The mask is not clipped like the source: if it is one column short of the drawn area,
        // the whole blit is refused.
        if (sx < mb.left || sy < mb.top || int64_t{sx} + width > mb.right || int64_t{sy} + height > mb.bottom)
            return 0;
        mask = m->PixelAddress(sx, sy);
        maskPitch = m->GetPitch();
    }

    // Overlapping memory (a blit of a surface onto itself) takes the portable pair order, whose
    // reads and writes follow each other exactly.
    if (two && (src == this || (p.mask && p.mask == static_cast<DxImage*>(this)))) {
        const Span out = RowsSpan(dst, dstPitch, width, height);
        // Replaces the active table's function, which may differ from the portable one. The spans
        // are coarse, so this can also happen where no pixel is shared; the portable function is
        // valid there too.
        if (Overlaps(out, RowsSpan(from, srcPitch, width, height)) ||
            (mask && Overlaps(out, RowsSpan(mask, maskPitch, width, height))))
            two = MmxBlitTable[mode];
    }

    if (two) {
        // The pair function takes the even part and the single one the last column: for width 7,
        // six pixels and then one at byte offset 24.
        const int even = width & ~1;
        if (even)
            two(dst, from, mask, even, &p, dstPitch, srcPitch, maskPitch, height);
        if ((width & 1) && one)
            one(dst + 4 * even, from + 4 * even, mask ? mask + 4 * even : nullptr, 1, &p, dstPitch, srcPitch,
                maskPitch, height);
    } else {
        one(dst, from, mask, width, &p, dstPitch, srcPitch, maskPitch, height);
    }
    AddDirtyRect(&d);
    return 1;
}

void DxSurface32::Fill(const RECT* rect, uint32_t colour, int opacity)
{
    if (!HasPixels())
        return;
    // The top byte stores transparency, the reverse of opacity: opacity 200 with colour 0x102030
    // gives 0x37102030, as 255 - 200 is 55. Only the low 8 bits of opacity count, so 256 acts like
    // 0. Pixels are replaced, not blended.
    const uint32_t value = (255u - (static_cast<uint32_t>(opacity) & 255u)) << 24 | (colour & 0xFFFFFFu);
    RECT r;
    if (!rect) {
        r = Bounds(*this);
        if (IsEmpty(r))
            return;
    } else {
        if (IsEmpty(*rect))
            return;
        // Filled beyond the clip rectangle, but never beyond the image.
        r = Intersect(*rect, Bounds(*this));
        if (IsEmpty(r))
            return;
    }
    const int width = r.right - r.left, height = r.bottom - r.top;
    uint8_t* first = PixelAddress(r.left, r.top);
    if (MmxBlitEnabled()) {
        const int even = width & ~1;
        if (even)
            FillRows32x2(first, even, GetPitch(), value, height);
        if (width & 1)
            FillRows32(first + 4 * even, 1, GetPitch(), value, height);
    } else {
        FillRows32(first, width, GetPitch(), value, height);
    }
    // A partial fill joins the area already dirty; a whole fill covers everything, so it simply
    // replaces it.
    if (rect)
        AddDirtyRect(&r);
    else
        dirty_ = r;
}

void DxSurface32::FillRect(int x, int y, int width, int height, uint32_t colour, int opacity)
{
    const RECT r{x, y, static_cast<int32_t>(int64_t{x} + width), static_cast<int32_t>(int64_t{y} + height)};
    Fill(&r, colour, opacity);
}

// Resamples the width first and the height second, then blits the result at the destination's
// corner within this surface's clip. A missing rectangle draws nothing.
void DxSurface32::StretchBlt(const RECT* dstRect, DxSurface* src, const RECT* srcRect)
{
    if (!dstRect || !src || !srcRect || !src->HasPixels())
        return;
    // The destination is not reduced along with the source: the part inside the surface is
    // stretched over the whole of dstRect.
    const RECT s = Intersect(*srcRect, Bounds(*src));
    if (IsEmpty(s))
        return;
    const int64_t dw = int64_t{dstRect->right} - dstRect->left, dh = int64_t{dstRect->bottom} - dstRect->top;
    if (dw < 1 || dh < 1 || dw > kMaxImageSide || dh > kMaxImageSide)
        return;
    // An axis that keeps its size is not resampled; here the part is copied out, so the next step
    // finds it starting at (0, 0).
    DxSurface* h = dw != s.right - s.left ? ResampleSurfaceX(static_cast<int32_t>(dw), src, &s) : src->Duplicate(2, &s);
    if (!h)
        return;
    // The clip of h is its whole area. When the height is unchanged, v is h with one more
    // reference, so the two releases below balance in both cases.
    DxSurface* v = dh != s.bottom - s.top ? ResampleSurfaceY(static_cast<int32_t>(dh), h, &h->ClipRect())
                                          : h->Duplicate(0, nullptr);
    if (v) {
        Blt(dstRect->left, dstRect->top, v, nullptr, nullptr, nullptr);
        v->Release();
    }
    h->Release();
}

}  // namespace DxDraw

namespace {

// One axis of the resampling; the other axis is walked by the caller's row and column steps.
// Growing repeats the lower source line, shrinking averages each byte over the lines covered.
DxDraw::DxSurface32* Resample(int32_t newSize, DxDraw::DxSurface* src, const RECT* rect, bool horizontal)
{
    // Never null, even for bad input: a surface without pixels comes back instead, which Blt
    // refuses. The caller releases it.
    auto* out = new DxDraw::DxSurface32;
    // Below 1 there is nothing to make (a negative height would make a top-down picture).
    if (newSize < 1 || !src || !rect || !src->HasPixels())
        return out;
    const RECT r = Intersect(*rect, Bounds(*src));
    if (IsEmpty(r))
        return out;
    const int32_t rw = r.right - r.left, rh = r.bottom - r.top;
    if (!out->Create(horizontal ? newSize : rw, horizontal ? rh : newSize))
        return out;
    const int64_t oldSize = horizontal ? rw : rh;
    const int32_t across = horizontal ? rh : rw;
    // Byte step between neighbouring source lines along the resampled axis.
    const ptrdiff_t along = horizontal ? 4 : src->GetPitch();
    // The signed pitch lets the same loop walk down the rows of bottom-up and top-down pictures.
    const ptrdiff_t outAlong = horizontal ? 4 : out->GetPitch();
    for (int32_t a = 0; a < across; ++a) {
        const uint8_t* in = horizontal ? src->PixelAddress(r.left, r.top + a) : src->PixelAddress(r.left + a, r.top);
        uint8_t* o = horizontal ? out->PixelAddress(0, a) : out->PixelAddress(a, 0);
        for (int64_t i = 0; i < newSize; ++i, o += outAlong) {
            const int64_t i0 = i * oldSize / newSize;
            if (newSize > oldSize) {
                std::memcpy(o, in + i0 * along, 4);
                continue;
            }
            const int64_t i1 = (i + 1) * oldSize / newSize;
            uint32_t sum[4] = {};
            for (int64_t j = i0; j < i1; ++j)
                for (int b = 0; b < 4; ++b)
                    sum[b] += in[j * along + b];
            // Each of the four bytes is averaged by itself, transparency included, and rounded
            // down. At equal sizes one line is covered, so the pixel is unchanged.
            for (int b = 0; b < 4; ++b)
                o[b] = static_cast<uint8_t>(sum[b] / static_cast<uint32_t>(i1 - i0));
        }
    }
    return out;
}

}  // namespace

DxDraw::DxSurface32* ResampleSurfaceX(int32_t newWidth, DxDraw::DxSurface* src, const RECT* rect)
{
    return Resample(newWidth, src, rect, true);
}

DxDraw::DxSurface32* ResampleSurfaceY(int32_t newHeight, DxDraw::DxSurface* src, const RECT* rect)
{
    return Resample(newHeight, src, rect, false);
}
