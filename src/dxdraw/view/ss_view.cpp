/*
 * Holds what a node needs to live in its parent's ring and to leave it again. Release runs Detach
 * and then deletes; Detach tells the view, hides it, unlinks it and clears its links, in that
 * order. Having no children, a plain view answers each known route itself.
 */
#include "dxdraw/view/ss_view.h"

#include "dxdraw/view/ss_group.h"
#include "lib/check.h"

ssView::~ssView()
{
    // A view deleted while still in a ring would leave the ring pointing at freed memory.
    if (!MORUN_CHECK(parent_ == nullptr, "dxdraw/ssview", __LINE__)) {
        if (parent_->focus_ == this)
            parent_->focus_ = nullptr;
        parent_->UnlinkChild(this);
    }
}

void ssView::Detach()
{
    // Sent while the parent is still set, so a handler can pass the rectangle to repaint up to it.
    OnMessage(ViewMsg_Detached, 0, 0);
    Hide();
    if (ssGroup* parent = parent_) {
        bool wasFocused = parent->focus_ == this;
        // For the last child the ring gives the first as heir; an only child points at itself, so
        // the focus then goes to no one.
        ssView* heir = next_ != this ? next_ : nullptr;
        parent->UnlinkChild(this);
        if (wasFocused)
            parent->SetFocus(heir);
    }
    parent_ = nullptr;
    next_ = nullptr;
}

int32_t ssView::Release()
{
    Detach();
    delete this;
    return 0;
}

ViewMsgArg ssView::OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg)
{
    if (msg == ViewMsg_Count && a != 0)
        ++*reinterpret_cast<int32_t*>(a);
    return 1;
}

ViewMsgArg ssView::SendMessage(int32_t route, uint32_t msg, ViewMsgArg a, ViewMsgArg b)
{
    switch (route) {
    case ViewRoute_Self:
    case ViewRoute_Focus:
    case ViewRoute_First:
    case ViewRoute_Broadcast:
        return OnMessage(msg, a, b);
    case ViewRoute_Find:
        return OnMessage(msg, a, b) == 0 ? reinterpret_cast<ViewMsgArg>(this) : 0;
    default:
        return 1;
    }
}

void ssView::Update() {}

void ssView::Draw(DrawTarget*) {}

void ssView::SetFlag(uint16_t mask, bool on)
{
    flags_ = static_cast<uint16_t>(on ? flags_ | mask : flags_ & ~mask);
}

void ssView::Show()
{
    // Calls SetFlag only on a real change, since overrides of it mark views dirty.
    if (!IsVisible())
        SetFlag(Flag_Visible, true);
}

void ssView::Hide()
{
    if (IsVisible())
        SetFlag(Flag_Visible, false);
}

ssView* ssView::NextSibling() const
{
    // The last child's next_ leads back to the first, so the end has to be tested for.
    if (parent_ == nullptr || parent_->last_ == this)
        return nullptr;
    return next_;
}

ssView* ssView::PrevSibling() const
{
    if (parent_ == nullptr || parent_->FirstChild() == this)
        return nullptr;
    // The ring is singly linked: walk it once round from the first child.
    ssView* first = parent_->FirstChild();
    ssView* view = first;
    do {
        if (view->next_ == this)
            return view;
        view = view->next_;
    } while (view != first);
    return nullptr;
}
