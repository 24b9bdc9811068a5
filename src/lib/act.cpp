#include "lib/act.h"

#include "lib/check.h"
#include "lib/exception.h"

#include <cstddef>
#include <vector>

namespace {

ACT pool[ACT_POOL_SIZE];
bool inUse[ACT_POOL_SIZE];
// Bumped whenever an actor leaves its ring or the pool takes it back, so that a walk can tell
// that an actor it noted is no longer the one it saw.
uint32_t serials[ACT_POOL_SIZE];
ACT* freeList;
ACT* roots[ACT_LEVELS];

struct WalkEntry {
    ACT* actor;
    uint32_t serial;
};
// The children each running UpdateACT is going to visit, one stretch per nested walk.
std::vector<WalkEntry> walkStack;

size_t IndexOf(const ACT* actor) { return size_t(actor - pool); }

void Send(ACT* actor, uint32_t message, uintptr_t a = 0)
{
    if (actor->m_callback)
        actor->m_callback(actor, message, a, 0);
}

void ReturnToPool(ACT* actor)
{
    size_t index = IndexOf(actor);
    if (!inUse[index])
        return;
    inUse[index] = false;
    ++serials[index];
    *actor = ACT{};
    actor->m_next = freeList;
    freeList = actor;
}

// Drops what a nested walk pushed, also when a callback throws.
class WalkStretch {
public:
    WalkStretch() : m_base(walkStack.size()) {}
    ~WalkStretch() { walkStack.resize(m_base); }
    WalkStretch(const WalkStretch&) = delete;
    WalkStretch& operator=(const WalkStretch&) = delete;
    size_t Base() const { return m_base; }

private:
    size_t m_base;
};

} // namespace

void InitACT()
{
    walkStack.clear();
    freeList = nullptr;
    for (int i = ACT_POOL_SIZE - 1; i >= 0; --i) {
        pool[i] = ACT{};
        pool[i].m_next = freeList;
        freeList = &pool[i];
        inUse[i] = false;
        ++serials[i];
    }
    for (ACT*& root : roots)
        root = nullptr;
    for (ACT*& root : roots)
        root = MakeACT(nullptr, 0);
}

void TermACT()
{
    for (ACT*& root : roots) {
        if (root)
            FreeACT(root);
        root = nullptr;
    }
}

ACT* MakeACT(ACTCallback callback, uintptr_t user)
{
    if (!freeList)
        RaiseException(u"act", 224, 0, u"MakeACT: Empty Memory!!");
    ACT* actor = freeList;
    freeList = actor->m_next;
    *actor = ACT{};
    actor->m_callback = callback;
    actor->m_user = user;
    actor->m_flags = ACT_ACTIVE;
    inUse[IndexOf(actor)] = true;
    Send(actor, ACTMSG_CREATE);
    return actor;
}

void AttachACT(int level, ACT* actor)
{
    // Attaching an actor that has a parent would cut it out of its old ring, losing its
    // siblings there: both trees are left as they are.
    if (!MORUN_CHECK(level >= 0 && level < ACT_LEVELS && roots[level], "act", __LINE__) ||
        !MORUN_CHECK(actor && !actor->m_parent, "act", __LINE__))
        return;
    ACT* root = roots[level];
    actor->m_parent = root;
    if (root->m_lastChild) {
        actor->m_next = root->m_lastChild->m_next;
        root->m_lastChild->m_next = actor;
    } else {
        actor->m_next = actor;
    }
    root->m_lastChild = actor;
    Send(actor, ACTMSG_ATTACH);
}

void UpdateACT(ACT* actor)
{
    size_t index = IndexOf(actor);
    uint32_t serial = serials[index];
    Send(actor, ACTMSG_UPDATE);
    if (serials[index] != serial)
        return;

    // Note the children first: callbacks may free any of them, or make new ones, meanwhile.
    WalkStretch stretch;
    if (ACT* last = actor->m_lastChild) {
        ACT* child = last;
        do {
            child = child->m_next;
            walkStack.push_back({child, serials[IndexOf(child)]});
        } while (child != last);
    }
    size_t end = walkStack.size();
    for (size_t i = stretch.Base(); i < end; ++i) {
        WalkEntry entry = walkStack[i];
        if (serials[IndexOf(entry.actor)] != entry.serial || entry.actor->m_parent != actor)
            continue;
        if (entry.actor->m_flags & ACT_ACTIVE)
            UpdateACT(entry.actor);
    }

    if (serials[index] != serial)
        return;
    Send(actor, ACTMSG_UPDATE_AFTER);
}

void RunACT(int first, int last)
{
    if (last == -1)
        last = ACT_LEVELS - 1;
    if (first < 0)
        first = 0;
    if (last > ACT_LEVELS - 1)
        last = ACT_LEVELS - 1;
    for (int level = first; level <= last; ++level)
        if (roots[level])
            UpdateACT(roots[level]);
}

void DestroyACT(ACT* actor)
{
    while (ACT* child = actor->m_lastChild) {
        DestroyACT(child);
        // A callback may have taken the child out already; make sure the loop moves on.
        UnlinkACT(actor, child);
        ReturnToPool(child);
    }
    if (ACT* parent = actor->m_parent) {
        Send(parent, ACTMSG_CHILD_REMOVED, reinterpret_cast<uintptr_t>(actor));
        UnlinkACT(parent, actor);
    }
    Send(actor, ACTMSG_DESTROY);
}

void FreeACT(ACT* actor)
{
    if (!actor || !inUse[IndexOf(actor)])
        return;
    DestroyACT(actor);
    ReturnToPool(actor);
}

void UnlinkACT(ACT* parent, ACT* child)
{
    ACT* last = parent->m_lastChild;
    if (!last)
        return;
    ACT* previous = last;
    do {
        if (previous->m_next == child)
            break;
        previous = previous->m_next;
    } while (previous != last);
    if (previous->m_next != child)
        return;

    if (previous == child) {
        parent->m_lastChild = nullptr;
    } else {
        previous->m_next = child->m_next;
        if (last == child)
            parent->m_lastChild = previous;
    }
    child->m_parent = nullptr;
    child->m_next = nullptr;
    ++serials[IndexOf(child)];
}
