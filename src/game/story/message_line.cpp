/*
 * Puts a message line into the text view, either in one go or character by character from a token
 * list, as SkipMode decides. BeginMessageLine prepares the view and returns the colour that the
 * caller hands on to TypeMessageLine. A font change can arrive as a bit in SettingsChangeFlags
 * before typing or as a ScriptException during it; both ways remake the font and clear the bit.
 */
#include "game/story/message_line.h"

#include "game/frame/frame.h"
#include "game/globals.h"
#include "game/settings.h"
#include "game/story/message_text.h"
#include "game/stage/run_state.h"
#include "script/interpreter.h"

#include <memory>

namespace {

constexpr uint32_t StyleRender4x = 0x8000;

void PrintNow(TextScript::DxMessView2* view, void* node, uint32_t colour, const std::u16string& line)
{
    // The caller has put the cursor home, so a newline printed by itself moves the text down to
    // the second row.
    if (!LineStartsOnFirstRow(line))
        view->PrintText(node, colour, 0, u"\n", nullptr, nullptr);
    view->PrintText(node, colour, 0, line.c_str(), nullptr, nullptr);
}

void SetTyping(TextScript::DxMessView2* view, int charWait, TextScript::MessageCallback onChar)
{
    view->m_nWait = charWait;
    view->m_Callback = onChar;
    view->m_CallbackArg = nullptr;
    view->m_nWaitSwitch = 1;
}

}  // namespace

void RemakeViewFont(TextScript::DxMessView2* view)
{
    // The pitch's y is height plus spacing, so a pitch of 26 by 32 gives SetFont 26 and 6.
    const POINT pitch = view->GetPitch();
    view->SetFont(pitch.x, pitch.y - pitch.x, GameSettings.FontName);
}

uint32_t BeginMessageLine(TextScript::DxMessView2* view, int autoWait)
{
    view->Clear(0);
    Yield();
    view->SetCursor(0, 0);
    view->m_nAutoWait = autoWait;
    return view->GetTextColor();
}

void TypeMessageLine(TextScript::DxMessView2* view, void* node, const std::u16string& line, uint32_t colour,
                     int charWait, TextScript::MessageCallback onChar)
{
    // A font changed since the last line is taken up here, before the first character.
    if (SettingsChangeFlags & SettingsChangedFontName) {
        RemakeViewFont(view);
        SettingsChangeFlags &= ~SettingsChangedFontName;
    }
    view->SetStyle(view->GetStyle() | StyleRender4x);

    if (SkipMode != 0) {
        PrintNow(view, node, colour, line);
        return;
    }
    for (;;) {
        // Built anew on each pass and freed on every way out, a throw included.
        std::unique_ptr<TextScript::MessageToken[]> tokens(
            new TextScript::MessageToken[TextScript::DxMessBase::PrintTextCapacity]);
        TextScript::BuildMessageTokens(node, tokens.get(), TextScript::DxMessBase::PrintTextCapacity, line.c_str());
        try {
            view->SetTextColor(colour);
            SetTyping(view, charWait, onChar);
            if (!LineStartsOnFirstRow(line)) {
                // Printing takes over the colour, the wait and the callback; the line's own come back.
                view->PrintText(node, colour, 0, u"\n", nullptr, nullptr);
                view->SetTextColor(colour);
                SetTyping(view, charWait, onChar);
            }
            view->DrawTokenList(node, tokens.get());
            return;
        } catch (const ScriptException& exception) {
            // Any other code belongs to a caller further up and must not be swallowed by the loop.
            if (exception.m_code != ScriptException::RetypeLine)
                throw;
        }
        // The half-typed text goes and the cursor returns home, so the next pass lays the line out
        // from the same start.
        view->Clear(0);
        view->SetCursor(0, 0);
        RemakeViewFont(view);
        SettingsChangeFlags &= ~SettingsChangedFontName;
    }
}

void PrintLineAtOnce(TextScript::DxMessView2* view, void* node, const std::u16string& line)
{
    view->Clear(0);
    view->SetCursor(0, 0);
    PrintNow(view, node, view->GetTextColor(), line);
}
