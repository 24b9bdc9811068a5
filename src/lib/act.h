// The actor scheduler: small nodes with a callback, kept in a fixed pool and arranged in trees
// under 16 levels that the frame step updates in order. Main thread only.
#pragma once

#include <cstdint>

struct ACT;

// (actor, message, a, b); a and b are 0 unless the message says otherwise.
using ACTCallback = uint32_t (*)(ACT* actor, uint32_t message, uintptr_t a, uintptr_t b);

enum : uint32_t {
    ACTMSG_CREATE = 1,        // made by MakeACT
    ACTMSG_DESTROY = 2,       // the last step of DestroyACT
    ACTMSG_CHILD_REMOVED = 3, // to the parent; a = the child
    ACTMSG_ATTACH = 4,        // attached to a level by AttachACT
    ACTMSG_UPDATE = 5,        // update, before the children
    ACTMSG_UPDATE_AFTER = 6,  // update, after the children
};

constexpr uint32_t ACT_ACTIVE = 1;  // only active children are updated

struct ACT {
    ACT* m_parent;      // null for a free-standing actor
    ACT* m_next;        // next sibling in the parent's ring; in the pool, the next free actor
    ACT* m_lastChild;   // the newest child; its m_next is the oldest
    ACTCallback m_callback;
    uintptr_t m_user;   // the owner's data, given to MakeACT
    uintptr_t m_work;   // for the owner's use, 0 at creation
    uint32_t m_flags;
    int32_t m_state;    // the owner's state word; -1 tells a stepping owner that the actor is done
};

constexpr int ACT_POOL_SIZE = 128;
constexpr int ACT_LEVELS = 16;

// Rebuilds the pool and takes the 16 level roots from it.
void InitACT();
// Destroys every level's tree and returns the roots.
void TermACT();

// Takes a free actor and sends it ACTMSG_CREATE; throws the fatal record when none is left.
ACT* MakeACT(ACTCallback callback, uintptr_t user);
// Makes a parentless actor the newest child of a level's root. An actor with a parent, or a
// level outside 0..15, is a failed check that changes nothing.
void AttachACT(int level, ACT* actor);
// ACTMSG_UPDATE, the active children in the order they were attached, ACTMSG_UPDATE_AFTER.
// Callbacks may free any actor meanwhile; a freed or removed actor gets nothing more from the walk.
void UpdateACT(ACT* actor);
// Updates the roots of levels first to last; a last level of -1 means 15.
void RunACT(int first, int last);
// Destroys and frees the children (newest first), leaves the parent, then gets ACTMSG_DESTROY.
void DestroyACT(ACT* actor);
// DestroyACT, then returns the actor to the pool.
void FreeACT(ACT* actor);
// Removes a child from the parent's ring; a child that is not in it changes nothing.
void UnlinkACT(ACT* parent, ACT* child);
