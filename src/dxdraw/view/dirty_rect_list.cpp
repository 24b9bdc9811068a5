/*
 * Gathers changed rectangles for a repaint, with the rectangle arithmetic that this needs. Reset
 * picks the mode and empties the list, and Add then either grows the first rectangle or keeps
 * separate entries. Rectangles are half-open, so one with left equal to right is empty.
 */
#include "dxdraw/view/dirty_rect_list.h"

#include <algorithm>

namespace {

bool Contains(const RECT& outer, const RECT& inner)
{
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

}  // namespace

RECT UnionRect(const RECT& a, const RECT& b)
{
    if (IsRectEmpty(a))
        return IsRectEmpty(b) ? RECT{0, 0, 0, 0} : b;
    if (IsRectEmpty(b))
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

RECT IntersectRect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // Rectangles that do not meet give crossed edges here, which are turned into all 0.
    return IsRectEmpty(r) ? RECT{0, 0, 0, 0} : r;
}

// Room for one rectangle at least: the union mode and the reset always use the first.
DirtyRectList::DirtyRectList(int32_t capacity)
    : capacity_(std::max(capacity, 1)), rects_(new RECT[capacity_]())
{
}

void DirtyRectList::Reset(int32_t mode)
{
    mode_ = mode;
    count_ = 0;
    rects_[0] = RECT{0, 0, 0, 0};
}

int32_t DirtyRectList::Add(const RECT* r)
{
    if (r == nullptr)
        return count_;
    if (mode_ == Mode_Union) {
        rects_[0] = UnionRect(rects_[0], *r);
        // The count becomes 1 even when the rectangle added is empty.
        count_ = 1;
        return count_;
    }
    for (int32_t i = 0; i < count_; ++i)
        if (Contains(rects_[i], *r))
            return count_;
    if (count_ >= capacity_) {
        rects_[count_ - 1] = UnionRect(rects_[count_ - 1], *r);
        return count_;
    }
    // Covered entries are emptied in place, not removed, so the count does not shrink and readers
    // must expect empty rectangles in the list.
    for (int32_t i = 0; i < count_; ++i)
        if (Contains(*r, rects_[i]))
            rects_[i] = RECT{0, 0, 0, 0};
    rects_[count_] = *r;
    return ++count_;
}
