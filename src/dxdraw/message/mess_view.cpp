/*
 * Types text onto a sprite's surface at a set pace. PrintText turns a string into tokens,
 * DrawTokens sets up the line's colour, wait and callback and keeps the text block begun, and
 * DrawTokenList passes the tokens one by one to DrawToken. That either draws a character or
 * changes the state used for the following ones. After a drawn character AfterChar waits through
 * the message host, so these calls return only when the whole line has been typed.
 */
#include "dxdraw/message/mess_view.h"

#include "dxdraw/message/message_host.h"
#include "platform/clock.h"

#include <memory>

namespace TextScript {

namespace {

constexpr uint32_t ViewBlendFlags = 0x10000;  // the surface's own alpha
constexpr uint32_t ViewStyle = 0x3;           // bold and shadow
constexpr int32_t MaxCatchUp = 100;           // milliseconds a line may fall behind its schedule

bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Exchanges the outer colour bytes and drops the top one: 0x00FF8040 becomes 0x004080FF.
uint32_t SwapRedBlue(uint32_t c) { return (c & 0x00FF00) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16); }

// Ends the text block's Begin also when an exception passes.
class TextBeginGuard {
public:
    TextBeginGuard(TextData& data, DxDraw::DxSurface* target) : data_(data) { data_.Begin(target); }
    ~TextBeginGuard() { data_.End(); }
    TextBeginGuard(const TextBeginGuard&) = delete;
    TextBeginGuard& operator=(const TextBeginGuard&) = delete;

private:
    TextData& data_;
};

}  // namespace

void DxMessBase::PrintText(void* node, uint32_t colour, int wait, const char16_t* text, MessageCallback callback,
                           void* argument)
{
    // The tokens are read throughout the typing, so the array lives until DrawTokens returns, and
    // it is freed also when an exception passes.
    std::unique_ptr<MessageToken[]> tokens(new MessageToken[PrintTextCapacity]);
    BuildMessageTokens(node, tokens.get(), PrintTextCapacity, text);
    DrawTokens(node, colour, wait, tokens.get(), callback, argument);
}

DxMessView2::DxMessView2(int32_t width, int32_t height) : DxDraw::DxSurfaceSprite32(width, height)
{
    SetPosInt(0, 0);
    Params().flags = ViewBlendFlags;
    m_Data.m_Box = RECT{0, 0, width, height};
    m_Data.m_Flags = ViewStyle;
}

DxMessView2::~DxMessView2()
{
    // The view owns the font that SetFont made.
    if (m_Data.pFont)
        DxFont::Release(m_Data.pFont);
}

void DxMessView2::Clear(uint32_t colour) { Fill(nullptr, colour, 0); }

void DxMessView2::SetCursor(int x, int y) { m_Data.m_Cursor = POINT{x, y}; }

POINT DxMessView2::GetCursor() { return m_Data.m_Cursor; }

// The step to the next character and the next line: a font height of 24 with a line spacing of 4
// gives a y of 28. Without a font only the spacings remain.
POINT DxMessView2::GetPitch()
{
    const int h = m_Data.pFont ? m_Data.pFont->Height() : 0;
    return POINT{h + m_Data.m_CharSpacing, h + m_Data.m_LineSpacing};
}

uint32_t DxMessView2::GetTextColor() { return m_Data.m_TextColour; }
uint32_t DxMessView2::GetEdgeColor() { return m_Data.m_EdgeColour; }
uint32_t DxMessView2::GetShadowColor() { return m_Data.m_ShadowColour; }
// Stores the value as given, without the red and blue swap of DrawTokens, which replaces this
// colour at the start of every line. The setters return the new value, not the old one.
uint32_t DxMessView2::SetTextColor(uint32_t colour) { return m_Data.m_TextColour = colour; }
uint32_t DxMessView2::SetEdgeColor(uint32_t colour) { return m_Data.m_EdgeColour = colour; }
uint32_t DxMessView2::SetShadowColor(uint32_t colour) { return m_Data.m_ShadowColour = colour; }

void DxMessView2::SetFont(int height, int lineSpacing, const char16_t* face)
{
    if (m_Data.pFont) {
        DxFont::Release(m_Data.pFont);
        // Cleared at once, so that the destructor does not release the old font a second time if
        // making the new one throws.
        m_Data.pFont = nullptr;
    }
    m_Data.m_CharSpacing = 0;
    m_Data.m_LineSpacing = lineSpacing;
    auto* font = new DxFont;
    font->Init(face ? face : u"ＭＳ ゴシック", height);
    m_Data.pFont = font;
}

uint32_t DxMessView2::GetTextStatus() { return m_Data.m_Status[1]; }

// The qualified name reaches the image's own method; a plain GetWidth() would call this one
// without end. GetHeight, Hide and Show do likewise.
int32_t DxMessView2::GetWidth() const { return DxDraw::DxImage::GetWidth(); }

int32_t DxMessView2::GetHeight() const { return DxDraw::DxImage::GetHeight(); }

void DxMessView2::Hide() { DxDraw::DxSurfaceSprite32::Hide(); }

void DxMessView2::Show() { DxDraw::DxSurfaceSprite32::Show(); }

uint32_t DxMessView2::SetStyle(uint32_t flags) { return m_Data.m_Flags = flags; }

uint32_t DxMessView2::GetStyle() { return m_Data.m_Flags; }

// Colour, wait and wait switch are set afresh for each line, so tokens that changed them do not
// affect the next one. The style flags are not reset: bold, shadow or edge set by a token lasts
// until changed.
void DxMessView2::DrawTokens(void* node, uint32_t colour, int wait, const MessageToken* tokens,
                             MessageCallback callback, void* argument)
{
    m_Data.m_Status[0] = m_Data.m_Status[1] = 0;
    m_Data.m_Hook = nullptr;
    m_Data.m_TextColour = SwapRedBlue(colour);
    m_nWait = wait;
    m_Callback = callback;
    m_CallbackArg = argument;
    m_nWaitSwitch = 1;
    TextBeginGuard begun(m_Data, this);
    DrawTokenList(node, tokens);
}

void DxMessView2::DrawTokenList(void* node, const MessageToken* tokens)
{
    // The schedule begins now, so time passed since the last line does not count as delay.
    m_Due = timeGetTime();
    // A null list draws nothing; any other must finish with MessageTokenEnd, the only thing that
    // stops the loop.
    for (const MessageToken* token = tokens; token && token->type != MessageTokenEnd; ++token)
        DrawToken(node, token);
}

void DxMessView2::DrawToken(void*, const MessageToken* token)
{
    const uint32_t value = uint32_t(token->value);
    auto setStyleBit = [&](uint32_t bit) {
        m_Data.m_Flags = value ? (m_Data.m_Flags | bit) : (m_Data.m_Flags & ~bit);
    };
    switch (token->type) {
    case MessageTokenChar: {
        const uint32_t u = value & 0xFFFF;
        if (IsHighSurrogate(u)) {
            // A high half with no low half after it is dropped rather than drawn as garbage.
            m_Pending = char16_t(u);
            return;
        }
        uint32_t codePoint = u;
        if (m_Pending != 0) {
            if (IsLowSurrogate(u))
                codePoint = ((uint32_t(m_Pending) - 0xD7C0) << 10) | (u - 0xDC00);
            m_Pending = 0;
        }
        DrawChar(&m_Data, codePoint);
        AfterChar();
        return;
    }
    case MessageTokenWait: m_nWait = int(int32_t(value)); return;
    // Stored as it stands, without the swap that DrawTokens applies to its argument.
    case MessageTokenColour: m_Data.m_TextColour = value; return;
    case MessageTokenBold: setStyleBit(TextFlagBold); return;
    case MessageTokenWaitSwitch: m_nWaitSwitch = int(int32_t(value)); return;
    case MessageTokenShadow: setStyleBit(TextFlagShadow); return;
    case MessageTokenEdge: setStyleBit(TextFlagEdge); return;
    default: return;
    }
}

void DxMessView2::AfterChar()
{
    // A negative wait would read as about 49 days; it is no wait.
    if (m_nWait <= 0 || m_nWaitSwitch == 0)
        return;
    if (m_Callback)
        m_Callback(m_CallbackArg);
    MessageHost* host = GetMessageHost();
    if (!host)
        return;
    // Counted from the previous due time, not from now, so drawing time is not added to the wait.
    // Due at 1000 with a wait of 50, the next is due at 1050; at 1020 only 30 ms are waited.
    m_Due += uint32_t(m_nWait);
    if (host->HeldInput() & MessageInputCtrl) {
        // While Ctrl is held the schedule follows the clock, so no skipped waits are left to sit
        // out once it is let go.
        m_Due = timeGetTime();
        return;
    }
    // The signed difference stays right when the 32-bit millisecond clock wraps round.
    const int32_t ahead = int32_t(m_Due - timeGetTime());
    if (ahead <= 0) {
        // Far behind (a stalled frame): start afresh instead of bursting out the backlog.
        if (ahead < -MaxCatchUp)
            m_Due = timeGetTime();
        return;
    }
    // A non-zero result restarts the schedule from the present time.
    if (host->WaitTime(uint32_t(ahead), MessageWaitFlags) != 0)
        m_Due = timeGetTime();
}

}  // namespace TextScript
