// The dirty-rectangle list and the rectangles a frame collects for moves, shows, hides,
// detaching and frames that are not drawn.
#include "dirty_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using dirtytest::Box;
using dirtytest::Screen;
using Rects = std::vector<RECT>;

// Copies every slot, including the zeroed ones, whereas Screen::Listed leaves out empty
// rectangles. The cases that zero a rectangle in place depend on this.
Rects Stored(const DirtyRectList& list)
{
    return Rects(list.Rects(), list.Rects() + list.Count());
}

TEST(DirtyRectListTest, AddFollowsTheMode)
{
    const RECT zero{0, 0, 0, 0};
    // The results field holds the return value of each Add in turn, which is the number of slots
    // in use after it, zeroed slots included.
    struct Case {
        const char* name;
        int32_t capacity, mode;
        Rects adds;
        std::vector<int32_t> results;
        Rects stored;
    };
    // Mode 0 keeps one union and mode 1 keeps a list. A union counts as one slot even when only an
    // empty rectangle was added. In the full list of two, {50, 50, 60, 60} grows over {100, 0,
    // 120, 5} to {50, 0, 120, 60}, and the return value stays 2.
    const Case cases[] = {
        {"union of two", 500, 0, {{0, 0, 32, 32}, {100, 0, 132, 32}}, {1, 1}, {{0, 0, 132, 32}}},
        {"union of an empty one into an empty list", 500, 0, {{5, 5, 5, 9}}, {1}, {zero}},
        {"union ignores an empty one", 500, 0, {{1, 2, 3, 4}, {50, 50, 40, 60}}, {1, 1},
         {{1, 2, 3, 4}}},
        {"list keeps both", 500, 1, {{0, 0, 32, 32}, {100, 0, 132, 32}}, {1, 2},
         {{0, 0, 32, 32}, {100, 0, 132, 32}}},
        {"list drops a contained one", 500, 1, {{0, 0, 32, 32}, {100, 0, 132, 32}, {0, 0, 16, 16}},
         {1, 2, 2}, {{0, 0, 32, 32}, {100, 0, 132, 32}}},
        {"list zeroes the ones it contains in place", 500, 1,
         {{0, 0, 32, 32}, {100, 0, 132, 32}, {0, 0, 200, 40}}, {1, 2, 3},
         {zero, zero, {0, 0, 200, 40}}},
        // A full list must still repaint what changed: the last rectangle grows over it.
        {"full list merges into the last", 2, 1, {{0, 0, 10, 10}, {50, 50, 60, 60}, {100, 0, 120, 5}},
         {1, 2, 2}, {{0, 0, 10, 10}, {50, 0, 120, 60}}},
        {"full list drops a contained one", 2, 1, {{0, 0, 10, 10}, {50, 50, 60, 60}, {2, 2, 4, 4}},
         {1, 2, 2}, {{0, 0, 10, 10}, {50, 50, 60, 60}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DirtyRectList list(k.capacity);
        // A new list starts in union mode, and slot 0 can be read as a zero rectangle even while
        // the count is 0.
        EXPECT_EQ(list.Mode(), 0);
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(list[0], zero);
        list.Reset(k.mode);
        std::vector<int32_t> results;
        for (const RECT& r : k.adds)
            results.push_back(list.Add(&r));
        EXPECT_EQ(results, k.results);
        EXPECT_EQ(Stored(list), k.stored);
    }
}

// After Reset the first slot must read as zero and not as the earlier rectangle, since callers can
// look at it with a count of 0.
TEST(DirtyRectListTest, ResetEmptiesAndSetsTheMode)
{
    DirtyRectList list(4);
    RECT r{1, 1, 2, 2};
    list.Add(&r);
    list.Reset(1);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Mode(), 1);
    EXPECT_EQ(list[0], (RECT{0, 0, 0, 0}));
    // Without a Reset the list is in union mode, which needs one slot whatever capacity was asked
    // for.
    DirtyRectList tiny(0);  // still has room for the union
    EXPECT_EQ(tiny.Add(&r), 1);
    EXPECT_EQ(tiny[0], r);
}

// A small tree for the collection tests: the screen holds a layer, and the layer holds a at the
// origin and b at 200, 100. Nothing has been drawn yet when a test receives it.
struct Stage {
    Screen* screen;
    DxDraw::DxDrawGroup* layer = new DxDraw::DxDrawGroup;
    Box* a = new Box(32, 32);
    Box* b = new Box(10, 10);

    explicit Stage(int32_t mode = DirtyRectList::Mode_List) : screen(new Screen(500, mode))
    {
        screen->AddChild(layer);
        layer->AddChild(a);
        layer->AddChild(b);
        b->SetPosInt(200, 100);
    }
    // Releasing the root frees the whole tree, so a view that a test detaches is no longer covered
    // and must be deleted by that test.
    ~Stage() { screen->Release(); }
};

TEST(DirtyCollection, ANewViewAddsOnlyItsNewPlace)
{
    Stage s;
    EXPECT_EQ(s.a->DirtyFlags(), 16u);  // attached
    // Attaching sets 16 and the move made after it adds 1. The view a was never moved, so it has
    // only the first flag.
    EXPECT_EQ(s.b->DirtyFlags(), 16u | 1u);
    // Only {200, 100, 210, 110} appears for b. The place at the origin where it was attached was
    // never drawn, so there is nothing to repaint there.
    EXPECT_EQ(s.screen->Frame(), (Rects{{0, 0, 32, 32}, {200, 100, 210, 110}}));
    EXPECT_EQ(s.a->DirtyFlags(), 0u);
    // The commit at the end of a frame turns the new rectangle into the old one, which the next
    // change will need.
    EXPECT_EQ(s.a->OldRect(), (RECT{0, 0, 32, 32}));
}

TEST(DirtyCollection, AStillFrameAddsNothingAndKeepsTheRectangles)
{
    Stage s;
    s.screen->Frame();
    EXPECT_EQ(s.screen->Frame(), Rects{});
    // A frame without changes must not clear the stored rectangles, or a later move could not
    // repaint the place the view leaves.
    EXPECT_EQ(s.a->OldRect(), s.a->NewRect());
    EXPECT_EQ(s.b->OldRect(), (RECT{200, 100, 210, 110}));
}

TEST(DirtyCollection, EachChangeRepaintsTheOldAndTheNewPlace)
{
    struct Case {
        const char* name;
        std::function<void(Stage&)> change;
        Rects list;   // list mode
        Rects united; // union mode
    };
    // In list mode the order is that of the tree, a before b, with the old place before the new
    // one. A hidden box gives no new rectangle. Invalidating without moving gives one rectangle
    // per view, because the new place is contained in the equal old one. Moving b over a adds
    // nothing for a, which did not change itself.
    const Case cases[] = {
        {"move", [](Stage& s) { s.a->SetPosInt(100, 0); },
         {{0, 0, 32, 32}, {100, 0, 132, 32}}, {{0, 0, 132, 32}}},
        {"move by float and by point", [](Stage& s) { s.a->SetPos(1.5f, 0); s.b->SetPosPoint({300, 300}); },
         {{0, 0, 32, 32}, {1, 0, 33, 32}, {200, 100, 210, 110}, {300, 300, 310, 310}},
         {{0, 0, 310, 310}}},
        {"hide", [](Stage& s) { s.a->Hide(); }, {{0, 0, 32, 32}}, {{0, 0, 32, 32}}},
        {"show when shown", [](Stage& s) { s.a->Show(); }, {}, {}},
        {"focus does not dirty", [](Stage& s) { s.layer->SetFocus(s.a); }, {}, {}},
        {"group moves its children", [](Stage& s) { s.layer->SetPosInt(5, 5); },
         {{0, 0, 32, 32}, {5, 5, 37, 37}, {200, 100, 210, 110}, {205, 105, 215, 115}},
         {{0, 0, 215, 115}}},
        {"hidden group: old places only", [](Stage& s) { s.layer->Hide(); },
         {{0, 0, 32, 32}, {200, 100, 210, 110}}, {{0, 0, 210, 110}}},
        {"invalidate through the group", [](Stage& s) { s.layer->OnMessage(ViewMsg_Invalidate, 1, 0); },
         {{0, 0, 32, 32}, {200, 100, 210, 110}}, {{0, 0, 210, 110}}},
        {"overlapping views", [](Stage& s) { s.b->SetPosInt(4, 4); },
         {{200, 100, 210, 110}, {4, 4, 14, 14}}, {{4, 4, 210, 110}}},
    };
    for (int32_t mode : {DirtyRectList::Mode_List, DirtyRectList::Mode_Union}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + (mode ? " (list)" : " (union)"));
            Stage s(mode);
            // Draws the starting state first, so that the flags from attaching do not mix with the
            // change under test.
            s.screen->Frame();
            k.change(s);
            EXPECT_EQ(s.screen->Frame(), mode ? k.list : k.united);
            // The drawn frame has committed, so the same change must not be reported twice.
            EXPECT_EQ(s.screen->Frame(), Rects{});
        }
    }
}

TEST(DirtyCollection, HiddenGroupFlagsEveryDescendantAndShowingRepaints)
{
    Stage s;
    auto* sub = new DxDraw::DxDrawGroup;
    auto* c = new Box(4, 4);
    s.layer->AddChild(sub);
    sub->AddChild(c);
    c->SetPosInt(50, 50);
    // Clears the flags from attaching, so that the 16 checked below can only come from hiding the
    // layer.
    s.screen->Frame();
    s.layer->Hide();
    EXPECT_EQ(s.a->DirtyFlags(), 16u);
    // The box c sits one group deeper, which shows that the flag goes down the whole tree and not
    // just to direct children.
    EXPECT_EQ(c->DirtyFlags(), 16u);
    // The children keep their own visibility, so their new rectangles are still found.
    s.screen->Frame();
    s.layer->Show();
    EXPECT_EQ(s.screen->Frame(), (Rects{{0, 0, 32, 32}, {200, 100, 210, 110}, {50, 50, 54, 54}}));
}

TEST(DirtyCollection, DetachingReportsTheOldPlaceAtOnce)
{
    Stage s;
    s.b->SetPosInt(10, 10);
    s.screen->Frame();
    // A detached view is no longer reached by the next collection, so its old place has to enter
    // the screen's list during the call itself.
    s.b->Detach();
    EXPECT_EQ(s.screen->Listed(), (Rects{{10, 10, 20, 20}}));
    EXPECT_EQ(s.screen->Frame(), (Rects{{10, 10, 20, 20}}));
    // The tree no longer owns b, so the Stage destructor would not free it.
    delete s.b;
    // A view never drawn reports nothing.
    auto* fresh = new Box(5, 5);
    s.layer->AddChild(fresh);
    fresh->Release();
    EXPECT_EQ(s.screen->Listed(), Rects{});
}

TEST(DirtyCollection, ReleasingAGroupReportsEveryView)
{
    Stage s;
    s.screen->Frame();
    // After this only the screen pointer may be used, since the layer and both boxes are gone. The
    // reversed order, b before a, follows from releasing the last child first.
    s.layer->Release();  // children go from the last
    EXPECT_EQ(s.screen->Listed(), (Rects{{200, 100, 210, 110}, {0, 0, 32, 32}}));
}

// The moves to 40 and 80 were never drawn, so repainting them would be wasted work. The old
// rectangle changes only on a commit, not on a move.
TEST(DirtyCollection, FramesNotDrawnAccumulate)
{
    Stage s;
    s.screen->Frame();
    s.a->SetPosInt(40, 0);
    s.a->SetPosInt(80, 0);
    s.a->SetPosInt(120, 0);
    // Only the place of the last drawn frame and the current one.
    EXPECT_EQ(s.screen->Frame(), (Rects{{0, 0, 32, 32}, {120, 0, 152, 32}}));
}

TEST(DirtyCollection, PlainViewCoversNothingAndGivesItsPosition)
{
    Screen* screen = new Screen;
    auto* v = new DxDraw::DxDrawView;
    screen->AddChild(v);
    v->SetPos(12.7f, -3.9f);
    EXPECT_EQ(screen->Frame(), Rects{});
    RECT r;
    v->GetPosRect(&r);
    // The fractions are cut toward zero, so -3.9 gives -3 and not -4. Right equals left and bottom
    // equals top, because a plain view has no size.
    EXPECT_EQ(r, (RECT{12, -3, 12, -3}));
    v->SetPos(1e20f, -1e20f);  // far off: clamped, never undefined
    v->GetPosRect(&r);
    EXPECT_EQ(r, (RECT{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}));
    screen->Release();
}

// The layer is both moved and hidden, so the collection has to undo its transform on the hidden
// path too.
TEST(DirtyCollection, CollectionKeepsTheMatrixBalanced)
{
    Stage s;
    s.layer->SetPosInt(3, 3);
    s.layer->Hide();
    s.screen->Frame();
    EXPECT_EQ(MatrixStackDepth(), 0);
    Matrix4 id = Matrix4::Identity();
    // Compares the bytes exactly. A correct stack depth alone would not show a matrix that was
    // left changed.
    EXPECT_EQ(std::memcmp(&CurrentMatrix(), &id, sizeof id), 0);
}

}  // namespace
