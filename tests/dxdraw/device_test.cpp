// The display device over a scripted display system: the mode choice and its fallbacks, the
// driver choice, failures of each step, switching, and the version probe.
#include "dxdraw/device/device.h"
#include "platform/debug.h"
#include "platform/message_box.h"
#include "screen_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a scripted mode list. The 800x600 entries come out in the order the depths are given,
// after one entry of another size.
std::vector<DisplayMode> At800x600(std::initializer_list<int32_t> depths, int32_t refresh = 60)
{
    // This entry shows that the device matches size and depth together: with only 16 offered at
    // 800x600 and 24 asked, the result must be 16, although 32 bits is listed here at 640x480.
    std::vector<DisplayMode> modes{{640, 480, 32, 60}};
    for (int32_t d : depths)
        modes.push_back(DisplayMode{800, 600, d, refresh});
    return modes;
}

std::vector<std::u16string> Texts(const MessageBoxScript& boxes)
{
    // Keeps the order in which the boxes were shown, so a comparison with an expected list checks
    // their number and order as well as their texts.
    std::vector<std::u16string> out;
    for (const ShownMessageBox& b : boxes.Shown())
        out.push_back(b.text);
    return out;
}

TEST(DxDrawDevice, ModeChoiceAndFallbacks)
{
    // The fields from bits to refresh are what Init is asked for, except that offered is what the
    // display lists. The rest is what the device must report afterwards.
    struct Row {
        const char* name;
        std::vector<DisplayMode> offered;
        int32_t bits;
        bool full;
        int32_t refresh;
        int32_t depthUsed;
        int32_t refreshUsed;
        bool windowed;
        std::vector<std::u16string> boxes;
    };
    const std::u16string refreshBox = u"リフレッシュレートをデフォルトに変更します。";
    // The asked depth is tried first, then the other depths in an order that depends on it: 24
    // goes to 32 and then 16. When none is listed, the last depth tried stays as the result, so
    // asking 32 with only 8 offered ends at 16 in a window. A missing size skips this walk and
    // keeps the asked depth. The number in the box tells the cases apart: 1, 2 and 3 for asked
    // depths 16, 32 and 24, and 4 for a missing size. Rows that ask for a window show no box.
    const Row rows[] = {
        {"16 and 32, asked 24", At800x600({16, 32}), 24, true, 0, 32, 0, false, {}},
        {"only 16, asked 24", At800x600({16}), 24, true, 0, 16, 0, false, {}},
        {"only 24, asked 16", At800x600({24}), 16, true, 0, 24, 0, false, {}},
        {"no 800x600, full", {{640, 480, 32, 60}}, 24, true, 0, 24, 0, true, {u"ウィンドウモードに変更します(4)。"}},
        {"no 800x600, window", {{640, 480, 32, 60}}, 24, false, 0, 24, 0, true, {}},
        {"depths used up, 16 full", At800x600({8}), 16, true, 0, 24, 0, true, {u"ウィンドウモードに変更します(1)。"}},
        {"depths used up, 32 full", At800x600({8}), 32, true, 0, 16, 0, true, {u"ウィンドウモードに変更します(2)。"}},
        {"depths used up, 24 full", At800x600({8}), 24, true, 0, 16, 0, true, {u"ウィンドウモードに変更します(3)。"}},
        {"depths used up, window", At800x600({8}), 32, false, 0, 16, 0, true, {}},
        {"refresh not listed, full", At800x600({32}, 60), 32, true, 75, 32, 0, false, {refreshBox}},
        {"refresh not listed, window", At800x600({32}, 60), 32, false, 75, 32, 0, true, {}},
        {"refresh listed", At800x600({32}, 75), 32, true, 75, 32, 75, false, {}},
        {"refresh and depth", At800x600({32}, 60), 24, true, 75, 32, 0, false, {refreshBox}},
        {"a depth without a chain", At800x600({24}), 20, true, 0, 24, 0, false, {}},
    };
    TestWindow window;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedDisplaySystem display;
        display.modes = row.offered;
        MessageBoxScript boxes;
        // Declared last, so it is destroyed first in each round, while the scripted display it was
        // started on still exists.
        DxDrawDevice device;
        ASSERT_EQ(device.Init(window.handle, 800, 600, row.bits, row.full, nullptr, row.refresh), DD_OK);
        EXPECT_EQ(device.BitsPerPixel(), row.depthUsed);
        // A rate that is not listed becomes 0, the default: 75 asked against 60 offered gives 0.
        // In full screen this costs one box, even when the depth changes too.
        EXPECT_EQ(device.RefreshRate(), row.refreshUsed);
        EXPECT_EQ(device.Windowed(), row.windowed);
        EXPECT_EQ(Texts(boxes), row.boxes);
        for (const ShownMessageBox& b : boxes.Shown()) {
            EXPECT_EQ(b.caption, u"DirectDraw 初期化");
            EXPECT_EQ(b.owner, window.handle);
        }
        // Both surfaces must exist whichever way the choice went, because a fallback to a window
        // is still a successful Init.
        EXPECT_EQ(device.PrimarySurface() != nullptr, true);
        EXPECT_EQ(device.BackSurface() != nullptr, true);
    }
}

// The answers grade how far a mode is from the list: 0 is a match, 1 means only the refresh rate
// is missing, 2 means the size is there without the depth, and 3 means the size itself is missing.
TEST(DxDrawDevice, CheckDisplayModeAnswers)
{
    TestWindow window;
    ScriptedDisplaySystem display;
    // The two entries differ in both depth and rate, so a rate belonging to one depth must not
    // count for the other: 32 bits at 60 is answered with 1, although 60 is listed with 16 bits.
    display.modes = {{800, 600, 16, 60}, {800, 600, 32, 75}};
    DxDrawDevice device;
    ASSERT_EQ(device.Init(window.handle, 800, 600, 32, false, nullptr, 0), DD_OK);
    EXPECT_EQ(device.CheckDisplayMode(800, 600, 32, 75), 0);
    EXPECT_EQ(device.CheckDisplayMode(800, 600, 32, 60), 1);
    EXPECT_EQ(device.CheckDisplayMode(800, 600, 24, 60), 2);
    EXPECT_EQ(device.CheckDisplayMode(1024, 768, 32, 60), 3);
    // A refresh rate of 0 accepts whatever rate is listed, but it does not loosen the depth check,
    // so 24 bits is still answered with 2.
    EXPECT_EQ(device.CheckDisplayMode(800, 600, 16, 0), 0);
    EXPECT_EQ(device.CheckDisplayMode(800, 600, 24, 0), 2);
}

TEST(DxDrawDevice, ModesPastTheTableAreNotKept)
{
    TestWindow window;
    ScriptedDisplaySystem display;
    // Fills the whole table with equal entries. They are not merged, as the count below shows, so
    // the one usable mode comes just past the end.
    display.modes.assign(MaxDisplayModes, DisplayMode{640, 480, 32, 60});
    display.modes.push_back(DisplayMode{800, 600, 32, 60});
    MessageBoxScript boxes;
    DxDrawDevice device;
    ASSERT_EQ(device.Init(window.handle, 800, 600, 32, true, nullptr, 0), DD_OK);
    EXPECT_EQ(device.ModeCount(), MaxDisplayModes);
    EXPECT_TRUE(device.Windowed());
    // The dropped 800x600 entry counts as not offered, so the full-screen request ends as if the
    // size were missing, with box 4.
    EXPECT_EQ(Texts(boxes), std::vector<std::u16string>{u"ウィンドウモードに変更します(4)。"});
}

// The chooser callback has no parameter for test data, so its answer and its call count pass
// through these two globals. Set chosenIndex before each Init that may ask.
int chosenIndex = 0;
int chooserCalls = 0;
int Chooser(int count, const DisplayDriverEntry* table)
{
    ++chooserCalls;
    // Looks at the last entry, which comes from a 200 character description. The text must be cut
    // to 127 characters so that the terminator still fits at index 127.
    EXPECT_EQ(table[count - 1].description[127], 0);
    return chosenIndex;
}

TEST(DxDrawDevice, DriverChoice)
{
    TestWindow window;
    ScriptedDisplaySystem display;
    // The first guid byte carries the driver's number, so the test can tell which record reached
    // the display. The names are the same on purpose of no check, and the descriptions are longer
    // than the table can hold.
    for (int i = 1; i <= 2; ++i) {
        DisplayDriverRecord r{};
        r.description = std::u16string(200, u'a' + i);
        r.name = u"second";
        r.guid.bytes[0] = uint8_t(i);
        display.drivers.push_back(r);
    }
    // The guid field is compared only when defaultChosen is false.
    struct Row {
        int index;
        bool defaultChosen;
        uint8_t guid;
    };
    // With two drivers listed the table has three entries: index 0 is an added one, and 1 and 2
    // are the listed drivers. Index 3 is the first past the end and, like 5 and -1, falls back to
    // the default driver instead of failing Init.
    for (const Row& row : {Row{-1, true, 0}, Row{5, true, 0}, Row{3, true, 0}, Row{2, false, 2}, Row{1, false, 1}}) {
        chosenIndex = row.index;
        DxDrawDevice device;
        ASSERT_EQ(device.Init(window.handle, 800, 600, 32, false, Chooser, 0), DD_OK);
        EXPECT_EQ(display.lastDriverWasNull, row.defaultChosen) << row.index;
        // The driver record has a meaning here only when one was passed, so it is not read for the
        // default.
        if (!row.defaultChosen) {
            EXPECT_EQ(display.lastDriver->bytes[0], row.guid);
        }
        ASSERT_EQ(device.DriverCount(), 3);
        EXPECT_EQ(std::u16string(device.Driver(1).description).size(), 127u);
    }
    // Nothing listed: the default driver, without asking.
    display.drivers.clear();
    // The rounds above have already counted calls, so the counter must start again for the check
    // that nobody is asked.
    chooserCalls = 0;
    DxDrawDevice device;
    ASSERT_EQ(device.Init(window.handle, 800, 600, 32, false, Chooser, 0), DD_OK);
    EXPECT_EQ(chooserCalls, 0);
    EXPECT_TRUE(display.lastDriverWasNull);
}

// Each row makes one step of Init fail. Whatever the step, Init must return the error unchanged,
// show exactly one box and leave neither display objects nor a changed window behind.
TEST(DxDrawDevice, EachFailingStepShowsItsBoxAndReleasesTheDevice)
{
    struct Row {
        // The name of the step that the script refuses. A suffix such as :full narrows it to one
        // variant of the call.
        const char* call;
        bool full;
        const char16_t* text;
    };
    // The full-screen rows follow the path through the display mode and the attached back buffer.
    // The window rows follow the one through an offscreen surface and a clipper, so a step shared
    // by both paths appears twice.
    const Row rows[] = {
        {"CreateDisplay", false, u"DirectX 7 がインストールされていません。"},
        {"SetCooperativeLevel:full", true, u"SetCooperativeLevel FAILED"},
        {"SetDisplayMode", true, u"フルスクリーンに設定できませんでした。"},
        {"CreatePrimarySurface", true, u"CreateSurface FAILED"},
        {"GetAttachedBackBuffer", true, u"GetAttachedSurface FAILED"},
        {"SetCooperativeLevel", false, u"SetCooperativeLevel FAILED"},
        {"CreatePrimarySurface", false, u"CreateSurface FAILED"},
        {"CreateOffscreenSurface", false, u"CreateSurface2 FAILED"},
        {"CreateClipper", false, u"CreateClipper FAILED"},
    };
    TestWindow window;
    // Style and place are taken once, before the first row. A row that failed to restore the
    // window would therefore also show up in the rows after it.
    const int32_t style = GetWindowLongW(window.handle, GWL_STYLE);
    RECT placed;
    GetWindowRect(window.handle, &placed);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        ScriptedDisplaySystem display;
        display.failing = {row.call};
        display.failure = DDERR_NODIRECTDRAWHW;
        MessageBoxScript boxes;
        DxDrawDevice device;
        EXPECT_EQ(device.Init(window.handle, 800, 600, 32, row.full, nullptr, 0), DDERR_NODIRECTDRAWHW);
        // This must stop the test on a mismatch, because the next lines read the first box.
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].caption, u"DirectDraw Initialize");
        EXPECT_EQ(boxes.Shown()[0].text, row.text);
        EXPECT_EQ(device.DirectDraw(), nullptr);
        // The device is still in scope here, so the count shows that the failing Init released the
        // objects itself and did not leave them to the destructor.
        EXPECT_EQ(display.liveObjects, 0);
        EXPECT_EQ(GetWindowLongW(window.handle, GWL_STYLE), style);
        RECT now;
        GetWindowRect(window.handle, &now);
        EXPECT_EQ(now.left, placed.left);
        EXPECT_EQ(now.bottom, placed.bottom);
    }
}

// A depth that is listed but refused by the display is handled differently from one that is not
// listed: the next depth is tried without a box, and BitsPerPixel goes on reporting the asked
// value.
TEST(DxDrawDevice, AFailedDepthIsTriedAtTheNextOneAndTheModeKeepsTheAskedDepth)
{
    TestWindow window;
    ScriptedDisplaySystem display;
    display.modes = At800x600({24, 32});
    // Only the 24 bit attempt is refused, so the attempt at 32 can succeed.
    display.failing = {"SetDisplayMode:24"};
    MessageBoxScript boxes;
    DxDrawDevice device;
    ASSERT_EQ(device.Init(window.handle, 800, 600, 24, true, nullptr, 0), DD_OK);
    EXPECT_FALSE(device.Windowed());
    // Stays 24 although the display was set to 32. In the choice from the mode list, a change of
    // depth does alter this value.
    EXPECT_EQ(device.BitsPerPixel(), 24);
    EXPECT_TRUE(boxes.Shown().empty());
    std::vector<std::string> modeCalls;
    // Calling rfind with position 0 tests only the start of the string, so this keeps the mode
    // calls and skips the rest of the log.
    for (const std::string& call : display.log)
        if (call.rfind("SetDisplayMode", 0) == 0)
            modeCalls.push_back(call);
    EXPECT_EQ(modeCalls, (std::vector<std::string>{"SetDisplayMode:24", "SetDisplayMode:32"}));
}

// Back in a window: the style and the place it had before full screen.
void ExpectWindowAsBefore(HWND window, int32_t style, const RECT& placed)
{
    // The caller must take style and placed before the window first goes full screen, or the
    // comparison would be with the popup state.
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE), style);
    RECT now;
    GetWindowRect(window, &now);
    EXPECT_EQ(now.left, placed.left);
    EXPECT_EQ(now.top, placed.top);
    EXPECT_EQ(now.right, placed.right);
    EXPECT_EQ(now.bottom, placed.bottom);
}

// Makes the round trip from window to full screen and back on one device, and checks the window,
// the display state and the objects after it.
TEST(DxDrawDevice, SwitchingBetweenWindowAndFullScreen)
{
    TestWindow window;
    const int32_t style = GetWindowLongW(window.handle, GWL_STYLE);
    RECT placed;
    GetWindowRect(window.handle, &placed);
    ScriptedDisplaySystem display;
    DxDrawDevice device;
    ASSERT_EQ(device.Init(window.handle, 800, 600, 32, false, nullptr, 0), DD_OK);
    device.SetFullScreen(false);  // already in a window: nothing
    EXPECT_TRUE(device.Windowed());
    device.SetFullScreen(true);
    EXPECT_FALSE(device.Windowed());
    EXPECT_TRUE(display.fullScreenWindow);
    // WS_POPUP is the top bit, so the style is a negative number as a signed long. The cast makes
    // both sides unsigned for the comparison.
    EXPECT_EQ(uint32_t(GetWindowLongW(window.handle, GWL_STYLE)), WS_POPUP | WS_VISIBLE);
    device.SetFullScreen(false);
    EXPECT_TRUE(device.Windowed());
    EXPECT_FALSE(display.fullScreenWindow);
    ExpectWindowAsBefore(window.handle, style, placed);
    EXPECT_NE(device.BackSurface(), nullptr);
    // A surface left over from the full-screen phase would push this count above four.
    EXPECT_EQ(display.liveObjects, 4);  // the object, two surfaces, the clipper
}

// Here there is no windowed phase before full screen, so Init itself has to remember the style and
// the place before it changes them.
TEST(DxDrawDevice, AFullScreenStartGoesBackToTheWindowItCameFrom)
{
    TestWindow window;
    const int32_t style = GetWindowLongW(window.handle, GWL_STYLE);
    RECT placed;
    GetWindowRect(window.handle, &placed);
    ScriptedDisplaySystem display;
    DxDrawDevice device;
    ASSERT_EQ(device.Init(window.handle, 800, 600, 32, true, nullptr, 0), DD_OK);
    // If the start had fallen back to a window, the checks below would pass without testing
    // anything, so the test stops here.
    ASSERT_FALSE(device.Windowed());
    device.SetFullScreen(false);
    EXPECT_TRUE(device.Windowed());
    ExpectWindowAsBefore(window.handle, style, placed);
}

TEST(DxDrawDevice, AFailedSwitchFallsBackToTheWindowEvenAfterATotalRelease)
{
    TestWindow window;
    ScriptedDisplaySystem display;
    DxDrawDevice device;
    ASSERT_EQ(device.Init(window.handle, 800, 600, 32, false, nullptr, 0), DD_OK);
    {
        // The inner scope limits the recorded boxes to this one failed switch.
        MessageBoxScript boxes;
        display.failing = {"CreatePrimarySurface"};
        device.SetFullScreen(true);
        EXPECT_TRUE(device.Windowed());
        // Windowed is true although no display object exists, so a true answer does not promise
        // that there are surfaces.
        EXPECT_EQ(device.DirectDraw(), nullptr);  // the failure released everything
        EXPECT_EQ(Texts(boxes), std::vector<std::u16string>{u"CreateSurface FAILED"});
    }
    // A later switch makes the object again.
    display.failing.clear();
    // The switch takes no window or size, so the device must have kept those from Init through the
    // total release.
    device.SetFullScreen(true);
    EXPECT_FALSE(device.Windowed());
    EXPECT_NE(device.DirectDraw(), nullptr);
    {
        // A failure that keeps the object: back to a window with its surfaces.
        device.SetFullScreen(false);
        MessageBoxScript boxes;
        // The same refusal during Init releases the device. During a switch the display object
        // survives, and only the surfaces have to be made again for the window.
        display.failing = {"SetDisplayMode"};
        device.SetFullScreen(true);
        EXPECT_TRUE(device.Windowed());
        EXPECT_NE(device.DirectDraw(), nullptr);
        EXPECT_NE(device.BackSurface(), nullptr);
        EXPECT_EQ(Texts(boxes), std::vector<std::u16string>{u"フルスクリーンに設定できませんでした。"});
    }
    device.Release();
    // Counted while the device still exists, so it is Release that must free everything.
    EXPECT_EQ(display.liveObjects, 0);
}

// Takes one facility away per row and checks which version the probe still reports and what it
// writes to the debug output.
TEST(GetDXVersion, TheLadderOfFacilities)
{
    struct Row {
        // A pointer to member, so that a row can name the flag to clear.
        bool GraphicsRuntimeFacilities::*missing;
        uint32_t version;
        const char16_t* text;
    };
    using F = GraphicsRuntimeFacilities;
    // The version does not simply climb down the rows. Without the input library the answer is
    // 0x200, but a failed cooperative level or primary surface, with input present, drops it to 0.
    // Some missing facilities, such as surface3, end the climb without a message.
    const Row rows[] = {
        {&F::drawLibrary, 0, u""},
        {&F::drawCreate, 0, u"Couldn't LoadLibrary DDraw\r\n"},
        {&F::drawCreates, 0, u"Couldn't create DDraw\r\n"},
        {&F::draw2, 0x100, u"Couldn't QI DDraw2\r\n"},
        {&F::inputLibrary, 0x200, u"Couldn't LoadLibrary DInput\r\n"},
        {&F::inputCreate, 0x200, u"Couldn't GetProcAddress DInputCreate\r\n"},
        {&F::cooperativeLevel, 0, u"Couldn't Set coop level\r\n"},
        {&F::primarySurface, 0, u"Couldn't CreateSurface\r\n"},
        {&F::surface3, 0x300, u""},
        {&F::surface4, 0x500, u""},
        {&F::musicObject, 0x600, u"Couldn't create CLSID_DirectMusic\r\n"},
        {&F::draw7, 0x601, u""},
    };
    for (const Row& row : rows) {
        // Starts from the defaults in each row, so exactly one facility is changed at a time.
        F facilities;
        facilities.*row.missing = false;
        SetGraphicsRuntime(&facilities);
        // A new capture per row holds only the text of that row's probe.
        DebugCapture capture;
        EXPECT_EQ(GetDXVersion(), row.version);
        EXPECT_EQ(capture.Text(), row.text);
    }
    // The d3d8 library has to be switched on explicitly. It lifts the answer from 0x700 to 0x800.
    F withD3d8;
    withD3d8.d3d8Library = true;
    SetGraphicsRuntime(&withD3d8);
    EXPECT_EQ(GetDXVersion(), 0x800u);
    // Null goes back to the built-in runtime. This also drops the pointer to the local withD3d8
    // before that goes out of scope.
    SetGraphicsRuntime(nullptr);
    DebugCapture capture;
    EXPECT_EQ(GetDXVersion(), 0x700u);
    EXPECT_EQ(capture.Text(), u"");
}

} // namespace
