// The display-driver chooser that --SELDRIVER asks for: dialog 102, alone and through start-up.
#include "game/app/app.h"
#include "game/app/startup_fixture.h"
#include "game/frame/frame.h"
#include "game/game_test_support.h"
#include "game/globals.h"
#include "game/frame/input_state.h"
#include "game/settings.h"
#include "dxdraw/device/device.h"
#include "platform/message_box.h"
#include "platform/qt/dialog.h"
#include "platform/qt/display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace startuptest {
namespace {

// The plain tests call SelectDriver and the template directly, while the fixture runs the whole of
// MorunMain against a scripted display and looks at which driver id arrived there. In both, a
// DialogScript plays the user, so its expected dialogs and answers must be set up before the call
// that shows them. The id below is the list's control number, shared by the scripted actions and
// the checks.
constexpr int IDC_DRIVER_LIST = 1000;

DisplayDriverEntry Entry(const char16_t* description)
{
    DisplayDriverEntry e{};
    // Only the text is copied, two bytes per unit; the terminator comes from the zeroed entry, so
    // the description must be shorter than its array.
    std::memcpy(e.description, description, std::char_traits<char16_t>::length(description) * 2);
    return e;
}

TEST(DriverDialog, ListsTheDriversAndAnswersTheChoice)
{
    const std::vector<DisplayDriverEntry> table = {Entry(u"Primary Display Driver"), Entry(u"第二のドライバ"),
                                                   Entry(u"Third")};
    // One way of answering the dialog: act queues the user's steps, and result is the chosen
    // index, or -1 for no choice.
    struct Row {
        const char* name;
        std::function<void(DialogActions&)> act;
        int result;
    };
    // The cancelled row selects an entry first, so its -1 shows that a selection alone is not
    // taken as the answer.
    const Row rows[] = {
        {"OK on the first", [](DialogActions& a) { a.Click(IDC_OK); }, 0},
        {"the third chosen", [](DialogActions& a) { a.Select(IDC_DRIVER_LIST, 2).Click(IDC_OK); }, 2},
        {"Enter takes the default button", [](DialogActions& a) { a.Select(IDC_DRIVER_LIST, 1).Enter(); }, 1},
        {"cancelled", [](DialogActions& a) { a.Select(IDC_DRIVER_LIST, 1).Click(IDC_CANCEL); }, -1},
        {"closed with Esc", [](DialogActions& a) { a.Escape(); }, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DialogScript script;
        // These checks expect the dialog as it opens, with the first driver preselected, so they
        // are queued ahead of the row's own steps. That preselection is why the first row gets 0
        // by clicking OK alone.
        DialogActions& actions = script.Expect(DriverDialogId).Inspect([](Dialog& d) {
            EXPECT_EQ(d.Caption(), u"ドライバの選択");
            EXPECT_EQ(d.Owner(), nullptr);
            ASSERT_EQ(d.Count(IDC_DRIVER_LIST), 3);
            EXPECT_EQ(d.ItemText(IDC_DRIVER_LIST, 1), u"第二のドライバ");
            EXPECT_EQ(d.CurSel(IDC_DRIVER_LIST), 0);
            EXPECT_EQ(d.Text(IDC_OK), u"OK");
            EXPECT_EQ(d.Text(IDC_CANCEL), u"ｷｬﾝｾﾙ");
        });
        row.act(actions);
        EXPECT_EQ(SelectDriver(int(table.size()), table.data()), row.result);
        EXPECT_EQ(script.UnexpectedCount(), 0);
    }
}

TEST(DriverDialog, TheTemplateHoldsTheTextAndTheList)
{
    const DialogTemplate& t = DriverDialogTemplate();
    EXPECT_EQ(t.resourceId, 102);
    // Both flags gather over all the controls, so the order within the template does not matter.
    bool text = false, list = false;
    for (const ControlSpec& c : t.controls) {
        text |= c.kind == ControlKind::Label && c.text == u"このゲームで使用する DirectDraw のドライバを選択して下さい。";
        list |= c.id == IDC_DRIVER_LIST && c.kind == ControlKind::ComboBox;
    }
    EXPECT_TRUE(text);
    EXPECT_TRUE(list);
}

class DriverStartupTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The globals outlast a test, so each one starts by resetting them.
        ResetGameGlobals();
        QuitRequest = MenuRequest = 0;
        AppActive = 1;
        SetGameSessionRunner([](const char16_t*, int) { return 0; });
        SetFramePump(&pump);
        DisplayDriverRecord second{};
        second.description = u"Second Display Driver";
        second.name = u"second";
        // The 7 marks this driver: finding it in lastDriverGuid later proves that the second entry
        // was used.
        second.guid.bytes[0] = 7;
        // The record is appended, and the test expects it at list index 1, behind one driver
        // already there.
        display.drivers.push_back(second);
    }
    void TearDown() override
    {
        // The pump is a member of the fixture and dies after this, so the global pointer to it
        // must be cleared first.
        SetGameSessionRunner(nullptr);
        SetFramePump(nullptr);
    }
    int Run(std::vector<const char*> args)
    {
        return MorunMain(int(args.size()), args.data(), tree.ProgramFile().c_str());
    }

    // The tree is declared ahead of home, which is built from it; members are destroyed in
    // reverse, so home also goes first.
    ProgramTree tree;
    ScopedHome home{tree};
    MessageBoxScript boxes;
    FastPump pump;
    ScriptedDisplaySystem display;
};

TEST_F(DriverStartupTest, TheSwitchAsksAndTheChosenDriverIsUsed)
{
    DialogScript script;
    script.Expect(DriverDialogId)
        .Inspect([](Dialog& d) { EXPECT_EQ(d.ItemText(IDC_DRIVER_LIST, 1), u"Second Display Driver"); })
        .Select(IDC_DRIVER_LIST, 1)
        .Click(IDC_OK);
    EXPECT_EQ(Run({"morun", "-w", "--SELDRIVER"}), 0);
    EXPECT_EQ(script.UnexpectedCount(), 0);
    // Exactly one dialog may appear, the chooser itself.
    ASSERT_EQ(script.Shown().size(), 1u);
    // The device and its driver table are gone by now: the copy of the driver's id is read.
    EXPECT_FALSE(display.lastDriverWasNull);
    EXPECT_EQ(display.lastDriverGuid.bytes[0], 7);
}

TEST_F(DriverStartupTest, WithoutTheSwitchNothingIsAskedAndTheDefaultDriverIsUsed)
{
    // Nothing is expected here, so the script only records whether a dialog was shown.
    DialogScript script;
    EXPECT_EQ(Run({"morun", "-w"}), 0);
    EXPECT_TRUE(script.Shown().empty());
    // The default driver is asked for with a null id, not with the id of the first entry.
    EXPECT_TRUE(display.lastDriverWasNull);
}

} // namespace
} // namespace startuptest
