// The menus a story stops at: the choice menu and the turn selection, and the menu items that
// are open only while the story waits at a page, a choice or the turn selection.
#pragma once

// "セーブする(&S)" (unless a scene is replayed) and "変数表示" enabled, or both greyed.
void EnableSaveMenuItems(bool enabled);
