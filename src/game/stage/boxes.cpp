/*
 * Shows a modal box over the screen and keeps the caller inside a loop that gives up control with
 * Yield once per round. The box's picture and text view belong to a local object whose destructor
 * releases them, so they also go when an exception leaves the loop. Both boxes watch the shared
 * font-change bit, redraw their text when it is set and hand the bit on when they close. The
 * question ends with a click on an answer; the notice first waits for all input to be released and
 * then for a time or a click.
 */
#include "game/stage/boxes.h"

#include "dxdraw/message/mess_view.h"
#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/surface/texanim.h"
#include "dxdraw/view/menu_cursor.h"
#include "game/frame/frame.h"
#include "game/frame/input_state.h"
#include "game/globals.h"
#include "game/settings.h"
#include "lib/helpers.h"

namespace {

constexpr uint32_t LevelWithSourceAlpha = 0x10002;
constexpr int16_t FrameLevel = 128;
constexpr int ViewWidth = 720;
constexpr int FontHeight = 32;
constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t Highlight = 0xFF0000;

struct BoxLayout {
    RECT frameSource;
    POINT framePosition;
    int viewHeight;
    POINT viewPosition;
    uint32_t style;
};
// View positions are on the screen, while text is placed relative to the view. The question's view
// is 126 high, enough for the question at y 0 and the answers at y 42; the notice needs only one
// line of 42.
constexpr BoxLayout YesNoLayout{{72, 240, 656, 322}, {108, 148}, 126, {40, 152}, TextFlagRender4x | TextFlagMeasure};
constexpr BoxLayout NoticeLayout{{72, 240, 656, 282}, {108, 340}, 42, {40, 344}, TextFlagRender4x};

struct Answer {
    int16_t x;
    int16_t y;
    int16_t width;
    const char16_t* text;
};

// The frame and the view of one box on the screen surface; both leave the screen with it, on
// every way out.
class BoxPieces {
public:
    explicit BoxPieces(const BoxLayout& layout)
    {
        const RECT& s = layout.frameSource;
        const TEXANIM cell{uint16_t(s.right - s.left), uint16_t(s.bottom - s.top), 0, 0, s, 0};
        frame = new DxDraw::DxSprite(SystemImage, &cell, LevelWithSourceAlpha);
        frame->Params().level = FrameLevel;
        frame->SetPosInt(layout.framePosition.x, layout.framePosition.y);
        frame->SetDirty(DxDraw::DxDrawView::Dirty_Shown);
        if (ScreenSurface)
            ScreenSurface->AddChild(frame);
        view = new TextScript::DxMessView2(ViewWidth, layout.viewHeight);
        view->SetStyle(view->GetStyle() | layout.style);
        view->SetPosInt(layout.viewPosition.x, layout.viewPosition.y);
        view->SetFont(FontHeight, 0, GameSettings.FontName);
        if (ScreenSurface)
            ScreenSurface->AddChild(view);
    }
    ~BoxPieces()
    {
        // The view is a surface sprite: its own release takes it off the screen and frees it.
        view->Release();
        frame->Release();
    }
    BoxPieces(const BoxPieces&) = delete;
    BoxPieces& operator=(const BoxPieces&) = delete;

    void Print(int x, int y, const char16_t* text, uint32_t colour)
    {
        view->SetCursor(x, y);
        view->PrintText(nullptr, colour, 0, text, nullptr, nullptr);
    }
    void PrintCentred(const char16_t* text)
    {
        TextData& data = view->Text();
        // Begin and End enclose the measuring, which must come before Print because the width
        // decides x: a text 320 wide starts at (720 - 320) / 2 = 200. The text must end in NUL,
        // and one wider than 720 gets a negative x.
        data.Begin(view);
        const int width = data.TextWidth(nullptr, text, int(std::char_traits<char16_t>::length(text)));
        data.End();
        Print((ViewWidth - width) / 2, 0, text, White);
    }
    void ClearAll() { view->Fill(nullptr, 0, 0); }
    void RefreshFont() { view->SetFont(FontHeight, 0, GameSettings.FontName); }

    DxDraw::DxSprite* frame;
    TextScript::DxMessView2* view;
};

// A font change seen while a box is open is handled there and left set again for the message
// window, however the box ends.
class FontChangeWatch {
public:
    ~FontChangeWatch()
    {
        // Take clears the bit, so without this the message window would never learn of a change
        // already handled in the box.
        if (seen_)
            SettingsChangeFlags |= SettingsChangedFontName;
    }
    // True when the font changed since the last call; the bit is cleared.
    bool Take()
    {
        if (!(SettingsChangeFlags & SettingsChangedFontName))
            return false;
        // Clearing the bit makes one change cause one redraw; left set, it would make the box
        // redraw in every round.
        SettingsChangeFlags &= ~SettingsChangedFontName;
        seen_ = true;
        return true;
    }

private:
    bool seen_ = false;
};

}  // namespace

int ShowYesNoBox(const char16_t* text)
{
    const Answer answers[2] = {
        {264, 42, int16_t(Utf16DisplayWidth(u"はい") * 16), u"はい"},
        {360, 42, int16_t(Utf16DisplayWidth(u"いいえ") * 16), u"いいえ"},
    };
    // The hit areas are in screen coordinates: the view's origin (40, 152) plus the answer's (264,
    // 42) gives (304, 194), widened by 4 above and below the 32-high line to 190..230. Moving the
    // view or an answer means changing these too.
    const RECT hits[2] = {
        {304, 190, 304 + answers[0].width, 230},
        {400, 190, 400 + answers[1].width, 230},
    };
    FontChangeWatch font;
    BoxPieces box(YesNoLayout);
    auto printAll = [&] {
        box.PrintCentred(text);
        for (const Answer& answer : answers)
            box.Print(answer.x, answer.y, answer.text, White);
    };
    auto printAnswer = [&](int item, uint32_t colour) {
        const Answer& answer = answers[item];
        // Only this answer's rectangle is cleared, so the question and the other answer stay as
        // they are.
        const RECT area{answer.x, answer.y, answer.x + answer.width, answer.y + FontHeight};
        box.view->Fill(&area, 0, 0);
        box.Print(answer.x, answer.y, answer.text, colour);
    };
    printAll();

    int selection = -1;
    MenuCursor cursor;
    cursor.Reset();
    for (;;) {
        Yield();
        if (font.Take()) {
            box.RefreshFont();
            box.ClearAll();
            printAll();
        }
        const int item = cursor.Update(hits, 2, InputState.mouseX, InputState.mouseY, nullptr);
        // Answers are redrawn only when the item under the mouse changes: the old one goes back to
        // white before the new one turns red.
        if (item != selection) {
            if (selection >= 0)
                printAnswer(selection, White);
            if (item >= 0)
                printAnswer(item, Highlight);
            selection = item;
        }
        // The click is tested after the selection is updated, so it counts for the item under the
        // mouse in this round. A click outside both answers is ignored.
        if (selection >= 0 && (InputState.pressed & InputButtonLeft))
            break;
    }
    return selection == 0 ? 1 : 0;
}

void ShowNoticeBox(const char16_t* text, uint32_t ms)
{
    FontChangeWatch font;
    BoxPieces box(NoticeLayout);
    box.PrintCentred(text);
    // The input that led to the notice may still be down, so the timed wait starts only after its
    // release. The loop yields at least once, even when nothing is held.
    do {
        Yield();
        if (font.Take()) {
            box.RefreshFont();
            box.ClearAll();
            box.PrintCentred(text);
        }
    } while (InputState.held != 0);
    WaitTime(ms, WaitOnClick);
}
