/*
 * Runs modal dialogs and holds the state of their controls. RunDialog builds a Dialog from its
 * template, lets the handler fill it in, then either opens a view and waits in its Exec, or, while
 * a script is active, plays queued steps on it. View and script are meant to enter through the
 * same User methods, which change the control first and call the handler second. Handler
 * exceptions are caught on the way, kept in the dialog and thrown again by RunDialog once the view
 * is gone.
 */
#include "platform/qt/dialog.h"

#include "platform/message_box.h"
#include "platform/qt/dialog_view.h"
#include "platform/qt/window.h"
#include "platform/text.h"

#include <QString>

#include <algorithm>
#include <deque>
#include <stdexcept>

namespace {

bool IsList(ControlKind kind) { return kind == ControlKind::ListBox || kind == ControlKind::ComboBox; }
bool IsTrackbar(ControlKind kind)
{
    return kind == ControlKind::TrackbarHorizontal || kind == ControlKind::TrackbarVertical;
}
bool IsButtonLike(ControlKind kind)
{
    return kind == ControlKind::Button || kind == ControlKind::DefaultButton || kind == ControlKind::Radio
        || kind == ControlKind::CheckBox;
}

// The order of a sorted list: ASCII letters folded, then code units; never the locale.
bool SortsBefore(const std::u16string& a, const std::u16string& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = AsciiLower16(a[i]), y = AsciiLower16(b[i]);
        if (x != y)
            return x < y;
    }
    // With one text the start of the other, the shorter comes first: "ab" before "ABC".
    return a.size() < b.size();
}

// Qt folds case beyond ASCII here, unlike SortsBefore, so a search can treat as equal two letters
// that the sort order keeps apart.
bool StartsWithIgnoringCase(const std::u16string& text, const std::u16string& prefix)
{
    QString t = QString::fromUtf16(text.data(), qsizetype(text.size()));
    QString p = QString::fromUtf16(prefix.data(), qsizetype(prefix.size()));
    return t.startsWith(p, Qt::CaseInsensitive);
}

// A limit of 0 or less means no limit. With limit 3 and "ab" followed by a surrogate pair (4
// units), the third unit is the pair's first half, so n drops to 2 and "ab" is returned.
std::u16string CutUnits(const std::u16string& text, int limit)
{
    if (limit <= 0 || text.size() <= size_t(limit))
        return text;
    size_t n = size_t(limit);
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
        --n;  // never half a surrogate pair
    return text.substr(0, n);
}

// The entries are held by pointer so that the reference Expect hands out stays good while more are
// queued; it ends with the entry, after the dialog that took it has run. The shown records stand
// in the order the dialogs opened.
struct ScriptState {
    std::deque<std::unique_ptr<DialogActions>> entries;
    std::vector<ShownDialog> shown;
};
// Null outside a script; RunDialog chooses between script and real view by this pointer alone.
ScriptState* activeScript = nullptr;

} // namespace

// Does nothing by default, so a handler of a dialog without trackbars need not override it.
void DialogHandler::OnScroll(Dialog&, int, int, int) {}

// Keeps pointers to the template and its control specs, not copies, so the template must outlive
// the dialog.
Dialog::Dialog(const DialogTemplate& dialogTemplate, DialogHandler& handler, HWND owner, Dialog* parent)
    : m_template(&dialogTemplate), m_handler(handler), m_owner(owner), m_parent(parent),
      m_caption(dialogTemplate.caption)
{
    for (const ControlSpec& spec : dialogTemplate.controls) {
        // Static controls all share this one id and could not be told apart in the map. They get
        // no state: Find gives null for the id and Need throws.
        if (spec.id == IDC_STATIC)
            continue;
        Control& control = m_controls[spec.id];
        control.spec = &spec;
        control.text = spec.text;
    }
    m_rect = {0, 0, DialogUnitsToPixelsX(dialogTemplate.width), DialogUnitsToPixelsY(dialogTemplate.height)};
}

Dialog::~Dialog() = default;

// Gives null for an unknown id and for a destroyed control alike. Need differs: it still returns a
// destroyed control and throws only for an id that was never stored.
const Dialog::Control* Dialog::Find(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() || !it->second.exists ? nullptr : &it->second;
}

Dialog::Control* Dialog::FindMutable(int id) { return const_cast<Control*>(Find(id)); }

Dialog::Control& Dialog::Need(int id)
{
    auto it = m_controls.find(id);
    if (it == m_controls.end())
        throw std::logic_error("dialog control " + std::to_string(id) + " is not in the template");
    return it->second;
}

const Dialog::Control& Dialog::Need(int id) const { return const_cast<Dialog*>(this)->Need(id); }

void Dialog::Changed() { ++m_version; }

// Runs handler code so that no exception escapes into Qt's event loop, which is not made to carry
// one. The first exception is kept and ends the dialog with -1; after that no further body runs,
// so the handler hears nothing more through here.
template <typename F>
void Dialog::Guard(F&& body)
{
    if (m_exception)
        return;
    try {
        body();
    } catch (...) {
        m_exception = std::current_exception();
        End(-1);
    }
}

// A player's action on a control that takes it: the control gets the focus first, as a click
// gives it, then the action runs.
template <typename Accepts, typename F>
void Dialog::OnControl(int id, Accepts accepts, F&& action)
{
    const Control* c = Find(id);
    if (m_ended || !c || !c->enabled || !accepts(c->spec->kind))
        return;
    Guard([&] {
        // Moving the focus can send EN_KILLFOCUS to the edit that had it, and the handler may end
        // the dialog there, hence the second look at m_ended before the action.
        SetFocus(id);
        if (!m_ended)
            action(Need(id));
    });
}

void Dialog::SetCaption(const std::u16string& caption)
{
    m_caption = caption;
    Changed();
}

void Dialog::MoveTo(int32_t x, int32_t y)
{
    int32_t w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    m_rect = {x, y, x + w, y + h};
    Changed();
}

// Prefers the parent dialog, then the owner window, then the desktop. A parent from 100 to 500 and
// a dialog 200 wide give left = 100 + (400 - 200) / 2 = 200. A dialog wider than its parent gets a
// negative offset and sticks out on both sides.
void Dialog::CentreOnParent()
{
    RECT parent{};
    if (m_parent)
        parent = m_parent->Rect();
    else if (!m_owner || !GetWindowRect(m_owner, &parent))
        GetDesktopRect(&parent);
    int32_t w = m_rect.right - m_rect.left, h = m_rect.bottom - m_rect.top;
    MoveTo(parent.left + (parent.right - parent.left - w) / 2, parent.top + (parent.bottom - parent.top - h) / 2);
}

bool Dialog::Exists(int id) const { return Find(id) != nullptr; }

void Dialog::Destroy(int id)
{
    // The entry stays in the map, only marked, so references to it remain valid and Text or Pos
    // still answer for it.
    Need(id).exists = false;
    if (m_focus == id)
        m_focus = 0;
    Changed();
}

void Dialog::Enable(int id, bool on)
{
    Need(id).enabled = on;
    Changed();
}

bool Dialog::IsEnabled(int id) const
{
    const Control* c = Find(id);
    return c && c->enabled;
}

void Dialog::SetText(int id, const std::u16string& text)
{
    Need(id).text = text;
    Changed();
}

std::u16string Dialog::Text(int id) const { return Need(id).text; }

void Dialog::LimitText(int id, int units)
{
    // Only typing through UserType is cut to the limit; text already there and text given to
    // SetText stay whole.
    Need(id).limit = units;
    Changed();
}

void Dialog::Check(int id, bool on)
{
    Need(id).checked = on;
    Changed();
}

bool Dialog::IsChecked(int id) const { return Need(id).checked; }

void Dialog::SetFont(int id, const DialogFont& font)
{
    Need(id).font = std::make_unique<DialogFont>(font);
    Changed();
}

int Dialog::AddString(int id, const std::u16string& text)
{
    Control& c = Need(id);
    int at = int(c.items.size());
    // upper_bound puts an equal line after those already there. In a sorted list of "apple" and
    // "Cherry", "banana" lands at 1 and "APPLE" would too.
    if (c.spec->flags & ControlSorted)
        at = int(std::upper_bound(c.items.begin(), c.items.end(), text, SortsBefore) - c.items.begin());
    c.items.insert(c.items.begin() + at, text);
    // Keeps the same line selected when the new one goes in at or above it: selection 1 and an
    // insert at 1 make it 2. No selection (-1) is never moved.
    if (c.selection >= at)
        ++c.selection;
    // Counts the change as Changed does and also stamps the list, so new lines can be told from a
    // mere change of selection.
    c.itemsVersion = ++m_version;
    return at;
}

void Dialog::ResetContent(int id)
{
    Control& c = Need(id);
    c.items.clear();
    c.selection = -1;
    c.itemsVersion = ++m_version;
}

int Dialog::Count(int id) const { return int(Need(id).items.size()); }

std::u16string Dialog::ItemText(int id, int index) const
{
    const Control& c = Need(id);
    return index >= 0 && size_t(index) < c.items.size() ? c.items[size_t(index)] : std::u16string();
}

bool Dialog::SetCurSel(int id, int index)
{
    Control& c = Need(id);
    bool inside = index >= 0 && size_t(index) < c.items.size();
    c.selection = inside ? index : -1;
    Changed();
    return inside;
}

int Dialog::CurSel(int id) const { return Need(id).selection; }

int Dialog::SelectString(int id, int start, const std::u16string& text)
{
    Control& c = Need(id);
    int n = int(c.items.size());
    // The search begins after start and wraps, so start itself is tried last: 5 lines and start 2
    // give 3, 4, 0, 1, 2. When nothing matches, the old selection stays.
    int first = start < 0 || start >= n ? 0 : start + 1;
    for (int k = 0; k < n; ++k) {
        int i = (first + k) % n;
        if (StartsWithIgnoringCase(c.items[size_t(i)], text)) {
            c.selection = i;
            Changed();
            return i;
        }
    }
    return -1;
}

void Dialog::SetRange(int id, int minimum, int maximum)
{
    Control& c = Need(id);
    c.minimum = minimum;
    // A maximum below the minimum is raised to it, since std::clamp needs ordered bounds:
    // SetRange(id, 10, 5) gives 10 to 10 and moves the position to 10.
    c.maximum = std::max(minimum, maximum);
    c.position = std::clamp(c.position, c.minimum, c.maximum);
    Changed();
}

void Dialog::SetPageSize(int id, int page)
{
    Need(id).page = page;
    Changed();
}

void Dialog::SetPos(int id, int position)
{
    Control& c = Need(id);
    c.position = std::clamp(position, c.minimum, c.maximum);
    Changed();
}

int Dialog::Pos(int id) const { return Need(id).position; }

int Dialog::PageSize(int id) const
{
    const Control& c = Need(id);
    // Without a page size set, a page is a fifth of the range, at least 1: 20 for 0 to 100, and 1
    // for 0 to 3, where the division gives 0.
    return c.page > 0 ? c.page : std::max(1, (c.maximum - c.minimum) / 5);
}

void Dialog::SetBitmap(int id, const DialogBitmap& bitmap)
{
    Control& c = Need(id);
    c.bitmap = bitmap;
    c.bitmapVersion = ++m_version;
}

const DialogBitmap& Dialog::Bitmap(int id) const { return Need(id).bitmap; }

SIZE Dialog::ClientSize(int id) const
{
    const ControlSpec& spec = *Need(id).spec;
    // A fixed pixel size wins only when both sides are given; otherwise the size comes from the
    // dialog units, less the border, and never below 0.
    if (spec.clientWidth > 0 && spec.clientHeight > 0)
        return {spec.clientWidth, spec.clientHeight};
    int border = (spec.flags & ControlBorder) ? 2 : 0;
    return {std::max(0, DialogUnitsToPixelsX(spec.width) - border), std::max(0, DialogUnitsToPixelsY(spec.height) - border)};
}

void Dialog::SetFocus(int id)
{
    // Id 0 clears the focus. Setting the focus where it already is sends nothing, so an edit is
    // not told twice.
    if (id == m_focus || (id != 0 && !Find(id)))
        return;
    int old = m_focus;
    // Set before the handler is called, so that Focus() already gives the new control during
    // EN_KILLFOCUS.
    m_focus = id;
    Changed();
    if (const Control* c = Find(old); c && c->spec->kind == ControlKind::Edit)
        m_handler.OnCommand(*this, old, EN_KILLFOCUS);
    // The handler may have moved the focus elsewhere during EN_KILLFOCUS; m_focus == id keeps
    // EN_SETFOCUS from going to an edit that no longer has it.
    if (const Control* c = Find(id); c && c->spec->kind == ControlKind::Edit && m_focus == id)
        m_handler.OnCommand(*this, id, EN_SETFOCUS);
}

// The first result stands; later calls are ignored, so a handler may call End more than once.
void Dialog::End(int result)
{
    if (m_ended)
        return;
    m_ended = true;
    m_result = result;
    if (m_view)
        m_view->Close(result);
}

void Dialog::Initialise()
{
    Guard([&] { m_handler.OnInitDialog(*this); });
}

void Dialog::UserClick(int id)
{
    OnControl(id, IsButtonLike, [&](Control& control) {
        if (control.spec->kind == ControlKind::CheckBox) {
            control.checked = !control.checked;
        } else if (control.spec->kind == ControlKind::Radio) {
            // The radios from the group's first to the next group's first are one group.
            const auto& all = m_template->controls;
            // Groups follow the order of the template, not the ids. With radios A (group start),
            // B, C and D (group start), a click on C walks back to A, checks C, clears A and B,
            // and stops at D.
            auto self = std::find_if(all.begin(), all.end(), [&](const ControlSpec& s) { return s.id == id; });
            auto first = self;
            while (first != all.begin() && !(first->flags & ControlGroupStart))
                --first;
            for (auto it = first; it != all.end(); ++it) {
                if (it != first && (it->flags & ControlGroupStart))
                    break;
                if (it->kind == ControlKind::Radio)
                    Need(it->id).checked = it->id == id;
            }
        }
        // The new state is in place before the handler is told, so IsChecked gives the result of
        // the click inside OnCommand.
        Changed();
        m_handler.OnCommand(*this, id, BN_CLICKED);
    });
}

void Dialog::UserEnter()
{
    if (m_ended)
        return;
    int id = IDC_OK;
    if (const Control* f = Find(m_focus);
        f && (f->spec->kind == ControlKind::Button || f->spec->kind == ControlKind::DefaultButton))
        id = m_focus;  // a focused push button takes Enter itself
    else
        for (const ControlSpec& spec : m_template->controls)
            if (spec.kind == ControlKind::DefaultButton)
                id = spec.id;
    // A disabled button swallows Enter. An id with no control does not: IDC_OK is still sent when
    // the dialog has neither a default button nor an OK control.
    const Control* c = Find(id);
    if (c && !c->enabled)
        return;
    Guard([&] { m_handler.OnCommand(*this, id, BN_CLICKED); });
}

void Dialog::UserEscape()
{
    if (m_ended)
        return;
    // Only tells the handler, whether or not a cancel control exists; the dialog stays open unless
    // the handler ends it.
    Guard([&] { m_handler.OnCommand(*this, IDC_CANCEL, BN_CLICKED); });
}

void Dialog::UserType(int id, const std::u16string& text)
{
    OnControl(id, [](ControlKind kind) { return kind == ControlKind::Edit; }, [&](Control& control) {
        std::u16string typed = text;
        // The text replaces the edit's whole content. Letters are dropped before the cut, so with
        // limit 3 "1a2b34" becomes "1234" and then "123"; cutting first would leave "12".
        if (control.spec->flags & ControlDigitsOnly)
            std::erase_if(typed, [](char16_t ch) { return ch < u'0' || ch > u'9'; });
        control.text = CutUnits(typed, control.limit);
        Changed();
        m_handler.OnCommand(*this, id, EN_CHANGE);
    });
}

void Dialog::UserFocus(int id)
{
    if (m_ended)
        return;
    Guard([&] { SetFocus(id); });
}

void Dialog::UserSelect(int id, int index)
{
    OnControl(id, IsList, [&](Control& control) {
        SetCurSel(id, index);
        m_handler.OnCommand(*this, id, control.spec->kind == ControlKind::ListBox ? LBN_SELCHANGE : CBN_SELCHANGE);
    });
}

void Dialog::UserDoubleClick(int id, int index)
{
    UserSelect(id, index);
    // UserSelect has sent LBN_SELCHANGE by now, and the handler may have ended the dialog,
    // destroyed the list or emptied it, so all this is looked up afresh. A combo box gets the
    // selection only.
    const Control* c = Find(id);
    if (m_ended || !c || c->spec->kind != ControlKind::ListBox || index < 0 || index >= int(c->items.size()))
        return;
    Guard([&] { m_handler.OnCommand(*this, id, LBN_DBLCLK); });
}

void Dialog::UserScroll(int id, int code, int thumbPosition)
{
    OnControl(id, IsTrackbar, [&](Control& t) {
        int p = t.position;
        switch (code) {
        case TB_LINEUP: p -= 1; break;
        case TB_LINEDOWN: p += 1; break;
        case TB_PAGEUP: p -= PageSize(id); break;
        case TB_PAGEDOWN: p += PageSize(id); break;
        case TB_THUMBPOSITION:
        case TB_THUMBTRACK: p = thumbPosition; break;
        case TB_TOP: p = t.minimum; break;
        case TB_BOTTOM: p = t.maximum; break;
        default: break;
        }
        // Steps past an end stop there: at 95 in 0 to 100 with page 20, TB_PAGEDOWN gives 115,
        // clamped to 100, and the handler gets 100.
        t.position = std::clamp(p, t.minimum, t.maximum);
        Changed();
        m_handler.OnScroll(*this, id, code, t.position);
        // A finished move is followed by TB_ENDTRACK, while a drag in progress (TB_THUMBTRACK) is
        // not. The position is read again because the handler may have called SetPos in the first
        // call.
        if (!m_ended && code != TB_THUMBTRACK && code != TB_ENDTRACK)
            m_handler.OnScroll(*this, id, TB_ENDTRACK, Need(id).position);
    });
}

// Running.

namespace {

int RunDialog(const DialogTemplate& dialogTemplate, HWND owner, Dialog* parent, DialogHandler& handler)
{
    EnsureGuiApplication();
    Dialog dialog(dialogTemplate, handler, owner, parent);
    // Declared after the dialog it was made from, so it is destroyed first even when an exception
    // leaves this function.
    std::unique_ptr<DialogView> view;

    if (ScriptState* script = activeScript) {
        std::unique_ptr<DialogActions> entry;
        // Only the front entry is considered. With entries for 10 and 20 queued, a dialog 20
        // opening first gets none and is closed by Esc, and 10 stays at the front. The entry is
        // taken out before its steps run, so a nested dialog finds the next one.
        if (!script->entries.empty() && script->entries.front()->resourceId == dialogTemplate.resourceId) {
            entry = std::move(script->entries.front());
            script->entries.pop_front();
        }
        size_t record = script->shown.size();
        // Recorded before the handler runs, so a dialog stands ahead of those it opens; caption,
        // result and finished are filled in at the end.
        script->shown.push_back({dialogTemplate.resourceId, dialogTemplate.caption, 0, entry != nullptr, false});
        if (entry && entry->withView) {
            view = MakeDialogView(dialog);
            dialog.AttachView(view.get());
        }
        dialog.Initialise();
        if (view) {
            view->Sync();
            view->ShowModeless();
        }
        if (entry)
            for (auto& step : entry->steps) {
                if (dialog.Ended())
                    break;
                step(dialog);
                if (view)
                    view->Sync();
            }
        // Taken before the Esc below, which would otherwise make a dialog left open look finished
        // by its own steps.
        bool finished = dialog.Ended();
        if (!dialog.Ended())
            dialog.UserEscape();
        // The handler may ignore Esc; the dialog must end all the same, or the script would have
        // no result for it.
        if (!dialog.Ended())
            dialog.End(-1);
        // The list may have grown with nested dialogs meanwhile.
        ShownDialog& shown = activeScript->shown[record];
        shown.caption = dialog.Caption();
        shown.result = dialog.Result();
        shown.finished = finished;
    } else if (ModalLoopsRefused()) {
        // The program is ending: nobody would answer it.
        return -1;
    } else {
        view = MakeDialogView(dialog);
        dialog.AttachView(view.get());
        dialog.Initialise();
        // A handler that ends the dialog in OnInitDialog, or throws there, keeps it from being
        // shown at all.
        if (!dialog.Ended()) {
            view->Sync();
            view->Exec();
        }
    }
    // Detached before the view is destroyed, so the dialog holds no pointer to a dead view.
    dialog.AttachView(nullptr);
    view.reset();
    if (dialog.PendingException())
        std::rethrow_exception(dialog.PendingException());
    return dialog.Result();
}

} // namespace

int DialogBoxParamW(const DialogTemplate& dialogTemplate, HWND owner, DialogHandler& handler)
{
    return RunDialog(dialogTemplate, owner, nullptr, handler);
}

int DialogBoxParamW(const DialogTemplate& dialogTemplate, Dialog& parent, DialogHandler& handler)
{
    // The nested dialog gets its parent's owner window, while CentreOnParent places it over the
    // parent dialog itself.
    return RunDialog(dialogTemplate, parent.Owner(), &parent, handler);
}

bool SaveDialogPng(Dialog& dialog, const std::string& path)
{
    // False when no view is attached, as in a script entry without WithView.
    return dialog.View() && dialog.View()->SavePng(path);
}

// The script.

DialogActions& DialogActions::Click(int id)
{
    // These methods only queue; RunDialog plays the steps later, in order, and stops at the first
    // that finds the dialog ended. Captures are therefore by value, as the arguments may be gone
    // by then.
    steps.push_back([id](Dialog& d) { d.UserClick(id); });
    return *this;
}
DialogActions& DialogActions::Enter()
{
    steps.push_back([](Dialog& d) { d.UserEnter(); });
    return *this;
}
DialogActions& DialogActions::Escape()
{
    steps.push_back([](Dialog& d) { d.UserEscape(); });
    return *this;
}
DialogActions& DialogActions::Type(int id, const std::u16string& text)
{
    steps.push_back([id, text](Dialog& d) { d.UserType(id, text); });
    return *this;
}
DialogActions& DialogActions::Focus(int id)
{
    steps.push_back([id](Dialog& d) { d.UserFocus(id); });
    return *this;
}
DialogActions& DialogActions::Select(int id, int index)
{
    steps.push_back([id, index](Dialog& d) { d.UserSelect(id, index); });
    return *this;
}
DialogActions& DialogActions::DoubleClick(int id, int index)
{
    steps.push_back([id, index](Dialog& d) { d.UserDoubleClick(id, index); });
    return *this;
}
DialogActions& DialogActions::Scroll(int id, int code, int thumbPosition)
{
    steps.push_back([id, code, thumbPosition](Dialog& d) { d.UserScroll(id, code, thumbPosition); });
    return *this;
}
DialogActions& DialogActions::Inspect(Step step)
{
    steps.push_back(std::move(step));
    return *this;
}
DialogActions& DialogActions::WithView()
{
    withView = true;
    return *this;
}
DialogActions& DialogActions::SavePng(const std::string& path)
{
    // Set while queuing, not inside the step, because RunDialog decides about the view before the
    // first step runs.
    withView = true;
    steps.push_back([path](Dialog& d) { SaveDialogPng(d, path); });
    return *this;
}

DialogScript::DialogScript()
{
    delete activeScript;
    // The state lives behind activeScript and not in this object; from here until the destructor,
    // RunDialog opens no real modal dialog.
    activeScript = new ScriptState;
}

DialogScript::~DialogScript()
{
    delete activeScript;
    activeScript = nullptr;
}

DialogActions& DialogScript::Expect(int resourceId)
{
    activeScript->entries.push_back(std::make_unique<DialogActions>());
    activeScript->entries.back()->resourceId = resourceId;
    return *activeScript->entries.back();
}

const std::vector<ShownDialog>& DialogScript::Shown() const { return activeScript->shown; }

int DialogScript::UnexpectedCount() const
{
    int n = 0;
    for (const ShownDialog& d : activeScript->shown)
        n += d.expected && d.finished ? 0 : 1;
    return n;
}

// Above 0 at the end of a script when an expected dialog never opened, or opened out of turn.
size_t DialogScript::PendingEntries() const { return activeScript->entries.size(); }
