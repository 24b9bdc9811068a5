// The message views: the rectangle in which the game types its text. DxMessBase is the
// interface; DxMessView2 is a sprite that is its own surface, with a text block and a font,
// and types a line character by character, waiting after each through the frame step.
#pragma once

#include "dxdraw/message/message_token.h"
#include "dxdraw/sprite/surface_sprite.h"
#include "dxdraw/text/text_data.h"

#include <cstdint>

namespace TextScript {

using MessageCallback = void (*)(void* argument);

class DxMessBase {
public:
    virtual ~DxMessBase() = default;
    virtual void Clear(uint32_t colour) = 0;
    virtual void SetCursor(int x, int y) = 0;
    virtual POINT GetCursor() = 0;
    virtual POINT GetPitch() = 0;
    virtual uint32_t GetTextColor() = 0;
    virtual uint32_t GetEdgeColor() = 0;
    virtual uint32_t GetShadowColor() = 0;
    virtual uint32_t SetTextColor(uint32_t colour) = 0;
    virtual uint32_t SetEdgeColor(uint32_t colour) = 0;
    virtual uint32_t SetShadowColor(uint32_t colour) = 0;
    virtual void SetFont(int height, int lineSpacing, const char16_t* face) = 0;
    virtual uint32_t GetTextStatus() = 0;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual void Hide() = 0;
    virtual void Show() = 0;
    // colour is 0x00RRGGBB.
    virtual void DrawTokens(void* node, uint32_t colour, int wait, const MessageToken* tokens,
                            MessageCallback callback, void* argument) = 0;
    // The text through BuildMessageTokens into an array of PrintTextCapacity, then DrawTokens.
    virtual void PrintText(void* node, uint32_t colour, int wait, const char16_t* text,
                           MessageCallback callback, void* argument);
    virtual void DrawTokenList(void* node, const MessageToken* tokens) = 0;
    virtual uint32_t SetStyle(uint32_t flags) = 0;
    virtual uint32_t GetStyle() = 0;

    static constexpr int PrintTextCapacity = 1024;
};

class DxMessView2 : public DxMessBase, public DxDraw::DxSurfaceSprite32 {
public:
    // Transparent, at (0, 0), drawn with its own alpha; style bold and shadow; no font.
    DxMessView2(int32_t width, int32_t height);
    ~DxMessView2() override;

    void Clear(uint32_t colour) override;
    void SetCursor(int x, int y) override;
    POINT GetCursor() override;
    POINT GetPitch() override;
    uint32_t GetTextColor() override;
    uint32_t GetEdgeColor() override;
    uint32_t GetShadowColor() override;
    uint32_t SetTextColor(uint32_t colour) override;
    uint32_t SetEdgeColor(uint32_t colour) override;
    uint32_t SetShadowColor(uint32_t colour) override;
    // A null face is "ＭＳ ゴシック".
    void SetFont(int height, int lineSpacing, const char16_t* face) override;
    uint32_t GetTextStatus() override;
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    void Hide() override;
    void Show() override;
    void DrawTokens(void* node, uint32_t colour, int wait, const MessageToken* tokens,
                    MessageCallback callback, void* argument) override;
    void DrawTokenList(void* node, const MessageToken* tokens) override;
    uint32_t SetStyle(uint32_t flags) override;
    uint32_t GetStyle() override;

    void DrawToken(void* node, const MessageToken* token);

    TextData& Text() { return m_Data; }
    DxFont* Font() const { return m_Data.pFont; }
    int CharWait() const { return m_nWait; }
    int WaitSwitch() const { return m_nWaitSwitch; }
    char16_t PendingSurrogate() const { return m_Pending; }

    MessageCallback m_Callback = nullptr;
    void* m_CallbackArg = nullptr;
    int m_nWait = 0;
    int m_nWaitSwitch = 0;
    int m_nAutoWait = 0;  // the game's page wait reads it

private:
    // After a character: the callback, then the wait unless a Ctrl key is held.
    void AfterChar();

    TextData m_Data;
    char16_t m_Pending = 0;
    // When the next character is due. The frames run at a fixed rate, so the line keeps its
    // own schedule and draws several characters in one frame where the wait is shorter.
    uint32_t m_Due = 0;
};

}  // namespace TextScript
