/*
 * Finds the item rectangle under the mouse, in the view's coordinates if there is a view, and
 * turns entering and leaving it into changes of the current item.
 */
#include "dxdraw/view/menu_cursor.h"

#include "dxdraw/view/draw_view.h"
#include "lib/helpers.h"

void MenuCursor::Reset()
{
    hit = -2;
    lastHit = -2;
    previous = -1;
    current = -1;
    changed = 0;
    lastX = -1;
    lastY = -1;
}

int32_t MenuCursor::Update(const RECT* rects, int count, int x, int y, DrawView* view)
{
    if (view != nullptr) {
        POINT p{x, y};
        view->ScreenToClient(&p, 1);
        x = p.x;
        y = p.y;
    }
    changed = 0;
    hit = FindRectAt(rects, count, x, y);
    if (hit >= 0) {
        if (hit == lastHit && x == lastX && y == lastY)
            return current;  // the mouse rests: keep what the keys chose
        previous = current;
        current = hit;
        changed = previous != hit ? 1 : 0;
        lastHit = hit;
        return hit;
    }
    // Leaving drops the item just once: lastHit is then -1, so an item the owner sets while the
    // mouse is outside stays.
    if (lastHit >= 0) {
        previous = current;
        lastHit = -1;
        changed = 1;
        current = -1;
    }
    lastX = x;
    lastY = y;
    return current;
}
