// Modal dialogs: a template of controls by id, a handler that gets the dialog's notifications,
// and the state of every control kept here, so that a handler works the same whether a Qt
// dialog shows it or a test's dialog script drives it. Programmatic changes send no
// notification; only the player's actions (or the script's) do.
#pragma once

#include "platform/window_types.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

constexpr int IDC_OK = 1;
constexpr int IDC_CANCEL = 2;
constexpr int IDC_STATIC = -1;

// WM_COMMAND notification codes.
constexpr int BN_CLICKED = 0;
constexpr int LBN_SELCHANGE = 1;
constexpr int LBN_DBLCLK = 2;
constexpr int CBN_SELCHANGE = 1;
constexpr int EN_SETFOCUS = 0x100;
constexpr int EN_KILLFOCUS = 0x200;
constexpr int EN_CHANGE = 0x300;

// Trackbar notification codes.
constexpr int TB_LINEUP = 0;
constexpr int TB_LINEDOWN = 1;
constexpr int TB_PAGEUP = 2;
constexpr int TB_PAGEDOWN = 3;
constexpr int TB_THUMBPOSITION = 4;
constexpr int TB_THUMBTRACK = 5;
constexpr int TB_TOP = 6;
constexpr int TB_BOTTOM = 7;
constexpr int TB_ENDTRACK = 8;

enum class ControlKind {
    Button,
    DefaultButton,
    GroupBox,
    Label,
    BitmapStatic,
    Edit,
    ListBox,
    ComboBox,
    Radio,
    CheckBox,
    TrackbarHorizontal,
    TrackbarVertical,
};

// Control flags.
constexpr uint32_t ControlGroupStart = 0x1;  // radio buttons: the first of a group
constexpr uint32_t ControlDigitsOnly = 0x2;  // edits
constexpr uint32_t ControlSorted = 0x4;      // list boxes
constexpr uint32_t ControlBorder = 0x8;      // bitmap statics

struct ControlSpec {
    int id;  // IDC_STATIC for labels and group boxes
    ControlKind kind;
    std::u16string text;
    int x, y, width, height;  // dialog units; a label of width 0 is as wide as its text
    uint32_t flags = 0;
    // A bitmap static whose client is a fixed number of pixels, whatever the dialog units give.
    int clientWidth = 0, clientHeight = 0;
};

struct DialogTemplate {
    int resourceId;
    std::u16string caption;
    int width, height;  // dialog units
    std::vector<ControlSpec> controls;
};

// A picture for a bitmap static: top row first, 0x00RRGGBB.
struct DialogBitmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

// The dialog font every dialog uses, and a control font a handler may give a control.
struct DialogFont {
    std::u16string face;
    int pointSize = 0;    // one of the two
    int pixelHeight = 0;
    bool fixedPitch = false;
};

class Dialog;

class DialogHandler {
public:
    virtual ~DialogHandler() = default;
    virtual void OnInitDialog(Dialog& dialog) = 0;
    // Buttons, lists, edits; the close box and Esc arrive as IDC_CANCEL.
    virtual void OnCommand(Dialog& dialog, int id, int code) = 0;
    // Trackbars: the code and the trackbar's position after it moved.
    virtual void OnScroll(Dialog& dialog, int id, int code, int position);
};

class DialogView;

class Dialog {
public:
    Dialog(const DialogTemplate& dialogTemplate, DialogHandler& handler, HWND owner, Dialog* parent);
    ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    const DialogTemplate& Template() const { return *m_template; }
    // Stands for the dialog as the owner of message boxes; not a window of the window layer.
    HWND Handle() { return reinterpret_cast<HWND>(this); }
    HWND Owner() const { return m_owner; }
    Dialog* Parent() const { return m_parent; }

    void SetCaption(const std::u16string& caption);
    const std::u16string& Caption() const { return m_caption; }

    // Place and size in screen pixels.
    RECT Rect() const { return m_rect; }
    void MoveTo(int32_t x, int32_t y);
    // Over the parent dialog or the owner window: left + (width - own width) / 2, top likewise.
    void CentreOnParent();
    // The view stays an application-modal dialog over its owner; it never floats above other
    // programs, so this is only kept.
    void SetTopmost(bool on) { m_topmost = on; }
    bool Topmost() const { return m_topmost; }

    bool Exists(int id) const;
    void Destroy(int id);
    void Enable(int id, bool on);
    bool IsEnabled(int id) const;
    void SetText(int id, const std::u16string& text);
    std::u16string Text(int id) const;
    // Edits: what the player can type, in UTF-16 units (0 no limit).
    void LimitText(int id, int units);
    void Check(int id, bool on);
    bool IsChecked(int id) const;
    void SetFont(int id, const DialogFont& font);

    // List boxes and combo boxes. A sorted list places each line by a fixed ASCII-folding order.
    int AddString(int id, const std::u16string& text);
    void ResetContent(int id);
    int Count(int id) const;
    std::u16string ItemText(int id, int index) const;
    // -1 (or any index outside the list) selects nothing; false then for an index outside.
    bool SetCurSel(int id, int index);
    int CurSel(int id) const;
    // The first line from after start (-1: from the top) that begins with text, ignoring case;
    // selected when found. -1 when none.
    int SelectString(int id, int start, const std::u16string& text);

    // Trackbars.
    void SetRange(int id, int minimum, int maximum);
    void SetPageSize(int id, int page);
    void SetPos(int id, int position);
    int Pos(int id) const;
    int PageSize(int id) const;

    // Bitmap statics.
    void SetBitmap(int id, const DialogBitmap& bitmap);
    const DialogBitmap& Bitmap(int id) const;
    // The control's client size in pixels.
    SIZE ClientSize(int id) const;

    // The focus; edits are told with EN_SETFOCUS and EN_KILLFOCUS.
    void SetFocus(int id);
    int Focus() const { return m_focus; }

    void End(int result);
    bool Ended() const { return m_ended; }
    int Result() const { return m_result; }

    // What the player does (the Qt view and the dialog script call these).
    void UserClick(int id);
    void UserEnter();
    void UserEscape();
    void UserType(int id, const std::u16string& text);
    void UserFocus(int id);
    void UserSelect(int id, int index);
    void UserDoubleClick(int id, int index);
    // A trackbar moves by itself as the code says (thumbPosition for the thumb codes), then tells.
    void UserScroll(int id, int code, int thumbPosition = 0);

    // Runs the handler's opening; an exception from it (or any handler) ends the dialog and is
    // kept for the caller.
    void Initialise();
    std::exception_ptr PendingException() const { return m_exception; }

    // Counts every change of the controls; the view redraws from it.
    uint64_t Version() const { return m_version; }
    void AttachView(DialogView* view) { m_view = view; }
    DialogView* View() const { return m_view; }

    struct Control {
        const ControlSpec* spec;
        bool exists = true;
        bool enabled = true;
        bool checked = false;
        std::u16string text;
        int limit = 0;
        std::vector<std::u16string> items;
        int selection = -1;
        int minimum = 0, maximum = 100, page = 0, position = 0;
        DialogBitmap bitmap;
        std::unique_ptr<DialogFont> font;
        uint64_t itemsVersion = 0;
        uint64_t bitmapVersion = 0;
    };
    const Control* Find(int id) const;

private:
    Control* FindMutable(int id);
    Control& Need(int id);
    const Control& Need(int id) const;
    void Changed();
    template <typename F> void Guard(F&& body);
    template <typename Accepts, typename F> void OnControl(int id, Accepts accepts, F&& action);

    const DialogTemplate* m_template;
    DialogHandler& m_handler;
    HWND m_owner;
    Dialog* m_parent;
    std::u16string m_caption;
    RECT m_rect{};
    bool m_topmost = false;
    std::map<int, Control> m_controls;
    int m_focus = 0;
    bool m_ended = false;
    int m_result = 0;
    std::exception_ptr m_exception;
    uint64_t m_version = 1;
    DialogView* m_view = nullptr;
};

// Shows the dialog modally over the owner window (or over the parent dialog) and returns what
// it ended with. An exception raised by the handler ends the dialog and is thrown again here.
int DialogBoxParamW(const DialogTemplate& dialogTemplate, HWND owner, DialogHandler& handler);
int DialogBoxParamW(const DialogTemplate& dialogTemplate, Dialog& parent, DialogHandler& handler);

// Pixels of dialog units in the dialog font: x by the average letter width, y by the height.
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);

// The view of a dialog, for tests that look at it.
bool SaveDialogPng(Dialog& dialog, const std::string& path);

// What a script does to one dialog, in order.
class DialogActions {
public:
    using Step = std::function<void(Dialog&)>;
    DialogActions& Click(int id);
    DialogActions& Enter();
    DialogActions& Escape();
    DialogActions& Type(int id, const std::u16string& text);
    DialogActions& Focus(int id);
    DialogActions& Select(int id, int index);
    DialogActions& DoubleClick(int id, int index);
    DialogActions& Scroll(int id, int code, int thumbPosition = 0);
    // Looks at (or asserts on) the dialog between actions.
    DialogActions& Inspect(Step step);
    // Builds the real Qt view as well, offscreen, kept in step with the controls.
    DialogActions& WithView();
    // Writes the view as PNG (implies WithView).
    DialogActions& SavePng(const std::string& path);

    int resourceId = 0;
    bool withView = false;
    std::vector<Step> steps;
};

struct ShownDialog {
    int resourceId;
    std::u16string caption;
    int result;
    bool expected;  // an entry for this resource was queued
    bool finished;  // its actions ended it; false when the script ran out and Esc closed it
};

// While it lives, dialogs are not shown: each takes the next queued entry, runs its actions and
// is recorded. A dialog without an entry (or of another resource) and one its actions leave
// open are closed with Esc and counted as unexpected.
class DialogScript {
public:
    DialogScript();
    ~DialogScript();
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    DialogActions& Expect(int resourceId);
    const std::vector<ShownDialog>& Shown() const;
    int UnexpectedCount() const;
    size_t PendingEntries() const;
};
