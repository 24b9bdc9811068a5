// Intrusive doubly linked lists. An element carries its links and its owner; a list is itself an
// element, so lists nest, and an element leaves its list from its own destructor. A group owns
// its elements and deletes them when it goes.
#pragma once

#include <cstdint>

class ListGroup;

class ListNode {
public:
    ListNode() = default;
    virtual ~ListNode();

    ListNode(const ListNode&) = delete;
    ListNode& operator=(const ListNode&) = delete;

    ListNode* m_previous { nullptr };
    ListNode* m_next { nullptr };
    ListGroup* m_owner { nullptr };
};

class ListGroup : public ListNode {
public:
    ListGroup() = default;
    ~ListGroup() override;

    // Links the chain that starts at `chain` (joined by next links, the last one's next null)
    // before `position`, or at the tail when position is null. Returns the chain's last element.
    ListNode* InsertBefore(ListNode* position, ListNode* chain);
    // Unlinks an element of this list and returns it; null when it is not in this list.
    ListNode* Remove(ListNode* element);
    // Zero-based; a negative index counts from the tail (-1 is the tail). Null outside the list.
    ListNode* GetAt(int32_t index) const;

    ListNode* m_head { nullptr };
    ListNode* m_tail { nullptr };
    int32_t m_count { 0 };
};

class DoubleListGroup;

class DoubleListNode {
public:
    DoubleListNode() = default;
    virtual ~DoubleListNode();

    DoubleListNode(const DoubleListNode&) = delete;
    DoubleListNode& operator=(const DoubleListNode&) = delete;

    DoubleListNode* m_previous { nullptr };
    DoubleListNode* m_next { nullptr };
    DoubleListGroup* m_owner { nullptr };
};

class DoubleListGroup : public DoubleListNode {
public:
    DoubleListGroup() = default;
    ~DoubleListGroup() override;

    DoubleListNode* InsertBefore(DoubleListNode* position, DoubleListNode* chain);
    // Removing an element that this group does not own is a failed check and changes nothing.
    DoubleListNode* Remove(DoubleListNode* element);

    DoubleListNode* m_head { nullptr };
    DoubleListNode* m_tail { nullptr };
    int32_t m_count { 0 };
};

// Typed views: they only give the links the element and group types of one kind of list.
template <class Node, class Group>
class CListNode : public ListNode {
public:
    Node* Previous() const { return static_cast<Node*>(m_previous); }
    Node* Next() const { return static_cast<Node*>(m_next); }
    Group* Owner() const { return static_cast<Group*>(m_owner); }
};

template <class Group, class Node, class Base = ListGroup>
class CListGroup : public Base {
public:
    Node* Head() const { return static_cast<Node*>(this->m_head); }
    Node* Tail() const { return static_cast<Node*>(this->m_tail); }
    Node* GetAt(int32_t index) const { return static_cast<Node*>(Base::GetAt(index)); }
    Node* InsertBefore(Node* position, Node* chain) { return static_cast<Node*>(Base::InsertBefore(position, chain)); }
    Node* Remove(Node* element) { return static_cast<Node*>(Base::Remove(element)); }
};

template <class Node, class Group>
class CDoubleListNode : public DoubleListNode {
public:
    Node* Previous() const { return static_cast<Node*>(m_previous); }
    Node* Next() const { return static_cast<Node*>(m_next); }
    Group* Owner() const { return static_cast<Group*>(m_owner); }
};

template <class Group, class Node>
class CDoubleListGroup : public DoubleListGroup {
public:
    Node* Head() const { return static_cast<Node*>(m_head); }
    Node* Tail() const { return static_cast<Node*>(m_tail); }
    Node* InsertBefore(Node* position, Node* chain) { return static_cast<Node*>(DoubleListGroup::InsertBefore(position, chain)); }
    Node* Remove(Node* element) { return static_cast<Node*>(DoubleListGroup::Remove(element)); }
};

// Singly linked chains: records whose `m_next` points to the next record, null after the last.

// Appends record at the chain's end; returns the chain's first record (record when it was empty).
template <class Record>
Record* ChainAppend(Record* first, Record* record)
{
    if (!first)
        return record;
    Record* last = first;
    while (last->m_next)
        last = last->m_next;
    last->m_next = record;
    return first;
}

// The record n steps after first (0 gives first); null when the chain ends before.
template <class Record>
Record* ChainNth(Record* first, int n)
{
    if (n < 0)
        return nullptr;
    Record* record = first;
    while (record && n > 0) {
        record = record->m_next;
        --n;
    }
    return record;
}
