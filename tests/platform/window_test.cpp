// The Qt window: messages through the queue, presentation into the window's picture, full
// screen, menus, accelerators and the key state fed from Qt's events.
#include "platform/message_box.h"
#include "platform/qt/dialog.h"
#include "platform/qt/input_devices.h"
#include "platform/qt/window.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// One message as it was received, without the window handle. The procedure fills such records when
// messages are dispatched, and one test fills them straight from the queue.
struct Seen {
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};
// Shared by every window of the test class, because the window procedure is a plain function with
// no fixture to write to. SetUp clears it last, so a test starts with an empty record.
std::vector<Seen> seen;

// Records the message before handling it. DefWindowProcW can send further messages from inside
// this call, and recording first keeps WM_CLOSE ahead of the WM_DESTROY it leads to.
LRESULT RecordingProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam)
{
    seen.push_back(Seen{message, wParam, lParam});
    // Returning 0 says the paint was handled, so the BeginPaint and EndPaint pair has to be made
    // here, as Win32 asks. Without it the update region would stay dirty.
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class WindowTest : public testing::Test {
protected:
    // The order matters: the class must be registered before the window is created, and the menu
    // must exist before it is passed to CreateWindowExW.
    void SetUp() override
    {
        // Key and button state is global to the process, so it is reset here and again in TearDown
        // to keep one test's held keys out of the next.
        InputDevicesReset();
        WNDCLASSEXW cls{};
        cls.cbSize = sizeof cls;
        cls.lpfnWndProc = RecordingProc;
        cls.hbrBackground = GetStockBrush(BLACK_BRUSH);
        cls.lpszClassName = u"TEST";
        RegisterClassExW(&cls);
        menu = CreateMenu();
        HMENU popup = CreatePopupMenu();
        AppendMenuW(popup, MF_STRING, 40005, u"項目(&A)");
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<uintptr_t>(popup), u"システム(&S)");
        // Starts as the wanted client size and is widened by the caption and menu bar, so the
        // window made from it has a client area of exactly 800 by 600. The style and the menu flag
        // must agree with the CreateWindowExW call below.
        RECT r{0, 0, 800, 600};
        AdjustWindowRectEx(&r, WS_CAPTION, true, 0);
        window = CreateWindowExW(0, u"TEST", u"テスト", WS_VISIBLE | WS_CAPTION, 10, 10, r.right - r.left,
                                 r.bottom - r.top, nullptr, menu, nullptr, nullptr);
        // A fatal failure here skips the test body, but TearDown still runs, with window and view
        // left null.
        ASSERT_NE(window, nullptr);
        // The view takes the mouse and key events in these tests; its window() is the Qt frame
        // around it.
        view = static_cast<QWidget*>(GameViewWidget(window));
        // Qt's own events for showing the window are turned into queued messages first, then
        // dispatched, then forgotten. In another order, leftovers of the creation would show up in
        // the tests' message lists.
        ProcessPlatformEvents();
        Drain();
        seen.clear();
    }
    void TearDown() override
    {
        // A test may already have destroyed the window, as the one for WM_CLOSE does.
        if (IsWindow(window))
            DestroyWindow(window);
        DestroyMenu(menu);
        UnregisterClassW(u"TEST", nullptr);
        InputDevicesReset();
    }
    // Dispatches everything queued.
    void Drain()
    {
        // The null handle takes messages of every window. Messages queued by a handler during the
        // loop are dispatched too, since it runs until the queue is empty.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    // Lists the kinds of the queued messages without dispatching them: all are taken out, then
    // posted again in the same order. Posting inside the first loop would refill the queue it is
    // emptying, and that loop would not end.
    std::vector<uint32_t> Queued()
    {
        std::vector<uint32_t> out;
        MSG msg;
        std::vector<MSG> all;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            all.push_back(msg);
        for (const MSG& m : all) {
            out.push_back(m.message);
            PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
        }
        return out;
    }

    HWND window = nullptr;
    HMENU menu = nullptr;
    QWidget* view = nullptr;
};

TEST_F(WindowTest, CreationSendsItsMessagesAndGivesAnEightHundredBySixHundredView)
{
    RECT client;
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    EXPECT_EQ(GetWindowTitle(window), u"テスト");
    EXPECT_EQ(GetMenu(window), menu);
    const PixelView picture = PresentedPicture(window);
    EXPECT_EQ(picture.width, 800);
    EXPECT_EQ(picture.height, 600);
    // The class's black brush is the picture before the first presentation.
    EXPECT_EQ(static_cast<uint32_t*>(picture.bits)[0] & 0xFFFFFF, 0u);
}

TEST_F(WindowTest, TheFrameHasOnlyTheButtonsItsStyleNamesAndAFixedSize)
{
    // Each row pairs a style with the buttons expected from it. WS_SYSMENU brings the close
    // button, so the row with WS_CAPTION alone has none at all.
    const struct {
        uint32_t style;
        bool minimize, maximize, close;
    } cases[] = {
        {WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, true, false, true},
        {WS_CAPTION | WS_SYSMENU, false, false, true},
        {WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, true, true, true},
        {WS_CAPTION, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        HWND other = CreateWindowExW(0, u"TEST", u"様式", c.style, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(other, nullptr);
        const QWidget* frame = static_cast<QWidget*>(GameViewWidget(other))->window();
        const Qt::WindowFlags flags = frame->windowFlags();
        EXPECT_TRUE(flags & Qt::WindowTitleHint);
        EXPECT_TRUE(flags & Qt::CustomizeWindowHint) << "no buttons beyond the named ones";
        EXPECT_EQ(bool(flags & Qt::WindowMinimizeButtonHint), c.minimize);
        EXPECT_EQ(bool(flags & Qt::WindowMaximizeButtonHint), c.maximize);
        EXPECT_EQ(bool(flags & Qt::WindowCloseButtonHint), c.close);
        // Equal minimum and maximum sizes are what keep the user from resizing the frame. The 320
        // by 240 given to CreateWindowExW is expected back unchanged as the frame widget's size.
        EXPECT_EQ(frame->minimumSize(), frame->maximumSize());
        EXPECT_EQ(frame->minimumSize(), QSize(320, 240));
        // The fixture destroys its own window and no other, so each round must remove the one it
        // made.
        DestroyWindow(other);
    }
}

TEST_F(WindowTest, AMaximizeAskedForAnywayIsUndone)
{
    QWindow* handle = view->window()->windowHandle();
    ASSERT_NE(handle, nullptr);
    // Set on the native window handle, past the widget and its missing maximize button, much as a
    // window manager might do it.
    handle->setWindowStates(Qt::WindowMaximized);
    // The change of state and its undoing travel as separate events, so one turn of the event loop
    // might not be enough.
    for (int i = 0; i < 5; ++i)
        ProcessPlatformEvents();
    EXPECT_FALSE(handle->windowStates() & Qt::WindowMaximized);
    EXPECT_FALSE(view->window()->windowState() & Qt::WindowMaximized);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
}

TEST_F(WindowTest, QtEventsArriveInOrderThroughTheQueue)
{
    // Reported as lost and then regained, which gives two WM_ACTIVATEAPP messages with wParam 0
    // and then 1.
    NotifyApplicationActive(false);
    NotifyApplicationActive(true);
    view->window()->close();  // the program decides: the window stays
    RECT exposed{0, 0, 100, 100};
    InvalidateRect(window, &exposed, false);
    QTest::mouseMove(view, QPoint(30, 40));
    QTest::keyClicks(view, "a");
    // 40005 is the item SetUp put into the popup; the call returns true when the command was
    // accepted.
    ASSERT_TRUE(ChooseMenuCommand(window, 40005));
    ProcessPlatformEvents();
    EXPECT_TRUE(IsWindow(window));

    std::vector<Seen> got;
    MSG msg;
    // The messages are taken but not dispatched. WM_CLOSE therefore doesn't reach DefWindowProcW,
    // which would destroy the window, and the rest of the list stays intact.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        EXPECT_EQ(msg.hwnd, window);
        got.push_back(Seen{msg.message, msg.wParam, msg.lParam});
    }
    std::vector<uint32_t> kinds;
    for (const Seen& s : got)
        if (s.message != WM_ACTIVATE)  // focus changes of the test
            kinds.push_back(s.message);
    // WM_PAINT stands where the invalidation happened, ahead of the later input, whereas Win32
    // hands it out after other messages. The key press shows up as WM_CHAR alone, with no
    // WM_KEYDOWN.
    const std::vector<uint32_t> expected{WM_ACTIVATEAPP, WM_ACTIVATEAPP, WM_CLOSE,  WM_PAINT,
                                         WM_MOUSEMOVE,   WM_CHAR,        WM_COMMAND};
    ASSERT_EQ(kinds, expected);
    for (const Seen& s : got) {
        if (s.message == WM_MOUSEMOVE) {
            EXPECT_EQ(GET_X_LPARAM(s.lParam), 30);
            EXPECT_EQ(GET_Y_LPARAM(s.lParam), 40);
        } else if (s.message == WM_CHAR) {
            EXPECT_EQ(s.wParam, WPARAM('a'));
        } else if (s.message == WM_COMMAND) {
            EXPECT_EQ(LOWORD(s.wParam), 40005);
        }
    }
    // These index the unfiltered list, so the two WM_ACTIVATEAPP messages are expected before any
    // WM_ACTIVATE.
    EXPECT_EQ(got[0].wParam, 0u);
    EXPECT_EQ(got[1].wParam, 1u);
}

TEST_F(WindowTest, DefaultCloseDestroysAndQueuedMessagesOfADestroyedWindowAreDropped)
{
    // One message on each side of WM_CLOSE: the first must be delivered, the second must vanish
    // with the window.
    PostMessageW(window, WM_USER, 1, 2);
    PostMessageW(window, WM_CLOSE, 0, 0);
    PostMessageW(window, WM_USER, 3, 4);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&msg);
        // Stops right after the close was dispatched, so the peek below sees what the destruction
        // itself left in the queue.
        if (msg.message == WM_CLOSE)
            break;
    }
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(PeekMessageW(&msg, window, 0, 0, PM_NOREMOVE));  // the last one went with the window
    std::vector<uint32_t> kinds;
    // Paints and activation depend on the state of the screen and the focus, so they are left out
    // of the comparison. WM_USER is expected once: the copy with 3 and 4 did not arrive.
    for (const Seen& s : seen)
        if (s.message != WM_PAINT && s.message != WM_ACTIVATE)
            kinds.push_back(s.message);
    EXPECT_EQ(kinds, (std::vector<uint32_t>{WM_USER, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    // A message taken before the window went is not delivered.
    msg = MSG{window, WM_USER, 0, 0};
    seen.clear();
    DispatchMessageW(&msg);
    EXPECT_TRUE(seen.empty());
}

TEST_F(WindowTest, ExposureQueuesOnePaintAndPresentingQueuesNone)
{
    // The second rectangle lies inside the first and joins the paint that is already pending, so a
    // single WM_PAINT is queued for both.
    InvalidateRect(window, nullptr, false);
    RECT part{10, 10, 20, 20};
    InvalidateRect(window, &part, false);
    EXPECT_EQ(Queued(), std::vector<uint32_t>{WM_PAINT});
    // Queued put the WM_PAINT back, so it has to be dispatched here for the count of zero below to
    // be about the presentation.
    Drain();

    // A presentation paints the view at once and leaves nothing queued.
    std::vector<uint32_t> pixels(100 * 100, 0xFF00FF00u);
    // The last value is the row pitch in bytes: 100 pixels of 4 bytes make 400.
    HDC source = CreateMemoryDC(PixelView{pixels.data(), 100, 100, 400});
    // Showing the window may already have been counted, so the test compares differences and not
    // totals.
    const PresentationCounts before = GetPresentationCounts(window);
    ASSERT_TRUE(BitBlt(GetDC(window), 50, 60, 100, 100, source, 0, 0, SRCCOPY));
    ProcessPlatformEvents();
    const PresentationCounts after = GetPresentationCounts(window);
    EXPECT_EQ(after.presents, before.presents + 1);
    EXPECT_EQ(after.paintRequests, before.paintRequests + 1);
    EXPECT_EQ(QueuedMessageCount(), 0u);
    DeleteDC(source);
}

TEST_F(WindowTest, PresentingCopiesTheRectangleWithOpaquePixelsAndFlipsBottomUpRows)
{
    // A bottom-up picture: its first row in memory is the bottom one.
    const int w = 4, h = 3;
    // Each pixel holds its own position, y in bits 16 to 23 and x in the low byte, so a wrong copy
    // shows where it came from. Picture row 0 goes to memory row 2, as h - 1 - y says.
    std::vector<uint32_t> rows(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rows[(h - 1 - y) * w + x] = 0xFF000000u | uint32_t(y << 16) | uint32_t(x);  // T 255
    // The pointer addresses the picture's top row, which is the last in memory, 8 pixels in. The
    // pitch of -16 bytes then walks back through memory, so adding it still means one row down.
    HDC source = CreateMemoryDC(PixelView{rows.data() + (h - 1) * w, w, h, -w * 4});
    // Columns 796 to 799 fit, but rows 598 to 600 run one past the bottom, so the source's last
    // row is dropped. Pixel (799, 599) is therefore source (3, 1), which is 0xFF010003.
    ASSERT_TRUE(BitBlt(GetDC(window), 796, 598, w, h, source, 0, 0, SRCCOPY));  // clipped at the edges
    const PixelView picture = PresentedPicture(window);
    // The pitch is in bytes and the pointer in 32-bit pixels, hence the division by 4. It captures
    // the view by reference, so later copies into the picture are seen too.
    auto at = [&](int x, int y) { return static_cast<uint32_t*>(picture.bits)[y * picture.pitch / 4 + x]; };
    EXPECT_EQ(at(796, 598), 0xFF000000u);
    EXPECT_EQ(at(799, 599), 0xFF010003u);
    // The pixel just left of the target still has the class's black.
    EXPECT_EQ(at(795, 598) & 0xFFFFFF, 0u);
    // Partly off the source: only the part inside is copied.
    ASSERT_TRUE(BitBlt(GetDC(window), 0, 0, 10, 10, source, 2, 1, SRCCOPY));
    // The 4 by 3 source has 2 columns and 2 rows left from (2, 1). Target (0, 0) gets source (2,
    // 1), and (1, 1) gets the last corner, (3, 2).
    EXPECT_EQ(at(0, 0), 0xFF010002u);
    EXPECT_EQ(at(1, 1), 0xFF020003u);
    DeleteDC(source);

    TempDir dir;
    const std::string png = (dir.Path() / "presented.png").string();
    ASSERT_TRUE(SavePresentedPicturePng(window, png));
    QImage saved(QString::fromStdString(png));
    EXPECT_EQ(saved.size(), QSize(800, 600));
    EXPECT_EQ(saved.pixel(799, 599), 0xFF010003u);
}

TEST_F(WindowTest, FullScreenScalesThePictureWithItsAspectAndMapsTheCursorBack)
{
    // The alpha byte is 0 here, yet the screenshot below must show opaque red, so the source's
    // alpha must not reach the screen.
    std::vector<uint32_t> red(800 * 600, 0x00FF0000u);
    HDC source = CreateMemoryDC(PixelView{red.data(), 800, 600, 3200});
    BitBlt(GetDC(window), 0, 0, 800, 600, source, 0, 0, SRCCOPY);
    DeleteDC(source);

    SetWindowFullScreen(window, true);
    ProcessPlatformEvents();
    ASSERT_TRUE(IsWindowFullScreen(window));
    RECT desktop;
    GetDesktopRect(&desktop);
    RECT client;
    GetClientRect(window, &client);
    // In full screen the client rectangle is the whole desktop, while the picture keeps its own
    // 800 by 600 coordinates.
    EXPECT_EQ(client.right, desktop.right - desktop.left);
    EXPECT_EQ(client.bottom, desktop.bottom - desktop.top);
    const RECT target = PictureRectInView(window);
    // The offscreen screen is 800 x 800: the picture at rows 100 to 699, bars above and below.
    EXPECT_EQ(target.right - target.left, client.right);
    // The 4:3 ratio, cross-multiplied to stay in whole numbers: a height of 600 and a width of 800
    // both give 2400.
    EXPECT_EQ((target.bottom - target.top) * 4, (target.right - target.left) * 3);
    EXPECT_EQ(target.top, (client.bottom - (target.bottom - target.top)) / 2);

    TempDir dir;
    const std::string png = (dir.Path() / "view.png").string();
    // The full-screen menu bar lies over the view and could cover the rows sampled below.
    SetMenu(window, nullptr);
    ASSERT_TRUE(SaveViewPng(window, png));
    QImage shot(QString::fromStdString(png));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.pixel(client.right / 2, target.top + 5), 0xFFFF0000u);
    // On a 4:3 screen the picture fills the height, and there is no black bar to sample.
    if (target.top > 2) {
        EXPECT_EQ(shot.pixel(client.right / 2, target.top / 2), 0xFF000000u);
    }

    // A point of the view goes back to the picture's coordinates.
    POINT p{400, 0};
    // Takes picture coordinates: 400 is half of the picture's 800 columns, so the point lands in
    // the middle of the shown picture at its top row. On the 800 by 800 screen that is (400, 100)
    // in the view.
    ClientToScreen(window, &p);
    EXPECT_EQ(view->mapFromGlobal(QPoint(p.x, p.y)), QPoint(target.left + (target.right - target.left) / 2, target.top));
    POINT q = p;
    ScreenToClient(window, &q);
    EXPECT_EQ(q.x, 400);
    EXPECT_EQ(q.y, 0);

    SetWindowFullScreen(window, false);
    ProcessPlatformEvents();
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
}

// Records the rectangles a widget is asked to paint.
class PaintRecorder : public QObject {
public:
    // The widget must outlive the recorder, since the destructor takes the filter off it again.
    explicit PaintRecorder(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
    ~PaintRecorder() override { widget_->removeEventFilter(this); }
    // The union of all paint events since the recorder was made; it is not cleared in between.
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        // False lets the event go on to the widget, which still paints as usual.
        return false;
    }

private:
    QWidget* widget_;
};

TEST_F(WindowTest, AnUnscaledPictureCentredInFullScreenRepaintsWhereItIsShown)
{
    SetWindowFullScreen(window, true);
    ProcessPlatformEvents();
    const RECT target = PictureRectInView(window);
    // With an offset of zero, a repaint at picture coordinates would look the same as one at view
    // coordinates, and scaling would make the expected rectangle inexact. The test needs neither.
    if (target.right - target.left != 800 || target.bottom - target.top != 600 || (target.left == 0 && target.top == 0))
        GTEST_SKIP() << "the screen does not centre the picture unscaled";

    std::vector<uint32_t> green(30 * 40, 0x0000FF00u);
    HDC source = CreateMemoryDC(PixelView{green.data(), 30, 40, 30 * 4});
    // Created after the switch to full screen has been processed, so that the switch's own full
    // repaint is less likely to hide a wrong rectangle.
    PaintRecorder recorder(view);
    ASSERT_TRUE(BitBlt(GetDC(window), 10, 20, 30, 40, source, 0, 0, SRCCOPY));
    ProcessPlatformEvents();
    DeleteDC(source);
    // The picture's place in the view is added: with the picture starting at row 100, its pixel
    // (10, 20) is shown at (10, 120).
    const QRect shown(target.left + 10, target.top + 20, 30, 40);
    // Intersecting first allows a larger repaint, but the whole shown rectangle must be covered.
    EXPECT_EQ(recorder.painted.intersected(shown), QRegion(shown))
        << "painted " << recorder.painted.boundingRect().x() << "," << recorder.painted.boundingRect().y();
    SetWindowFullScreen(window, false);
}

TEST_F(WindowTest, FullScreenMenuBarLiesOverThePicture)
{
    SetWindowFullScreen(window, true);
    ProcessPlatformEvents();
    const RECT before = PictureRectInView(window);
    SetMenu(window, nullptr);
    ProcessPlatformEvents();
    EXPECT_EQ(GetMenu(window), nullptr);
    SetMenu(window, menu);
    ProcessPlatformEvents();
    const RECT after = PictureRectInView(window);
    // Comparing bytes works because RECT is four integers of one size with no padding.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(GetMenu(window), menu);
    SetWindowFullScreen(window, false);
}

TEST_F(WindowTest, AcceleratorsQueueCommandsAndTheirKeysAreNotGameInput)
{
    // Modifiers, key, command: Alt+Enter gives 40001, F10 gives 40002 and Ctrl+Z gives 40012.
    const ACCEL entries[] = {{FVIRTKEY | FALT, VK_RETURN, 40001}, {FVIRTKEY, VK_F10, 40002},
                             {FVIRTKEY | FCONTROL, 'Z', 40012}};
    HACCEL table = CreateAcceleratorTableW(entries, 3);
    MSG none{};
    // An empty message matches no entry. The call is there to make the table known for this
    // window: the commands below appear in the queue with no further TranslateAcceleratorW.
    TranslateAcceleratorW(window, table, &none);
    ASSERT_TRUE(CreateKeyboardDevice());
    uint8_t keys[256];
    ASSERT_TRUE(ReadKeyboardState(keys));

    QTest::keyClick(view, Qt::Key_Return, Qt::AltModifier);
    // The keypad's Enter counts as VK_RETURN as well, which is why 40001 is expected twice.
    QTest::keyClick(view, Qt::Key_Enter, Qt::AltModifier | Qt::KeypadModifier);
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_F10);
    ProcessPlatformEvents();
    std::vector<WPARAM> commands;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        EXPECT_NE(msg.message, uint32_t(WM_CHAR));
        if (msg.message == WM_COMMAND)
            commands.push_back(LOWORD(msg.wParam));
    }
    EXPECT_EQ(commands, (std::vector<WPARAM>{40001, 40001, 40012, 40002}));
    ASSERT_TRUE(ReadKeyboardState(keys));
    // The scan codes of Return, keypad Enter, Z and F10, the keys the accelerators consumed.
    for (uint8_t taken : {0x1C, 0x9C, 0x2C, 0x44})
        EXPECT_EQ(keys[taken], 0) << int(taken);
    // Ctrl was already released by the click, yet it reads as pressed once, because a tap between
    // two reads is held for the next read.
    EXPECT_EQ(keys[0x1D], 0x80) << "Ctrl itself is no accelerator's key";

    // Held after Alt+Enter: its repeats are not presses either, until it is let go.
    QTest::keyPress(view, Qt::Key_Return, Qt::AltModifier);
    // Alt goes up while Return stays down, so the repeat that follows carries no modifier and no
    // longer matches the accelerator. It must still not count as a press of Return.
    QTest::keyRelease(view, Qt::Key_Alt, Qt::NoModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, 0, 0, 0, QString(), true);
    QApplication::sendEvent(view, &repeat);
    EXPECT_FALSE(InputKeyHeld(0x1C));
    // The release ends the key's time as an accelerator; the plain click after it must reach the
    // game.
    QTest::keyRelease(view, Qt::Key_Return, Qt::NoModifier);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(ReadKeyboardState(keys));
    EXPECT_EQ(keys[0x1C], 0x80) << "a plain Enter is game input again";
    Drain();
    DestroyAcceleratorTable(table);
}

TEST_F(WindowTest, NativeScanCodesAndAutoRepeatPairs)
{
    ASSERT_TRUE(CreateKeyboardDevice());
    uint8_t keys[256];
    auto send = [&](QEvent::Type type, bool autoRepeat) {
        // 36 is the native code of Return and maps to scan code 0x1C. The last argument marks the
        // event as auto-repeat.
        QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier, 36, 0, 0, QString(), autoRepeat);
        QApplication::sendEvent(view, &event);
    };
    send(QEvent::KeyPress, false);
    ASSERT_TRUE(ReadKeyboardState(keys));
    EXPECT_EQ(keys[0x1C], 0x80);
    // X11's repeat: a release and a press, both marked; the key stays held.
    send(QEvent::KeyRelease, true);
    send(QEvent::KeyPress, true);
    EXPECT_TRUE(InputKeyHeld(0x1C));
    send(QEvent::KeyRelease, false);
    // Zero also shows that the repeat pair was not latched as a new press, which would have read
    // 0x80 once more.
    ASSERT_TRUE(ReadKeyboardState(keys));
    EXPECT_EQ(keys[0x1C], 0);
    // Back in the foreground with the key still down: its first repeat says so.
    send(QEvent::KeyPress, true);
    EXPECT_TRUE(InputKeyHeld(0x1C));
    send(QEvent::KeyRelease, false);
}

TEST_F(WindowTest, EveryKeyOfTheGameReachesTheKeyStateByItsNativeCode)
{
    ASSERT_TRUE(CreateKeyboardDevice());
    struct Row {
        uint32_t native;
        uint8_t scan;
    };
    // The game's key map: arrows, keypad 8 2 4 6 0 1 3 7 9 and Enter, Return, Esc, both Shifts,
    // F12, both Ctrls; then a few others and codes without a key.
    const Row rows[] = {
        {111, 0xC8}, {116, 0xD0}, {113, 0xCB}, {114, 0xCD}, {80, 0x48}, {88, 0x50},  {83, 0x4B},
        {85, 0x4D},  {104, 0x9C}, {36, 0x1C},  {9, 0x01},   {90, 0x52}, {87, 0x4F},  {89, 0x51},
        {79, 0x47},  {50, 0x2A},  {81, 0x49},  {62, 0x36},  {96, 0x58}, {37, 0x1D},  {105, 0x9D},
        {65, 0x39},  {0, 0},      {7, 0},      {250, 0},
    };
    uint8_t keys[256];
    for (const Row& row : rows) {
        EXPECT_EQ(ScanCodeFromNative(row.native), row.scan) << row.native;
        // A scan code of 0 means no key, so there is no entry in the state to check.
        if (row.scan == 0)
            continue;
        // Qt's key number is left out, so only the native code can tell the key.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, row.native, 0, 0);
        QApplication::sendEvent(view, &press);
        // Read between press and release, so that the press is seen while held and the next read
        // shows the key up.
        ASSERT_TRUE(ReadKeyboardState(keys));
        EXPECT_EQ(keys[row.scan], 0x80) << row.native;
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, row.native, 0, 0);
        QApplication::sendEvent(view, &release);
        ASSERT_TRUE(ReadKeyboardState(keys));
        EXPECT_EQ(keys[row.scan], 0) << row.native;
    }
}

TEST_F(WindowTest, TheCursorIsTrackedInPictureCoordinatesAndLeavesOutside)
{
    QTest::mouseMove(view, QPoint(123, 456));
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    // GetCursorPos answers in screen coordinates; converting them back must give the very point
    // the mouse was moved to.
    ASSERT_TRUE(ScreenToClient(window, &p));
    EXPECT_EQ(p.x, 123);
    EXPECT_EQ(p.y, 456);
    // Once the pointer has left, the position converts to (-1, -1), a point outside the picture.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view, &leave);
    GetCursorPos(&p);
    ScreenToClient(window, &p);
    EXPECT_EQ(p.x, -1);
    EXPECT_EQ(p.y, -1);
}

// Ends with -1 on Esc or Cancel.
class PlainDialog : public DialogHandler {
public:
    void OnInitDialog(Dialog&) override {}
    void OnCommand(Dialog& d, int id, int) override
    {
        // Esc arrives as the command of the cancel button, so this one test covers both the key
        // and the button.
        if (id == IDC_CANCEL)
            d.End(-1);
    }
};

const DialogTemplate& PlainTemplate()
{
    // Static, so the returned reference stays valid while the dialog is open.
    static const DialogTemplate t{901, u"小窓", 100, 50, {{IDC_CANCEL, ControlKind::Button, u"ｷｬﾝｾﾙ", 10, 10, 40, 14}}};
    return t;
}

// Closes the modal widget open now with a key, once there is one.
void PressOnTheModal(Qt::Key key)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) {
        // The box or dialog may not be up yet, so the function sets a new timer and tries again
        // after 5 ms. It keeps doing so until a modal widget exists. The key is captured by value
        // because this call has returned by then.
        QTimer::singleShot(5, [key] { PressOnTheModal(key); });
        return;
    }
    QTest::keyClick(modal, key);
}

TEST_F(WindowTest, TheWindowIsActiveAgainWhenABoxOrADialogItOwnsCloses)
{
    ASSERT_TRUE(CreateKeyboardDevice());
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "box" : "dialog");
        // Must be set before the box is opened: both calls below block in an event loop of their
        // own, and the timer fires inside it.
        QTimer::singleShot(0, [] { PressOnTheModal(Qt::Key_Escape); });
        if (which == 0) {
            MessageBoxW(window, u"本文", u"題名", MB_OKCANCEL);
        } else {
            PlainDialog handler;
            EXPECT_EQ(DialogBoxParamW(PlainTemplate(), window, handler), -1);
        }
        // Activation and focus come back through Qt events after the modal widget has closed, so
        // the loop gets several turns.
        for (int i = 0; i < 5; ++i)
            ProcessPlatformEvents();
        EXPECT_EQ(GetActiveWindow(), window);
        EXPECT_TRUE(InputIsForeground()) << "the first click after it counts";
        EXPECT_TRUE(view->hasFocus());
    }
}

TEST(ScanCodes, QtKeysWhenThereIsNoNativeCode)
{
    struct Row {
        int key;
        bool keypad;
        uint8_t scan;
    };
    // The keypad flag decides between keys that share a Qt number: Key_Up is 0xC8 without it and
    // 0x48 with it. Key_0 and Key_Insert on the keypad are one key, with and without Num Lock, and
    // both give 0x52. Shift and Control get the left key's code.
    const Row rows[] = {
        {Qt::Key_Up, false, 0xC8},      {Qt::Key_Down, false, 0xD0},   {Qt::Key_Left, false, 0xCB},
        {Qt::Key_Right, false, 0xCD},   {Qt::Key_Up, true, 0x48},      {Qt::Key_Down, true, 0x50},
        {Qt::Key_Left, true, 0x4B},     {Qt::Key_Right, true, 0x4D},   {Qt::Key_Enter, true, 0x9C},
        {Qt::Key_Return, false, 0x1C},  {Qt::Key_Escape, false, 0x01}, {Qt::Key_0, true, 0x52},
        {Qt::Key_Insert, true, 0x52},   {Qt::Key_1, true, 0x4F},       {Qt::Key_End, true, 0x4F},
        {Qt::Key_3, true, 0x51},        {Qt::Key_PageDown, true, 0x51}, {Qt::Key_7, true, 0x47},
        {Qt::Key_Home, true, 0x47},     {Qt::Key_9, true, 0x49},       {Qt::Key_PageUp, true, 0x49},
        {Qt::Key_8, true, 0x48},        {Qt::Key_Shift, false, 0x2A},  {Qt::Key_F12, false, 0x58},
        {Qt::Key_Control, false, 0x1D}, {Qt::Key_Z, false, 0x2C},      {Qt::Key_1, false, 0x02},
        {Qt::Key_F10, false, 0x44},     {Qt::Key_Meta, false, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ScanCodeFromQtKey(row.key, row.keypad), row.scan) << std::hex << row.key;
}

TEST(InputDevices, TapsBetweenReadsAreLatchedAndTheBackgroundReadsNothing)
{
    // No fixture here, so the test resets the shared input state itself, before and after.
    InputDevicesReset();
    ASSERT_TRUE(CreateKeyboardDevice());
    ASSERT_TRUE(CreateMouseDevice());
    uint8_t keys[256];
    MouseState mouse{};
    // Pressed and released before any read. The first read must still report 0x80 and the second
    // 0, so a quick click is seen exactly once.
    InputButtonEvent(0, true);
    InputButtonEvent(0, false);
    // Wheel steps add up until they are read, 120 + 120 = 240, and the read sets the sum back to
    // 0.
    InputWheel(120);
    InputWheel(120);
    ASSERT_TRUE(ReadMouseState(&mouse));
    EXPECT_EQ(mouse.buttons[0], 0x80);
    EXPECT_EQ(mouse.wheel, 240);
    ASSERT_TRUE(ReadMouseState(&mouse));
    EXPECT_EQ(mouse.buttons[0], 0);
    EXPECT_EQ(mouse.wheel, 0);

    // Left pressed on purpose: going to the background must let go of it, since its release would
    // go to another program.
    InputKeyEvent(0x1C, true);
    InputSetForeground(false);
    EXPECT_FALSE(ReadKeyboardState(keys));
    // Turned while in the background, so it must be thrown away and not saved up; the read after
    // the return finds 0.
    InputWheel(120);
    EXPECT_FALSE(ReadMouseState(&mouse));
    InputSetForeground(true);
    ASSERT_TRUE(ReadKeyboardState(keys));
    EXPECT_EQ(keys[0x1C], 0);  // let go with the foreground
    ASSERT_TRUE(ReadMouseState(&mouse));
    EXPECT_EQ(mouse.wheel, 0);
    InputDevicesReset();
}

} // namespace
