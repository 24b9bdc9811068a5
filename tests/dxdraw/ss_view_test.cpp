// The ring of children, focus, the order of detaching and releasing, message routes and the
// robustness of the update walk.
#include "dxdraw/view/ss_group.h"
#include "tree_log.h"

#include <gtest/gtest.h>

namespace {

using treetest::Log;
using treetest::LogGroup;
using treetest::LogView;

// The children form a ring, but NextSibling gives null after the last one, which is what ends this
// loop.
std::vector<ssView*> Ring(ssGroup& g)
{
    std::vector<ssView*> out;
    for (ssView* v = g.FirstChild(); v != nullptr; v = v->NextSibling())
        out.push_back(v);
    return out;
}

// The log is declared first because members are built in order and the views take its address. It
// is also destroyed last, as the views still write to it while the group releases them.
struct Tree {
    Log log;
    LogGroup* g = new LogGroup(&log, "G");
    LogView* a = new LogView(&log, "A");
    LogView* b = new LogView(&log, "B");
    LogView* c = new LogView(&log, "C");

    Tree()
    {
        g->AddChild(a);
        g->AddChild(b);
        g->AddChild(c);
        // Adding the children writes a line for each; clearing leaves a test with just the lines
        // it causes itself.
        log.clear();
    }
    // Takes along the children that are still attached. A test that detaches one has to delete it
    // or add it again.
    ~Tree() { g->Release(); }
};

TEST(DrawTreeRing, KeepsInsertionOrderAsARing)
{
    Log log;
    auto* g = new LogGroup(&log, "G");
    auto* a = new LogView(&log, "A");
    auto* b = new LogView(&log, "B");
    auto* c = new LogView(&log, "C");
    // A new view is visible and has no other flag, focus included.
    EXPECT_EQ(a->Flags(), ssView::Flag_Visible);
    EXPECT_EQ(a->Parent(), nullptr);
    EXPECT_EQ(a->NextSibling(), nullptr);  // detached
    EXPECT_EQ(a->PrevSibling(), nullptr);
    g->AddChild(a);
    EXPECT_EQ(g->FirstChild(), a);
    EXPECT_EQ(a->NextSibling(), nullptr);  // the only child is also the last
    g->AddChild(b);
    g->AddChild(c);
    // AddChild sends message 1 to the child alone; the group receives nothing.
    EXPECT_EQ(log, (Log{"A msg 1 0 0", "B msg 1 0 0", "C msg 1 0 0"}));
    EXPECT_EQ(Ring(*g), (std::vector<ssView*>{a, b, c}));
    EXPECT_EQ(g->LastChild(), c);
    EXPECT_EQ(c->NextSibling(), nullptr);
    // The ends read as null in both directions, so the closed ring does not show through these
    // accessors.
    EXPECT_EQ(a->PrevSibling(), nullptr);
    EXPECT_EQ(c->PrevSibling(), b);
    EXPECT_EQ(b->PrevSibling(), a);
    EXPECT_EQ(a->Parent(), g);
    g->Release();
}

TEST(DrawTreeRing, UnlinksAnyMemberAndIgnoresOthers)
{
    struct Case {
        const char* name;
        int unlink;  // 0..2 a member, 3 a view of another group
        std::vector<int> left;
    };
    const Case cases[] = {
        {"first", 0, {1, 2}}, {"middle", 1, {0, 2}}, {"last", 2, {0, 1}}, {"stranger", 3, {0, 1, 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Tree t;
        Log otherLog;
        auto* other = new LogGroup(&otherLog, "O");
        auto* stranger = new LogView(&otherLog, "S");
        other->AddChild(stranger);
        // The order matches the indices in the table, with 3 standing for the view in the other
        // group.
        ssView* views[] = {t.a, t.b, t.c, stranger};
        ssView* gone = views[k.unlink];
        t.g->UnlinkChild(gone);
        std::vector<ssView*> expected;
        for (int i : k.left)
            expected.push_back(views[i]);
        EXPECT_EQ(Ring(*t.g), expected);
        // Removing the last child must also move the group's end back: for "last", {0, 1} remains
        // and LastChild is b.
        EXPECT_EQ(t.g->LastChild(), expected.back());
        EXPECT_TRUE(t.log.empty());  // no message
        if (gone != stranger) {
            // Unlinking leaves the view's own links; put it back the ordinary way.
            EXPECT_EQ(gone->Parent(), t.g);
            // The view still names its parent after UnlinkChild, and deleting a view in that state
            // counts as a misuse, so it is detached before the delete. The stranger stays in its
            // own group, which releases it.
            gone->Detach();
            delete gone;
        }
        other->Release();
    }
}

TEST(DrawTreeRing, UnlinkingTheOnlyChildEmptiesTheGroup)
{
    Log log;
    auto* g = new LogGroup(&log, "G");
    auto* a = new LogView(&log, "A");
    g->AddChild(a);
    // With a single child the ring neighbour is the child itself, so both ends have to become null
    // rather than point at the removed view.
    g->UnlinkChild(a);
    EXPECT_EQ(g->FirstChild(), nullptr);
    EXPECT_EQ(g->LastChild(), nullptr);
    a->Detach();
    delete a;
    g->Release();
}

TEST(DrawTreeRing, RefusesAViewThatIsInAnotherRing)
{
    Tree t;
    Log otherLog;
    auto* other = new LogGroup(&otherLog, "O");
    // A view with a parent is refused and keeps its place. Releasing the other group afterwards
    // must therefore not touch it, as the tree still owns it.
    other->AddChild(t.b);
    EXPECT_EQ(other->FirstChild(), nullptr);
    EXPECT_EQ(t.b->Parent(), t.g);
    EXPECT_EQ(Ring(*t.g), (std::vector<ssView*>{t.a, t.b, t.c}));
    other->Release();
}

TEST(DrawTreeRing, DeletingAnAttachedViewLeavesTheRingWhole)
{
    Tree t;
    // The view to be deleted also has the focus, so the focus pointer must be cleared as well as
    // the ring links. Unlike detaching, this does not hand the focus to a neighbour.
    t.g->SetFocus(t.b);
    delete t.b;  // a misuse: reported, and the view unlinked rather than left dangling
    EXPECT_EQ(Ring(*t.g), (std::vector<ssView*>{t.a, t.c}));
    EXPECT_EQ(t.g->FocusedChild(), nullptr);
    t.g->Update();
    auto* g2 = new LogGroup(&t.log, "H");
    g2->AddChild(new LogView(&t.log, "X"));
    delete g2;  // its child goes with it
    // The derived destructor writes its line before the base destructor gets rid of the child, so
    // the child's line is the last one here. A group that goes by Release lets its children go
    // first.
    EXPECT_EQ(t.log.back(), "~X");
}

TEST(DrawTreeFocus, SetFocusFlagsOldAndNew)
{
    Tree t;
    t.g->SetFocus(t.a);
    t.g->SetFocus(t.b);
    t.g->SetFocus(t.b);  // the same view again: nothing
    t.g->SetFocus(nullptr);
    // The old view loses the flag before the new one gains it, so at no moment do two children
    // carry it. Setting the same view again writes no line.
    EXPECT_EQ(t.log, (Log{"A flag 4 on", "A flag 4 off", "B flag 4 on", "B flag 4 off"}));
    EXPECT_EQ(t.g->FocusedChild(), nullptr);
}

TEST(DrawTreeFocus, DetachingTheFocusedChildPassesTheFocusOn)
{
    struct Case {
        const char* name;
        int focused;
        int expectFocus;  // -1 none
    };
    // The focus goes to the next view in the ring, wrapping at the end: from c, index 2, it
    // returns to a, index 0.
    const Case cases[] = {{"middle to next", 1, 2}, {"last to first", 2, 0}, {"first to next", 0, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Tree t;
        ssView* views[] = {t.a, t.b, t.c};
        t.g->SetFocus(views[k.focused]);
        views[k.focused]->Detach();
        EXPECT_EQ(t.g->FocusedChild(), views[k.expectFocus]);
        EXPECT_EQ(views[k.focused]->Flags() & ssView::Flag_Focused, 0);
        EXPECT_NE(views[k.expectFocus]->Flags() & ssView::Flag_Focused, 0);
        EXPECT_EQ(views[k.focused]->Parent(), nullptr);
        // A detached view no longer belongs to the tree, so the tree's destructor would not free
        // it.
        delete views[k.focused];
    }
    Log log;
    auto* g = new LogGroup(&log, "G");
    auto* only = new LogView(&log, "A");
    g->AddChild(only);
    g->SetFocus(only);
    // An only child has no neighbour to take over, so the focus must end as null and not remain on
    // the released view.
    only->Release();
    EXPECT_EQ(g->FocusedChild(), nullptr);
    EXPECT_EQ(g->FirstChild(), nullptr);
    g->Release();
}

TEST(DrawTreeFocus, DetachingAnotherChildKeepsTheFocus)
{
    Tree t;
    t.g->SetFocus(t.c);
    t.a->Release();
    EXPECT_EQ(t.g->FocusedChild(), t.c);
}

TEST(DrawTreeRelease, HidesBackwardsThenReleasesFromTheLast)
{
    Log log;
    auto* g = new LogGroup(&log, "G");
    auto* a = new LogView(&log, "A");
    auto* b = new LogView(&log, "B");
    auto* s = new LogGroup(&log, "S");
    auto* x = new LogView(&log, "X");
    auto* y = new LogView(&log, "Y");
    g->AddChild(a);
    g->AddChild(b);
    g->AddChild(s);
    s->AddChild(x);
    s->AddChild(y);
    // X is released after Y, so it is alone and focused when its turn comes. The expected log
    // therefore has one "flag 4 off" for X and no view gaining the flag.
    s->SetFocus(x);
    log.clear();
    // A view detached while visible is hidden after its message 2, as G is at the end. The
    // children were hidden beforehand, so their detaching adds no second "flag 1 off".
    EXPECT_EQ(g->Release(), 0);
    EXPECT_EQ(log, (Log{
                       // the children of G hidden from the last back to the first
                       "S flag 1 off", "B flag 1 off", "A flag 1 off",
                       // S released first: its own children hidden, then released from the last
                       "Y flag 1 off", "X flag 1 off", "Y msg 2 0 0", "~Y", "X msg 2 0 0", "X flag 4 off",
                       "~X", "S msg 2 0 0", "~S",
                       // then B and A, and finally G itself
                       "B msg 2 0 0", "~B", "A msg 2 0 0", "~A", "G msg 2 0 0", "G flag 1 off", "~G"}));
}

TEST(DrawTreeRelease, DetachedViewIsHiddenAndAlone)
{
    Tree t;
    t.b->Detach();
    EXPECT_EQ(t.log, (Log{"B msg 2 0 0", "B flag 1 off"}));
    EXPECT_FALSE(t.b->IsVisible());
    EXPECT_EQ(t.b->Parent(), nullptr);
    EXPECT_EQ(Ring(*t.g), (std::vector<ssView*>{t.a, t.c}));
    // Adding it again puts it at the end, giving a, c, b, and returns it to the tree, which then
    // releases it.
    t.g->AddChild(t.b);  // it may be added again
    EXPECT_EQ(Ring(*t.g), (std::vector<ssView*>{t.a, t.c, t.b}));
}

TEST(DrawTreeMessages, CountsAGroupAndAllItsDescendants)
{
    Log log;
    auto* g = new LogGroup(&log, "G");
    auto* s = new LogGroup(&log, "S");
    g->AddChild(new LogView(&log, "A"));
    g->AddChild(s);
    s->AddChild(new LogView(&log, "X"));
    s->AddChild(new LogView(&log, "Y"));
    s->AddChild(new LogView(&log, "Z"));
    // The address of this counter travels as the message argument. G, A, S, X, Y and Z add up to
    // 6, the groups counting themselves too.
    int32_t count = 0;
    g->OnMessage(ViewMsg_Count, reinterpret_cast<ViewMsgArg>(&count), 0);
    EXPECT_EQ(count, 6);
    g->Release();
}

// G{A, S{X, Y}} with S focused in G and Y focused in S.
struct RouteTree {
    Log log;
    LogGroup* g = new LogGroup(&log, "G");
    LogView* a = new LogView(&log, "A");
    LogGroup* s = new LogGroup(&log, "S");
    LogView* x = new LogView(&log, "X");
    LogView* y = new LogView(&log, "Y");
    RouteTree()
    {
        g->AddChild(a);
        g->AddChild(s);
        s->AddChild(x);
        s->AddChild(y);
        // The two chains lead to different leaves: following the focus gives G, S, Y, while
        // following first children gives G, A.
        g->SetFocus(s);
        s->SetFocus(y);
        log.clear();
    }
    ~RouteTree() { g->Release(); }
};

TEST(DrawTreeMessages, RoutesReachTheRightViews)
{
    // The log prints message numbers in decimal, so 0x7000 appears as 28672.
    const uint32_t msg = 0x7000;
    struct Case {
        const char* name;
        // 0 delivers to the view itself, 1 follows the focused children down to a leaf, 2 follows
        // the first children, 3 visits each view with groups before their children, and 4 walks in
        // that same order until a view answers 0 and returns that view.
        int route;
        std::function<void(RouteTree&)> setup;
        ViewMsgArg result;  // for route 4: -1 G, -2 S, -3 X, -4 Y, -5 A
        Log visited;
    };
    // A view without a prepared answer returns 1, which route 4 takes as "not this one". If no
    // view answers 0 it has visited all five and returns 0. A chain that finds no child, like an
    // unknown route, returns 1 and visits nothing.
    const Case cases[] = {
        {"self on a group", 0, nullptr, 1, {"G msg 28672 5 6"}},
        {"focus chain", 1, nullptr, 1, {"Y msg 28672 5 6"}},
        {"focus chain answer", 1, [](RouteTree& t) { t.y->answers.byMsg[0x7000] = 42; }, 42,
         {"Y msg 28672 5 6"}},
        {"group without focus", 1, [](RouteTree& t) { t.g->SetFocus(nullptr); }, 1, {}},
        {"first chain", 2, nullptr, 1, {"A msg 28672 5 6"}},
        {"broadcast, groups first", 3, nullptr, 1,
         {"G msg 28672 5 6", "A msg 28672 5 6", "S msg 28672 5 6", "X msg 28672 5 6", "Y msg 28672 5 6"}},
        {"find none", 4, nullptr, 0,
         {"G msg 28672 5 6", "A msg 28672 5 6", "S msg 28672 5 6", "X msg 28672 5 6", "Y msg 28672 5 6"}},
        {"find the group before its children", 4,
         [](RouteTree& t) {
             t.g->answers.byMsg[0x7000] = 0;
             t.a->answers.byMsg[0x7000] = 0;
         },
         -1, {"G msg 28672 5 6"}},
        {"find in pre-order", 4,
         [](RouteTree& t) {
             t.x->answers.byMsg[0x7000] = 0;
             t.y->answers.byMsg[0x7000] = 0;
         },
         -3, {"G msg 28672 5 6", "A msg 28672 5 6", "S msg 28672 5 6", "X msg 28672 5 6"}},
        {"unknown route", 9, nullptr, 1, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RouteTree t;
        if (k.setup) {
            k.setup(t);
            // A setup may write lines itself, as SetFocus(nullptr) does with its flag change.
            t.log.clear();
        }
        ViewMsgArg r = t.g->SendMessage(k.route, msg, 5, 6);
        ViewMsgArg expected = k.result;
        // The table is built before the views exist, so it holds codes in place of pointers: -n
        // means ids[n - 1], and -3 is ids[2], which is X.
        ssView* ids[] = {t.g, t.s, t.x, t.y, t.a};
        if (k.route == 4 && expected < 0)
            expected = reinterpret_cast<ViewMsgArg>(ids[-expected - 1]);
        EXPECT_EQ(r, expected);
        EXPECT_EQ(t.log, k.visited);
    }
}

TEST(DrawTreeMessages, RoutesOnALeafAndAnEmptyGroup)
{
    Log log;
    auto* leaf = new LogView(&log, "L");
    leaf->answers.byMsg[0x7000] = 7;
    // A leaf has no children to pass a message on to, so routes 0 to 3 all end at the leaf itself
    // and return its answer.
    for (int route = 0; route < 4; ++route)
        EXPECT_EQ(leaf->SendMessage(route, 0x7000, 0, 0), 7) << route;
    // The answer 7 is not 0, so the search finds nothing and returns null. Once the answer is 0
    // the same call returns the leaf.
    EXPECT_EQ(leaf->SendMessage(4, 0x7000, 0, 0), 0);
    leaf->answers.byMsg[0x7000] = 0;
    EXPECT_EQ(leaf->SendMessage(4, 0x7000, 0, 0), reinterpret_cast<ViewMsgArg>(leaf));
    EXPECT_EQ(leaf->SendMessage(5, 0x7000, 0, 0), 1);
    auto* empty = new LogGroup(&log, "E");
    log.clear();
    // Unlike a leaf, a group without children does not take the message itself on routes 1 and 2;
    // it returns the default 1 with nothing logged.
    EXPECT_EQ(empty->SendMessage(2, 0x7000, 0, 0), 1);
    EXPECT_EQ(empty->SendMessage(1, 0x7000, 0, 0), 1);
    EXPECT_TRUE(log.empty());
    leaf->Release();
    empty->Release();
}

TEST(DrawTreeWalk, AChildThatReleasesItselfDoesNotStopTheWalk)
{
    // Covers the first, the middle and the last child, since each changes a different end of the
    // ring.
    for (int who = 0; who < 3; ++who) {
        SCOPED_TRACE(who);
        Tree t;
        LogView* views[] = {t.a, t.b, t.c};
        LogView* self = views[who];
        // The view is destroyed inside its own Update, so the walk cannot read the next link from
        // it once the call returns.
        self->onUpdate = [self] { self->Release(); };
        t.g->Update();
        const std::string names[] = {"A", "B", "C"};
        Log expected{"G update"};
        // The lines of the release fall directly after the view's own update and before the next
        // child's, which shows that it happened in the middle of the walk.
        for (int i = 0; i < 3; ++i) {
            expected.push_back(names[i] + " update");
            if (i == who) {
                expected.push_back(names[i] + " msg 2 0 0");
                expected.push_back(names[i] + " flag 1 off");
                expected.push_back("~" + names[i]);
            }
        }
        EXPECT_EQ(t.log, expected);
        t.log.clear();
        t.g->Update();  // the ring is whole afterwards
        // G and the two children that are left.
        EXPECT_EQ(t.log.size(), 3u);
    }
}

TEST(DrawTreeWalk, ChildrenAddedDuringTheWalkWaitForTheNext)
{
    Tree t;
    // D is appended behind C while the walk stands at B. The walk must still end at the child that
    // was last when it began, so D is told of its adding but not updated.
    t.b->onUpdate = [&t] { t.g->AddChild(new LogView(&t.log, "D")); };
    t.g->Update();
    EXPECT_EQ(t.log, (Log{"G update", "A update", "B update", "D msg 1 0 0", "C update"}));
    t.log.clear();
    t.b->onUpdate = nullptr;
    t.g->Draw(nullptr);
    // The next walk includes the new child, in last place.
    EXPECT_EQ(t.log, (Log{"G draw", "A draw", "B draw", "C draw", "D draw"}));
}

TEST(DrawTreeWalk, AnEmptyGroupWalksNothing)
{
    Log log;
    auto* g = new LogGroup(&log, "G");
    g->Update();
    g->Draw(nullptr);
    // Only the group's own lines appear; the missing first child must not be followed.
    EXPECT_EQ(log, (Log{"G update", "G draw"}));
    g->Release();
}

}  // namespace
