// The pages of thumbnails that the CG album and the scene replay share: the layout read from
// config.xml, the page views (background, thumbnails, exit/prev/next) and one frame of a page.
#pragma once

#include "dxdraw/surface/texanim.h"
#include "dxdraw/view/menu_cursor.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DxDraw {
class DxSprite;
class DxSurface32;
}

struct ThumbnailButtonLayout {
    int32_t x, y, width, height;
    int32_t normalX, normalY, highlightX, highlightY;
};

struct ThumbnailEntry {
    POINT pos;
    std::u16string flag;   // the album key, or the scene and label name
    std::u16string codes;  // the element's text: the picture codes of an album entry
};

struct ThumbnailLayout {
    int32_t width = 140;
    int32_t height = 105;
    int32_t highlightX = 0;  // x of the highlighted column in the sheet
    int32_t pitch = 0;       // distance of the sheet's rows
    ThumbnailButtonLayout buttons[3]{};  // exit, prev, next
    std::vector<std::vector<ThumbnailEntry>> pages;
    int32_t total = 0;  // entries of all pages; the sheet's row of this number is the locked look
};

// Reads the element piece ("cgalbum" or "sceneplay") of config.xml in the script archive. A
// missing file, element (the piece, or a page) or attribute, or a document that does not parse,
// is a fatal record naming it. Only the cg children of a page are entries.
ThumbnailLayout ReadThumbnailLayout(const char16_t* piece);
ThumbnailLayout ReadThumbnailLayoutFromText(const void* bytes, size_t size, const char16_t* piece);

// The pieces between commas, empty ones kept; an empty text is one empty piece.
std::vector<std::u16string> SplitComma(const char16_t* text);
// Whether the list holds the name, letter case ignored.
bool ListHoldsName(const std::vector<std::u16string>& list, const char16_t* name);

enum ThumbnailButton : int { ButtonExit = 0, ButtonPrev = 1, ButtonNext = 2 };

// The views of one page, children of ScreenSurface. Releasing the object releases them.
class ThumbnailPages {
public:
    // pageFormat makes the page picture's name from the page number (from 1).
    ThumbnailPages(const ThumbnailLayout& layout, const char16_t* pageFormat, const char16_t* sheetName,
                   std::function<bool(const ThumbnailEntry&)> unlocked);
    ~ThumbnailPages();
    ThumbnailPages(const ThumbnailPages&) = delete;
    ThumbnailPages& operator=(const ThumbnailPages&) = delete;

    // Releases the page shown and builds page p anew: pictures, views, unlock states.
    void Build(int page);
    void SetVisible(bool visible);
    // After a Yield: the highlight from the mouse, then the buttons. Returns -1 to stay, -2 to
    // leave, or the index (on the page) of an unlocked entry clicked.
    int Frame();
    void Release();

    // Runs first in every build, before any picture is loaded.
    std::function<void()> beforeBuild;

    int Page() const { return page_; }
    int Highlighted() const { return highlighted_; }
    static constexpr int Stay = -1;
    static constexpr int Leave = -2;

private:
    void SetItemLook(int item, bool highlighted);

    const ThumbnailLayout& layout_;
    const char16_t* pageFormat_;
    const char16_t* sheetName_;
    std::function<bool(const ThumbnailEntry&)> unlocked_;
    int page_ = 0;
    DxDraw::DxSurface32* pagePicture_ = nullptr;
    DxDraw::DxSurface32* sheet_ = nullptr;
    DxDraw::DxSprite* pageSprite_ = nullptr;
    DxDraw::DxSprite* buttons_[3]{};
    TEXANIM buttonCells_[3][2]{};
    std::vector<DxDraw::DxSprite*> entrySprites_;
    std::vector<TEXANIM> entryCells_;  // two per entry, then the locked pair
    std::vector<uint8_t> unlockedFlags_;
    std::vector<RECT> hitRects_;
    MenuCursor cursor_;
    int highlighted_ = -1;
};
