/*
 * Carries out a set of Windows-style window, menu, message and drawing calls with Qt widgets. Qt
 * events become messages that wait in one process-wide queue until the program peeks them and
 * dispatches them to the window's procedure. Pixels travel from a memory context through BitBlt
 * into the window's picture, which the view then paints, scaled in full screen. Menus live in a
 * tree of their own, from which the Qt menu bar is built and kept in step. Window handles are
 * plain pointers checked against a set of live windows. Everything shares unlocked state and
 * belongs on Qt's GUI thread.
 */
#include "platform/qt/window.h"

#include "platform/message_box.h"
#include "platform/qt/input_devices.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWindow>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

struct ModuleInstance {};
struct NativeIcon {};
struct NativeCursor {};
struct NativeBrush {
    uint32_t colour;  // 0x00RRGGBB
};

// Two kinds in one record, told apart by whether window is set. A window's context is a member of
// its NativeWindow and goes with it; a memory context is allocated by CreateMemoryDC and released
// by DeleteDC.
struct NativeDeviceContext {
    HWND window;       // a window's own context, or null
    PixelView pixels;  // a memory context's pixels
};

// Items point at their popups by plain pointer, and DestroyMenu deletes whatever it reaches
// through them. A popup must therefore hang under a single item, or it would be deleted twice.
struct NativeMenu {
    struct Item {
        uint32_t flags;
        uint16_t id;
        std::u16string text;
        NativeMenu* popup;
    };
    bool isPopup = false;
    std::vector<Item> items;
};

struct NativeAccelerators {
    std::vector<ACCEL> entries;
};

class GameView;
class FrameWidget;

// The frame is the root of the Qt widgets: area is its child, and bar and view are children of
// area, so deleting the frame frees them all. The picture gets its size when the window is created
// and keeps it, even when the client size changes later.
struct NativeWindow {
    std::u16string className;
    WNDPROC proc = nullptr;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    uint32_t background = 0xFFFFFF;
    std::map<std::u16string, void*> props;
    FrameWidget* frame = nullptr;
    QWidget* area = nullptr;
    GameView* view = nullptr;
    QMenuBar* bar = nullptr;
    QImage picture;
    NativeDeviceContext dc{};
    HMENU menu = nullptr;
    // The menu the Qt bar was last built from. It differs from menu while the program has taken
    // the bar away with SetMenu(null), so putting the same menu back needs no new build.
    HMENU builtMenu = nullptr;
    // Filled by BuildMenu and emptied whenever the bar is cleared, so a lookup finds actions of
    // the present build.
    std::map<uint16_t, QAction*> commands;
    bool fullScreen = false;
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    // The part still to be painted, in picture pixels; empty when there is nothing to do.
    RECT invalid{};
    // True from the posting of WM_PAINT until its dispatch, so that rectangles invalidated in
    // between join the one waiting message.
    bool paintQueued = false;
    HACCEL boundAccelerators = nullptr;
    std::vector<QShortcut*> shortcuts;
    bool presentImmediate = true;
    PresentationCounts counts{};
    bool inDestroy = false;
    bool bouncing = false;  // a maximize is being undone: the frame takes the sizes it is given
};

namespace {

struct RegisteredClass {
    WNDCLASSEXW record;
    std::u16string name;
};

std::vector<RegisteredClass>& Classes()
{
    static std::vector<RegisteredClass> classes;
    return classes;
}

std::set<HWND>& Alive()
{
    static std::set<HWND> alive;
    return alive;
}

// One queue for all windows. A null window marks a message that belongs to none of them, such as
// WM_QUIT.
std::deque<MSG>& Queue()
{
    static std::deque<MSG> queue;
    return queue;
}

// The pointer's last known place in screen coordinates, noted by the view's mouse events and
// handed out by GetCursorPos.
QPoint& LastCursor()
{
    static QPoint cursor(-1, -1);
    return cursor;
}

bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

RECT Union(const RECT& a, const RECT& b)
{
    // An empty side must not take part in the minimum and maximum: {0,0,0,0} joined with
    // {50,60,70,80} would come out as {0,0,70,80}.
    if (Empty(a))
        return b;
    if (Empty(b))
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

QString ToQString(const char16_t* s) { return s ? QString::fromUtf16(s) : QString(); }

// Measured once on a throwaway bar with one menu, then kept, so every size sum uses the same
// number. Building the bar needs the Qt application, so callers make sure of that first.
int MenuBarHeight()
{
    static int height = [] {
        QMenuBar probe;
        probe.addMenu(QStringLiteral("X"));
        return std::max(probe.sizeHint().height(), 1);
    }();
    return height;
}

// Compares the address and does not look through it, so it can be asked about a handle whose
// window is already deleted. Read a handle's fields only after this has said yes.
bool Live(HWND window) { return window && Alive().count(window) != 0; }

// Qt's events for a window on its way out are dropped with its other messages.
void Post(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (window && !Live(window))
        return;
    Queue().push_back(MSG{window, message, wParam, lParam});
}

// The picture's place in the view: 1:1 in a window, scaled with its aspect kept and centred
// in full screen.
QRect PictureTarget(const NativeWindow* w, QSize viewSize)
{
    const int pw = w->picture.width(), ph = w->picture.height();
    if (!w->fullScreen || pw == 0 || ph == 0)
        return QRect(0, 0, pw, ph);
    const int vw = viewSize.width(), vh = viewSize.height();
    // The full width is tried first, then the full height if that is too tall. A 640x480 picture
    // in a 1920x1080 view would be 1440 high, so it becomes 1440x1080 and starts at x = (1920 -
    // 1440) / 2 = 240.
    int dw = vw, dh = int(int64_t(vw) * ph / pw);
    if (dh > vh) {
        dh = vh;
        dw = int(int64_t(vh) * pw / ph);
    }
    return QRect((vw - dw) / 2, (vh - dh) / 2, dw, dh);
}

WPARAM ButtonFlags(Qt::MouseButtons buttons)
{
    WPARAM flags = 0;
    if (buttons & Qt::LeftButton)
        flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        flags |= MK_MBUTTON;
    return flags;
}

// The indices are those of the polled button state: left, right, middle.
int ButtonIndex(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 0;
    case Qt::RightButton: return 1;
    case Qt::MiddleButton: return 2;
    default: return -1;
    }
}

void Relayout(NativeWindow* w);
QSize FixedFrameSize(const NativeWindow* w);
bool OnWayland();

// With MORUN_MARK_FIRST_FRAME set, the first paint of a presented frame writes "first frame" on
// standard error: the start-up figures time the program to it.
void MarkFirstFrame()
{
    static bool wanted = std::getenv("MORUN_MARK_FIRST_FRAME") != nullptr;
    if (!wanted)
        return;
    // Makes this a one-shot for the whole process, whichever window paints first.
    wanted = false;
    std::fputs("first frame\n", stderr);
    std::fflush(stderr);
}

} // namespace

// The game view: shows the window's picture and turns the mouse and typed text into messages.
class GameView : public QWidget {
public:
    explicit GameView(NativeWindow* owner, QWidget* parent) : QWidget(parent), owner_(owner)
    {
        // Without tracking, Qt reports moves only while a button is down.
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_InputMethodEnabled);
        // Qt no longer clears the background before a paint, so paintEvent has to cover every
        // pixel of the asked region itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++owner_->counts.paintRequests;
        QPainter painter(this);
        const QRect target = PictureTarget(owner_, size());
        if (target.size() == owner_->picture.size()) {
            // The unscaled path copies just the part asked for. Moving it back by the target's
            // corner gives picture coordinates: with an 800x600 picture centred in a 1024x600 view
            // the target starts at 112, so view column 122 is picture column 10.
            const QRect part = event->rect() & target;
            painter.drawImage(part.topLeft(), owner_->picture, part.translated(-target.topLeft()));
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, owner_->picture);
        }
        // Bars around the picture, or the class background past it in a larger window.
        const QColor outside = owner_->fullScreen ? QColor(Qt::black) : QColor(QRgb(owner_->background));
        // What the picture leaves over of the asked region. Skipping it would leave old pixels
        // there, since the widget is declared opaque.
        QRegion rest = QRegion(event->rect()) - QRegion(target);
        for (const QRect& r : rest)
            painter.fillRect(r, outside);
        // A paint before the first BitBlt shows just the background and does not count as a frame.
        if (owner_->counts.presents != 0)
            MarkFirstFrame();
    }

    void showEvent(QShowEvent*) override { InvalidateRect(owner_, nullptr, false); }
    void resizeEvent(QResizeEvent*) override { InvalidateRect(owner_, nullptr, false); }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPoint local = event->position().toPoint();
        // A negative x stands for no earlier point, as after entering the view, so the jump to the
        // entry point is not counted as motion.
        if (lastLocal_.x() >= 0)
            InputMotion(local.x() - lastLocal_.x(), local.y() - lastLocal_.y());
        lastLocal_ = local;
        LastCursor() = mapToGlobal(local);
        // The position is in view pixels. In full screen these are not picture pixels;
        // ScreenToClient does that conversion.
        Post(owner_, WM_MOUSEMOVE, ButtonFlags(event->buttons()), MAKELPARAM(local.x(), local.y()));
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        LastCursor() = mapToGlobal(event->position().toPoint());
        // Presses go to the polled button state alone; no message is posted for them.
        InputButtonEvent(ButtonIndex(event->button()), true);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        LastCursor() = mapToGlobal(event->position().toPoint());
        InputButtonEvent(ButtonIndex(event->button()), false);
    }
    // Qt sends this event in place of the second press of a quick pair. Without forwarding it, the
    // second click would be missing from the button state.
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void wheelEvent(QWheelEvent* event) override { InputWheel(event->angleDelta().y()); }
    void leaveEvent(QEvent*) override
    {
        // Puts the cursor just outside the view's corner, so GetCursorPos stops reporting a place
        // inside it. While a button is down the last place is kept, as Qt goes on sending moves to
        // the view during a drag.
        if (QGuiApplication::mouseButtons() == Qt::NoButton)
            LastCursor() = mapToGlobal(QPoint(-1, -1));
        lastLocal_ = QPoint(-1, -1);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // One message per UTF-16 unit, so a character outside the basic plane arrives as two. Keys
        // without text, such as the arrows, post nothing.
        for (QChar c : event->text())
            Post(owner_, WM_CHAR, c.unicode(), 1);
        event->accept();
    }
    void keyReleaseEvent(QKeyEvent* event) override { event->accept(); }
    void inputMethodEvent(QInputMethodEvent* event) override
    {
        // Text composed with an input method, Japanese for instance, comes as a finished string
        // here and not through keyPressEvent.
        for (QChar c : event->commitString())
            Post(owner_, WM_CHAR, c.unicode(), 1);
        event->accept();
    }

private:
    NativeWindow* owner_;
    QPoint lastLocal_{-1, -1};
};

// The view's parent: the view below the menu bar in a window, the bar over the view in full
// screen.
class ViewArea : public QWidget {
public:
    ViewArea(NativeWindow* owner, QWidget* parent) : QWidget(parent), owner_(owner) {}

protected:
    void resizeEvent(QResizeEvent*) override { Relayout(owner_); }

private:
    NativeWindow* owner_;
};

class FrameWidget : public QMainWindow {
public:
    explicit FrameWidget(NativeWindow* owner) : owner_(owner) {}

protected:
    void showEvent(QShowEvent* event) override
    {
        QMainWindow::showEvent(event);
        // The native window exists only once the frame has been shown. The flag keeps the
        // connection single; otherwise each later show would add one more handler for the same
        // change.
        if (watchingStates_ || !windowHandle())
            return;
        watchingStates_ = true;
        // Qt's own title bar on Wayland offers to maximize whatever the hints say; without a
        // maximize box the frame asks at once to be normal again.
        connect(windowHandle(), &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
            if (state != Qt::WindowMaximized || owner_->fullScreen || (owner_->style & WS_MAXIMIZEBOX))
                return;
            // Set at once, before the delayed request, so that the resize that comes with the
            // maximized state is accepted by resizeEvent and not fought.
            owner_->bouncing = true;
            QTimer::singleShot(0, this, [this] {
                if (QWindow* handle = windowHandle(); handle && !owner_->fullScreen)
                    handle->setWindowStates(handle->windowStates() & ~Qt::WindowMaximized);
            });
        });
    }
    // A Wayland frame in a window keeps its size by taking it back: out of full screen the
    // compositor may hand it the screen's size (a smaller one is always allowed there). Only
    // a maximize being undone takes the size it is given, as the protocol wants.
    void resizeEvent(QResizeEvent* event) override
    {
        QMainWindow::resizeEvent(event);
        if (owner_->fullScreen || !OnWayland())
            return;
        if (owner_->bouncing) {
            // Reaching the fixed size again ends the exception; from then on other sizes are taken
            // back as usual.
            if (size() == FixedFrameSize(owner_))
                owner_->bouncing = false;
            return;
        }
        if (size() == FixedFrameSize(owner_))
            return;
        // The resize runs after this event is finished, and the conditions are tested again
        // because full screen or a maximize may have begun meanwhile.
        QTimer::singleShot(0, this, [this] {
            if (!owner_->fullScreen && !owner_->bouncing && size() != FixedFrameSize(owner_))
                resize(FixedFrameSize(owner_));
        });
    }
    void closeEvent(QCloseEvent* event) override
    {
        // The program decides: WM_CLOSE's default destroys the window.
        event->ignore();
        // The window still counts as live while its destroy messages run, so Post alone would not
        // stop a WM_CLOSE here.
        if (!owner_->inDestroy)
            Post(owner_, WM_CLOSE, 0, 0);
    }
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::ActivationChange) {
            const bool active = isActiveWindow();
            // The message waits in the queue, but the foreground flag changes at once. Keys are
            // thus let go even if the program takes its messages late.
            Post(owner_, WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
            InputSetForeground(active);
        } else if (event->type() == QEvent::WindowStateChange) {
            InvalidateRect(owner_, nullptr, false);
        }
        QMainWindow::changeEvent(event);
    }

private:
    NativeWindow* owner_;
    bool watchingStates_ = false;
};

namespace {

// The key of the shortcut check under way: Qt asks with ShortcutOverride before it lets an
// accelerator take the key press.
uint8_t keyBeforeShortcut = 0;

// Keys reach the key state from every event aimed at the program's windows, before shortcuts
// see them; a key an accelerator then takes is given back (InputKeyTaken). X11's auto-repeat
// pairs change nothing.
class KeyStateFilter : public QObject {
protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        const auto type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
            return false;
        // Qt passes a key through its window object as well as the widget; the first test leaves
        // the widget's event. The second keeps out keys typed into dialogs and message boxes,
        // whose top window is not a FrameWidget.
        if (!receiver->isWidgetType() || !dynamic_cast<FrameWidget*>(static_cast<QWidget*>(receiver)->window()))
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // The native code tells places apart, left from right Shift for example. Events without
        // one fall back on Qt's key number.
        uint8_t code = ScanCodeFromNative(key->nativeScanCode());
        if (code == 0)
            code = ScanCodeFromQtKey(key->key(), key->modifiers() & Qt::KeypadModifier);
        // Qt sends ShortcutOverride just before a shortcut fires, so this is the key the
        // shortcut's handler gives back. Other key events clear it, so a stale key cannot be given
        // back later.
        keyBeforeShortcut = type == QEvent::ShortcutOverride ? code : 0;
        if (code == 0)
            return false;
        if (type == QEvent::KeyRelease) {
            if (!key->isAutoRepeat())
                InputKeyEvent(code, false);
        } else if (!key->isAutoRepeat() || !InputKeyHeld(code)) {
            // An auto-repeat press of a key that reads up: held across a return to the
            // foreground.
            InputKeyEvent(code, true);
        }
        // The key is only observed; Qt still delivers it to the view and the shortcuts.
        return false;
    }
};

void EnsureQtHooks()
{
    EnsureGuiApplication();
    // The hooks serve the whole application, not one window. Run again for a second window, they
    // would post WM_ACTIVATEAPP twice for one change.
    static bool done = false;
    if (done)
        return;
    done = true;
    qApp->installEventFilter(new KeyStateFilter);
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                     [](Qt::ApplicationState state) { NotifyApplicationActive(state == Qt::ApplicationActive); });
}

// In a window the view starts below the bar and loses its height. In full screen the view keeps
// the whole area and the bar lies over it, so showing or hiding the menu does not change the
// picture's scale.
void Relayout(NativeWindow* w)
{
    if (!w->area)
        return;
    const int width = w->area->width(), height = w->area->height();
    const bool barShown = w->menu != nullptr;
    const int barHeight = barShown ? MenuBarHeight() : 0;
    if (w->fullScreen) {
        w->view->setGeometry(0, 0, width, height);
        w->bar->setGeometry(0, 0, width, barHeight);
        // The view was created after the bar and so lies above it; without this the bar would be
        // hidden behind it.
        w->bar->raise();
    } else {
        w->bar->setGeometry(0, 0, width, barHeight);
        w->view->setGeometry(0, barHeight, width, height - barHeight);
    }
    w->bar->setVisible(barShown);
}

// Only the buttons the style names: without a maximize box no window manager or compositor
// offers to maximize the fixed-size frame.
Qt::WindowFlags FrameFlags(uint32_t style)
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if (style & WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

// Depends on w->menu, which is why SetMenu stores the new menu before it has the size fixed.
QSize FixedFrameSize(const NativeWindow* w)
{
    return QSize(w->clientWidth, w->clientHeight + (w->menu ? MenuBarHeight() : 0));
}

void FixWindowSize(NativeWindow* w)
{
    // Full screen has its own size. SetWindowFullScreen calls this again after the return, so a
    // changed client size takes effect then.
    if (w->fullScreen)
        return;
    const QSize size = FixedFrameSize(w);
    if (OnWayland()) {
        // A Wayland frame must take the size of a maximized state the compositor configures,
        // or the compositor drops the program: there the size is only a minimum, and the frame
        // asks to be normal again (FrameWidget).
        w->frame->setMinimumSize(size);
        w->frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        w->frame->resize(size);
    } else {
        w->frame->setFixedSize(size);
    }
    Relayout(w);
}

// The item of a command anywhere in the menu's tree.
NativeMenu::Item* FindCommand(NativeMenu* menu, uint16_t id)
{
    if (!menu)
        return nullptr;
    // Depth first in item order: if an id occurs twice, the earlier one is found. A popup or
    // separator is not itself an answer.
    for (NativeMenu::Item& item : menu->items) {
        if (item.flags & MF_POPUP) {
            if (NativeMenu::Item* found = FindCommand(item.popup, id))
                return found;
        } else if (!(item.flags & MF_SEPARATOR) && item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

NativeMenu::Item* FindItem(NativeMenu* menu, uint32_t item, uint32_t flags)
{
    if (!menu)
        return nullptr;
    // A position counts within this one menu, while a command is looked for in its popups too.
    if (flags & MF_BYPOSITION)
        return item < menu->items.size() ? &menu->items[item] : nullptr;
    return FindCommand(menu, uint16_t(item));
}

// The program may change a popup through that popup's own handle. This tells whether a window's
// bar shows it, at whatever depth.
bool Contains(const NativeMenu* tree, const NativeMenu* menu)
{
    if (!tree)
        return false;
    if (tree == menu)
        return true;
    for (const NativeMenu::Item& item : tree->items)
        if ((item.flags & MF_POPUP) && Contains(item.popup, menu))
            return true;
    return false;
}

void ApplyItemState(QAction* action, uint32_t flags)
{
    action->setEnabled(!(flags & (MF_GRAYED | MF_DISABLED)));
    const bool checkable = (flags & (MF_CHECKED | MFT_RADIOCHECK)) != 0;
    // Turned on here but not off again: an item that was once checked stays checkable, so it can
    // be shown unchecked.
    if (checkable)
        action->setCheckable(true);
    if (action->isCheckable()) {
        // The check is set to match the program's flags; blocking the signals keeps it from being
        // announced as a change by the action.
        const QSignalBlocker block(action);
        action->setChecked((flags & MF_CHECKED) != 0);
    }
}

// One of qmenu and qbar is given: the bar for the top level, a menu for the popups reached by
// recursion. Separators at the top level are dropped.
void BuildMenu(QMenu* qmenu, QMenuBar* qbar, NativeWindow* w, const NativeMenu* menu)
{
    QActionGroup* radios = nullptr;  // the run of radio items being built
    for (const NativeMenu::Item& item : menu->items) {
        const QString text = QString::fromStdU16String(item.text);
        // An ordinary item or a separator ends the run, so two runs of radio items with a
        // separator between them become two independent groups.
        if (!(item.flags & MFT_RADIOCHECK))
            radios = nullptr;
        if (item.flags & MF_SEPARATOR) {
            if (qmenu)
                qmenu->addSeparator();
        } else if (item.flags & MF_POPUP) {
            QMenu* sub = qmenu ? qmenu->addMenu(text) : qbar->addMenu(text);
            sub->menuAction()->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            BuildMenu(sub, nullptr, w, item.popup);
        } else {
            QAction* action = qmenu ? qmenu->addAction(text) : qbar->addAction(text);
            if (item.flags & MFT_RADIOCHECK) {
                if (!radios) {
                    radios = new QActionGroup(action->parent());
                    radios->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
                }
                action->setCheckable(true);
                radios->addAction(action);
            }
            ApplyItemState(action, item.flags);
            // The handler keeps the id and looks the item up at the click. A pointer into items
            // would dangle once the vector grows or an entry is deleted.
            const uint16_t id = item.id;
            QObject::connect(action, &QAction::triggered, action, [w, id, action] {
                // The checks follow the program's calls, not the click.
                if (const NativeMenu::Item* own = FindCommand(w->builtMenu, id))
                    ApplyItemState(action, own->flags);
                Post(w, WM_COMMAND, id, 0);
            });
            w->commands[id] = action;
        }
    }
}

// Shows a changed item in every window whose bar was built from a menu holding it.
void SyncMenuItem(const NativeMenu* menu, const NativeMenu::Item& item)
{
    // Popups have no entry in commands; a change to one goes through RebuildMenuBars.
    if (item.flags & (MF_POPUP | MF_SEPARATOR))
        return;
    for (HWND w : Alive()) {
        if (!Contains(w->builtMenu, menu))
            continue;
        auto it = w->commands.find(item.id);
        if (it == w->commands.end())
            continue;
        it->second->setText(QString::fromStdU16String(item.text));
        ApplyItemState(it->second, item.flags);
    }
}

// For changes that cannot be made on an existing action: a deleted item, a new id or type, a
// popup's state. It goes by builtMenu, so a bar hidden at the moment is brought up to date as
// well.
void RebuildMenuBars(const NativeMenu* menu)
{
    for (HWND w : Alive()) {
        if (!Contains(w->builtMenu, menu))
            continue;
        w->bar->clear();
        w->commands.clear();
        BuildMenu(nullptr, w->bar, w, w->builtMenu);
    }
}

RegisteredClass* FindClass(const char16_t* name)
{
    if (!name)
        return nullptr;
    for (RegisteredClass& c : Classes())
        if (c.name == name)
            return &c;
    return nullptr;
}

bool PixelsOf(HDC dc, PixelView* out)
{
    if (!dc)
        return false;
    if (dc->window) {
        if (!Live(dc->window))
            return false;
        // The view points straight into the window's picture, so writing through it changes what
        // the next paint shows.
        QImage& p = dc->window->picture;
        *out = PixelView{p.bits(), p.width(), p.height(), p.bytesPerLine()};
        return true;
    }
    *out = dc->pixels;
    return out->bits != nullptr;
}

int KeyFromVirtualKey(uint16_t vk)
{
    // Digits and capital letters have the same numbers in Qt and as virtual keys, so they pass
    // unchanged. The function keys are shifted: VK_F1 + 4 becomes Qt::Key_F5. The 0 for other keys
    // makes BindAccelerators skip the entry.
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return vk;
    if (vk >= VK_F1 && vk < VK_F1 + 24)
        return Qt::Key_F1 + (vk - VK_F1);
    switch (vk) {
    case VK_RETURN: return Qt::Key_Return;
    case VK_ESCAPE: return Qt::Key_Escape;
    case 0x20: return Qt::Key_Space;
    case 0x09: return Qt::Key_Tab;
    case 0x08: return Qt::Key_Backspace;
    default: return 0;
    }
}

void BindAccelerators(HWND window, HACCEL table)
{
    // Binding starts from nothing each time, so shortcuts of the former table cannot fire beside
    // the new ones. The new shortcuts copy their command and keep no pointer into the table.
    for (QShortcut* s : window->shortcuts)
        delete s;
    window->shortcuts.clear();
    window->boundAccelerators = table;
    if (!table)
        return;
    for (const ACCEL& a : table->entries) {
        const int key = KeyFromVirtualKey(a.key);
        if (key == 0)
            continue;
        int modifiers = 0;
        if (a.fVirt & FSHIFT)
            modifiers |= Qt::SHIFT;
        if (a.fVirt & FCONTROL)
            modifiers |= Qt::CTRL;
        if (a.fVirt & FALT)
            modifiers |= Qt::ALT;
        std::vector<int> keys{key};
        if (key == Qt::Key_Return)
            keys.push_back(Qt::Key_Enter);  // both Enter keys, as the virtual key means
        for (int k : keys) {
            auto* shortcut = new QShortcut(QKeySequence(modifiers | k), window->frame);
            shortcut->setContext(Qt::WindowShortcut);
            // Holding the key down gives one command, not a stream of them.
            shortcut->setAutoRepeat(false);
            const uint16_t cmd = a.cmd;
            QObject::connect(shortcut, &QShortcut::activated, shortcut, [window, cmd] {
                // The command, not the key: the game does not see the press as well.
                if (keyBeforeShortcut)
                    InputKeyTaken(keyBeforeShortcut);
                keyBeforeShortcut = 0;
                // The 1 in the high word marks an accelerator, where the menu's handler leaves 0:
                // command 100 is posted as 0x10064.
                Post(window, WM_COMMAND, WPARAM(cmd) | (WPARAM(1) << 16), 0);
            });
            window->shortcuts.push_back(shortcut);
        }
    }
}

} // namespace

HICON LoadIconW(HINSTANCE, ResourceId)
{
    static NativeIcon icon;
    return &icon;
}

HCURSOR LoadCursorW(HINSTANCE, ResourceId)
{
    static NativeCursor cursor;
    return &cursor;
}

HBRUSH GetStockBrush(int which)
{
    static NativeBrush white{0xFFFFFF};
    static NativeBrush black{0x000000};
    return which == BLACK_BRUSH ? &black : &white;
}

uint16_t RegisterClassExW(const WNDCLASSEXW* windowClass)
{
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc)
        return 0;
    if (FindClass(windowClass->lpszClassName))
        return 0;
    Classes().push_back(RegisteredClass{*windowClass, windowClass->lpszClassName});
    // The name is kept as a string beside the record, and FindClass compares that copy.
    Classes().back().record.lpszClassName = nullptr;  // the caller's text may not last
    // The count after adding, so it is not 0, but a value can come back after a class is
    // unregistered. Classes are found by name, not by this number.
    return uint16_t(Classes().size());
}

bool UnregisterClassW(const char16_t* className, HINSTANCE)
{
    auto& classes = Classes();
    for (auto it = classes.begin(); it != classes.end(); ++it)
        if (it->name == className) {
            // Windows already created copied the procedure, name and background colour, so they go
            // on working.
            classes.erase(it);
            return true;
        }
    return false;
}

HWND CreateWindowExW(uint32_t exStyle, const char16_t* className, const char16_t* title, uint32_t style,
                     int32_t x, int32_t y, int32_t width, int32_t height, HWND, HMENU menu,
                     HINSTANCE instance, void* param)
{
    RegisteredClass* cls = FindClass(className);
    if (!cls)
        return nullptr;
    // Must come before the first widget and before MenuBarHeight, since both need the Qt
    // application.
    EnsureQtHooks();
    auto* w = new NativeWindow;
    w->className = cls->name;
    w->proc = cls->record.lpfnWndProc;
    w->style = style;
    w->exStyle = exStyle;
    if (cls->record.hbrBackground)
        w->background = cls->record.hbrBackground->colour;
    w->menu = menu;
    w->clientWidth = std::max(width, 1);
    // The height passed in includes the menu bar. With a 20 pixel bar, a height of 500 gives a
    // client area and picture of 480 rows.
    w->clientHeight = std::max(height - (menu ? MenuBarHeight() : 0), 1);
    w->dc.window = w;
    w->picture = QImage(w->clientWidth, w->clientHeight, QImage::Format_RGB32);
    w->picture.fill(QColor(QRgb(w->background)));

    w->frame = new FrameWidget(w);
    w->frame->setWindowFlags(FrameFlags(style));
    w->frame->setWindowTitle(ToQString(title));
    w->area = new ViewArea(w, w->frame);
    w->frame->setCentralWidget(w->area);
    w->bar = new QMenuBar(w->area);
    // Keeps the bar inside the area on systems with a global menu bar; the size sums and Relayout
    // count on it being there.
    w->bar->setNativeMenuBar(false);
    w->view = new GameView(w, w->area);
    w->frame->setFocusProxy(w->view);
    w->area->setFocusProxy(w->view);
    w->frame->move(x, y);
    if (menu) {
        BuildMenu(nullptr, w->bar, w, menu);
        w->builtMenu = menu;
    }
    FixWindowSize(w);
    // Before the create messages, because the window calls their handler makes refuse a handle
    // that is not in this set.
    Alive().insert(w);

    CREATESTRUCTW create{param, instance, menu, nullptr, height, width, y, x, style, title, className, exStyle};
    // The record is a local, so a procedure must copy what it wants to keep. Either refusal, 0
    // from the first message or -1 from the second, ends in DestroyWindow, which still sends the
    // destroy messages.
    if (w->proc(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0
        || w->proc(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    if (style & WS_VISIBLE)
        ShowWindow(w, SW_SHOW);
    return w;
}

bool DestroyWindow(HWND window)
{
    // A procedure may call this again from WM_DESTROY; the flag turns the second call away before
    // anything is freed twice.
    if (!Live(window) || window->inDestroy)
        return false;
    window->inDestroy = true;
    window->proc(window, WM_DESTROY, 0, 0);
    window->proc(window, WM_NCDESTROY, 0, 0);
    auto& queue = Queue();
    // Done after the procedures have run, since they may have posted more. The window then leaves
    // the live set before its frame is hidden, so events set off by the hiding post nothing to it.
    queue.erase(std::remove_if(queue.begin(), queue.end(), [window](const MSG& m) { return m.hwnd == window; }),
                queue.end());
    Alive().erase(window);
    window->frame->hide();
    // Takes the area, the view, the bar and the accelerator shortcuts with it. The menu tree is
    // not part of it and is released with DestroyMenu.
    delete window->frame;
    delete window;
    return true;
}

bool IsWindow(HWND window) { return Live(window); }

LRESULT DefWindowProcW(HWND window, uint32_t message, WPARAM, LPARAM)
{
    switch (message) {
    // Any answer but 0 lets CreateWindowExW go on, so a procedure that passes this message on here
    // permits its window.
    case WM_NCCREATE: return 1;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_PAINT: ValidateRect(window, nullptr); return 0;
    default: return 0;
    }
}

LRESULT SendMessageW(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (!Live(window))
        return 0;
    // Calls the procedure directly: messages waiting in the queue are overtaken, and the answer
    // comes back to the caller.
    return window->proc(window, message, wParam, lParam);
}

bool SetPropW(HWND window, const char16_t* name, void* value)
{
    if (!Live(window) || !name)
        return false;
    // The pointer is kept as given, replacing an earlier one of that name. Nothing here frees it,
    // not even the window's destruction.
    window->props[name] = value;
    return true;
}

void* GetPropW(HWND window, const char16_t* name)
{
    if (!Live(window) || !name)
        return nullptr;
    auto it = window->props.find(name);
    return it == window->props.end() ? nullptr : it->second;
}

void* RemovePropW(HWND window, const char16_t* name)
{
    if (!Live(window) || !name)
        return nullptr;
    auto it = window->props.find(name);
    if (it == window->props.end())
        return nullptr;
    void* value = it->second;
    window->props.erase(it);
    return value;
}

int32_t GetWindowLongW(HWND window, int index)
{
    if (!Live(window))
        return 0;
    if (index == GWL_STYLE)
        return int32_t(window->style);
    if (index == GWL_EXSTYLE)
        return int32_t(window->exStyle);
    return 0;
}

int32_t SetWindowLongW(HWND window, int index, int32_t value)
{
    if (!Live(window))
        return 0;
    int32_t previous = GetWindowLongW(window, index);
    if (index == GWL_STYLE) {
        window->style = uint32_t(value);
        const bool visible = (window->style & WS_VISIBLE) != 0;
        // Compared with the frame's real state, so setting other bits does not show a visible
        // window again, which would also activate it. Apart from visibility the bits are just
        // stored; the frame's title and buttons were chosen at creation.
        if (visible != window->frame->isVisible())
            ShowWindow(window, visible ? SW_SHOW : SW_HIDE);
    } else if (index == GWL_EXSTYLE) {
        window->exStyle = uint32_t(value);
    }
    return previous;
}

bool SetWindowPos(HWND window, HWND, int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t flags)
{
    if (!Live(window))
        return false;
    // In full screen both position and size are ignored, not saved for later. In a window cx and
    // cy are the size with the menu bar, and the picture keeps its own size.
    if (!window->fullScreen) {
        if (!(flags & SWP_NOMOVE))
            window->frame->move(x, y);
        if (!(flags & SWP_NOSIZE) && cx > 0 && cy > 0) {
            window->clientWidth = cx;
            window->clientHeight = std::max(cy - (window->menu ? MenuBarHeight() : 0), 1);
            FixWindowSize(window);
        }
    }
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(window, SW_SHOW);
    return true;
}

bool ShowWindow(HWND window, int command)
{
    if (!Live(window))
        return false;
    const bool was = window->frame->isVisible();
    if (command == SW_HIDE) {
        window->frame->hide();
        window->style &= ~WS_VISIBLE;
    } else {
        // A hidden full-screen window has to come back as one; a plain show is for the windowed
        // case. Every command but SW_HIDE ends up here, activates the window and gives the view
        // the keyboard.
        if (window->fullScreen)
            window->frame->showFullScreen();
        else
            window->frame->show();
        window->frame->activateWindow();
        window->view->setFocus();
        window->style |= WS_VISIBLE;
    }
    return was;
}

bool GetWindowRect(HWND window, RECT* rect)
{
    if (!Live(window) || !rect)
        return false;
    const QPoint p = window->frame->pos();
    *rect = RECT{p.x(), p.y(), p.x() + window->frame->width(), p.y() + window->frame->height()};
    return true;
}

bool GetClientRect(HWND window, RECT* rect)
{
    if (!Live(window) || !rect)
        return false;
    *rect = RECT{0, 0, window->view->width(), window->view->height()};
    return true;
}

bool ClientToScreen(HWND window, POINT* point)
{
    if (!Live(window) || !point)
        return false;
    const QRect target = PictureTarget(window, window->view->size());
    const int pw = std::max(window->picture.width(), 1), ph = std::max(window->picture.height(), 1);
    // From picture pixels to view pixels to the screen. With a 640x480 picture shown 1440x1080 at
    // x = 240, point (320,240) is 240 + 320 * 1440 / 640 = 960 across and 540 down. The products
    // are 64-bit so that large coordinates do not overflow.
    const QPoint local(target.x() + int(int64_t(point->x) * target.width() / pw),
                       target.y() + int(int64_t(point->y) * target.height() / ph));
    const QPoint global = window->view->mapToGlobal(local);
    *point = POINT{global.x(), global.y()};
    return true;
}

bool ScreenToClient(HWND window, POINT* point)
{
    if (!Live(window) || !point)
        return false;
    const QPoint local = window->view->mapFromGlobal(QPoint(point->x, point->y));
    const QRect target = PictureTarget(window, window->view->size());
    // The sizes are divisors below.
    if (target.width() <= 0 || target.height() <= 0)
        return false;
    auto map = [](int v, int origin, int scaled, int size) {
        // With the picture at x = 240 scaled from 640 to 1440, view column 239 gives d = -640 and
        // -((640 + 1439) / 1440) = -1. Plain division would give 0, a column inside the picture.
        const int64_t d = int64_t(v - origin) * size;
        // Floor, so that a point left of or above the picture stays negative.
        return int32_t(d >= 0 ? d / scaled : -((-d + scaled - 1) / scaled));
    };
    *point = POINT{map(local.x(), target.x(), target.width(), window->picture.width()),
                   map(local.y(), target.y(), target.height(), window->picture.height())};
    return true;
}

bool AdjustWindowRectEx(RECT* rect, uint32_t, bool menu, uint32_t)
{
    if (!rect)
        return false;
    EnsureGuiApplication();
    // Only the bar's height is added, matching CreateWindowExW: for a 480 row client and a 20
    // pixel bar the rectangle becomes 500 high, from which creation takes the 20 off again.
    if (menu)
        rect->top -= MenuBarHeight();
    return true;
}

bool GetDesktopRect(RECT* rect)
{
    if (!rect)
        return false;
    EnsureGuiApplication();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect g = screen ? screen->geometry() : QRect(0, 0, 800, 600);
    *rect = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    return true;
}

HWND GetActiveWindow()
{
    for (HWND w : Alive())
        if (w->frame->isActiveWindow())
            return w;
    return nullptr;
}

void NotifyApplicationActive(bool active)
{
    for (HWND w : Alive())
        Post(w, WM_ACTIVATEAPP, active ? 1 : 0, 0);
    // Takes effect now, ahead of the queued messages, so input follows the change before the
    // program hears of it.
    InputSetForeground(active);
}

bool SetWindowTextW(HWND window, const char16_t* text)
{
    if (!Live(window))
        return false;
    window->frame->setWindowTitle(ToQString(text));
    return true;
}

std::u16string GetWindowTitle(HWND window)
{
    if (!Live(window))
        return {};
    return window->frame->windowTitle().toStdU16String();
}

bool GetCursorPos(POINT* point)
{
    if (!point)
        return false;
    *point = POINT{LastCursor().x(), LastCursor().y()};
    return true;
}

void SetWindowFullScreen(HWND window, bool on)
{
    if (!Live(window) || window->fullScreen == on)
        return;
    // Set before the Qt calls below, because the resize events they cause read it in the frame and
    // in Relayout.
    window->fullScreen = on;
    if (on) {
        window->bouncing = false;
        // The limits set by FixWindowSize would hold the frame at its windowed size.
        window->frame->setMinimumSize(0, 0);
        window->frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window->frame->showFullScreen();
        // Without a window manager nothing else makes the window cover the screen.
        if (QScreen* screen = window->frame->screen())
            window->frame->setGeometry(screen->geometry());
    } else {
        window->frame->showNormal();
        // After showNormal, so the frame gets its fixed size back whatever size it returns with.
        FixWindowSize(window);
    }
    Relayout(window);
    window->view->setFocus();
    InvalidateRect(window, nullptr, false);
}

bool IsWindowFullScreen(HWND window) { return Live(window) && window->fullScreen; }

RECT PictureRectInView(HWND window)
{
    if (!Live(window))
        return RECT{};
    const QRect r = PictureTarget(window, window->view->size());
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

HMENU CreateMenu() { return new NativeMenu; }

HMENU CreatePopupMenu()
{
    auto* menu = new NativeMenu;
    menu->isPopup = true;
    return menu;
}

bool AppendMenuW(HMENU menu, uint32_t flags, uintptr_t item, const char16_t* text)
{
    if (!menu)
        return false;
    NativeMenu::Item entry{flags, 0, text ? text : u"", nullptr};
    // The item argument has two meanings: for a popup it is the handle of that menu, which from
    // then on is freed with this one; otherwise it is the command id, cut to 16 bits.
    if (flags & MF_POPUP) {
        entry.popup = reinterpret_cast<NativeMenu*>(item);
        if (!entry.popup)
            return false;
    } else {
        entry.id = uint16_t(item);
    }
    menu->items.push_back(std::move(entry));
    return true;
}

bool DestroyMenu(HMENU menu)
{
    if (!menu)
        return false;
    // Popups go first, while the items naming them still exist. Live windows are not told, so a
    // tree must not be destroyed while one still has it as menu or builtMenu.
    for (NativeMenu::Item& item : menu->items)
        if (item.popup)
            DestroyMenu(item.popup);
    delete menu;
    return true;
}

bool SetMenu(HWND window, HMENU menu)
{
    if (!Live(window))
        return false;
    // A null menu only hides the bar; its actions stay for the case that the same menu returns.
    if (menu && menu != window->builtMenu) {
        window->bar->clear();
        window->commands.clear();
        BuildMenu(nullptr, window->bar, window, menu);
        window->builtMenu = menu;
    }
    if (!window->fullScreen) {
        // The outer size stays; the view gains or loses the bar's rows.
        const int outer = window->clientHeight + (window->menu ? MenuBarHeight() : 0);
        window->clientHeight = std::max(outer - (menu ? MenuBarHeight() : 0), 1);
    }
    window->menu = menu;
    if (window->fullScreen)
        Relayout(window);
    else
        FixWindowSize(window);
    return true;
}

HMENU GetMenu(HWND window) { return Live(window) ? window->menu : nullptr; }

bool DrawMenuBar(HWND window)
{
    if (!Live(window))
        return false;
    window->bar->update();
    return true;
}

bool ChooseMenuCommand(HWND window, uint16_t command)
{
    if (!Live(window) || !window->menu)
        return false;
    auto it = window->commands.find(command);
    if (it == window->commands.end() || !it->second->isEnabled())
        return false;
    // Goes through the action itself, so it takes the same path as a click: the check is put back
    // and WM_COMMAND is posted, not sent.
    it->second->trigger();
    return true;
}

int EnableMenuItem(HMENU menu, uint32_t item, uint32_t flags)
{
    NativeMenu::Item* entry = FindItem(menu, item, flags);
    if (!entry)
        return -1;
    // The returned state holds just the two disabling bits, 0 for an enabled item; -1 is kept for
    // an item not found.
    const int before = entry->flags & (MF_GRAYED | MF_DISABLED);
    entry->flags = (entry->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    if (entry->flags & MF_POPUP)
        RebuildMenuBars(menu);
    else
        SyncMenuItem(menu, *entry);
    return before;
}

bool CheckMenuRadioItem(HMENU menu, uint32_t first, uint32_t last, uint32_t check, uint32_t flags)
{
    if (!menu || first > last || check < first || check > last)
        return false;
    if (flags & MF_BYPOSITION) {
        if (last >= menu->items.size())
            return false;
        for (uint32_t i = first; i <= last; ++i) {
            NativeMenu::Item& entry = menu->items[i];
            // Every item of the range becomes a radio item, and the mark moves to one of them.
            // Other flags are kept.
            entry.flags = (entry.flags & ~MF_CHECKED) | MFT_RADIOCHECK | (i == check ? MF_CHECKED : 0);
            SyncMenuItem(menu, entry);
        }
        return true;
    }
    // Tested before the loop, so a missing id leaves the whole range unchanged. Other ids missing
    // from the range are skipped.
    if (!FindCommand(menu, uint16_t(check)))
        return false;
    for (uint32_t id = first; id <= last; ++id) {
        NativeMenu::Item* entry = FindCommand(menu, uint16_t(id));
        if (!entry)
            continue;
        entry->flags = (entry->flags & ~MF_CHECKED) | MFT_RADIOCHECK | (id == check ? MF_CHECKED : 0);
        SyncMenuItem(menu, *entry);
    }
    return true;
}

uint32_t GetMenuState(HMENU menu, uint32_t item, uint32_t flags)
{
    const NativeMenu::Item* entry = FindItem(menu, item, flags);
    return entry ? entry->flags : MenuItemNotFound;
}

bool DeleteMenu(HMENU menu, uint32_t item, uint32_t flags)
{
    if (!menu)
        return false;
    NativeMenu* owner = menu;
    size_t index = 0;
    if (flags & MF_BYPOSITION) {
        if (item >= menu->items.size())
            return false;
        index = item;
    } else {
        // The popup that holds the command.
        std::function<NativeMenu*(NativeMenu*)> holder = [&](NativeMenu* m) -> NativeMenu* {
            for (size_t i = 0; i < m->items.size(); ++i) {
                const NativeMenu::Item& e = m->items[i];
                if (!(e.flags & (MF_POPUP | MF_SEPARATOR)) && e.id == uint16_t(item)) {
                    index = i;
                    return m;
                }
                if (e.flags & MF_POPUP)
                    if (NativeMenu* found = holder(e.popup))
                        return found;
            }
            return nullptr;
        };
        owner = holder(menu);
        if (!owner)
            return false;
    }
    // Fetched before the erase, which destroys the item. The popup is then freed when no item
    // points at it any more.
    NativeMenu* popup = owner->items[index].popup;
    owner->items.erase(owner->items.begin() + ptrdiff_t(index));
    if (popup)
        DestroyMenu(popup);
    // Rebuilt by owner, the menu that really lost the item, which may be a popup deep in the tree.
    RebuildMenuBars(owner);
    return true;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    if (!menu || position < 0 || size_t(position) >= menu->items.size())
        return nullptr;
    // Null for an ordinary item, since just popup items have this set.
    return menu->items[size_t(position)].popup;
}

int GetMenuItemCount(HMENU menu) { return menu ? int(menu->items.size()) : -1; }

bool GetMenuItemInfoW(HMENU menu, uint32_t item, bool byPosition, MENUITEMINFOW* info)
{
    const NativeMenu::Item* entry = FindItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!entry || !info)
        return false;
    if (info->fMask & MIIM_FTYPE)
        info->fType = entry->flags & (MFT_RADIOCHECK | MF_SEPARATOR | MF_POPUP);
    if (info->fMask & MIIM_STATE)
        info->fState = entry->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    if (info->fMask & MIIM_ID)
        info->wID = entry->id;
    if (info->fMask & MIIM_SUBMENU)
        info->hSubMenu = entry->popup;
    if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
        if (info->dwTypeData && info->cch > 0) {
            // On entry cch is the room with the closing zero, on return the number of characters
            // copied: room for 5 and a text of 8 gives 4 characters, a zero and cch = 4. Without a
            // buffer cch is the full length, so a caller needs one more for the zero.
            const size_t n = std::min<size_t>(entry->text.size(), info->cch - 1);
            std::copy_n(entry->text.data(), n, info->dwTypeData);
            info->dwTypeData[n] = 0;
            info->cch = uint32_t(n);
        } else {
            info->cch = uint32_t(entry->text.size());
        }
    }
    return true;
}

bool SetMenuItemInfoW(HMENU menu, uint32_t item, bool byPosition, const MENUITEMINFOW* info)
{
    NativeMenu::Item* entry = FindItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!entry || !info)
        return false;
    if ((info->fMask & (MIIM_STRING | MIIM_TYPE)) && info->dwTypeData)
        entry->text = info->dwTypeData;
    if (info->fMask & MIIM_STATE)
        entry->flags = (entry->flags & ~(MF_GRAYED | MF_DISABLED | MF_CHECKED)) |
                       (info->fState & (MF_GRAYED | MF_DISABLED | MF_CHECKED));
    // The radio bit is the one part of the type that can change; an item stays the popup,
    // separator or command it was added as.
    if (info->fMask & MIIM_FTYPE)
        entry->flags = (entry->flags & ~MFT_RADIOCHECK) | (info->fType & MFT_RADIOCHECK);
    if (info->fMask & MIIM_ID)
        entry->id = uint16_t(info->wID);
    // The commands map is keyed by id and radio groups are formed during a build, so a change of
    // id or type cannot be shown by updating the action in place.
    if (entry->flags & MF_POPUP || (info->fMask & (MIIM_ID | MIIM_FTYPE)))
        RebuildMenuBars(menu);
    else
        SyncMenuItem(menu, *entry);
    return true;
}

ShownMenuItem GetShownMenuItem(HWND window, uint16_t command)
{
    ShownMenuItem shown{};
    if (!Live(window) || !window->menu)
        return shown;
    auto it = window->commands.find(command);
    if (it == window->commands.end())
        return shown;
    // Read from the Qt action, not from the menu's flags, so it tells what the bar really shows.
    const QAction* action = it->second;
    shown.found = true;
    shown.text = action->text().toStdU16String();
    shown.enabled = action->isEnabled();
    shown.checkable = action->isCheckable();
    shown.checked = action->isChecked();
    shown.exclusive = action->actionGroup() && action->actionGroup()->isExclusive();
    return shown;
}

HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count)
{
    if (!entries || count <= 0)
        return nullptr;
    auto* table = new NativeAccelerators;
    // Copied, so the caller's array need not outlive the call.
    table->entries.assign(entries, entries + count);
    return table;
}

bool DestroyAcceleratorTable(HACCEL table)
{
    if (!table)
        return false;
    // Windows remember the table by address. If one still held it, a later table at the same
    // address would look already bound to TranslateAcceleratorW and its keys would not be set up.
    for (HWND w : Alive())
        if (w->boundAccelerators == table)
            BindAccelerators(w, nullptr);
    delete table;
    return true;
}

bool PostMessageW(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (window && !Live(window))
        return false;
    Post(window, message, wParam, lParam);
    return true;
}

void PostQuitMessage(int exitCode) { Post(nullptr, WM_QUIT, WPARAM(exitCode), 0); }

bool PeekMessageW(MSG* msg, HWND window, uint32_t filterMin, uint32_t filterMax, uint32_t remove)
{
    auto& queue = Queue();
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        // Null takes messages of all windows. A filter of 0 and 0 below means all messages;
        // otherwise both ends of the range are included. The queue is searched in order, and Qt is
        // not asked for new events: ProcessPlatformEvents does that.
        if (window && it->hwnd != window)
            continue;
        if ((filterMin || filterMax) && (it->message < filterMin || it->message > filterMax))
            continue;
        *msg = *it;
        if (remove & PM_REMOVE)
            queue.erase(it);
        return true;
    }
    return false;
}

int TranslateAcceleratorW(HWND window, HACCEL table, MSG*)
{
    // Calling this from the message loop is what installs the shortcuts, on the first pass or when
    // the table changes. The command comes later as a posted WM_COMMAND, so the answer is 0 and
    // the loop goes on to dispatch the message.
    if (Live(window) && window->boundAccelerators != table)
        BindAccelerators(window, table);
    return 0;
}

// Nothing to do, as GameView posts WM_CHAR itself.
bool TranslateMessage(const MSG*) { return false; }

LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg || !Live(msg->hwnd))
        return 0;
    HWND window = msg->hwnd;
    if (msg->message == WM_PAINT) {
        window->paintQueued = false;
        // The region may have been emptied since the message was posted; then the procedure is not
        // troubled.
        if (Empty(window->invalid))
            return 0;
        LRESULT result = window->proc(window, WM_PAINT, msg->wParam, msg->lParam);
        // Asked again because the procedure may have destroyed the window, and its memory with it.
        if (Live(window))
            window->invalid = RECT{};  // a procedure that did not paint does not get it again
        return result;
    }
    return window->proc(window, msg->message, msg->wParam, msg->lParam);
}

void ProcessPlatformEvents(bool wait)
{
    EnsureGuiApplication();
    // Waiting looks at Qt's events, not at messages already queued here, so a caller should have
    // taken those before it waits.
    QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
}

size_t QueuedMessageCount() { return Queue().size(); }

bool InvalidateRect(HWND window, const RECT* rect, bool)
{
    if (!Live(window))
        return false;
    const RECT whole{0, 0, window->picture.width(), window->picture.height()};
    RECT r = rect ? *rect : whole;
    // Clipped to the picture, not the view: in a 640x480 picture {600,400,700,500} becomes
    // {600,400,640,480}. A rectangle wholly outside succeeds without queuing a paint.
    r = RECT{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, whole.right), std::min(r.bottom, whole.bottom)};
    if (Empty(r))
        return true;
    window->invalid = Union(window->invalid, r);
    if (!window->paintQueued) {
        window->paintQueued = true;
        Post(window, WM_PAINT, 0, 0);
    }
    return true;
}

bool ValidateRect(HWND window, const RECT*)
{
    if (!Live(window))
        return false;
    // The rectangle argument is not looked at; the whole window becomes valid.
    window->invalid = RECT{};
    return true;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint)
{
    if (!Live(window) || !paint)
        return nullptr;
    paint->hdc = &window->dc;
    paint->fErase = 0;
    // The region is handed over and emptied in one step. The context is the window's own, so
    // EndPaint has nothing to give back.
    paint->rcPaint = window->invalid;
    window->invalid = RECT{};
    return paint->hdc;
}

bool EndPaint(HWND window, const PAINTSTRUCT*) { return Live(window); }

bool UpdateWindow(HWND window)
{
    if (!Live(window))
        return false;
    if (!window->paintQueued)
        return true;
    auto& queue = Queue();
    for (auto it = queue.begin(); it != queue.end(); ++it)
        if (it->hwnd == window && it->message == WM_PAINT) {
            // Copied and erased before the dispatch, and the loop is left after it, because a
            // procedure that posts messages changes the queue and invalidates the iterator.
            MSG msg = *it;
            queue.erase(it);
            DispatchMessageW(&msg);
            break;
        }
    return true;
}

HDC GetDC(HWND window) { return Live(window) ? &window->dc : nullptr; }

int ReleaseDC(HWND, HDC) { return 1; }

HDC CreateMemoryDC(const PixelView& pixels)
{
    if (!pixels.bits || pixels.width <= 0 || pixels.height <= 0)
        return nullptr;
    // The pixels are borrowed, not copied, so they must outlive the context.
    return new NativeDeviceContext{nullptr, pixels};
}

bool DeleteDC(HDC dc)
{
    // A window's context is part of the window and was not allocated by itself, so it must not be
    // deleted here.
    if (!dc || dc->window)
        return false;
    delete dc;
    return true;
}

bool BitBlt(HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sourceX,
            int32_t sourceY, uint32_t rop)
{
    PixelView dst{}, src{};
    if (rop != SRCCOPY || !PixelsOf(destination, &dst) || !PixelsOf(source, &src))
        return false;
    // Clip against both pictures, moving the other side by the same amount.
    int64_t x0 = x, y0 = y, sx = sourceX, sy = sourceY, w = width, h = height;
    auto clipStart = [](int64_t& a, int64_t& b, int64_t& size) {
        // One cut for both sides keeps them aligned: x = -10, source x = 0 and width 100 give a
        // cut of 10, so the copy goes from source column 10 to column 0 and is 90 wide.
        const int64_t cut = std::max<int64_t>({0, -a, -b});
        a += cut;
        b += cut;
        size -= cut;
    };
    clipStart(x0, sx, w);
    clipStart(y0, sy, h);
    w = std::min({w, int64_t(dst.width) - x0, int64_t(src.width) - sx});
    h = std::min({h, int64_t(dst.height) - y0, int64_t(src.height) - sy});
    // Nothing visible is a success, but it does not count as a presentation.
    if (w <= 0 || h <= 0)
        return true;
    const bool present = destination->window != nullptr;
    for (int64_t row = 0; row < h; ++row) {
        // The pitch is in bytes, so the row step is made on a byte pointer and the column step on
        // 32-bit pixels after the cast.
        auto* d = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst.bits) + (y0 + row) * dst.pitch) + x0;
        const auto* s = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(src.bits) + (sy + row) * src.pitch) + sx;
        if (present) {
            // The picture's RGB32 format expects its top byte to be 255, whatever the source holds
            // there.
            for (int64_t i = 0; i < w; ++i)
                d[i] = s[i] | 0xFF000000u;
        } else {
            std::memcpy(d, s, size_t(w) * 4);
        }
    }
    if (present) {
        NativeWindow* window = destination->window;
        ++window->counts.presents;
        if (window->frame->isVisible()) {
            QRect r{int(x0), int(y0), int(w), int(h)};
            const QRect target = PictureTarget(window, window->view->size());
            if (target.size() != window->picture.size()) {
                // Whole view pixels around the scaled rectangle.
                const double fx = double(target.width()) / window->picture.width();
                const double fy = double(target.height()) / window->picture.height();
                // At a scale of 2.25 and x = 240, picture columns 10 to 19 give view columns 240 +
                // 22 - 1 = 261 to 240 + 45 + 1 = 286. The spare pixel on each side takes in edges
                // that smooth scaling blends with their neighbours.
                r = QRect(QPoint(target.x() + int(r.left() * fx) - 1, target.y() + int(r.top() * fy) - 1),
                          QPoint(target.x() + int((r.right() + 1) * fx) + 1, target.y() + int((r.bottom() + 1) * fy) + 1));
            } else {
                // Unscaled but centred, as on a screen 600 pixels high.
                r.translate(target.topLeft());
            }
            // repaint draws before BitBlt returns, so each presentation is painted by itself;
            // update leaves it to the event loop, where several may merge into one paint.
            if (window->presentImmediate)
                window->view->repaint(r);
            else
                window->view->update(r);
        }
    }
    return true;
}

PixelView PresentedPicture(HWND window)
{
    if (!Live(window))
        return PixelView{};
    QImage& p = window->picture;
    return PixelView{p.bits(), p.width(), p.height(), p.bytesPerLine()};
}

bool SavePresentedPicturePng(HWND window, const std::string& path)
{
    return Live(window) && window->picture.save(QString::fromStdString(path), "PNG");
}

bool SaveViewPng(HWND window, const std::string& path)
{
    if (!Live(window))
        return false;
    // Grabs the frame's contents with menu bar and scaling, where SavePresentedPicturePng writes
    // the unscaled picture.
    return window->frame->grab().save(QString::fromStdString(path), "PNG");
}

PresentationCounts GetPresentationCounts(HWND window) { return Live(window) ? window->counts : PresentationCounts{}; }

void SetPresentImmediate(HWND window, bool immediate)
{
    if (Live(window))
        window->presentImmediate = immediate;
}

// Made a QWidget pointer before it loses its type, because callers cast it back to QWidget, and a
// void pointer must return to the type it came from.
void* GameViewWidget(HWND window) { return Live(window) ? static_cast<QWidget*>(window->view) : nullptr; }
