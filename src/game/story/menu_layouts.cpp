/*
 * Computes positions and hit rectangles for the choice menu and picks the buttons of the turn
 * selection. CollectChoices walks the SEL nodes and gives each a row, ChoiceFrame cuts a frame for
 * that many rows, and TurnButtonLayout selects from a fixed table by the route variables.
 */
#include "game/story/menu_layouts.h"

#include "lib/helpers.h"
#include "script/script_error.h"
#include "script/script_node.h"
#include "script/variables.h"

namespace {

constexpr int ChoiceGlyphWidth = 16;  // a half-width cell at the menu's 32-pixel font
constexpr int NarrowChoiceWidth = 416;  // narrower texts share one wide hit rectangle

// TurnButtonLayout picks by index, so the order matters: the four single buttons, then the two
// joined ones. A joined rectangle runs from the left edge of its first button to the right edge of
// its second.
const TurnButton TurnButtons[] = {
    {u"select/SEL_A_0", u"select/SEL_A_1", 36, {36, 197, 206, 497}, 1},
    {u"select/SEL_B_0", u"select/SEL_B_1", 222, {222, 197, 392, 497}, 2},
    {u"select/SEL_C_0", u"select/SEL_C_1", 408, {408, 197, 578, 497}, 3},
    {u"select/SEL_D_0", u"select/SEL_D_1", 594, {594, 197, 764, 497}, 4},
    {u"select/SEL_AB_0", u"select/SEL_AB_1", 36, {36, 197, 392, 497}, 5},
    {u"select/SEL_CD_0", u"select/SEL_CD_1", 408, {408, 197, 764, 497}, 6},
};

}  // namespace

std::vector<ChoiceItem> CollectChoices(TextScript::ScriptStateNode* first)
{
    std::vector<ChoiceItem> items;
    for (TextScript::ScriptStateNode* node = first; node && node->m_kind == CommandSEL; node = node->Next()) {
        // The menu has three frames and three places; a longer run would overrun both.
        if (items.size() == MaxChoices)
            throw TextScript::ScriptError2(first->m_line, u"SEL: 選択肢は３つまでにしてください。");
        const char16_t* label = node->Param(0);
        const char16_t* text = node->Param(1);
        ChoiceItem item;
        item.text = text ? text : u"";
        item.label = label ? label : u"";
        // A text 10 cells wide is 160 pixels and starts at (720 - 160) / 2 = 280 in the view.
        const int w = Utf16DisplayWidth(item.text.c_str()) * ChoiceGlyphWidth;
        const int x = (ChoiceViewWidth - w) / 2;
        const int y = ChoiceRowHeight * int(items.size());
        item.x = int16_t(x);
        item.y = int16_t(y);
        item.width = int16_t(w);
        const int top = ChoiceFramePosition.y + y;
        // The shared rectangle is what a text of exactly 416 pixels gets: x is 152, plus 40 makes
        // 192, and the right edge is 608. Hit areas thus grow from there without a jump.
        if (w < NarrowChoiceWidth)
            item.hit = RECT{192, top, 608, top + 40};
        else
            item.hit = RECT{x + ChoiceViewPosition.x, top, x + ChoiceViewPosition.x + w, top + 40};
        item.line = node->m_line;
        items.push_back(std::move(item));
    }
    return items;
}

TEXANIM ChoiceFrame(int count)
{
    // The last row adds 40 rather than a full 42, so three choices give 40 + 84 = 124.
    const int height = 40 + ChoiceRowHeight * (count - 1);
    TEXANIM frame{};
    frame.width = 584;
    frame.height = uint16_t(height);
    frame.source = RECT{72, 240, 656, 240 + height};
    return frame;
}

std::vector<TurnButton> TurnButtonLayout()
{
    auto zero = [](const char16_t* name) { return ScriptValueOf(name, 0) == 0; };
    std::vector<TurnButton> buttons;
    // One nonzero variable is enough to join a pair. With "A010" at 1 and the rest 0 the buttons
    // are AB, C and D, with results 5, 3 and 4.
    if (zero(u"A010") && zero(u"B010")) {
        buttons.push_back(TurnButtons[0]);
        buttons.push_back(TurnButtons[1]);
    } else {
        buttons.push_back(TurnButtons[4]);
    }
    if (zero(u"C010") && zero(u"D010")) {
        buttons.push_back(TurnButtons[2]);
        buttons.push_back(TurnButtons[3]);
    } else {
        buttons.push_back(TurnButtons[5]);
    }
    return buttons;
}
