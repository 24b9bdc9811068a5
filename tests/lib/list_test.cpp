/*
 * Exercises the intrusive linked lists of lib/list: inserting chains, access by index, removal,
 * deletion of nested groups, the typed templates and the free chain helpers. Elements carry a
 * one-letter name, so a whole list can be compared with a plain string. Fill builds a chain and
 * hands it to InsertBefore; Walk turns the list back into a string and checks links, owners and
 * count on the way. Elements given a Destroyed log add their name to it as they die, which makes
 * the order of destruction comparable as well.
 */
#include "lib/list.h"

#include "platform/debug.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Elements with a name and a shared record of destructions.
struct Destroyed {
    // Names in the order in which the destructors ran. The record must outlive the elements that
    // point to it.
    std::string order;
};

// Base may be a node or a group, since CheckNestedDeletion names groups too. The override on the
// destructor makes the compiler insist on a virtual one in Base, so deleting through a base
// pointer still reaches the logging.
template <class Base>
struct Named : Base {
    Named(char name, Destroyed* log = nullptr)
        : name(name)
        , log(log)
    {
    }
    ~Named() override
    {
        if (log)
            log->order += name;
    }
    char name;
    Destroyed* log;
};

using Item = Named<ListNode>;
using DoubleItem = Named<DoubleListNode>;

// Gives a printable answer for null too, so expectations can compare letters without a null check
// first. A nested group is a Named<Group>, not a Named<Node>, and shows as '?'.
template <class Node>
char NameOf(Node* node)
{
    if (!node)
        return '-';
    if (auto* item = dynamic_cast<Named<Node>*>(node))
        return item->name;
    return '?';
}

// The names from head to tail; fails the test when the back links, the owners or the count
// disagree with the forward walk.
template <class Group>
std::string Walk(const Group& group)
{
    std::string forward;
    // decltype of the member yields its declared type without the const of the parameter, so
    // previous can be reassigned during the walk.
    decltype(group.m_head) previous = nullptr;
    for (auto* node = group.m_head; node; node = node->m_next) {
        EXPECT_EQ(node->m_previous, previous) << "back link of " << NameOf(node);
        EXPECT_EQ(node->m_owner, &group) << "owner of " << NameOf(node);
        forward += NameOf(node);
        previous = node;
    }
    // After the loop previous is the last node, or null if there was none, so this also covers the
    // empty list.
    EXPECT_EQ(group.m_tail, previous);
    // NameOf adds exactly one character per node, '?' included, so the string length is the number
    // of nodes walked.
    EXPECT_EQ(group.m_count, static_cast<int32_t>(forward.size()));
    EXPECT_EQ(group.m_head == nullptr, group.m_count == 0);
    return forward;
}

// Joins fresh elements by their next links, as callers hand chains in.
template <class Node>
Node* MakeChain(const std::string& names, Destroyed* log = nullptr)
{
    // An empty names string returns null, which is how Fill comes to pass a null chain for an
    // empty list. Back links and owners are not set here; InsertBefore has to fill them in, and
    // Walk checks that it did.
    Node* first = nullptr;
    Node* last = nullptr;
    for (char c : names) {
        Node* node = new Named<Node>(c, log);
        if (last)
            last->m_next = node;
        else
            first = node;
        last = node;
    }
    return first;
}

template <class Group, class Node>
void Fill(Group& group, const std::string& names, Destroyed* log = nullptr)
{
    // A null position means the tail, so repeated calls append: CheckNestedDeletion fills inner
    // with x, adds a group, then calls this again for y.
    group.InsertBefore(nullptr, MakeChain<Node>(names, log));
}

struct InsertCase {
    const char* what;
    // Letters must differ within one string, because CheckInsertions finds the position by its
    // letter.
    const char* initial;
    int position;  // index of the element to insert before; -1 for the tail
    const char* chain;
    const char* expected;
};

const InsertCase insertCases[] = {
    { "tail of an empty list", "", -1, "xyz", "xyz" },
    { "tail of a list", "ab", -1, "xyz", "abxyz" },
    { "before the head", "abc", 0, "xyz", "xyzabc" },
    { "in the middle", "abc", 1, "xyz", "axyzbc" },
    { "before the tail", "abc", 2, "x", "abxc" },
    { "one element at the head", "abc", 0, "x", "xabc" },
};

template <class Group, class Node>
void CheckInsertions()
{
    for (const InsertCase& c : insertCases) {
        SCOPED_TRACE(c.what);
        Group group;
        Fill<Group, Node>(group, c.initial);
        Node* position = nullptr;
        // Turns the index into a pointer: "abc" with position 1 stops at b. With -1 the loop never
        // runs and position stays null, which asks for the tail.
        for (Node* node = group.m_head; node && c.position >= 0; node = node->m_next) {
            if (NameOf(node) == c.initial[c.position]) {
                position = node;
                break;
            }
        }
        Node* chain = MakeChain<Node>(c.chain);
        Node* last = group.InsertBefore(position, chain);
        // InsertBefore returns the last element of the inserted chain, for "xyz" the z at index 2.
        EXPECT_EQ(NameOf(last), c.chain[std::string(c.chain).size() - 1]);
        EXPECT_EQ(last->m_next, position);
        EXPECT_EQ(Walk(group), c.expected);
    }
}

TEST(ListInsert, ChainLandsAtHeadMiddleAndTail)
{
    CheckInsertions<ListGroup, ListNode>();
    CheckInsertions<DoubleListGroup, DoubleListNode>();
}

TEST(ListInsert, NullChainInsertsNothing)
{
    ListGroup group;
    Fill<ListGroup, ListNode>(group, "ab");
    EXPECT_EQ(group.InsertBefore(group.m_head, nullptr), nullptr);
    EXPECT_EQ(Walk(group), "ab");
    // The second family starts with no elements, so Walk also confirms that head, tail and count
    // still say empty.
    DoubleListGroup doubleGroup;
    EXPECT_EQ(doubleGroup.InsertBefore(nullptr, nullptr), nullptr);
    EXPECT_EQ(Walk(doubleGroup), "");
}

TEST(ListGetAt, IndexesFromEitherEnd)
{
    // Negative indexes count from the tail: among five elements -1 is e and -5 is a, while 5 and
    // -6 are the first ones outside and give null. INT32_MIN has no positive counterpart in
    // int32_t, so a lookup that simply negated the index would overflow.
    const struct {
        int32_t index;
        char expected;
    } cases[] = {
        { 0, 'a' }, { 1, 'b' }, { 2, 'c' }, { 3, 'd' }, { 4, 'e' },
        { -1, 'e' }, { -2, 'd' }, { -5, 'a' },
        { 5, '-' }, { -6, '-' }, { INT32_MIN, '-' }, { INT32_MAX, '-' },
    };
    ListGroup group;
    Fill<ListGroup, ListNode>(group, "abcde");
    for (const auto& c : cases)
        EXPECT_EQ(NameOf(group.GetAt(c.index)), c.expected) << "index " << c.index;

    ListGroup empty;
    EXPECT_EQ(empty.GetAt(0), nullptr);
    EXPECT_EQ(empty.GetAt(-1), nullptr);
}

TEST(ListRemove, UnlinksFromEveryPlace)
{
    // Each round gets a fresh list, so the head, the middle and the tail are each removed from a
    // full "abc".
    for (int index = 0; index < 3; ++index) {
        ListGroup group;
        Fill<ListGroup, ListNode>(group, "abc");
        ListNode* element = group.GetAt(index);
        // Remove hands the element back with its links and owner cleared; from here on the test
        // owns it and has to delete it.
        EXPECT_EQ(group.Remove(element), element);
        EXPECT_EQ(element->m_owner, nullptr);
        EXPECT_EQ(element->m_next, nullptr);
        EXPECT_EQ(element->m_previous, nullptr);
        std::string rest = "abc";
        rest.erase(static_cast<size_t>(index), 1);
        EXPECT_EQ(Walk(group), rest);
        delete element;
        // Walked again because an element's destructor also unlinks. With the owner already
        // cleared, it must not disturb the list it came from.
        EXPECT_EQ(Walk(group), rest);
    }
}

TEST(ListRemove, ElementOfAnotherGroupIsLeftAlone)
{
    ListGroup first;
    ListGroup second;
    Fill<ListGroup, ListNode>(first, "ab");
    Fill<ListGroup, ListNode>(second, "xy");
    // A foreign element gives null and no change, so neither count may move.
    EXPECT_EQ(first.Remove(second.m_head), nullptr);
    EXPECT_EQ(Walk(first), "ab");
    EXPECT_EQ(Walk(second), "xy");

    ListGroup empty;
    EXPECT_EQ(empty.Remove(first.m_head), nullptr);
    EXPECT_EQ(first.Remove(nullptr), nullptr);
    EXPECT_EQ(Walk(first), "ab");
}

TEST(DoubleListRemove, ElementOfAnotherGroupFailsTheCheck)
{
    DoubleListGroup first;
    DoubleListGroup second;
    Fill<DoubleListGroup, DoubleListNode>(first, "ab");
    Fill<DoubleListGroup, DoubleListNode>(second, "xy");
    // Never had an owner. It lives on the stack, so a group must not take it over, as groups
    // delete their elements.
    DoubleListNode stray;

    DebugCapture capture;
    EXPECT_EQ(first.Remove(second.m_head->m_next), nullptr);
    EXPECT_NE(capture.Text().find(u"Assert(element->m_owner == this);"), std::u16string::npos) << Utf16ToUtf8(capture.Text());
    // Matched only up to the line number, so the test still holds when lines move in lib/list.
    EXPECT_NE(capture.Text().find(u"File lib/list, line "), std::u16string::npos);
    EXPECT_EQ(first.Remove(&stray), nullptr);
    EXPECT_EQ(Walk(first), "ab");
    EXPECT_EQ(Walk(second), "xy");

    capture.Clear();
    DoubleListNode* own = first.m_head;
    EXPECT_EQ(first.Remove(own), own);
    // A valid removal writes no debug text; the Clear above dropped what the refusals had written.
    EXPECT_TRUE(capture.Text().empty());
    delete own;
}

TEST(ListDelete, ElementLeavesItsListFromItsDestructor)
{
    // Declared before the group and so destroyed after it: the group's destructor still deletes a
    // and c, which write their names here.
    Destroyed log;
    DoubleListGroup group;
    Fill<DoubleListGroup, DoubleListNode>(group, "abc", &log);
    // Deleted without calling Remove first; the element has to join a and c itself.
    delete group.m_head->m_next;
    EXPECT_EQ(log.order, "b");
    EXPECT_EQ(Walk(group), "ac");
}

// outer: a, inner(x, deep(p, q), y), b
template <class Group, class Node>
void CheckNestedDeletion()
{
    Destroyed log;
    auto* outer = new Named<Group>('O', &log);
    auto* inner = new Named<Group>('I', &log);
    auto* deep = new Named<Group>('D', &log);
    Fill<Group, Node>(*deep, "pq", &log);
    Fill<Group, Node>(*inner, "x", &log);
    inner->InsertBefore(nullptr, deep);
    Fill<Group, Node>(*inner, "y", &log);
    Fill<Group, Node>(*outer, "a", &log);
    outer->InsertBefore(nullptr, inner);
    Fill<Group, Node>(*outer, "b", &log);

    // Gives outer an owner, so that its leaving can be observed. The holder is on the stack and
    // must be empty at the end, or it would delete outer a second time.
    Group holder;
    holder.InsertBefore(nullptr, outer);
    EXPECT_EQ(holder.m_count, 1);

    // Deleting a group deletes its elements head first, depth first, then leaves its owner. (The
    // name is logged by the most derived destructor, before the group's own runs.)
    delete inner;
    EXPECT_EQ(log.order, "IxDpqy");
    EXPECT_EQ(Walk(*outer), "ab");

    delete outer;
    EXPECT_EQ(log.order, "IxDpqyOab");
    EXPECT_EQ(holder.m_count, 0);
    EXPECT_EQ(holder.m_head, nullptr);
    EXPECT_EQ(holder.m_tail, nullptr);
}

TEST(ListDelete, NestedGroupsDeleteEverythingAndLeaveTheirOwner)
{
    CheckNestedDeletion<ListGroup, ListNode>();
    CheckNestedDeletion<DoubleListGroup, DoubleListNode>();
}

// A typed pair, as the script's tables and command lists use them.
class Entry;
// The two classes name each other as template arguments, which is why the element class is
// declared ahead of its group.
class Table : public CListGroup<Table, Entry> {};
class Entry : public CListNode<Entry, Table> {
public:
    explicit Entry(int value)
        : value(value)
    {
    }
    int value;
};

class Command;
class Script : public CDoubleListGroup<Script, Command> {};
class Command : public CDoubleListNode<Command, Script> {
public:
    int value { 0 };
};

TEST(TypedLists, LinksHaveTheElementAndGroupTypes)
{
    Table table;
    Entry* first = new Entry(1);
    first->m_next = new Entry(2);
    Entry* last = table.InsertBefore(nullptr, first);
    EXPECT_EQ(last->value, 2);
    EXPECT_EQ(table.Head()->Next()->value, 2);
    EXPECT_EQ(table.Tail()->Previous(), first);
    EXPECT_EQ(table.GetAt(-1)->Owner(), &table);

    Script script;
    Command* command = new Command;
    command->value = 7;
    script.InsertBefore(nullptr, command);
    // Goes in front of the head, so the command with 7 becomes the tail and the new one, with
    // value 0, the head.
    script.InsertBefore(script.Head(), new Command);
    EXPECT_EQ(script.Tail()->value, 7);
    EXPECT_EQ(script.Head()->Next(), command);
    EXPECT_EQ(command->Owner(), &script);
    EXPECT_EQ(script.Remove(command), command);
    // Removed, so no longer the script's to delete; the other command goes with the script.
    delete command;
    EXPECT_EQ(script.m_count, 1);
}

// The chain helpers work on a plain struct with an m_next pointer; no list base class is involved.
struct Link {
    Link* m_next { nullptr };
    int value { 0 };
};

TEST(Chains, AppendAndNth)
{
    Link a { nullptr, 1 }, b { nullptr, 2 }, c { nullptr, 3 };
    // The type is spelled out because it cannot be deduced from nullptr. Appending to an empty
    // chain makes the new link the head.
    EXPECT_EQ(ChainAppend<Link>(nullptr, &a), &a);
    EXPECT_EQ(ChainAppend(&a, &b), &a);
    // Appending at a while b already follows must walk to the end: c lands behind b, and the head
    // is returned.
    EXPECT_EQ(ChainAppend(&a, &c), &a);
    EXPECT_EQ(a.m_next, &b);
    EXPECT_EQ(b.m_next, &c);

    // Counting starts at 0; a number past the end or below zero gives null.
    const struct {
        int n;
        Link* expected;
    } cases[] = { { 0, &a }, { 1, &b }, { 2, &c }, { 3, nullptr }, { 100, nullptr }, { -1, nullptr } };
    for (const auto& cell : cases)
        EXPECT_EQ(ChainNth(&a, cell.n), cell.expected) << "n " << cell.n;
    EXPECT_EQ(ChainNth<Link>(nullptr, 0), nullptr);
}

}
