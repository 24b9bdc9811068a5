// ssView: the node of the draw tree (a parent, a place in the parent's ring of children and the
// flags), with its message protocol. Every drawable class derives from it virtually, so that a
// class that is both a positioned view and a group still has one node.
#pragma once

#include "dxdraw/view/view_messages.h"

#include <cstdint>

struct DrawTarget;
class ssGroup;

class ssView {
public:
    enum : uint16_t {
        Flag_Visible = 1,
        Flag_Focused = 4,
    };

    ssView() = default;
    ssView(const ssView&) = delete;
    ssView& operator=(const ssView&) = delete;
    // Views are destroyed through Release, once detached.
    virtual ~ssView();

    // Takes the view out of the tree: Detached to itself, hidden, unlinked (passing the focus on).
    virtual void Detach();
    // Detaches and deletes the view; returns 0.
    virtual int32_t Release();
    virtual ViewMsgArg OnMessage(uint32_t msg, ViewMsgArg a, ViewMsgArg b);
    virtual ViewMsgArg SendMessage(int32_t route, uint32_t msg, ViewMsgArg a, ViewMsgArg b);
    virtual void Update();
    virtual void Draw(DrawTarget* target);
    virtual void SetFlag(uint16_t mask, bool on);
    virtual void Show();
    virtual void Hide();

    // The next and previous view of the parent's ring; null at the ends and while detached.
    ssView* NextSibling() const;
    ssView* PrevSibling() const;

    ssGroup* Parent() const { return parent_; }
    uint16_t Flags() const { return flags_; }
    bool IsVisible() const { return (flags_ & Flag_Visible) != 0; }

private:
    friend class ssGroup;

    ssGroup* parent_ = nullptr;
    ssView* next_ = nullptr;  // the ring's next view; the last child's next is the first
    uint16_t flags_ = Flag_Visible;
};
