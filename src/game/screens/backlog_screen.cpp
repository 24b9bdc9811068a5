/*
 * Shows the backlog as a screen of its own, with rows of text, a face beside each entry that has a
 * voice, and a scroll bar. RunBacklogScreen opens it and calls Frame after each Yield until cancel
 * is pressed or a ScriptException arrives. Frame draws first, and only when redraw_ is set, then
 * handles input; a change of top_, the first row shown, is therefore drawn one frame later. The
 * layout is made once in Open by BuildBacklogRows, whose rows and voice spots point into the
 * strings of the backlog entries, so the entries must stay unchanged while the screen is up.
 */
#include "game/screens/backlog_screen.h"

#include "dxdraw/message/mess_view.h"
#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/sprite/sprite.h"
#include "dxdraw/sprite/surface_sprite.h"
#include "dxdraw/surface/surface.h"
#include "game/assert_report.h"
#include "game/backlog.h"
#include "game/frame/frame.h"
#include "game/frame/input_state.h"
#include "game/globals.h"
#include "game/stage/sound_front.h"
#include "game/stage/stage_pictures.h"
#include "sound/sound.h"
#include "game/settings.h"
#include "lib/archive.h"
#include "lib/xml.h"
#include "platform/text.h"
#include "script/interpreter.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

constexpr int RowHeight = 24;
// The thumb's top edge at the first and at the last scroll position. The thumb is 32 high, so at
// the bottom it ends at 564, where DownArrow begins; at the top it touches the end of UpArrow at
// 36.
constexpr int ThumbTop = 36;
constexpr int ThumbBottom = 532;
constexpr int ThumbTravel = ThumbBottom - ThumbTop;
constexpr RECT UpArrow{688, 16, 720, 36};
constexpr RECT DownArrow{688, 564, 720, 584};

struct BacklogFaceEntry {
    uint32_t key;
    int32_t number;
};

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The faces of system/backlog; without the element there are none, and a face lacking either
// attribute is left out.
std::vector<BacklogFaceEntry> ReadFaceTable(int32_t* cellCount)
{
    std::vector<BacklogFaceEntry> faces;
    *cellCount = 0;
    size_t size = 0;
    char* bytes = ScriptArchive ? ReadArchiveText(ScriptArchive, u"config.xml", nullptr, &size) : nullptr;
    if (!bytes)
        return faces;
    std::unique_ptr<char, decltype(&free)> owned(bytes, &free);
    std::unique_ptr<XML::Element> root = XML::Load(bytes, size, XML::TrimTextFlag);
    const XML::Element* system = root ? root->FindChild(u"system") : nullptr;
    const XML::Element* backlog = system ? system->FindChild(u"backlog") : nullptr;
    if (!backlog)
        return faces;
    for (const XML::Element* face : backlog->GetChildren(u"face")) {
        const XML::Attribute* chr = face->FindAttribute(u"chr");
        const XML::Attribute* number = face->FindAttribute(u"number");
        if (!chr || !number)
            continue;
        int32_t value = 0;
        if (ScanDecimalList(number->second.c_str(), &value, 1) != 1)
            continue;
        const char16_t first = chr->second.empty() ? 0 : chr->second[0];
        // Lower-case letters are folded to capitals, so chr "a" serves voices whose name begins
        // with "A". Draw compares the voice's first character as it stands.
        faces.push_back({uint32_t(first >= u'a' && first <= u'z' ? first - 0x20 : first), value});
        // The highest number decides: 0, 2 and 5 give six cells. A face with a negative number
        // stays in the table, so Draw finds it but draws nothing and reports nothing.
        if (value >= 0)
            *cellCount = std::max(*cellCount, value + 1);
    }
    return faces;
}

// Owns one reference to a view. reset clears the pointer, so the destructor after Close does not
// release it a second time.
template <class T>
struct ViewHolder {
    T* view = nullptr;
    ~ViewHolder() { reset(); }
    void reset()
    {
        if (view)
            view->Release();
        view = nullptr;
    }
};

class BacklogScreen {
public:
    void Open();
    void Close();
    // One frame after its Yield.
    bool Frame();

    // Set when Frame has used up the font change flag, so that RunBacklogScreen can raise it again
    // for the code that runs afterwards.
    bool fontChanged = false;

private:
    void Draw();
    void ScrollTo(int newTop);
    void MoveThumb(int y);
    // Goes by the row in which the face begins. A face is two rows high, so one that begins above
    // top_ or in the last shown row is left out whole. Draw and the click test both ask this, so a
    // face that is not drawn cannot be clicked.
    bool SpotShown(const BacklogVoiceSpot& spot) const
    {
        return spot.rect.top >= RowHeight * top_ && spot.rect.top < RowHeight * top_ + RowHeight * (BacklogRowsShown - 1);
    }

    std::vector<BacklogFaceEntry> faces_;
    std::vector<TEXANIM> cells_;
    // Starts of rows inside the entries' text, not ended at the row's end; null is a blank row.
    std::vector<const char16_t*> rows_;
    std::vector<BacklogVoiceSpot> spots_;
    DxDraw::DxSurface32* faceStrip_ = nullptr;
    ViewHolder<DxDraw::DxSurfaceSprite32> shade_;
    ViewHolder<TextScript::DxMessView2> text_;
    ViewHolder<DxDraw::DxSprite> track_;
    ViewHolder<DxDraw::DxSprite> thumb_;
    TEXANIM trackCell_{};
    TEXANIM thumbCell_{};
    // Where thumb_ lies on the screen, kept in step by MoveThumb. It starts at the bottom, as Open
    // shows the last rows first.
    RECT thumbRect_{692, 532, 716, 564};
    int rowCount_ = 0;
    int top_ = 0;
    int maxTop_ = 0;
    bool redraw_ = true;
    bool dragging_ = false;
    // Distance from the thumb's top edge to the mouse when the drag began.
    int grab_ = 0;

public:
    // Also covers exceptions that skip Close; the views are released by their holders.
    ~BacklogScreen()
    {
        if (faceStrip_)
            faceStrip_->Release();
    }
};

void BacklogScreen::Open()
{
    int32_t n = 0;
    faces_ = ReadFaceTable(&n);
    for (int32_t i = 0; i < n; ++i) {
        TEXANIM cell{};
        cell.width = 48;
        cell.height = 48;
        // The cells lie side by side in the strip: cell 2 spans x 96 to 144.
        cell.source = RECT{48 * i, 0, 48 * i + 48, 48};
        cells_.push_back(cell);
    }
    faceStrip_ = LoadScriptImage(ScriptArchive, u"title/backlogface", 0);

    shade_.view = new DxDraw::DxSurfaceSprite32(800, 600);
    shade_.view->Fill(nullptr, 0, 255);
    shade_.view->Params().flags = 2;
    shade_.view->Params().level = 192;
    shade_.view->SetDirty(16);
    shade_.view->DxDraw::DxSprite::Show();
    ScreenSurface->AddChild(shade_.view);

    static const std::vector<BacklogEntry*> none;
    rows_ = BuildBacklogRows(BacklogList ? *BacklogList : none, &spots_);
    rowCount_ = int(rows_.size());

    text_.view = new TextScript::DxMessView2(576, 600);
    text_.view->SetPosInt(124, 0);
    text_.view->SetFont(24, 0, GameSettings.FontName);
    text_.view->SetStyle(0x8010);
    text_.view->Params().flags = 0x10000;
    ScreenSurface->AddChild(text_.view);

    trackCell_.width = 32;
    trackCell_.height = 568;
    trackCell_.source = RECT{0, 240, 32, 808};
    track_.view = new DxDraw::DxSprite(SystemImage, &trackCell_, 0x10000);
    track_.view->SetPosInt(688, 16);
    ScreenSurface->AddChild(track_.view);

    // When all rows fit there is no thumb, and top_ and maxTop_ stay 0, which keeps Frame from
    // scrolling.
    if (rowCount_ > BacklogRowsShown) {
        top_ = maxTop_ = rowCount_ - BacklogRowsShown;
        thumbCell_.width = 24;
        thumbCell_.height = 32;
        thumbCell_.source = RECT{32, 240, 56, 272};
        thumb_.view = new DxDraw::DxSprite(SystemImage, &thumbCell_, 0);
        thumb_.view->SetPosInt(692, ThumbBottom);
        ScreenSurface->AddChild(thumb_.view);
    }
}

void BacklogScreen::Close()
{
    text_.reset();
    shade_.reset();
    track_.reset();
    thumb_.reset();
}

void BacklogScreen::MoveThumb(int y)
{
    if (!thumb_.view)
        return;
    thumb_.view->SetPosInt(692, y);
    thumbRect_ = RECT{692, y, 716, y + 32};
}

// Needs maxTop_ above 0, because it divides by it. Both calls in Frame are made only when there
// are more rows than fit. With maxTop_ 100, row 25 puts the thumb at 0.25 * 496 + 36 = 160.
void BacklogScreen::ScrollTo(int newTop)
{
    top_ = newTop;
    redraw_ = true;
    MoveThumb(int(double(top_) / maxTop_ * ThumbTravel + ThumbTop));
}

void BacklogScreen::Draw()
{
    TextScript::DxMessView2* text = text_.view;
    text->SetCursor(0, 0);
    text->Fill(nullptr, 0, 0);
    shade_.view->Fill(nullptr, 0, 255);
    const char16_t newline[2] = {u'\n', 0};
    for (int r = top_; r < top_ + BacklogRowsShown && r < rowCount_; ++r) {
        if (const char16_t* row = rows_[size_t(r)]) {
            // The row pointer runs on into the rest of the entry, so the row ends at its full
            // length, the NUL or a newline, the same limits BuildBacklogRows uses.
            for (int i = 0; i < BacklogRowUnits && row[i] && row[i] != u'\n'; ++i) {
                const char16_t unit[2] = {row[i], 0};
                text->PrintText(nullptr, 0xFFFFFF, 0, unit, nullptr, nullptr);
            }
        }
        // Printed for blank rows too; otherwise the text below would move up and no longer line up
        // with the voice spots.
        text->PrintText(nullptr, 0xFFFFFF, 0, newline, nullptr, nullptr);
    }
    BlitParams params{};
    params.flags = 0x10000;
    for (const BacklogVoiceSpot& spot : spots_) {
        if (!SpotShown(spot))
            continue;
        const BacklogFaceEntry* face = nullptr;
        // The first face with the key wins; later ones with the same key are not reached.
        for (const BacklogFaceEntry& entry : faces_)
            if (entry.key == uint32_t(spot.voice[0])) {
                face = &entry;
                break;
            }
        if (!face)
            AssertReport("BackLog", "script/scr_gui", __LINE__, "ボイス番号が規定外です");
        else if (face->number >= 0 && face->number < int(cells_.size()))
            shade_.view->BltFrame(24, spot.rect.top - RowHeight * top_, faceStrip_, &cells_[size_t(face->number)],
                                  nullptr, &params);
        shade_.view->SetDirty(16);
    }
    text->SetDirty(16);
}

bool BacklogScreen::Frame()
{
    if (SettingsChangeFlags & SettingsChangedFontName) {
        text_.view->SetFont(24, 0, GameSettings.FontName);
        // Cleared so that the font is set once per change, not in every frame.
        SettingsChangeFlags &= ~SettingsChangedFontName;
        redraw_ = true;
        fontChanged = true;
    }
    const int x = InputState.mouseX;
    const int y = InputState.mouseY;
    if (redraw_) {
        Draw();
        redraw_ = false;
    }
    // A drag takes the whole frame: arrows, wheel, clicks and cancel are not looked at until the
    // button is up.
    if (dragging_) {
        const int thumbY = std::clamp(y - grab_, ThumbTop, ThumbBottom);
        // With the thumb grabbed 8 pixels below its top and the mouse at y 292, thumbY is 284;
        // (284 - 36) / 496 is 0.5, so a maxTop_ of 100 gives row 50. The fraction is cut off, so
        // the last row is reached only at the very bottom.
        const int t = int(double(thumbY - ThumbTop) / ThumbTravel * maxTop_);
        if (t != top_) {
            top_ = t;
            redraw_ = true;
        }
        // Follows the mouse rather than the row, so the thumb moves smoothly even when a row spans
        // many pixels. ScrollTo would make it jump from row to row.
        MoveThumb(thumbY);
        if (!(InputState.held & InputButtonLeft))
            dragging_ = false;
        return true;
    }
    // Tested before the click below, so taking hold of the thumb does not stop a playing voice.
    if (thumb_.view && (InputState.repeat & InputButtonLeft) && Inside(thumbRect_, x, y)) {
        grab_ = y - thumbRect_.top;
        dragging_ = true;
        return true;
    }
    // A press on a shown face plays its voice; a press elsewhere, the arrows included, stops
    // channel 3.
    if (InputState.pressed & InputButtonLeft) {
        const BacklogVoiceSpot* hit = nullptr;
        for (const BacklogVoiceSpot& spot : spots_) {
            if (!SpotShown(spot))
                continue;
            // Spots are laid out from the first row of the whole list. A face at row 12 has top
            // 288; with top_ 10 it lies at 288 - 240 = 48 on the screen.
            RECT r = spot.rect;
            r.top -= RowHeight * top_;
            r.bottom -= RowHeight * top_;
            if (Inside(r, x, y)) {
                hit = &spot;
                break;
            }
        }
        if (hit)
            PlayBgmOrVoice(3, hit->voice);
        else
            SoundStopChannel(3);
    }
    const bool leftRepeat = (InputState.repeat & InputButtonLeft) != 0;
    if (top_ > 0 && ((InputState.repeat & InputUp) || (leftRepeat && Inside(UpArrow, x, y)) || InputState.wheel > 0))
        ScrollTo(top_ - 1);
    if (top_ + BacklogRowsShown < rowCount_ &&
        ((InputState.repeat & InputDown) || (leftRepeat && Inside(DownArrow, x, y)) || InputState.wheel < 0))
        ScrollTo(top_ + 1);
    return !(InputState.pressed & InputCancel);
}

} // namespace

std::vector<const char16_t*> BuildBacklogRows(const std::vector<BacklogEntry*>& entries,
                                              std::vector<BacklogVoiceSpot>* spots)
{
    std::vector<const char16_t*> rows;
    rows.reserve(512);
    for (const BacklogEntry* entry : entries) {
        if (!entry)
            continue;
        // The face begins at the entry's first row, which is the number of rows so far. Its 48
        // pixels cover two rows, and an entry yields at least two, its text and the blank row, so
        // faces never overlap.
        if (!entry->voice.empty() && spots) {
            const int32_t r = int32_t(rows.size());
            spots->push_back({RECT{24, RowHeight * r, 72, RowHeight * r + 48}, entry->voice.c_str()});
        }
        const char16_t* s = entry->text.c_str();
        int c = 0;
        for (const char16_t* p = s; *p;) {
            // Breaks only when another character follows a full row, so a text that fills its row
            // exactly adds no empty one.
            if (c == BacklogRowUnits) {
                rows.push_back(s);
                s = p;
                c = 0;
            } else if (*p == u'\n') {
                rows.push_back(s);
                s = ++p;
                c = 0;
            } else {
                ++p;
                ++c;
            }
        }
        rows.push_back(s);
        // The blank row between entries.
        rows.push_back(nullptr);
    }
    return rows;
}

void RunBacklogScreen()
{
    BacklogScreen screen;
    screen.Open();
    int caught = -1;
    try {
        for (;;) {
            Yield();
            if (!screen.Frame())
                break;
        }
    } catch (const ScriptException& e) {
        // Only the code is kept, so that the screen is closed, the voice stopped and the font flag
        // restored before the exception goes on to the script.
        caught = e.m_code;
    }
    screen.Close();
    SoundStopChannel(3);
    if (screen.fontChanged)
        SettingsChangeFlags |= SettingsChangedFontName;
    if (caught >= 0)
        throw ScriptException{caught};
    Yield();
}
