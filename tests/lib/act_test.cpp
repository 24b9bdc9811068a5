/*
 * Checks a scheduler of actors that come from a pool of 112, hang in trees under levels 0 to 15
 * and receive numbered messages. The tests use one callback, Record, which logs each message and
 * can then run a hook, so expected behaviour is written as an ordered list of log entries. In that
 * log 1 is creation, 2 the end of an actor, 3 the removal of a child, 4 attachment, and 5 and 6
 * enclose the run of an actor's children. Counting the free actors before and after shows whether
 * any were lost.
 */
#include "lib/act.h"

#include "lib/exception.h"
#include "platform/debug.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Every callback writes "name:message" (and ":child" for message 3) into one shared log.
std::vector<std::string> actLog;
// Keyed by address, which a new actor can take over from a freed one, so tests that reuse places
// must erase the old name.
std::map<const ACT*, std::string> names;
// Extra work a test hangs on an actor's message.
std::map<std::pair<const ACT*, uint32_t>, std::function<void()>> hooks;

// An actor without a name logs as "?", as happens with message 1, which is sent before MakeACT
// returns.
std::string NameOf(const ACT* actor)
{
    auto it = names.find(actor);
    return it == names.end() ? "?" : it->second;
}

// The entry is logged before the hook runs, so messages the hook causes come after the one that
// triggered it. For message 3 the first argument is the child's address.
uint32_t Record(ACT* actor, uint32_t message, uintptr_t a, uintptr_t)
{
    std::string entry = NameOf(actor) + ":" + std::to_string(message);
    if (message == ACTMSG_CHILD_REMOVED)
        entry += ":" + NameOf(reinterpret_cast<const ACT*>(a));
    actLog.push_back(entry);
    auto hook = hooks.find({actor, message});
    if (hook != hooks.end()) {
        // The copy keeps the callable alive while it runs, even if the hook changes the map it
        // came from.
        auto work = hook->second;
        work();
    }
    return 0;
}

// Each test starts with a fresh pool and empty log, names and hooks.
class ActTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitACT();
        actLog.clear();
        names.clear();
        hooks.clear();
    }
    void TearDown() override
    {
        // Hooks may refer to locals of the finished test, so they go before TermACT sends its last
        // messages.
        hooks.clear();
        TermACT();
    }

    ACT* Make(const std::string& name, uintptr_t user = 0)
    {
        ACT* actor = MakeACT(Record, user);
        names[actor] = name;
        // Message 1 went out before the name was known.
        actLog.back() = name + ":1";
        return actor;
    }

    // Makes actors until the pool is empty, counts them and gives them back.
    int FreeCount()
    {
        std::vector<ACT*> made;
        // The loop has no end of its own: MakeACT throws once the pool is empty. The actors have
        // no callback, so counting leaves the log untouched.
        try {
            for (;;)
                made.push_back(MakeACT(nullptr, 0));
        } catch (const ExceptionHandle&) {
        }
        for (ACT* actor : made)
            FreeACT(actor);
        return int(made.size());
    }

    // Makes a free-standing parent with children, child i attached after child i-1.
    static void AddChild(ACT* parent, ACT* child)
    {
        // Links the child by hand, without any message. The children form a ring: m_lastChild is
        // the newest, and its m_next is the oldest. Adding k2 after k0 and k1 points k2 to k0,
        // then k1 to k2, and makes k2 the last child.
        child->m_parent = parent;
        if (parent->m_lastChild) {
            child->m_next = parent->m_lastChild->m_next;
            parent->m_lastChild->m_next = child;
        } else {
            // A lone child is its own neighbour, so the ring is never open.
            child->m_next = child;
        }
        parent->m_lastChild = child;
    }
};

TEST_F(ActTest, MakeSetsFieldsAndSendsCreate)
{
    ACT* actor = Make("a", uintptr_t(&actLog));
    EXPECT_EQ(actor->m_parent, nullptr);
    EXPECT_EQ(actor->m_next, nullptr);
    EXPECT_EQ(actor->m_lastChild, nullptr);
    EXPECT_EQ(actor->m_user, uintptr_t(&actLog));  // pointer-sized
    EXPECT_EQ(actor->m_work, 0u);
    EXPECT_EQ(actor->m_flags, ACT_ACTIVE);
    EXPECT_EQ(actor->m_state, 0);
    EXPECT_EQ(actLog, std::vector<std::string>{"a:1"});
    static_assert(sizeof(actor->m_user) == sizeof(void*) && sizeof(actor->m_work) == sizeof(void*));
}

TEST_F(ActTest, PoolHolds112AndThe113thThrows)
{
    std::vector<ACT*> made;
    // Takes the whole pool. The levels exist already, so their roots do not use up any of the 112
    // places.
    for (int i = 0; i < 112; ++i)
        made.push_back(MakeACT(nullptr, 0));
    try {
        // This call passes Record, so a message sent before the failure would show in the log,
        // which must stay empty.
        MakeACT(Record, 0);
        FAIL() << "the 113th actor was made";
    } catch (const ExceptionHandle& e) {
        EXPECT_EQ(std::u16string(e.Source), u"act");
        EXPECT_EQ(e.Line, 224);
        EXPECT_EQ(e.Type, 0);
        EXPECT_EQ(std::u16string(e.Message), u"MakeACT: Empty Memory!!");
    }
    EXPECT_TRUE(actLog.empty());
    FreeACT(made[5]);
    EXPECT_EQ(MakeACT(nullptr, 0), made[5]);  // the freed one is taken first
    // made[5] is in use again after the line above, so this loop frees each of the 112 once.
    for (ACT* actor : made)
        FreeACT(actor);
    EXPECT_EQ(FreeCount(), 112);
}

TEST_F(ActTest, AttachOrderAndActiveFlag)
{
    ACT* a = Make("a");
    ACT* b = Make("b");
    ACT* c = Make("c");
    ACT* a1 = Make("a1");
    ACT* a2 = Make("a2");
    AttachACT(3, a);
    AttachACT(3, b);
    AttachACT(3, c);
    AddChild(a, a1);
    AddChild(a, a2);
    ACT* b1 = Make("b1");
    AddChild(b, b1);
    b->m_flags = 0;  // b and its subtree are skipped
    actLog.clear();
    RunACT(3, 3);
    // An actor's children run between its 5 and its 6, oldest first. Neither b nor b1 appears,
    // although b1's own flag is still set.
    EXPECT_EQ(actLog, (std::vector<std::string>{"a:5", "a1:5", "a1:6", "a2:5", "a2:6", "a:6", "c:5", "c:6"}));
    EXPECT_EQ(a1->m_parent, a);
}

// A refused attach is a failed check and leaves every tree as it was.
TEST_F(ActTest, AttachOfAnAttachedActorOrToNoLevelIsRefused)
{
    ACT* a = Make("a");
    ACT* b = Make("b");
    ACT* c = Make("c");
    ACT* d = Make("d");
    AttachACT(3, a);
    AttachACT(3, b);
    AttachACT(3, c);
    AttachACT(6, d);
    ACT* parent = Make("p");
    ACT* child = Make("k");
    AddChild(parent, child);
    struct Case {
        const char* label;
        int level;
        ACT* actor;
    };
    // The actors sit in different places of their rings: b in the middle, c as the newest, d alone
    // and pointing to itself. The rows with a bad level use the unattached parent, so the level is
    // the only reason to refuse.
    const Case cases[] = {
        {"middle of a ring to another level", 5, b},
        {"newest of a ring to its own level", 3, c},
        {"only child to another level", 3, d},
        {"child of a free-standing actor", 3, child},
        {"level below 0", -1, parent},
        {"level 16", 16, parent},
        {"no actor", 2, nullptr},
    };
    // Inside this loop c is the table row and hides the actor c, which is freed further down.
    for (const Case& c : cases) {
        actLog.clear();
        // A refusal shows as debug text and not as an exception, so each row captures its own
        // output.
        DebugCapture capture;
        AttachACT(c.level, c.actor);
        EXPECT_NE(capture.Text().find(u"act"), std::u16string::npos) << c.label;
        EXPECT_TRUE(actLog.empty()) << c.label;
    }
    actLog.clear();
    // A last level of -1 means through to level 15, so this walks every attached actor.
    RunACT(0, -1);
    EXPECT_EQ(actLog, (std::vector<std::string>{"a:5", "a:6", "b:5", "b:6", "c:5", "c:6", "d:5", "d:6"}));
    EXPECT_EQ(parent->m_parent, nullptr);
    EXPECT_EQ(child->m_parent, parent);
    // Freeing the parent frees its child too, so the child must not be freed separately.
    FreeACT(parent);
    FreeACT(a);
    FreeACT(b);
    FreeACT(c);
    FreeACT(d);
    EXPECT_EQ(FreeCount(), 112);
}

TEST_F(ActTest, AttachSendsMessage4)
{
    ACT* a = Make("a");
    AttachACT(0, a);
    EXPECT_EQ(actLog, (std::vector<std::string>{"a:1", "a:4"}));
    // The parent is the level's root, and as the only actor there a follows itself in the ring.
    EXPECT_NE(a->m_parent, nullptr);
    EXPECT_EQ(a->m_next, a);
}

TEST_F(ActTest, LevelsRunInOrder)
{
    // Levels without actors add nothing to the log, so the range 2 to 4 gives an empty list.
    struct Case {
        int first, last;
        std::vector<std::string> expected;
    } cases[] = {
        {0, 15, {"L0:5", "L0:6", "L1:5", "L1:6", "L5:5", "L5:6", "L14:5", "L14:6", "L15:5", "L15:6"}},
        {5, -1, {"L5:5", "L5:6", "L14:5", "L14:6", "L15:5", "L15:6"}},
        {0, 1, {"L0:5", "L0:6", "L1:5", "L1:6"}},
        {5, 14, {"L5:5", "L5:6", "L14:5", "L14:6"}},
        {2, 4, {}},
        {15, 15, {"L15:5", "L15:6"}},
    };
    // Attached in an order unlike the levels'.
    for (int level : {15, 1, 5, 0, 14})
        AttachACT(level, Make("L" + std::to_string(level)));
    for (const Case& c : cases) {
        actLog.clear();
        RunACT(c.first, c.last);
        EXPECT_EQ(actLog, c.expected) << c.first << ".." << c.last;
    }
}

TEST_F(ActTest, FreeSendsMessagesNewestChildFirst)
{
    ACT* parent = Make("p");
    ACT* older = Make("older");
    ACT* newer = Make("newer");
    ACT* grandchild = Make("g");
    AttachACT(7, parent);
    AddChild(parent, older);
    AddChild(parent, newer);
    AddChild(older, grandchild);
    // Four of the 112 actors are in use, so this is 108.
    int before = FreeCount();
    actLog.clear();
    FreeACT(parent);
    // Each child's own subtree goes first, then the parent hears of the removal, and only then
    // does the child get its 2. That is why g is gone before p is told about older.
    EXPECT_EQ(actLog, (std::vector<std::string>{"p:3:newer", "newer:2", "older:3:g", "g:2", "p:3:older", "older:2",
                                                "p:2"}));
    EXPECT_EQ(FreeCount(), before + 4);
    actLog.clear();
    RunACT(7, 7);
    EXPECT_TRUE(actLog.empty());
}

TEST_F(ActTest, DestroyKeepsTheActorOutOfThePool)
{
    ACT* a = Make("a");
    AttachACT(2, a);
    int before = FreeCount();
    actLog.clear();
    // Destroying sends the 2 and unlinks the actor but does not return its place. The count stays
    // at 111 until FreeACT brings it to 112.
    DestroyACT(a);
    EXPECT_EQ(actLog, std::vector<std::string>{"a:2"});  // the level root has no callback
    EXPECT_EQ(a->m_parent, nullptr);
    EXPECT_EQ(a->m_next, nullptr);
    EXPECT_EQ(FreeCount(), before);
    FreeACT(a);
    EXPECT_EQ(FreeCount(), before + 1);
}

TEST_F(ActTest, UnlinkKeepsTheRing)
{
    ACT* parent = Make("p");
    ACT* kids[3] = {Make("k0"), Make("k1"), Make("k2")};
    for (ACT* kid : kids)
        AddChild(parent, kid);
    ACT* stranger = Make("s");
    UnlinkACT(parent, stranger);  // not a child: nothing changes
    EXPECT_EQ(parent->m_lastChild, kids[2]);
    UnlinkACT(parent, kids[2]);  // the last child: its predecessor follows
    EXPECT_EQ(parent->m_lastChild, kids[1]);
    // With k2 gone the ring has to close again from k1 to k0.
    EXPECT_EQ(kids[1]->m_next, kids[0]);
    EXPECT_EQ(kids[2]->m_parent, nullptr);
    UnlinkACT(parent, kids[0]);
    EXPECT_EQ(parent->m_lastChild, kids[1]);
    EXPECT_EQ(kids[1]->m_next, kids[1]);
    UnlinkACT(parent, kids[1]);
    EXPECT_EQ(parent->m_lastChild, nullptr);
    // Unlinking again from a parent without children must change nothing.
    UnlinkACT(parent, kids[1]);
    EXPECT_EQ(parent->m_lastChild, nullptr);
    // UnlinkACT does not give actors back, and these no longer hang under the parent, so each is
    // freed by itself.
    for (ACT* kid : kids)
        FreeACT(kid);
    FreeACT(stranger);
    FreeACT(parent);
}

TEST_F(ActTest, FreeStandingActorSteppedUntilDone)
{
    ACT* step = Make("step");
    int steps = 0;
    // The third update sets the state to -1, this test's sign to stop. That step still gets its 6,
    // which makes three pairs in the log.
    hooks[{step, ACTMSG_UPDATE}] = [&] {
        if (++steps == 3)
            step->m_state = -1;
    };
    actLog.clear();
    while (step->m_state != -1)
        UpdateACT(step);
    EXPECT_EQ(actLog, (std::vector<std::string>{"step:5", "step:6", "step:5", "step:6", "step:5", "step:6"}));
    FreeACT(step);
}

// A level with actors a, b, c, d, e; the hook on one of them frees others during the walk.
struct FreeDuringWalkCase {
    const char* label;
    // The actor whose update message sets off the freeing.
    const char* freer;
    // Freed in exactly this order, which the 2 entries of the expected log follow.
    std::vector<const char*> freed;
    std::vector<std::string> expected;  // the update messages of the walk
};

TEST_F(ActTest, CallbacksFreeingActorsDuringTheWalk)
{
    // An actor freed during its own update gets no 6, and one freed before its turn gets no 5. In
    // "several at once" c:5 is followed by the four 2 entries, and the walk ends there with nobody
    // left.
    const FreeDuringWalkCase cases[] = {
        {"itself", "b", {"b"}, {"a:5", "a:6", "b:5", "b:2", "c:5", "c:6", "d:5", "d:6", "e:5", "e:6"}},
        {"its next sibling", "b", {"c"}, {"a:5", "a:6", "b:5", "c:2", "b:6", "d:5", "d:6", "e:5", "e:6"}},
        {"an earlier actor", "c", {"a"}, {"a:5", "a:6", "b:5", "b:6", "c:5", "a:2", "c:6", "d:5", "d:6", "e:5", "e:6"}},
        {"the last actor of the walk", "b", {"e"}, {"a:5", "a:6", "b:5", "e:2", "b:6", "c:5", "c:6", "d:5", "d:6"}},
        {"the last actor, itself", "e", {"e"}, {"a:5", "a:6", "b:5", "b:6", "c:5", "c:6", "d:5", "d:6", "e:5", "e:2"}},
        {"several at once", "c", {"d", "b", "c", "e"},
         {"a:5", "a:6", "b:5", "b:6", "c:5", "d:2", "b:2", "c:2", "e:2"}},
        {"everyone", "a", {"a", "b", "c", "d", "e"},
         {"a:5", "a:2", "b:2", "c:2", "d:2", "e:2"}},
    };
    for (const FreeDuringWalkCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row has its own pool, ended by TermACT at the bottom of the loop.
        InitACT();
        names.clear();
        hooks.clear();
        std::map<std::string, ACT*> byName;
        for (const char* name : {"a", "b", "c", "d", "e"}) {
            byName[name] = Make(name);
            AttachACT(9, byName[name]);
        }
        int before = FreeCount();
        std::vector<ACT*> victims;
        for (const char* name : c.freed)
            victims.push_back(byName[name]);
        // The hook holds its own copy of the list, so it does not depend on the row's local
        // variable.
        hooks[{byName[c.freer], ACTMSG_UPDATE}] = [victims] {
            for (ACT* victim : victims) {
                FreeACT(victim);
                // The new actor may get this address, and its messages must not be logged under
                // the old name.
                names.erase(victim);
            }
            // A new actor may take a freed one's place at once; the walk must not visit it.
            ACT* fresh = MakeACT(Record, 0);
            AttachACT(9, fresh);
            // Named only after it is made and attached, so those two messages log as "?" and can
            // be dropped below. A visit by the walk would show as fresh:5.
            names[fresh] = "fresh";
        };
        actLog.clear();
        RunACT(9, 9);
        std::erase_if(actLog, [](const std::string& entry) { return entry == "?:1" || entry == "?:4"; });
        EXPECT_EQ(actLog, c.expected);
        hooks.clear();
        // The freed actors come back, less the one place that fresh takes. For "everyone" that is
        // 107 + 5 - 1 = 111.
        EXPECT_EQ(FreeCount(), before + int(victims.size()) - 1);
        TermACT();
    }
}

TEST_F(ActTest, ChildFreesItsSiblingsAndParentDuringTheWalk)
{
    ACT* parent = Make("p");
    ACT* k0 = Make("k0");
    ACT* k1 = Make("k1");
    ACT* k2 = Make("k2");
    ACT* after = Make("after");
    AttachACT(4, parent);
    AttachACT(4, after);
    AddChild(parent, k0);
    AddChild(parent, k1);
    AddChild(parent, k2);
    // k1 frees its own parent, and itself with it, while the walk is two levels deep.
    hooks[{k1, ACTMSG_UPDATE}] = [parent] { FreeACT(parent); };
    int before = FreeCount();
    actLog.clear();
    RunACT(4, 4);
    // After k1's update neither k1 nor p gets a 6 and k2 is never run, but the walk still finds
    // its way to the parent's next sibling.
    EXPECT_EQ(actLog, (std::vector<std::string>{"p:5", "k0:5", "k0:6", "k1:5", "p:3:k2", "k2:2", "p:3:k1", "k1:2",
                                                "p:3:k0", "k0:2", "p:2", "after:5", "after:6"}));
    EXPECT_EQ(FreeCount(), before + 4);
}

TEST_F(ActTest, ExceptionFromACallbackLeavesTheSchedulerUsable)
{
    ACT* a = Make("a");
    ACT* b = Make("b");
    AttachACT(1, a);
    AttachACT(1, b);
    bool thrown = false;
    hooks[{a, ACTMSG_UPDATE}] = [&] {
        // Throws only the first time, so the second run can finish.
        if (!thrown) {
            thrown = true;
            throw 7;
        }
    };
    // The exception passes out through RunACT, leaving a without its 6 and b not reached.
    EXPECT_THROW(RunACT(0, 1), int);
    actLog.clear();
    // The next run must start from the beginning and visit both actors in full.
    RunACT(0, 1);
    EXPECT_EQ(actLog, (std::vector<std::string>{"a:5", "a:6", "b:5", "b:6"}));
}

TEST_F(ActTest, TermReturnsEverything)
{
    ACT* a = Make("a");
    ACT* b = Make("b");
    AttachACT(0, a);
    AttachACT(15, b);
    AddChild(a, Make("c"));
    actLog.clear();
    TermACT();
    // The levels are emptied from the lowest up, and in each tree the child goes before its
    // parent.
    EXPECT_EQ(actLog, (std::vector<std::string>{"a:3:c", "c:2", "a:2", "b:2"}));
    // Nothing left in use: a new start has the whole pool again.
    InitACT();
    EXPECT_EQ(FreeCount(), 112);
}

} // namespace
