// DirtyRectList: the screen rectangles to repaint on a drawn frame, either one union rectangle
// (mode 0) or a list that drops rectangles covered by others.
#pragma once

#include "platform/window_types.h"

#include <cstdint>
#include <memory>

inline bool IsRectEmpty(const RECT& r)
{
    return r.left >= r.right || r.top >= r.bottom;
}

// The union of two rectangles; an empty one contributes nothing, two empty ones give all 0.
RECT UnionRect(const RECT& a, const RECT& b);
// The intersection; all 0 when it is empty.
RECT IntersectRect(const RECT& a, const RECT& b);

class DirtyRectList {
public:
    enum : int32_t { Mode_Union = 0, Mode_List = 1 };

    explicit DirtyRectList(int32_t capacity);
    DirtyRectList(const DirtyRectList&) = delete;
    DirtyRectList& operator=(const DirtyRectList&) = delete;

    void Reset(int32_t mode);
    // Returns the count afterwards. A full list merges r into its last rectangle, so what
    // changed is still repainted.
    int32_t Add(const RECT* r);

    int32_t Capacity() const { return capacity_; }
    int32_t Count() const { return count_; }
    int32_t Mode() const { return mode_; }
    const RECT* Rects() const { return rects_.get(); }
    const RECT& operator[](int32_t i) const { return rects_[i]; }

private:
    int32_t capacity_;
    int32_t count_ = 0;
    std::unique_ptr<RECT[]> rects_;
    int32_t mode_ = Mode_Union;
};
