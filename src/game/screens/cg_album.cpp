/*
 * Runs the album as a modal loop over a ThumbnailPages: its Frame handles paging and highlights,
 * and a result of 0 or more is the index of an unlocked entry to show. The thumbnails are then
 * hidden while the entry's comma-separated codes are composed and shown one by one. Each picture
 * gets its own 800x600 surface, put on the screen by one sprite. Both are held by guards on the
 * stack, because Yield can throw.
 */
#include "game/screens/cg_album.h"

#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/sprite/sprite.h"
#include "dxdraw/surface/surface.h"
#include "game/frame/frame.h"
#include "game/frame/input_state.h"
#include "game/globals.h"
#include "game/stage/sound_front.h"
#include "game/stage/stage_pictures.h"
#include "sound/sound.h"
#include "game/screens/thumbnail_pages.h"
#include "game/story/story_commands.h"
#include "game/system_config.h"
#include "platform/format.h"
#include "platform/message_box.h"

#include <string>

namespace {

// Draws one layer picture over the surface; a missing one is reported and left out.
void DrawLayer(DxDraw::DxSurface32* target, const std::u16string& name)
{
    DxDraw::DxSurface32* picture = LoadScriptImage(ScriptArchive, name.c_str(), 1);
    if (!picture) {
        const std::u16string text = FormatString16(u"CG-MODE:画像ファイル %s がありません。", name.c_str());
        MessageBoxW(MainWindow, text.c_str(), u"エラー", MB_OK);
        return;
    }
    BlitParams params{};
    params.flags = 0x10000;
    target->Blt(0, 0, picture, nullptr, nullptr, &params);
    picture->Release();
}

// The base picture and every layer whose character is not '0'.
void ComposeCode(DxDraw::DxSurface32* target, const std::u16string& code)
{
    // A code is a three-character prefix and 4 or 6 layer characters; with another length, the
    // empty code included, nothing is drawn over the fill. For example "abc0210" draws abc0000 as
    // the base, then abc0200, then abc0010 over it.
    const size_t layers = code.size() == 7 ? 4 : code.size() == 9 ? 6 : 0;
    if (!layers)
        return;
    const std::u16string prefix = code.substr(0, 3);
    DrawLayer(target, prefix + std::u16string(layers, u'0'));
    for (size_t k = 0; k < layers; ++k) {
        const char16_t c = code[3 + k];
        if (c == u'0')
            continue;
        // Starts again from zeros, so the name carries this layer's character alone, at its own
        // position.
        std::u16string name = prefix + std::u16string(layers, u'0');
        name[3 + k] = c;
        DrawLayer(target, name);
    }
}

// Takes over the caller's reference without adding one and gives it up when the scope ends.
class SurfaceHolder {
public:
    explicit SurfaceHolder(DxDraw::DxSurface32* surface) : surface_(surface) {}
    ~SurfaceHolder()
    {
        if (surface_)
            surface_->Release();
    }
    DxDraw::DxSurface32* get() const { return surface_; }

private:
    DxDraw::DxSurface32* surface_;
};

} // namespace

int ShowCgImage(const char16_t* code)
{
    SurfaceHolder surface(static_cast<DxDraw::DxSurface32*>(CreateSurface(32)));
    surface.get()->Create(800, 600);
    surface.get()->Fill(nullptr, 0, 255);
    ComposeCode(surface.get(), code ? code : u"");
    auto* sprite = new DxDraw::DxSprite(surface.get(), nullptr, 0);
    ScreenSurface->AddChild(sprite);
    // Declared after the surface holder and so destroyed before it: the sprite goes first, then
    // its surface.
    struct SpriteGuard {
        DxDraw::DxSprite* sprite;
        ~SpriteGuard() { sprite->Release(); }
    } guard{sprite};
    for (;;) {
        Yield();
        if (InputState.pressed & InputButtonLeft)
            return 1;
        if (InputState.pressed & InputButtonRight)
            return 0;
    }
}

void RunCgAlbum()
{
    const ThumbnailLayout layout = ReadThumbnailLayout(u"cgalbum");
    PlayBgmOrVoice(0, CgModeBgm.c_str());
    ThumbnailPages pages(layout, u"title/cg_p%d", u"title/cg_thumb1",
                         [](const ThumbnailEntry& entry) { return HasAlbumEntry(entry.flag.c_str()); });
    pages.Build(0);
    for (;;) {
        Yield();
        const int action = pages.Frame();
        if (action == ThumbnailPages::Leave)
            return;
        if (action < 0)
            continue;
        pages.SetVisible(false);
        const ThumbnailEntry& entry = layout.pages[size_t(pages.Page())][size_t(action)];
        // A right click ends the entry's remaining codes; a left click goes on to the next one.
        for (const std::u16string& code : SplitComma(entry.codes.c_str()))
            if (ShowCgImage(code.c_str()) == 0)
                break;
        pages.SetVisible(true);
        pages.Build(pages.Page());
    }
}
