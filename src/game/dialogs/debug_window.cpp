/*
 * Runs the script authors' debug window and the plain list dialog it opens for variables and scene
 * names. ShowDebugWindow keeps the handler on its stack while the modal dialog runs; the handler
 * fills the page information once at the start and then answers button clicks. Show and Change
 * work on LiveVariables at once, while Jump only leaves the label in the caller's pending fields
 * and closes the window. The caller therefore has to look at those fields after the window has
 * returned.
 */
#include "game/dialogs/debug_window.h"

#include "game/dialogs/dialog_common.h"
#include "game/globals.h"
#include "game/settings.h"
#include "game/stage_state.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "script/script_error.h"
#include "script/script_group.h"
#include "script/variables.h"

namespace {

using K = ControlKind;

// Shown wherever a row has nothing to name.
constexpr const char16_t* None = u"-----";

// Cuts the text to DebugInputUnits UTF-16 units, so a name of 35 units is looked up by its first
// 29.
std::u16string Input(const Dialog& d, int id) { return d.Text(id).substr(0, DebugInputUnits); }

void ErrorBox(Dialog& d, const char16_t* text) { MessageBoxW(d.Handle(), text, u"エラー", MB_OK); }

// Kind 0 is an empty record and gives the dashes; any other kind gives the record's name.
std::u16string RecordText(const StageRecord& record)
{
    return StageRecordKind(record) == 0 ? std::u16string(None) : StageRecordName(record);
}

// Only kind 2 is named, with the loop mark added. A record of another kind shows dashes even if it
// holds a name.
std::u16string EffectText(const StageRecord& record)
{
    return StageRecordKind(record) == 2 ? StageRecordName(record) + u" (Loop)" : std::u16string(None);
}

// Shows a fixed set of lines under one button. The lines are owned by the dialog, so later changes
// to the variables do not reach an open list.
class ListDialog : public DialogHandler {
public:
    ListDialog(std::vector<std::u16string> lines, const char16_t* caption) : m_lines(std::move(lines)), m_caption(caption) {}

    void OnInitDialog(Dialog& d) override
    {
        d.CentreOnParent();
        // The fixed-pitch font keeps the padded names of VariableListLines in one column.
        d.SetFont(IDC_LIST_LINES, ListFont());
        // A null caption leaves the template's own title, as the variable list does; the scene
        // list passes its own.
        if (m_caption)
            d.SetCaption(m_caption);
        for (const auto& line : m_lines)
            d.AddString(IDC_LIST_LINES, line);
    }

    void OnCommand(Dialog& d, int id, int) override
    {
        if (id == IDC_OK || id == IDC_CANCEL)
            d.End(0);
    }

private:
    std::vector<std::u16string> m_lines;
    // Kept as a pointer, so the text must outlive the dialog; the caller here passes a literal.
    const char16_t* m_caption;
};

class DebugWindow : public DialogHandler {
public:
    explicit DebugWindow(const DebugWindowTarget& target) : m_target(target) {}

    void OnInitDialog(Dialog& d) override
    {
        d.CentreOnParent();
        d.SetTopmost(true);
        // No node has run before the story's first command.
        const TextScript::ScriptStateNode* node = m_target.group->CurrentNode();
        // The number shown is one less than the node's m_line: a node with 12 shows 11.
        d.SetText(IDC_DEBUG_LINE, node ? FormatString16(u"%d", int(node->m_line) - 1) : std::u16string(None));
        // The background is either a .GRP or a .CHR picture, so the row that does not apply gets
        // dashes. Plain black and white are named in the .GRP row.
        switch (StageRecordKind(StageBackground)) {
        case StageBackgroundBlack: d.SetText(IDC_DEBUG_GRP, u"Black"); d.SetText(IDC_DEBUG_CHR, None); break;
        case StageBackgroundWhite: d.SetText(IDC_DEBUG_GRP, u"White"); d.SetText(IDC_DEBUG_CHR, None); break;
        case StageBackgroundGrp:
            d.SetText(IDC_DEBUG_GRP, StageRecordName(StageBackground));
            d.SetText(IDC_DEBUG_CHR, None);
            break;
        case StageBackgroundChr:
            d.SetText(IDC_DEBUG_GRP, None);
            d.SetText(IDC_DEBUG_CHR, StageRecordName(StageBackground));
            break;
        default: break;
        }
        d.SetText(IDC_DEBUG_CHL, RecordText(StageChl));
        d.SetText(IDC_DEBUG_WAV, RecordText(StageBgm));
        d.SetText(IDC_DEBUG_S1, EffectText(StageSe1));
        d.SetText(IDC_DEBUG_S2, EffectText(StageSe2));
    }

    void OnCommand(Dialog& d, int id, int code) override
    {
        // Notifications other than a click are dropped here, so the cases below run once per
        // press.
        if (code != BN_CLICKED)
            return;
        switch (id) {
        case IDC_DEBUG_SHOW: Show(d); break;
        case IDC_DEBUG_CHANGE: Change(d); break;
        case IDC_DEBUG_JUMP: Jump(d); break;
        case IDC_DEBUG_VARIABLES: {
            // The lines are gathered at the click, so reopening the list shows the current values.
            ListDialog list(VariableListLines(), nullptr);
            DialogBoxParamW(VariableListTemplate(), d, list);
            break;
        }
        case IDC_DEBUG_SCENES: {
            // Stands in for a missing scene list, so the dialog opens empty instead of reading
            // through a null pointer.
            static const std::vector<std::u16string> noScenes;
            ListDialog list(SceneListLines(m_target.sceneList ? *m_target.sceneList : noScenes), u"シーン再生フラグ一覧");
            DialogBoxParamW(VariableListTemplate(), d, list);
            break;
        }
        case IDC_CANCEL: d.End(-1); break;
        default: break;
        }
    }

private:
    void Show(Dialog& d)
    {
        std::u16string name = Input(d, IDC_DEBUG_NAME);
        if (name.empty())
            return ErrorBox(d, u"変数名を入力してください");
        // Asks for an integer variable, since the value box shows a number.
        ScriptVariable* v = LiveVariables.Find(ScriptVariable::Integer, name.c_str());
        if (!v)
            return ErrorBox(d, u"変数がありません");
        d.SetText(IDC_DEBUG_VALUE, FormatString16(u"%d", v->m_value));
    }

    // Both inputs are checked before the lookup, so an empty box can neither change nor create a
    // variable.
    void Change(Dialog& d)
    {
        std::u16string name = Input(d, IDC_DEBUG_NAME), value = Input(d, IDC_DEBUG_VALUE);
        if (name.empty())
            return ErrorBox(d, u"変数名を入力してください");
        if (value.empty())
            return ErrorBox(d, u"数値を入力してください");
        ScriptVariable* v = LiveVariables.Find(ScriptVariable::Integer, name.c_str());
        if (!v) {
            if (MessageBoxW(d.Handle(), u"変数がありません。新たに現在の数値で追加しますか？", u"エラー", MB_YESNO) != IDYES)
                return;
            // The new variable starts at 0 and gets the typed number from the same assignment
            // below that serves an existing one.
            v = LiveVariables.Set(name.c_str(), 0);
            if (!v)
                return;
        }
        v->m_value = WideAtoi(value.c_str());
        MessageBoxW(d.Handle(), u"変更しました", u"変数", MB_OK);
    }

    // Checks the label while the window is still open, so a wrong one can be corrected on the
    // spot. The pending fields are written only after the label was found, and a failed try leaves
    // them untouched.
    void Jump(Dialog& d)
    {
        std::u16string label = Input(d, IDC_DEBUG_LABEL);
        if (label.empty())
            return ErrorBox(d, u"ラベル名を入力してください");
        TextScript::ScriptStateNode* target;
        try {
            // The lookup reports failure in two ways: a thrown error with its own message, caught
            // here so that it does not leave the dialog's handler, and a null result for an
            // unknown label.
            target = m_target.group->FindLabel(label.c_str());
        } catch (const TextScript::ScriptError2& error) {
            // A label without a page break before it: the author sees why, the story goes on.
            return ErrorBox(d, error.m_message);
        }
        if (!target)
            return ErrorBox(d, u"指定したラベルがありません");
        // Either pending pointer may be null and is then skipped.
        if (m_target.pendingJump)
            *m_target.pendingJump = 1;
        // The label is copied into the caller's string, as the local one ends with this call.
        if (m_target.pendingJumpLabel)
            *m_target.pendingJumpLabel = label;
        d.End(0);
    }

    // A reference to the caller's target, which must outlive the handler; this holds because
    // ShowDebugWindow returns only after the dialog has closed.
    const DebugWindowTarget& m_target;
};

} // namespace

// Built once on the first call. Rows with IDC_STATIC are fixed captions; the rows with ids of
// their own are those the handler reads, fills or reacts to.
const DialogTemplate& DebugWindowTemplate()
{
    static const DialogTemplate t{
        DebugWindowDialogId, u"デバッグウィンドウ", 214, 203,
        {
            {IDC_STATIC, K::GroupBox, u"変数", 7, 7, 200, 46},
            {IDC_STATIC, K::Label, u"変数名", 9, 22, 0, 0},
            {IDC_DEBUG_NAME, K::Edit, u"", 31, 19, 40, 14},
            {IDC_DEBUG_SHOW, K::Button, u"表示", 75, 19, 19, 14},
            {IDC_STATIC, K::Label, u"数値", 12, 38, 0, 0},
            {IDC_DEBUG_VALUE, K::Edit, u"", 31, 35, 40, 14, ControlDigitsOnly},
            {IDC_DEBUG_CHANGE, K::Button, u"変更", 75, 35, 19, 14},
            {IDC_DEBUG_VARIABLES, K::Button, u"変数一覧", 119, 19, 50, 14},
            {IDC_DEBUG_SCENES, K::Button, u"シーン再生フラグ", 117, 35, 55, 14},
            {IDC_STATIC, K::GroupBox, u"ラベル", 7, 58, 200, 32},
            {IDC_STATIC, K::Label, u"ラベル名", 31, 73, 0, 0},
            {IDC_DEBUG_LABEL, K::Edit, u"", 59, 70, 40, 14},
            {IDC_DEBUG_JUMP, K::Button, u"ジャンプ", 104, 70, 29, 14},
            {IDC_STATIC, K::GroupBox, u"ページ情報", 7, 96, 141, 100},
            {IDC_STATIC, K::Label, u"行番号", 12, 112, 0, 0},
            {IDC_DEBUG_LINE, K::Label, u"Static", 37, 112, 103, 9},
            {IDC_STATIC, K::Label, u".CHR", 12, 122, 0, 0},
            {IDC_DEBUG_CHR, K::Label, u"Static", 37, 122, 103, 9},
            {IDC_STATIC, K::Label, u".GRP", 12, 133, 0, 0},
            {IDC_DEBUG_GRP, K::Label, u"Static", 37, 133, 103, 9},
            {IDC_STATIC, K::Label, u".CHL", 12, 144, 0, 0},
            {IDC_DEBUG_CHL, K::Label, u"Static", 37, 144, 103, 9},
            {IDC_STATIC, K::Label, u".WAV", 12, 155, 0, 0},
            {IDC_DEBUG_WAV, K::Label, u"Static", 37, 155, 103, 9},
            {IDC_STATIC, K::Label, u".S1", 12, 166, 0, 0},
            {IDC_DEBUG_S1, K::Label, u"Static", 37, 166, 103, 9},
            {IDC_STATIC, K::Label, u".S2", 12, 177, 0, 0},
            {IDC_DEBUG_S2, K::Label, u"Static", 37, 177, 103, 9},
            {IDC_CANCEL, K::Button, u"閉じる", 157, 182, 50, 14},
        }};
    return t;
}

// Serves both lists. The list box's id has the same number as the debug window's .WAV label, which
// does no harm because the two controls sit in different dialogs.
const DialogTemplate& VariableListTemplate()
{
    static const DialogTemplate t{
        VariableListDialogId, u"変数一覧", 187, 197,
        {
            {IDC_LIST_LINES, K::ListBox, u"", 7, 6, 173, 164, ControlSorted},
            {IDC_OK, K::DefaultButton, u"OK", 68, 176, 50, 14},
        }};
    return t;
}

// Pads each name on the left to 8 characters, so a variable hp with value 12 gives six blanks and
// then "hp : 12"; a longer name is not cut. The lines come in the order of the variable table, and
// sorting is left to the list box.
std::vector<std::u16string> VariableListLines()
{
    std::vector<std::u16string> lines;
    for (const auto& [hash, v] : LiveVariables.All())
        // A text variable has no number to show.
        if (v->m_type == ScriptVariable::Integer)
            lines.push_back(FormatString16(u"%8s : %d", v->m_name.c_str(), v->m_value));
    return lines;
}

std::vector<std::u16string> SceneListLines(const std::vector<std::u16string>& scenes)
{
    return scenes;
}

void ShowDebugWindow(const DebugWindowTarget& target)
{
    // The handler uses the group without a test of its own, when it opens and on a jump, so a null
    // one must stop here.
    if (!target.group)
        return;
    DebugWindow handler(target);
    DialogBoxParamW(DebugWindowTemplate(), MainWindow, handler);
}
