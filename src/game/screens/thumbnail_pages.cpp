/*
 * Reads the layout of a thumbnail screen from config.xml and runs its pages. The parsed layout
 * goes to a ThumbnailPages, whose Build makes the sprites, cells, hit rectangles and unlock flags
 * of one page. Frame, called by the owner after each Yield, works on what Build filled: it moves
 * the highlight, turns pages and reports a clicked entry. One numbering joins these parts: items 0
 * to 2 are the buttons, and item 3 + e is entry e of the current page.
 */
#include "game/screens/thumbnail_pages.h"

#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/sprite/sprite.h"
#include "dxdraw/surface/surface.h"
#include "game/frame/input_state.h"
#include "game/globals.h"
#include "game/stage/sound_front.h"
#include "game/stage/stage_pictures.h"
#include "sound/sound.h"
#include "game/settings.h"
#include "lib/archive.h"
#include "lib/exception.h"
#include "lib/xml.h"
#include "platform/format.h"
#include "platform/text.h"

#include <cstdlib>

namespace {

constexpr const char16_t* Source = u"game/screens";

const XML::Element& RequireChild(const XML::Element& parent, const char16_t* name, const std::u16string& path)
{
    const XML::Element* child = parent.FindChild(name);
    if (!child)
        RaiseException(Source, __LINE__, 0, u"config.xml: element '%s' not found", path.c_str());
    return *child;
}

// The path serves the message alone; for an entry it reads like cgalbum/page/cg. The result is a
// reference, good only while the parsed document lives.
const std::u16string& RequireAttribute(const XML::Element& element, const char16_t* name, const std::u16string& path)
{
    const XML::Attribute* attribute = element.FindAttribute(name);
    if (!attribute)
        RaiseException(Source, __LINE__, 0, u"config.xml: attribute '%s' of element '%s' not found", name,
                       path.c_str());
    return attribute->second;
}

TEXANIM Cell(int32_t width, int32_t height, int32_t x, int32_t y)
{
    TEXANIM cell{};
    // A negative size becomes 0 here, since -1 would turn into 65535 in the 16-bit field.
    cell.width = uint16_t(width < 0 ? 0 : width);
    cell.height = uint16_t(height < 0 ? 0 : height);
    cell.source = RECT{x, y, x + width, y + height};
    return cell;
}

// Takes the pointer by reference and nulls it, so a repeated release does nothing.
void ReleaseSprite(DxDraw::DxSprite*& sprite)
{
    if (sprite)
        sprite->Release();
    sprite = nullptr;
}

void ReleaseSurface(DxDraw::DxSurface32*& surface)
{
    if (surface)
        surface->Release();
    surface = nullptr;
}

} // namespace

ThumbnailLayout ReadThumbnailLayoutFromText(const void* bytes, size_t size, const char16_t* piece)
{
    std::unique_ptr<XML::Element> root = XML::Load(bytes, size, XML::TrimTextFlag);
    if (!root)
        RaiseException(Source, __LINE__, 0, u"config.xml: the document does not parse");
    const std::u16string path = piece;
    const XML::Element& holder = RequireChild(*root, piece, path);

    ThumbnailLayout layout;
    ScanDecimalList(RequireAttribute(holder, u"width", path).c_str(), &layout.width, 1);
    ScanDecimalList(RequireAttribute(holder, u"height", path).c_str(), &layout.height, 1);
    // Two numbers about the sheet: the x of the highlighted column and the distance from one row
    // to the next.
    int32_t thumb[2] = {0, 0};
    ScanDecimalList(RequireAttribute(holder, u"thumbsize", path).c_str(), thumb, 2);
    layout.highlightX = thumb[0];
    layout.pitch = thumb[1];
    // The order sets the buttons' item numbers and must agree with ButtonExit, ButtonPrev and
    // ButtonNext.
    static const char16_t* const buttonNames[3] = {u"exit", u"prev", u"next"};
    for (int i = 0; i < 3; ++i) {
        int32_t values[8] = {};
        ScanDecimalList(RequireAttribute(holder, buttonNames[i], path).c_str(), values, 8);
        layout.buttons[i] = {values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7]};
    }

    const std::u16string pagePath = path + u"/page";
    const std::u16string cgPath = pagePath + u"/cg";
    for (const XML::Element* page : holder.GetChildren(u"page")) {
        // A page without entries is still added, because a page's position also picks its
        // background picture.
        std::vector<ThumbnailEntry>& entries = layout.pages.emplace_back();
        for (const XML::Element* cg : page->GetChildren(u"cg")) {
            int32_t pos[2] = {0, 0};
            ScanDecimalList(RequireAttribute(*cg, u"pos", cgPath).c_str(), pos, 2);
            entries.push_back({POINT{pos[0], pos[1]}, RequireAttribute(*cg, u"flag", cgPath), cg->GetText()});
        }
        // Counted over all pages, total is also the number of the sheet row after the last entry,
        // where Build takes the locked look from.
        layout.total += int32_t(entries.size());
    }
    if (layout.pages.empty())
        RaiseException(Source, __LINE__, 0, u"config.xml: element '%s' not found", pagePath.c_str());
    return layout;
}

ThumbnailLayout ReadThumbnailLayout(const char16_t* piece)
{
    size_t size = 0;
    // Having no archive and having no config.xml in it lead to the same report.
    char* bytes = ScriptArchive ? ReadArchiveText(ScriptArchive, u"config.xml", nullptr, &size) : nullptr;
    if (!bytes)
        RaiseException(Source, __LINE__, 0, u"config.xml: file not found");
    std::unique_ptr<char, decltype(&free)> owned(bytes, &free);
    return ReadThumbnailLayoutFromText(bytes, size, piece);
}

// Empty pieces are kept: "a,,b" gives three pieces and an empty text gives one empty piece. The
// final null closes a piece just as a comma does.
std::vector<std::u16string> SplitComma(const char16_t* text)
{
    std::vector<std::u16string> pieces;
    pieces.reserve(20);
    const char16_t* start = text;
    for (const char16_t* p = text;; ++p) {
        if (*p == u',' || *p == 0) {
            pieces.emplace_back(start, p);
            if (*p == 0)
                break;
            start = p + 1;
        }
    }
    return pieces;
}

bool ListHoldsName(const std::vector<std::u16string>& list, const char16_t* name)
{
    for (const std::u16string& element : list)
        if (EqualsIgnoreCase16(element, name))
            return true;
    return false;
}

// Puts nothing on the screen yet, which leaves the owner time to set beforeBuild. The button cells
// are cut here once because they are the same on each page.
ThumbnailPages::ThumbnailPages(const ThumbnailLayout& layout, const char16_t* pageFormat, const char16_t* sheetName,
                               std::function<bool(const ThumbnailEntry&)> unlocked)
    : layout_(layout), pageFormat_(pageFormat), sheetName_(sheetName), unlocked_(std::move(unlocked))
{
    for (int i = 0; i < 3; ++i) {
        const ThumbnailButtonLayout& b = layout.buttons[i];
        buttonCells_[i][0] = Cell(b.width, b.height, b.normalX, b.normalY);
        buttonCells_[i][1] = Cell(b.width, b.height, b.highlightX, b.highlightY);
    }
}

ThumbnailPages::~ThumbnailPages() { Release(); }

// Can be called repeatedly: Build calls it before each new page and the destructor once more. The
// sprites go before the pictures they show.
void ThumbnailPages::Release()
{
    for (DxDraw::DxSprite*& sprite : entrySprites_)
        ReleaseSprite(sprite);
    entrySprites_.clear();
    for (DxDraw::DxSprite*& sprite : buttons_)
        ReleaseSprite(sprite);
    ReleaseSprite(pageSprite_);
    ReleaseSurface(sheet_);
    ReleaseSurface(pagePicture_);
}

// Replaces what is shown by the given page, which must be a valid index into the layout's pages.
// The hook runs first, while the old page still stands.
void ThumbnailPages::Build(int page)
{
    if (beforeBuild)
        beforeBuild();
    Release();
    page_ = page;
    // Sheet rows are numbered across the pages, so the entries of earlier pages are added up. With
    // pages of 12, 12 and 5 entries, page 2 starts at row 24.
    int first = 0;
    for (int i = 0; i < page; ++i)
        first += int(layout_.pages[size_t(i)].size());
    const std::vector<ThumbnailEntry>& entries = layout_.pages[size_t(page)];
    const int n = int(entries.size());

    pagePicture_ = LoadScriptImage(ScriptArchive, FormatString16(pageFormat_, page + 1).c_str(), 0);
    pageSprite_ = new DxDraw::DxSprite(pagePicture_, nullptr, 0);
    pageSprite_->SetPosInt(0, 0);
    ScreenSurface->AddChild(pageSprite_);

    // Brought to its full size before SetFrame is given addresses inside it, as growing a vector
    // can move its elements.
    entryCells_.assign(size_t(2 * n + 2), TEXANIM{});
    // Entry e has its normal cell at 2 * e and its highlighted one at 2 * e + 1. The extra round
    // with e == n adds the locked look from row total: with 29 entries in all, row 29, counted
    // from 0.
    for (int e = 0; e <= n; ++e) {
        const int row = e < n ? first + e : layout_.total;
        const int32_t y = row * layout_.pitch;
        entryCells_[size_t(2 * e)] = Cell(layout_.width, layout_.height, 0, y);
        entryCells_[size_t(2 * e + 1)] = Cell(layout_.width, layout_.height, layout_.highlightX, y);
    }
    for (int e = 0; e < n; ++e) {
        auto* sprite = new DxDraw::DxSprite(nullptr, nullptr, 0);
        sprite->SetPosInt(entries[size_t(e)].pos.x, entries[size_t(e)].pos.y);
        ScreenSurface->AddChild(sprite);
        entrySprites_.push_back(sprite);
    }
    for (int i = 0; i < 3; ++i) {
        buttons_[i] = new DxDraw::DxSprite(pagePicture_, &buttonCells_[i][0], 0);
        buttons_[i]->SetPosInt(layout_.buttons[i].x, layout_.buttons[i].y);
        ScreenSurface->AddChild(buttons_[i]);
    }
    if (page == 0)
        buttons_[ButtonPrev]->Hide();
    if (page == int(layout_.pages.size()) - 1)
        buttons_[ButtonNext]->Hide();

    // Buttons first, then entries: the position in this list is the item number the cursor
    // returns. The hidden arrows stay in it so that the numbers do not shift, and Frame checks the
    // page before it turns.
    hitRects_.clear();
    for (const ThumbnailButtonLayout& b : layout_.buttons)
        hitRects_.push_back(RECT{b.x, b.y, b.x + b.width, b.y + b.height});
    for (const ThumbnailEntry& entry : entries)
        hitRects_.push_back(RECT{entry.pos.x, entry.pos.y, entry.pos.x + layout_.width, entry.pos.y + layout_.height});

    sheet_ = LoadScriptImage(ScriptArchive, sheetName_, 0);
    // The test runs once per build and its answers are kept for SetItemLook and Frame, so a new
    // unlock shows at the next Build.
    unlockedFlags_.assign(size_t(n), 0);
    for (int e = 0; e < n; ++e) {
        unlockedFlags_[size_t(e)] = unlocked_(entries[size_t(e)]) ? 1 : 0;
        entrySprites_[size_t(e)]->SetSurface(sheet_);
        entrySprites_[size_t(e)]->SetFrame(&entryCells_[size_t(unlockedFlags_[size_t(e)] ? 2 * e : 2 * n)]);
    }
    // Item numbers of the old page mean nothing now, and an old one could lie past the end of a
    // shorter page.
    cursor_.Reset();
    highlighted_ = -1;
}

// Showing applies to all three buttons, including an arrow that Build had hidden; the screens call
// Build right after it, which hides that arrow again.
void ThumbnailPages::SetVisible(bool visible)
{
    auto apply = [visible](DxDraw::DxSprite* sprite) {
        if (!sprite)
            return;
        if (visible)
            sprite->Show();
        else
            sprite->Hide();
    };
    for (DxDraw::DxSprite* sprite : buttons_)
        apply(sprite);
    for (DxDraw::DxSprite* sprite : entrySprites_)
        apply(sprite);
    apply(pageSprite_);
}

// Accepts -1 for no item, so Frame can pass the old and the new item untested. A locked entry
// keeps its look under the mouse.
void ThumbnailPages::SetItemLook(int item, bool highlighted)
{
    if (item < 0)
        return;
    if (item < 3) {
        buttons_[item]->SetFrame(&buttonCells_[item][highlighted ? 1 : 0]);
        return;
    }
    const int e = item - 3;
    if (unlockedFlags_[size_t(e)])
        entrySprites_[size_t(e)]->SetFrame(&entryCells_[size_t(2 * e + (highlighted ? 1 : 0))]);
}

// Returns Leave, Stay or the page index of an unlocked entry that was clicked; the callers take a
// value of 0 or more as an entry.
int ThumbnailPages::Frame()
{
    const int cur = cursor_.Update(hitRects_.data(), int(hitRects_.size()), InputState.mouseX, InputState.mouseY, nullptr);
    if (cur != highlighted_) {
        SetItemLook(highlighted_, false);
        SetItemLook(cur, true);
        highlighted_ = cur;
    }
    // Tested before the left button, so it wins when both are pressed in one frame.
    if (InputState.pressed & InputButtonRight)
        return Leave;
    if (!(InputState.pressed & InputButtonLeft))
        return Stay;
    const int lastPage = int(layout_.pages.size()) - 1;
    switch (cur) {
    case ButtonExit:
        return Leave;
    case ButtonPrev:
        // Build renews the hit rectangles, so cur is not used again after it.
        if (page_ > 0)
            Build(page_ - 1);
        return Stay;
    case ButtonNext:
        if (page_ < lastPage)
            Build(page_ + 1);
        return Stay;
    default:
        // No item, -1, also lands here and must not index the flags. A click on a locked entry
        // counts as Stay.
        if (cur >= 3 && unlockedFlags_[size_t(cur - 3)])
            return cur - 3;
        return Stay;
    }
}
