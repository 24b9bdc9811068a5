/*
 * Two modal loops over ScreenSurface that draw with sprites and advance one frame per Yield. The
 * manual swaps the picture of one page sprite under three buttons and leaves through a right click
 * or the close button. The ending shows its stills on a single sprite and, after the last one,
 * turns the music down and stops it. Both keep their sprites and surfaces in a local ShowViews, so
 * a return and an exception out of Yield clean up the same way.
 */
#include "game/screens/manual.h"

#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/sprite/sprite.h"
#include "dxdraw/surface/surface.h"
#include "dxdraw/view/menu_cursor.h"
#include "game/frame/frame.h"
#include "game/frame/game_helpers.h"
#include "game/frame/input_state.h"
#include "game/globals.h"
#include "game/stage/sound_front.h"
#include "game/stage/stage_pictures.h"
#include "sound/sound.h"
#include "game/settings.h"
#include "game/system_config.h"
#include "platform/format.h"
#include "sound/sound.h"

#include <algorithm>

namespace {

// The paging wraps at this count, and each page needs its picture: title/rm_base1 to
// title/rm_base4.
constexpr int ManualPages = 4;

// Screen position, then the top left corners of the two looks in the sheet title/rm_parts.
struct ManualButton {
    POINT pos;
    POINT normal;
    POINT highlighted;
};
constexpr ManualButton ManualButtons[3] = {
    {{561, 533}, {0, 56}, {56, 56}},    // previous page
    {{635, 533}, {0, 0}, {56, 0}},      // next page
    {{709, 533}, {0, 112}, {56, 112}},  // close
};

TEXANIM ButtonCell(POINT source)
{
    TEXANIM cell{};
    cell.width = 50;
    cell.height = 50;
    cell.source = RECT{source.x, source.y, source.x + 50, source.y + 50};
    return cell;
}

// Releases what a show made on every way out.
struct ShowViews {
    // The manual keeps its buttons in 0 to 2 and the page in 3; null entries are skipped on
    // release.
    DxDraw::DxSprite* sprites[4]{};
    DxDraw::DxSurface32* surfaces[2]{};
    ~ShowViews()
    {
        for (DxDraw::DxSprite* sprite : sprites)
            if (sprite)
                sprite->Release();
        for (DxDraw::DxSurface32* surface : surfaces)
            if (surface)
                surface->Release();
    }
};

} // namespace

// The table is indexed unchecked, so button must be 0 to 2. Button 1 gives 635, 533, 683, 581.
RECT ManualButtonRect(int button)
{
    const POINT at = ManualButtons[button].pos;
    return RECT{at.x, at.y, at.x + 48, at.y + 48};
}

void ShowManual()
{
    ShowViews views;
    views.surfaces[0] = LoadScriptImage(ScriptArchive, u"title/rm_parts", 0);
    auto* page = new DxDraw::DxSprite(nullptr, nullptr, 0);
    views.sprites[3] = page;
    ScreenSurface->AddChild(page);
    TEXANIM cells[3][2];
    RECT hits[3];
    DxDraw::DxSprite* buttons[3];
    for (int i = 0; i < 3; ++i) {
        cells[i][0] = ButtonCell(ManualButtons[i].normal);
        cells[i][1] = ButtonCell(ManualButtons[i].highlighted);
        hits[i] = ManualButtonRect(i);
        buttons[i] = views.sprites[i] = new DxDraw::DxSprite(views.surfaces[0], &cells[i][0], 0x10000);
        buttons[i]->SetPosInt(ManualButtons[i].pos.x, ManualButtons[i].pos.y);
        ScreenSurface->AddChild(buttons[i]);
    }
    int pageIndex = 0;
    int highlighted = -1;
    MenuCursor cursor;
    auto showPage = [&] {
        if (views.surfaces[1])
            views.surfaces[1]->Release();
        // Cleared before the load, so that a load that throws does not leave the destructor a
        // surface already released.
        views.surfaces[1] = nullptr;
        views.surfaces[1] = LoadScriptImage(ScriptArchive, FormatString16(u"title/rm_base%d", pageIndex + 1).c_str(), 0);
        page->SetSurface(views.surfaces[1]);
        page->SetFrame(nullptr);
        for (int i = 0; i < 3; ++i)
            buttons[i]->SetFrame(&cells[i][0]);
        cursor.Reset();
        // With no button highlighted, the next frame compares afresh and lights the one the cursor
        // then reports.
        highlighted = -1;
    };
    showPage();
    for (;;) {
        Yield();
        const int cur = cursor.Update(hits, 3, InputState.mouseX, InputState.mouseY, nullptr);
        if (cur != highlighted) {
            if (highlighted >= 0)
                buttons[highlighted]->SetFrame(&cells[highlighted][0]);
            if (cur >= 0)
                buttons[cur]->SetFrame(&cells[cur][1]);
            highlighted = cur;
        }
        if (InputState.pressed & InputButtonRight)
            return;
        if (!(InputState.pressed & InputButtonLeft))
            continue;
        if (cur == 0) {
            // Wraps at both ends: back from page 0 goes to 3, and forward from 3 goes to 0.
            pageIndex = pageIndex == 0 ? ManualPages - 1 : pageIndex - 1;
            showPage();
        } else if (cur == 1) {
            pageIndex = pageIndex == ManualPages - 1 ? 0 : pageIndex + 1;
            showPage();
        } else if (cur == 2) {
            return;
        }
    }
}

void ShowEndingStills()
{
    ShowViews views;
    auto* sprite = new DxDraw::DxSprite(nullptr, nullptr, 0);
    views.sprites[0] = sprite;
    ScreenSurface->AddChild(sprite);
    for (int i = 1; i <= EndingStillCount; ++i) {
        if (views.surfaces[0])
            views.surfaces[0]->Release();
        views.surfaces[0] = nullptr;
        views.surfaces[0] = LoadScriptImage(ScriptArchive, FormatString16(u"ed%02d", i).c_str(), 0);
        sprite->SetSurface(views.surfaces[0]);
        sprite->SetFrame(nullptr);

        // Runs 0, 16, up to 240, then 255 by the clamp: 17 frames. The test stands after Yield so
        // that the full level gets its own frame.
        for (int level = 0;; level = std::min(level + 16, 255)) {
            sprite->Params().flags = 2;
            sprite->Params().level = int16_t(level);
            sprite->SetDirty(16);
            Yield();
            if (level == 255)
                break;
        }
        WaitTime(i == EndingStillCount ? 20000 : 5000, WaitOnClick);
        // The way down is 255, 239, down to 15, then 0, again with a frame for the final level.
        for (int level = 255;; level = std::max(level - 16, 0)) {
            sprite->Params().level = int16_t(level);
            sprite->SetDirty(16);
            Yield();
            if (level == 0)
                break;
        }
        // Only the last still goes on to the music fade.
        if (i != EndingStillCount)
            continue;
        const int id = SoundChannelId(0);
        if (SoundGetState(id) != 1)
            continue;
        // Integer steps: a BgmVolume of 80 gives 204, then 20; with music off it is 0.
        const int level0 = GameSettings.EnableBgm ? GameSettings.BgmVolume * 255 / 100 / 10 : 0;
        // Kept as a double because level0 is below 40 at ordinary volumes and an integer step
        // would be 0; 20 gives 0.5.
        const double step = level0 / 40.0;
        double volume = level0;
        Stopwatch watch;
        watch.Start();
        for (int n = 40; n > 0;) {
            Yield();
            if (!watch.Elapsed(100))
                continue;
            // Restarted at each step, so a slow frame lengthens the fade instead of skipping
            // steps.
            watch.Start();
            volume = std::max(volume - step, 0.0);
            --n;
            SoundSetVolume(id, VolumeToAttenuation(int(volume)));
        }
        SoundStopChannel(0);
    }
}
