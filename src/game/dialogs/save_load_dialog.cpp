/*
 * Runs the modal save/load dialog; one handler class serves both modes, and SaveLoadDialogState
 * carries the mode, the marked row and the font. RunSaveLoadDialog builds that state, the handler
 * fills the list, and a change of selection reads the slot's header and thumbnail for the comment
 * box and the preview. In save mode OK writes the slot; in load mode it only gives back the index,
 * and loading is left to the caller. Rows count from 0 and slot numbers from 1, so row 0 is slot
 * 1, and -1 means nothing was chosen or saved.
 */
#include "game/dialogs/save_load_dialog.h"

#include "dxdraw/surface/surface.h"
#include "game/common_data.h"
#include "game/dialogs/dialog_common.h"
#include "game/globals.h"
#include "game/save/save_db.h"
#include "game/save/save_slots.h"
#include "game/stage_state.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/text.h"

#include <cstring>
#include <memory>

SaveLoadDialogState* OpenSaveLoadDialog = nullptr;

const DialogTemplate& SaveLoadDialogTemplate()
{
    // Built on the first call and shared afterwards. OnInitDialog sets the caption for the mode,
    // and in save mode it also renames OK and removes the modify button.
    static const DialogTemplate t{
        SaveLoadDialogId, u"セーブ", 407, 242,
        {
            {IDC_STATIC, ControlKind::Label, u"スロット", 7, 7, 0, 0},
            {IDC_STATIC, ControlKind::Label, u"更新日時", 52, 7, 0, 0},
            {IDC_STATIC, ControlKind::Label, u"コメント", 122, 7, 0, 0},
            {IDC_SAVE_LIST, ControlKind::ListBox, u"", 7, 18, 274, 192},
            {IDC_SAVE_PREVIEW, ControlKind::BitmapStatic, u"", 302, 28, 83, 72, ControlBorder, ThumbnailWidth, ThumbnailHeight},
            {IDC_SAVE_DELETE, ControlKind::Button, u"削除(&D)", 287, 138, 50, 14},
            {IDC_STATIC, ControlKind::Label, u"コメント入力", 288, 159, 0, 0},
            {IDC_SAVE_COMMENT, ControlKind::Edit, u"", 287, 169, 107, 12},
            {IDC_SAVE_MODIFY, ControlKind::Button, u"修正", 352, 187, 30, 14},
            {IDC_OK, ControlKind::DefaultButton, u"&OK", 289, 221, 50, 14},
            {IDC_CANCEL, ControlKind::Button, u"ｷｬﾝｾﾙ", 350, 221, 50, 14},
        }};
    return t;
}

namespace {

// The comment of a stored header, up to its NUL and never past its field.
std::string StoredComment(const SAVEDATA2& header)
{
    return std::string(header.comment, strnlen(header.comment, SaveCommentBytes - 1));
}

bool ReadHeader(int number, SAVEDATA2& out)
{
    // Cleared first because FillSaveSlotList reuses one record for all slots, and an empty slot
    // must not keep the previous slot's bytes. Bytes past SaveHeaderListBytes are not cleared, so
    // do not rely on them.
    std::memset(&out, 0, SaveHeaderListBytes);
    return SaveSlotExists(number) && ReadSaveHeader(number, &out);
}

// The thumbnail's top-left 140 x 105 pixels over grey, or grey alone when the slot has none.
DialogBitmap PreviewPicture(SIZE size, int number)
{
    DialogBitmap bitmap = FilledBitmap(size, SavePreviewGrey);
    if (!SaveSlotExists(number))
        return bitmap;
    // make_unique zeroes the array, so if nothing is read into it the first four bytes stay 0,
    // which the test below takes as no thumbnail.
    auto area = std::make_unique<uint8_t[]>(ThumbnailAreaBytes);
    ReadSaveThumbnail(number, area.get());
    uint32_t first;
    std::memcpy(&first, area.get(), sizeof first);
    if (first == 0)
        return bitmap;
    DxDraw::DxSurface* surface = CreateSurface(32);
    if (!surface)
        return bitmap;
    // A damaged header is refused by the bounded load and shows grey.
    if (surface->FromDib(reinterpret_cast<const BITMAPINFOHEADER*>(area.get()), nullptr, ThumbnailAreaBytes)) {
        // The smallest of surface, thumbnail and control bounds both the read and the write. A
        // control 120 pixels wide would show columns 0 to 119.
        int32_t w = std::min({surface->GetWidth(), int32_t(ThumbnailWidth), size.cx});
        int32_t h = std::min({surface->GetHeight(), int32_t(ThumbnailHeight), size.cy});
        for (int32_t y = 0; y < h; ++y) {
            // Each pixel is four bytes with blue first, so the bytes 10, 20, 30 (hex) become
            // 0x302010.
            const uint8_t* p = surface->PixelAddress(0, y);
            for (int32_t x = 0; x < w; ++x, p += 4)
                bitmap.pixels[size_t(y) * size_t(bitmap.width) + size_t(x)] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    surface->Release();
    return bitmap;
}

// The edit's text as the narrow buffer of the original held it: 32 bytes, whole characters.
std::string CommentInput(const Dialog& dialog) { return NarrowCut(dialog.Text(IDC_SAVE_COMMENT), SaveCommentInputBytes); }

// Holds the state by reference, so the state must outlive the handler; RunSaveLoadDialog declares
// it first for that reason.
class SaveLoadDialog : public DialogHandler {
public:
    explicit SaveLoadDialog(SaveLoadDialogState& state) : m_state(state) {}

    void OnInitDialog(Dialog& d) override
    {
        OpenSaveLoadDialog = &m_state;
        d.SetCaption(m_state.mode == 0 ? u"セーブ" : u"ロード");
        d.SetFont(IDC_SAVE_LIST, m_state.listFont);
        d.CentreOnParent();
        d.SetTopmost(true);
        FillSaveSlotList(m_state, d);
        // This limit does not bound the stored bytes: 20 two-byte characters fit in the edit but
        // need 40 bytes, and CommentInput keeps the first 16.
        d.LimitText(IDC_SAVE_COMMENT, 32);
        // The modify button is gone in save mode, so later code may touch it only in mode 1, as
        // SelectionChanged does.
        if (m_state.mode == 0) {
            d.Destroy(IDC_SAVE_MODIFY);
            d.SetText(IDC_OK, u"セーブ");
        }
        // This grey stays when no slot is remembered, since SelectionChanged then returns before
        // it draws a preview.
        d.SetBitmap(IDC_SAVE_PREVIEW, FilledBitmap(d.ClientSize(IDC_SAVE_PREVIEW), SavePreviewGrey));
        d.SetCurSel(IDC_SAVE_LIST, m_state.remembered);
        // Selecting a row from code sends no LBN_SELCHANGE, so the handler is called by hand to
        // fill the comment and preview.
        OnCommand(d, IDC_SAVE_LIST, LBN_SELCHANGE);
        d.SetFocus(IDC_SAVE_LIST);
        m_commentFocus = false;
    }

    void OnCommand(Dialog& d, int id, int code) override
    {
        switch (id) {
        case IDC_SAVE_LIST:
            // A double click loads at once, but does nothing in save mode, where OK asks before
            // overwriting.
            if (code == LBN_SELCHANGE)
                SelectionChanged(d);
            else if (code == LBN_DBLCLK && m_state.mode == 1)
                if (int s = d.CurSel(IDC_SAVE_LIST); s >= 0 && SaveSlotExists(s + 1))
                    Close(d, s);
            break;
        case IDC_SAVE_COMMENT:
            // Enter in the comment box arrives as IDC_OK, so Ok needs to know whether the box has
            // the focus.
            if (m_state.mode == 1 && code == EN_SETFOCUS)
                m_commentFocus = true;
            else if (m_state.mode == 1 && code == EN_KILLFOCUS)
                m_commentFocus = false;
            break;
        case IDC_OK: Ok(d); break;
        case IDC_CANCEL: Close(d, -1); break;
        case IDC_SAVE_MODIFY: Modify(d); break;
        case IDC_SAVE_DELETE: Delete(d); break;
        default: break;
        }
    }

private:
    void SelectionChanged(Dialog& d)
    {
        int s = d.CurSel(IDC_SAVE_LIST);
        if (s < 0)
            return;
        int n = s + 1;
        SAVEDATA2 header;
        bool occupied = ReadHeader(n, header);
        if (m_state.mode == 1) {
            d.Enable(IDC_OK, occupied);
            d.Enable(IDC_SAVE_MODIFY, occupied);
            d.Enable(IDC_SAVE_DELETE, occupied);
        }
        // In save mode this also prefills the comment, so overwriting a slot keeps its old comment
        // unless the player edits it.
        d.SetText(IDC_SAVE_COMMENT, occupied ? Cp932ToUtf16(StoredComment(header)) : u"");
        d.SetBitmap(IDC_SAVE_PREVIEW, PreviewPicture(d.ClientSize(IDC_SAVE_PREVIEW), n));
    }

    void Ok(Dialog& d)
    {
        int s = d.CurSel(IDC_SAVE_LIST);
        if (m_state.mode == 0) {
            if (s < 0)
                return;
            int n = s + 1;
            if (SaveSlotExists(n)) {
                std::u16string question = FormatString16(u"%d番のデータに上書きしてもよろしいですか？", n);
                if (MessageBoxW(d.Handle(), question.c_str(), u"上書き", MB_YESNO | MB_ICONQUESTION) != IDYES)
                    return;
            }
            // Narrowed and widened again, so SaveToSlot gets the comment already cut to what fits
            // in 32 bytes.
            std::u16string comment = Cp932ToUtf16(CommentInput(d));
            // A save that did not commit has said so already; the caller must not report success.
            Close(d, SaveToSlot(n, comment.c_str()) ? s : -1);
            return;
        }
        // With the focus in the comment box, OK stores the comment instead of loading. Moving the
        // focus to the list then clears the flag, and the next OK loads.
        if (m_commentFocus) {
            OnCommand(d, IDC_SAVE_MODIFY, BN_CLICKED);
            d.SetFocus(IDC_SAVE_LIST);
            return;
        }
        // With no row or an empty slot selected, the dialog simply stays open.
        if (s >= 0 && SaveSlotExists(s + 1))
            Close(d, s);
    }

    void Modify(Dialog& d)
    {
        int s = d.CurSel(IDC_SAVE_LIST);
        if (s < 0)
            return;
        std::string text = CommentInput(d);
        SaveDbGuard guard(SaveDatabase);
        SaveDatabase.SetEntryComment(s + 1, text.c_str());
        // Closed before Refill, so the list is read again only after the edit is finished.
        guard.Close();
        Refill(d);
        // Refill emptied the list and with it the selection, so the row is selected again and its
        // handler run.
        d.SetCurSel(IDC_SAVE_LIST, s);
        OnCommand(d, IDC_SAVE_LIST, LBN_SELCHANGE);
    }

    void Delete(Dialog& d)
    {
        int s = d.CurSel(IDC_SAVE_LIST);
        // In save mode the delete button stays enabled on empty slots, so the slot is tested here.
        if (s < 0 || !SaveSlotExists(s + 1))
            return;
        std::u16string question = FormatString16(u"%d番のデータを削除してもよろしいですか？", s + 1);
        if (MessageBoxW(d.Handle(), question.c_str(), u"削除", MB_YESNO | MB_ICONQUESTION) != IDYES)
            return;
        DeleteSaveSlot(s + 1);
        Refill(d);
        OnCommand(d, IDC_SAVE_LIST, LBN_SELCHANGE);
    }

    void Refill(Dialog& d)
    {
        d.ResetContent(IDC_SAVE_LIST);
        FillSaveSlotList(m_state, d);
    }

    void Close(Dialog& d, int result)
    {
        // All endings pass through here, so the preview's picture is taken off the control before
        // the dialog goes.
        d.SetBitmap(IDC_SAVE_PREVIEW, DialogBitmap{});
        d.End(result);
    }

    SaveLoadDialogState& m_state;
    bool m_commentFocus = false;
};

int RunSaveLoadDialog(int mode)
{
    // Valid rows are 0 to 98; a stored 99 or -5 becomes -1.
    int32_t remembered = CommonData.lastSlot;
    // A last slot from a damaged file marks and selects nothing.
    if (remembered < 0 || remembered >= SaveLoadSlotCount)
        remembered = -1;
    SaveLoadDialogState state{mode, SaveLoadSlotCount, remembered, ListFont()};
    SaveLoadDialog handler(state);
    struct Clear {
        // The global points at the local state above, so it is reset before that state goes out of
        // scope.
        ~Clear() { OpenSaveLoadDialog = nullptr; }
    } clear;
    return DialogBoxParamW(SaveLoadDialogTemplate(), MainWindow, handler);
}

} // namespace

// Index 4 with remembered 4 gives a line starting ">05"; with another remembered index it starts "
// 05".
std::u16string FormatSaveSlotLine(int index, int remembered, const void* header)
{
    char16_t mark = index == remembered ? u'>' : u' ';
    if (!header)
        return FormatString16(u"%c%02d ----/--/-- --:--:-- --------------------------------", mark, index + 1);
    SAVEDATA2 record;
    // Only the leading part of the record is copied, so this function may use only fields that lie
    // within SaveHeaderListBytes.
    std::memcpy(&record, header, SaveHeaderListBytes);
    std::string comment = StoredComment(record);
    const SYSTEMTIME& t = record.time;
    return FormatString16(u"%c%02d %04d/%02d/%02d %02d:%02d:%02d %-30hs ", mark, index + 1, t.wYear, t.wMonth, t.wDay,
                          t.wHour, t.wMinute, t.wSecond, comment.c_str());
}

void FillSaveSlotList(const SaveLoadDialogState& state, Dialog& dialog)
{
    auto header = std::make_unique<SAVEDATA2>();
    for (int i = 0; i < state.count; ++i) {
        bool occupied = ReadHeader(i + 1, *header);
        dialog.AddString(IDC_SAVE_LIST, FormatSaveSlotLine(i, state.remembered, occupied ? header.get() : nullptr));
    }
}

int ShowSaveLoadDialog(int mode)
{
    int result = RunSaveLoadDialog(mode);
    // Compared with -1 because 0 is a real result, the first slot. A cancelled or failed save
    // leaves the last slot as it was.
    if (mode == 0 && result != -1)
        CommonData.lastSlot = result;
    return result;
}

int RunLoadDialogForTitle() { return RunSaveLoadDialog(1); }
