#include "game/dialogs/settings_menu.h"

#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/sprite/sprite.h"
#include "dxdraw/surface/surface.h"
#include "dxdraw/view/menu_cursor.h"
#include "game/dialogs/settings_dialogs.h"
#include "game/frame/frame.h"
#include "game/frame/input_state.h"
#include "game/globals.h"
#include "game/system_config.h"

namespace {

constexpr int Buttons = 4;
constexpr int BackButton = 3;
constexpr int ButtonWidth = 248;
constexpr int ButtonHeight = 40;
constexpr int CellLeft = 256;
constexpr int NormalTop[Buttons] = {608, 656, 704, 848};
constexpr int OverTop[Buttons] = {896, 944, 992, 1136};
// Back stands under the three dialog buttons, over the title's own settings button: where the
// title's exit button is (48 x 5 down), the second click of a double click on back would end
// the game without a question.
constexpr int OffsetY[Buttons] = {0, 48, 96, 144};

TEXANIM Cell(int top)
{
    TEXANIM cell{};
    cell.width = ButtonWidth;
    cell.height = ButtonHeight;
    cell.source = RECT{CellLeft, top, CellLeft + ButtonWidth, top + ButtonHeight};
    return cell;
}

// The buttons leave the screen on every way out.
struct PopupButtons {
    DxDraw::DxSprite* sprites[Buttons] = {};
    ~PopupButtons()
    {
        for (DxDraw::DxSprite* sprite : sprites)
            if (sprite)
                sprite->Release();
    }
};

}  // namespace

RECT SettingsMenuButtonRect(int item)
{
    const int x = TitleMenuOrigin.x;
    const int y = TitleMenuOrigin.y + OffsetY[item];
    return RECT{x, y, x + ButtonWidth, y + ButtonHeight};
}

void RunSystemSettingsMenu(DxDraw::DxSurface32* titlePicture)
{
    TEXANIM normal[Buttons];
    TEXANIM over[Buttons];
    RECT hit[Buttons];
    PopupButtons buttons;
    for (int i = 0; i < Buttons; ++i) {
        normal[i] = Cell(NormalTop[i]);
        over[i] = Cell(OverTop[i]);
        hit[i] = SettingsMenuButtonRect(i);
        auto* sprite = new DxDraw::DxSprite(titlePicture, &normal[i], 0);
        buttons.sprites[i] = sprite;
        sprite->SetPosInt(hit[i].left, hit[i].top);
        ScreenSurface->AddChild(sprite);
    }

    MenuCursor cursor;
    for (;;) {
        for (int i = 0; i < Buttons; ++i)
            buttons.sprites[i]->SetFrame(&normal[i]);
        cursor.Reset();
        int lit = -1;  // the button showing its look under the mouse

        int chosen = -1;
        while (chosen < 0) {
            Yield();
            const int item = cursor.Update(hit, Buttons, InputState.mouseX, InputState.mouseY, nullptr);
            if (item != lit) {
                if (lit >= 0)
                    buttons.sprites[lit]->SetFrame(&normal[lit]);
                if (item >= 0)
                    buttons.sprites[item]->SetFrame(&over[item]);
                lit = item;
            }
            if (item >= 0 && (InputState.pressed & InputButtonLeft))
                chosen = item;
            else if (InputState.pressed & InputButtonRight)
                chosen = BackButton;
        }
        if (chosen == BackButton)
            return;

        // The button looks normal again while its dialog is up.
        buttons.sprites[chosen]->SetFrame(&normal[chosen]);
        Yield();
        if (chosen == 0)
            ShowSystemSettingsDialog();
        else if (chosen == 1)
            ShowSoundSettings();
        else
            ShowHeroNameDialog();
        for (DxDraw::DxSprite* sprite : buttons.sprites)
            sprite->Show();
    }
}
