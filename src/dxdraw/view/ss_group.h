// ssGroup: a draw-tree node that owns children, kept as a singly linked ring of which the group
// holds only the last; the first child is drawn first, so it lies underneath the later ones.
#pragma once

#include "dxdraw/view/ss_view.h"

class ssGroup : public virtual ssView {
public:
    ssGroup() = default;
    ~ssGroup() override;

    // Hides the children from the last back to the first, releases them from the last, then
    // detaches the group itself.
    void Detach() override;
    ViewMsgArg OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b) override;
    ViewMsgArg SendMessage(int32_t route, uint32_t msg, ViewMsgArg a, ViewMsgArg b) override;
    // Each child from the first to the one that was last when the walk began; a child may
    // release itself during its own call.
    void Update() override;
    void Draw(DrawTarget* target) override;

    // Appends a detached view as the last child and sends it ViewMsg_Attached.
    void AddChild(ssView* view);
    // Takes the view out of the ring without any message; the view's own links are left.
    void UnlinkChild(ssView* view);
    ssView* FirstChild() const { return last_ != nullptr ? last_->next_ : nullptr; }
    ssView* LastChild() const { return last_; }
    ssView* FocusedChild() const { return focus_; }
    void SetFocus(ssView* view);

protected:
    // Calls f on each child from the first to the one that was last at the start. The next child
    // is taken before each call and the last is known beforehand, so the current child may
    // release itself, and children appended meanwhile are not visited.
    template <class F>
    void ForEachChild(F&& f)
    {
        if (last_ == nullptr)
            return;
        ssView* end = last_;
        ssView* view = last_->next_;
        for (;;) {
            bool isLast = view == end;
            ssView* next = view->next_;
            f(view);
            if (isLast)
                break;
            view = next;
        }
    }

private:
    friend class ssView;

    ssView* last_ = nullptr;
    ssView* focus_ = nullptr;
};
