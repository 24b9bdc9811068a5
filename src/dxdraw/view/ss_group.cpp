/*
 * Keeps a group's children in a ring and passes calls and messages on to them. Since last_->next_
 * is the first child, both ends are reached without a walk. AddChild and UnlinkChild keep the ring
 * and last_ in step, and releasing a child comes back to UnlinkChild through ssView::Detach.
 * Update, Draw and the broadcasts go from first to last, while Detach takes the children from the
 * last back.
 */
#include "dxdraw/view/ss_group.h"

#include "lib/check.h"

ssGroup::~ssGroup()
{
    // Only a group deleted without Release still has children; they are freed with it rather
    // than left pointing at it.
    if (!MORUN_CHECK(last_ == nullptr, "dxdraw/ssgroup", __LINE__)) {
        while (last_ != nullptr) {
            ssView* child = last_;
            UnlinkChild(child);
            child->parent_ = nullptr;
            child->next_ = nullptr;
            delete child;
        }
    }
}

void ssGroup::Detach()
{
    if (last_ != nullptr) {
        ssView* view = last_;
        do {
            ssView* prev = view->PrevSibling();
            view->Hide();
            view = prev;
        } while (view != nullptr);
        while (last_ != nullptr) {
            ssView* child = last_;
            // Detaching the child unlinks it, which moves last_ to the one before, so the loop
            // ends when the ring is empty.
            child->Release();
            // A Release that left the child in the ring would loop for ever.
            if (!MORUN_CHECK(last_ != child, "dxdraw/ssgroup", __LINE__)) {
                UnlinkChild(child);
                child->parent_ = nullptr;
                child->next_ = nullptr;
            }
        }
    }
    focus_ = nullptr;
    // Comes last so that the group still has its parent while the children leave; a rectangle a
    // child sends up to be repainted can still travel on.
    ssView::Detach();
}

ViewMsgArg ssGroup::OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b)
{
    if (msg == ViewMsg_Count) {
        ssView::OnMessage(msg, a, b);
        ForEachChild([&](ssView* child) { child->OnMessage(msg, a, b); });
    }
    return 1;
}

ViewMsgArg ssGroup::SendMessage(int32_t route, uint32_t msg, ViewMsgArg a, ViewMsgArg b)
{
    switch (route) {
    case ViewRoute_Self:
        return OnMessage(msg, a, b);
    case ViewRoute_Focus:
        return focus_ != nullptr ? focus_->SendMessage(route, msg, a, b) : 1;
    case ViewRoute_First:
        return last_ != nullptr ? FirstChild()->SendMessage(route, msg, a, b) : 1;
    case ViewRoute_Broadcast:
        OnMessage(msg, a, b);
        ForEachChild([&](ssView* child) { child->SendMessage(route, msg, a, b); });
        return 1;
    case ViewRoute_Find: {
        // The cast gives the address of the ssView base, the same type a plain view answers with;
        // under virtual inheritance it can differ from this.
        if (OnMessage(msg, a, b) == 0)
            return reinterpret_cast<ViewMsgArg>(static_cast<ssView*>(this));
        ViewMsgArg found = 0;
        ForEachChild([&](ssView* child) {
            if (found == 0)
                found = child->SendMessage(route, msg, a, b);
        });
        return found;
    }
    default:
        return 1;
    }
}

void ssGroup::Update()
{
    ForEachChild([](ssView* child) { child->Update(); });
}

void ssGroup::Draw(DrawTarget* target)
{
    ForEachChild([target](ssView* child) { child->Draw(target); });
}

void ssGroup::AddChild(ssView* view)
{
    // A view still in a ring would leave both rings corrupt.
    if (view == nullptr || !MORUN_CHECK(view->parent_ == nullptr, "dxdraw/ssgroup", __LINE__))
        return;
    view->parent_ = this;
    if (last_ == nullptr) {
        view->next_ = view;
    } else {
        // With A and B in the ring and last_ at B, adding C points C at A and B at C, and last_
        // then moves to C.
        view->next_ = last_->next_;
        last_->next_ = view;
    }
    last_ = view;
    view->OnMessage(ViewMsg_Attached, 0, 0);
}

void ssGroup::UnlinkChild(ssView* view)
{
    if (last_ == nullptr || view == nullptr)
        return;
    ssView* prev = last_;
    do {
        // The search starts at last_, so the first child finds last_ as its predecessor. A view
        // that is not in this ring leaves it unchanged after one round.
        if (prev->next_ == view) {
            if (prev == view) {
                last_ = nullptr;  // it was the only child
            } else {
                prev->next_ = view->next_;
                if (last_ == view)
                    last_ = prev;
            }
            return;
        }
        prev = prev->next_;
    } while (prev != last_);
}

void ssGroup::SetFocus(ssView* view)
{
    if (view == focus_)
        return;
    if (focus_ != nullptr)
        focus_->SetFlag(Flag_Focused, false);
    if (view != nullptr)
        view->SetFlag(Flag_Focused, true);
    focus_ = view;
}
