// A stand-in for the screen surface (a dirty-rectangle group that adds the rectangles of
// leaving views to its own list) and a leaf of a fixed size, for tests of the collection.
#pragma once

#include "dxdraw/view/dirty_rect_list.h"
#include "dxdraw/view/dx_draw_group.h"
#include "dxdraw/view/dx_draw_view.h"
#include "rect_testing.h"

#include <vector>

namespace dirtytest {

class Screen : public DxDraw::DxDrawGroup {
public:
    explicit Screen(int32_t capacity = 500, int32_t mode = DirtyRectList::Mode_List)
        : list(capacity), mode_(mode)
    {
        list.Reset(mode_);
    }
    ViewMsgArg OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b) override
    {
        if (msg == ViewMsg_AddDirtyRect) {
            list.Add(reinterpret_cast<const RECT*>(a));
            return 1;
        }
        return DxDrawGroup::OnMessage(msg, a, b);
    }
    // Collects what the frame must repaint and commits, as a drawn frame does; returns the
    // non-empty rectangles of the list.
    std::vector<RECT> Frame()
    {
        OnMessage(ViewMsg_CollectDirty, reinterpret_cast<ViewMsgArg>(this),
                  reinterpret_cast<ViewMsgArg>(&list));
        std::vector<RECT> out = Listed();
        OnMessage(ViewMsg_Commit, 0, 0);
        list.Reset(mode_);
        return out;
    }
    std::vector<RECT> Listed() const
    {
        std::vector<RECT> out;
        for (int32_t i = 0; i < list.Count(); ++i)
            if (!IsRectEmpty(list[i]))
                out.push_back(list[i]);
        return out;
    }

    DirtyRectList list;

private:
    int32_t mode_;
};

// A leaf covering w x h at its transformed position while visible.
class Box : public DxDraw::DxDrawView {
public:
    Box(int w, int h) : w_(w), h_(h) {}
    void GetDrawRect(ViewMsgArg, RECT* out) override
    {
        if (!IsVisible())
            return;
        int16_t p[2];
        matrix->TransformPoint(position, p);
        *out = RECT{p[0], p[1], p[0] + w_, p[1] + h_};
    }

private:
    int w_, h_;
};

}  // namespace dirtytest
