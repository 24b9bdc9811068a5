/*
 * Links and unlinks the elements of two parallel list kinds through one pair of templates, so both
 * keep the same rules: head, tail and count match the chain, and a linked element names its group
 * as owner. Destructors use the same path, since a dying element asks its owner to remove it.
 * Nothing here locks, so callers must keep threads apart.
 */
#include "lib/list.h"

#include "lib/check.h"

namespace {

// Both list kinds share one layout; these do the linking for either.
template <class Group, class Node>
Node* LinkChain(Group& group, Node* position, Node* chain)
{
    if (!chain)
        return nullptr;

    // Walk the chain once: take ownership and make its back links match its next links.
    Node* last = chain;
    // The chain must start at its first element and belong to no list yet: its links and owners
    // are overwritten without unlinking it elsewhere.
    chain->m_previous = nullptr;
    for (;;) {
        last->m_owner = &group;
        ++group.m_count;
        if (!last->m_next)
            break;
        last->m_next->m_previous = last;
        last = last->m_next;
    }

    if (!position) {
        if (!group.m_tail) {
            group.m_head = chain;
        } else {
            group.m_tail->m_next = chain;
            chain->m_previous = group.m_tail;
        }
        group.m_tail = last;
        return last;
    }

    // Inserting X-Y before B in A-B gives A-X-Y-B and returns Y. The tail stays, because position
    // still follows the chain.
    Node* before = position->m_previous;
    if (before) {
        before->m_next = chain;
        chain->m_previous = before;
    } else {
        group.m_head = chain;
    }
    last->m_next = position;
    position->m_previous = last;
    return last;
}

template <class Group, class Node>
Node* UnlinkElement(Group& group, Node* element)
{
    if (element->m_previous)
        element->m_previous->m_next = element->m_next;
    else
        group.m_head = element->m_next;
    if (element->m_next)
        element->m_next->m_previous = element->m_previous;
    else
        group.m_tail = element->m_previous;
    // A cleared owner keeps the element's destructor from removing it again, and a cleared next
    // link lets it be inserted as a chain of one.
    element->m_previous = nullptr;
    element->m_next = nullptr;
    element->m_owner = nullptr;
    --group.m_count;
    return element;
}

}

ListNode::~ListNode()
{
    if (m_owner)
        m_owner->Remove(this);
}

ListGroup::~ListGroup()
{
    // Deleting the head unlinks it, so the next one becomes the head.
    while (m_count > 0 && m_head)
        delete m_head;
    // This also clears m_owner, so the base destructor that runs next finds nothing to remove.
    if (m_owner)
        m_owner->Remove(this);
}

ListNode* ListGroup::InsertBefore(ListNode* position, ListNode* chain)
{
    return LinkChain(*this, position, chain);
}

ListNode* ListGroup::Remove(ListNode* element)
{
    if (m_count == 0 || !element || element->m_owner != this)
        return nullptr;
    return UnlinkElement(*this, element);
}

ListNode* ListGroup::GetAt(int32_t index) const
{
    // With 3 elements, -3 is the head and -4 is outside. The negation is done in 64 bits because
    // that of INT32_MIN overflows 32.
    if (index >= m_count || (index < 0 && -static_cast<int64_t>(index) > m_count))
        return nullptr;
    if (index < 0)
        index += m_count;

    // The walk starts from the nearer end: of 5 elements, index 3 is one step back from the tail.
    if (index <= m_count / 2) {
        ListNode* element = m_head;
        for (int32_t i = 0; i < index; ++i)
            element = element->m_next;
        return element;
    }
    ListNode* element = m_tail;
    for (int32_t i = m_count - 1; i > index; --i)
        element = element->m_previous;
    return element;
}

DoubleListNode::~DoubleListNode()
{
    if (m_owner)
        m_owner->Remove(this);
}

DoubleListGroup::~DoubleListGroup()
{
    while (m_count > 0 && m_head)
        delete m_head;
    if (m_owner)
        m_owner->Remove(this);
}

DoubleListNode* DoubleListGroup::InsertBefore(DoubleListNode* position, DoubleListNode* chain)
{
    return LinkChain(*this, position, chain);
}

DoubleListNode* DoubleListGroup::Remove(DoubleListNode* element)
{
    if (m_count == 0 || !element)
        return nullptr;
    // ListGroup::Remove returns null for a foreign element without this check.
    if (!MORUN_CHECK(element->m_owner == this, "lib/list", __LINE__))
        return nullptr;
    return UnlinkElement(*this, element);
}
