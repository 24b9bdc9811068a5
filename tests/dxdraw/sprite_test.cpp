// Sprites: their frames and rectangles, the partial repaint of a changed surface, the shared
// count of a surface sprite, and frames redrawn through the dirty rectangles compared pixel by
// pixel with direct blits of the whole scene.
#include "dirty_fixture.h"
#include "dxdraw/blit/blit.h"
#include "dxdraw/screen/draw_target.h"
#include "dxdraw/sprite/surface_sprite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using DxDraw::DxSprite;
using DxDraw::DxSurface;
using DxDraw::DxSurface32;
using DxDraw::DxSurfaceSprite32;
using dirtytest::Screen;
using Rects = std::vector<RECT>;

// Gives back one reference instead of deleting, because surfaces are counted and a sprite or
// another holder may still have one. unique_ptr does not call its deleter for a null pointer, so
// no check is needed here.
struct SurfaceRelease {
    void operator()(DxSurface* s) const { s->Release(); }
};
using SurfacePtr = std::unique_ptr<DxSurface32, SurfaceRelease>;

// A surface with a pattern of colours and transparencies, so that blends and offsets show.
SurfacePtr Pattern(int w, int h, uint32_t seed)
{
    // The downcast relies on depth 32 yielding a DxSurface32; CreateSurface itself only promises
    // the base type.
    SurfacePtr s(static_cast<DxSurface32*>(CreateSurface(32)));
    EXPECT_EQ(s->Create(w, h), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Unsigned products wrap modulo 2^32, so the same size and seed give the same picture
            // each time. Tests use that to make an untouched twin of a surface, as with two calls
            // of Pattern(200, 200, 3).
            uint32_t v = (seed * 2654435761u) ^ (x * 40503u) ^ (y * 2246822519u);
            v ^= v >> 13;
            // The top byte is transparency, 255 being fully transparent. Every fifth diagonal gets
            // 255; elsewhere 7x + 3y is divisible by 3 exactly when x is, so those columns get 0,
            // and the rest keep the noise byte. Thus (0, 0) has 255, (3, 0) has 0 and (1, 0) has a
            // value from the hash.
            uint32_t t = (x + y) % 5 == 0 ? 255 : (x * 7 + y * 3) % 3 == 0 ? 0 : (v >> 24);
            v = (v & 0xFFFFFF) | t << 24;
            std::memcpy(s->PixelAddress(x, y), &v, 4);
        }
    // The pattern starts with no dirty rectangle, so a later frame reports only what the test
    // itself draws into it.
    s->DirtyRect() = RECT{0, 0, 0, 0};
    return s;
}

// Compares row by row through PixelAddress, because rows need not lie in memory in the order they
// are shown. All four bytes count, transparency included. The size comes from the first surface
// alone, so the second must be at least as large.
bool SamePixels(const DxSurface& a, const DxSurface& b)
{
    for (int y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.PixelAddress(0, y), b.PixelAddress(0, y), 4 * size_t(a.GetWidth())) != 0) {
            ADD_FAILURE() << "row " << y << " differs";
            return false;
        }
    return true;
}

// Redraws what the tree reports dirty, as the screen surface does: clear each rectangle, draw
// the tree clipped to it, then commit.
Rects Present(Screen* screen, DxSurface32* back)
{
    // Message arguments are integers, so the screen and the list to be filled travel as cast
    // pointers.
    screen->OnMessage(ViewMsg_CollectDirty, reinterpret_cast<ViewMsgArg>(screen),
                      reinterpret_cast<ViewMsgArg>(&screen->list));
    Rects drawn;
    const RECT bounds{0, 0, back->GetWidth(), back->GetHeight()};
    for (int32_t i = 0; i < screen->list.Count(); ++i) {
        // A dirty rectangle may reach outside the back surface. For example {-30, 10, 770, 610} on
        // an 800 x 600 surface is cut to {0, 10, 770, 600}; one wholly outside becomes empty and
        // is skipped.
        RECT r = IntersectRect(screen->list[i], bounds);
        if (IsRectEmpty(r))
            continue;
        // Clears to 0xFF000000, colour 0 and fully transparent, the state Reference also starts
        // from. Without it, blended sprites would be laid over their own earlier result.
        back->Fill(&r, 0, 0);
        DrawTarget target;
        target.destination = back;
        target.clip = r;
        // The qualified name calls the group's Draw directly, bypassing an override in Screen,
        // since the loop here supplies the target and its clip.
        screen->DrawGroup::Draw(&target);
        drawn.push_back(r);
    }
    // The commit waits until the last rectangle has been drawn. Resetting the list with its own
    // mode then empties it without changing the mode the test chose.
    screen->OnMessage(ViewMsg_Commit, 0, 0);
    screen->list.Reset(screen->list.Mode());
    return drawn;
}

// The same scene blitted whole, straight from the sprites' frames and parameters.
SurfacePtr Reference(const std::vector<DxSprite*>& sprites, const DrawView& layer, int w, int h)
{
    SurfacePtr ref(static_cast<DxSurface32*>(CreateSurface(32)));
    ref->Create(w, h);
    ref->Fill(nullptr, 0, 0);
    for (DxSprite* s : sprites) {
        // The vector must hold the sprites in drawing order, since later blits cover earlier ones.
        if (!s->IsVisible() || s->Surface() == nullptr)
            continue;
        // The sum of both positions is truncated towards zero first and the hotspot comes off
        // afterwards. A sprite at (200, 600) with hotspot (150, 500) under a layer at (-30, 10)
        // lands at (20, 110). Only one layer is taken into account.
        int x = int(layer.position[0] + s->position[0]) - s->Frame().hotspotX;
        int y = int(layer.position[1] + s->position[1]) - s->Frame().hotspotY;
        ref->Blt(x, y, s->Surface(), &s->Frame().source, nullptr, &s->Params());
    }
    return ref;
}

TEST(SpriteGeometry, PlacesTheHotspotAtThePosition)
{
    struct Case {
        const char* name;
        // The initialisers run width, height, hotspot x, hotspot y, source rectangle, reserved.
        TEXANIM frame;
        float x, y;
        RECT expected;
    };
    // In the first row 100 - 8 = 92 and 100 - 4 = 96, and adding 48 x 24 gives the far corner
    // (140, 120). Truncation turns -3.7 into -3, not -4. In the last row -32760 - 100 = -32860
    // leaves the 16-bit range and comes back as -32860 + 65536 = 32676, while the right edge 92676
    // does not wrap.
    const Case cases[] = {
        {"hotspot", {48, 24, 8, 4, {0, 0, 48, 24}, 0}, 100, 100, {92, 96, 140, 120}},
        {"negative hotspot", {10, 10, -5, -6, {0, 0, 10, 10}, 0}, 0, 0, {5, 6, 15, 16}},
        {"truncated position", {10, 10, 0, 0, {0, 0, 10, 10}, 0}, -3.7f, 2.9f, {-3, 2, 7, 12}},
        // The hotspot comes off in 16 bits; the size is added in 32.
        {"16-bit wrap", {60000, 10, 100, 0, {0, 0, 60000, 10}, 0}, -32760, 0,
         {32676, 0, 32676 + 60000, 10}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto* screen = new Screen;
        auto* s = new DxSprite(nullptr, &k.frame, 0);
        screen->AddChild(s);
        s->SetPos(k.x, k.y);
        // NewRect is read only after a Frame has taken in the change; the same holds for hiding
        // below, which yields an all-zero rectangle rather than the old place.
        screen->Frame();
        EXPECT_EQ(s->NewRect(), k.expected);
        s->Hide();
        screen->Frame();
        EXPECT_EQ(s->NewRect(), (RECT{0, 0, 0, 0}));
        screen->Release();
    }
}

TEST(SpriteConstruction, FrameParamsAndFlags)
{
    SurfacePtr pic = Pattern(640, 480, 1);
    // With a surface and no frame given, the sprite shows the whole surface with a hotspot of
    // zero.
    auto* whole = new DxSprite(pic.get(), nullptr, 0x10000);
    TEXANIM f;
    whole->GetFrame(&f);
    // A null destination must be accepted and ignored; the checks below still read what the call
    // before it stored.
    whole->GetFrame(nullptr);
    EXPECT_EQ(f.width, 640);
    EXPECT_EQ(f.height, 480);
    EXPECT_EQ(f.hotspotX, 0);
    EXPECT_EQ(f.source, (RECT{0, 0, 640, 480}));
    EXPECT_EQ(f.reserved, 0u);
    EXPECT_EQ(whole->Params().flags, 0x10000u);
    EXPECT_EQ(whole->Params().level, 32);
    EXPECT_EQ(whole->Params().mask, nullptr);
    // Bit 1 is set from construction. SetFrame further down adds 16 and keeps it, giving 17.
    EXPECT_EQ(whole->DirtyFlags(), 1u);
    EXPECT_TRUE(whole->IsVisible());
    EXPECT_EQ(whole->Parent(), nullptr);
    auto* none = new DxSprite(nullptr, nullptr, 0);
    none->GetFrame(&f);
    EXPECT_EQ(f.width, 0);
    EXPECT_EQ(f.source, (RECT{0, 0, 0, 0}));
    none->SetFrame(nullptr);  // no surface: the frame stays
    TEXANIM given{5, 6, 1, 2, {10, 20, 15, 26}, 77};
    none->SetFrame(&given);
    none->GetFrame(&f);
    EXPECT_EQ(f.reserved, 77u);
    EXPECT_EQ(none->DirtyFlags(), 1u | 16u);
    // Neither sprite has a parent that would release it, so the test does, and before pic goes out
    // of scope.
    whole->Release();
    none->Release();
}

struct SpriteStage {
    Screen* screen = new Screen;
    DxSurfaceSprite32* view = new DxSurfaceSprite32(300, 100);

    // The first Frame uses up the report of the newly added sprite, so a test sees only its own
    // change. The 300 x 100 view at (200, 300) then occupies {200, 300, 500, 400}, the rectangle
    // most expectations start from.
    SpriteStage()
    {
        screen->AddChild(view);
        view->SetPosInt(200, 300);
        screen->Frame();
    }
    ~SpriteStage() { screen->Release(); }
};

TEST(SpriteRepaint, OnlyTheChangedPartOfThePicture)
{
    struct Case {
        const char* name;
        std::function<void(SpriteStage&)> change;
        Rects expected;
    };
    // Drawing into the surface alone reports just that part, moved to the screen: {10, 10, 26, 26}
    // plus (200, 300) is {210, 310, 226, 326}. Moving, hiding or changing the frame reports the
    // whole old place instead, followed by the new one. The halved frame's new place {200, 300,
    // 350, 400} lies inside the old, so a single rectangle remains.
    const Case cases[] = {
        {"glyph", [](SpriteStage& s) { s.view->Fill(std::data({RECT{10, 10, 26, 26}}), 0xFFFFFF, 255); },
         {{210, 310, 226, 326}}},
        {"glyph while moving",
         [](SpriteStage& s) {
             // std::data of a braced list points into a temporary array that lives until the end
             // of the full expression, so the pointer is good for this call only.
             s.view->Fill(std::data({RECT{10, 10, 26, 26}}), 0xFFFFFF, 255);
             s.view->SetPosInt(0, 0);
         },
         {{200, 300, 500, 400}, {0, 0, 300, 100}}},
        {"frame replaced",
         [](SpriteStage& s) {
             TEXANIM half{150, 100, 0, 0, {150, 0, 300, 100}, 0};
             s.view->SetFrame(&half);
         },
         {{200, 300, 500, 400}}},
        {"hidden", [](SpriteStage& s) { s.view->Hide(); }, {{200, 300, 500, 400}}},
        {"hidden while drawn into",
         [](SpriteStage& s) {
             s.view->Fill(std::data({RECT{10, 10, 26, 26}}), 0, 255);
             s.view->Hide();
         },
         {{200, 300, 500, 400}}},
        {"nothing", [](SpriteStage&) {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SpriteStage s;
        k.change(s);
        EXPECT_EQ(s.screen->Frame(), k.expected);
        EXPECT_EQ(s.view->DirtyRect(), (RECT{0, 0, 0, 0}));  // shown once
        // A second Frame with no change in between must list nothing, which shows that the first
        // one left no report pending.
        EXPECT_EQ(s.screen->Frame(), Rects{});
    }
}

TEST(SpriteRepaint, ChangedPartFollowsTheFrameSource)
{
    SurfacePtr sheet = Pattern(200, 100, 2);
    auto* screen = new Screen;
    // The cell shows the sheet from (100, 50), and its hotspot (5, 5) with the position (405, 305)
    // puts its corner at (400, 300).
    TEXANIM cell{50, 50, 5, 5, {100, 50, 150, 100}, 0};
    auto* a = new DxSprite(sheet.get(), &cell, 0);
    auto* b = new DxSprite(sheet.get(), nullptr, 0);  // the same surface shown twice
    screen->AddChild(a);
    screen->AddChild(b);
    a->SetPosInt(405, 305);
    b->SetPosInt(0, 0);
    screen->Frame();
    sheet->Fill(std::data({RECT{110, 60, 120, 65}}), 0, 255);
    // For a, {110, 60, 120, 65} less the source corner (100, 50) is {10, 10, 20, 15}, and adding
    // (400, 300) gives {410, 310, 420, 315}. For b the offset is zero. Both sprites must see the
    // sheet's dirty rectangle before it is emptied.
    EXPECT_EQ(screen->Frame(), (Rects{{410, 310, 420, 315}, {110, 60, 120, 65}}));
    sheet->Fill(std::data({RECT{0, 0, 10, 10}}), 0, 255);  // outside a's frame
    EXPECT_EQ(screen->Frame(), (Rects{{0, 0, 10, 10}}));
    screen->Release();
}

TEST(SpriteSharedCount, ReleaseTakesItOffTheScreenUntilTheLast)
{
    auto* screen = new Screen;
    auto* group = new DxDraw::DxDrawGroup;
    auto* view = new DxSurfaceSprite32(20, 20);
    screen->AddChild(group);
    group->AddChild(view);
    screen->Frame();
    EXPECT_EQ(view->RefCount(), 1);
    EXPECT_EQ(view->AddRef(), 2);
    // The class has a Release from its view base and one from its surface base, and both work on
    // the same count; the cast chooses which. This one lowers 2 to 1 and also detaches the view,
    // although a reference remains.
    EXPECT_EQ(static_cast<ssView*>(view)->Release(), 1);
    EXPECT_EQ(view->Parent(), nullptr);
    EXPECT_EQ(screen->Listed(), (Rects{{0, 0, 20, 20}}));  // its place repainted
    group->AddChild(view);
    // Detaching hid the view, so adding it again is not enough to show it.
    view->Show();
    view->AddRef();
    group->Release();  // the group's release only detaches it
    EXPECT_EQ(view->Parent(), nullptr);
    EXPECT_EQ(view->RefCount(), 1);
    // The last reference goes through the surface side and brings the count to 0; after this, view
    // must not be used.
    EXPECT_EQ(static_cast<DxSurface*>(view)->Release(), 0);
    screen->Release();
}

TEST(SpriteMends, SurfacesWithoutPixelsAndFramesBeyondThemDrawOnlyWhatExists)
{
    SurfacePtr back = Pattern(200, 200, 3);
    SurfacePtr before = Pattern(200, 200, 3);
    SurfacePtr empty(static_cast<DxSurface32*>(CreateSurface(32)));
    EXPECT_EQ(empty->Create(-5, 0), 0);
    auto* screen = new Screen;
    // The frame claims 10 x 10 although its surface has no pixels. The place is therefore still
    // reported and cleared, but nothing is drawn there.
    TEXANIM frame{10, 10, 0, 0, {0, 0, 10, 10}, 0};
    auto* a = new DxSprite(empty.get(), &frame, 0);
    auto* b = new DxSurfaceSprite32(100000, 4);  // beyond the size limits
    // Only source columns and rows 50 to 63 exist, 14 of the 30 asked for, so a 14 x 14 corner is
    // drawn and the rest of {100, 100, 130, 130} stays cleared.
    TEXANIM beyond{30, 30, 0, 0, {50, 50, 80, 80}, 0};  // reaches past its 64 x 64 surface
    SurfacePtr small = Pattern(64, 64, 4);
    auto* c = new DxSprite(small.get(), &beyond, 0);
    screen->AddChild(a);
    screen->AddChild(b);
    screen->AddChild(c);
    c->SetPosInt(100, 100);
    EXPECT_EQ(b->Frame().width, 0);
    EXPECT_EQ(Present(screen, back.get()), (Rects{{0, 0, 10, 10}, {100, 100, 130, 130}}));
    auto pixel = [](const DxSurface& s, int x, int y) {
        uint32_t v;
        std::memcpy(&v, s.PixelAddress(x, y), 4);
        return v;
    };
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            uint32_t expected = pixel(*before, x, y);
            if ((x < 10 && y < 10) || (x >= 100 && x < 130 && y >= 100 && y < 130))
                expected = 0xFF000000;  // cleared
            // Screen 100 corresponds to source 50, hence the offset of 50 in both directions.
            if (x >= 100 && x < 114 && y >= 100 && y < 114)
                expected = pixel(*small, x - 50, y - 50);
            ASSERT_EQ(pixel(*back, x, y), expected) << x << "," << y;
        }
    screen->Release();
}

// A game-like scene: a background, characters that overlap, a message window with text drawn
// into it, under a layer that moves.
struct Scene {
    static constexpr int W = 800, H = 600;
    Screen* screen = new Screen(500, DirtyRectList::Mode_Union);
    DxDraw::DxDrawGroup* layer = new DxDraw::DxDrawGroup;
    SurfacePtr bg = Pattern(W, H, 10);
    SurfacePtr chara = Pattern(300, 500, 11);
    // Not owning, and kept in the layer's child order, which Reference relies on. A sprite taken
    // out of the tree must be erased here too.
    std::vector<DxSprite*> sprites;
    DxSurfaceSprite32* text = new DxSurfaceSprite32(720, 126);
    // Its pixels carry over from one Present to the next, so a part that was wrongly left out of
    // the dirty list keeps its old content and shows up in the comparison.
    SurfacePtr back;

    Scene()
    {
        back.reset(static_cast<DxSurface32*>(CreateSurface(32)));
        back->Create(W, H);
        screen->AddChild(layer);
        Add(new DxSprite(bg.get(), nullptr, 0), 0, 0);
        // The hotspot is the middle of the bottom edge. At (200, 600) the body covers {50, 100,
        // 350, 600} and at (400, 600) {250, 100, 550, 600}, so the two overlap from 250 to 350.
        TEXANIM body{300, 500, 150, 500, {0, 0, 300, 500}, 0};
        Add(new DxSprite(chara.get(), &body, 0x10000), 200, 600);
        Add(new DxSprite(chara.get(), &body, BlitMode(BlitOpOpacity, 0)), 400, 600);
        sprites.back()->Params().level = 128;
        TEXANIM face{100, 100, 0, 0, {100, 0, 200, 100}, 0};
        Add(new DxSprite(chara.get(), &face, BlitMode(BlitOpAdd, 0)), 550, 150);
        // Opacity 160 is stored as transparency 255 - 160 = 95.
        text->Fill(nullptr, 0x202040, 160);
        Add(text, 40, 460);
    }
    // AddChild appends, and later children are drawn on top, so pushing to the vector in the same
    // call keeps both orders equal.
    void Add(DxSprite* s, int x, int y)
    {
        layer->AddChild(s);
        s->SetPosInt(x, y);
        sprites.push_back(s);
    }
    // Releasing the screen takes the layer and the sprites with it. The members are destroyed only
    // after this body, so the pictures outlive the sprites that show them.
    ~Scene() { screen->Release(); }
};

TEST(SpriteDraw, RedrawingTheDirtyPartsMatchesADirectBlitOfEveryFrame)
{
    for (int32_t mode : {DirtyRectList::Mode_Union, DirtyRectList::Mode_List}) {
        SCOPED_TRACE(mode);
        Scene s;
        // Empties the list and replaces the mode given to the Screen constructor, before anything
        // has been collected.
        s.screen->list.Reset(mode);
        struct Step {
            const char* name;
            std::function<void(Scene&)> change;
        };
        // The steps build on each other: each starts from the pixels and sprites the one before
        // left, so their order matters. The step that erases a sprite comes late because it shifts
        // the indices after it.
        const Step steps[] = {
            {"first frame", [](Scene&) {}},
            {"a character moves over another", [](Scene& s) { s.sprites[1]->SetPosInt(350, 620); }},
            {"text typed", [](Scene& s) {
                 s.text->Fill(std::data({RECT{20, 20, 36, 36}}), 0xFFFFFF, 255);
                 s.text->Fill(std::data({RECT{40, 20, 56, 36}}), 0xFFFFFF, 255);
             }},
            {"a character hidden", [](Scene& s) { s.sprites[2]->Hide(); }},
            {"the face changes frame", [](Scene& s) {
                 TEXANIM other{100, 100, 0, 0, {0, 200, 100, 300}, 0};
                 s.sprites[3]->SetFrame(&other);
             }},
            {"the layer moves", [](Scene& s) { s.layer->SetPosInt(-30, 10); }},
            {"the shown character returns", [](Scene& s) { s.sprites[2]->Show(); }},
            {"a character leaves", [](Scene& s) {
                 s.sprites[1]->Release();
                 // Without the erase, Reference would go on reading the released sprite.
                 s.sprites.erase(s.sprites.begin() + 1);
             }},
            {"nothing", [](Scene&) {}},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.change(s);
            // The returned rectangles are ignored, as the two modes may split the area
            // differently; only the pixels must agree.
            Present(s.screen, s.back.get());
            SurfacePtr ref = Reference(s.sprites, *s.layer, Scene::W, Scene::H);
            EXPECT_TRUE(SamePixels(*s.back, *ref));
        }
    }
}

TEST(SpriteDraw, DrawsOnlyInsideTheTargetClip)
{
    SurfacePtr pic = Pattern(64, 64, 5);
    SurfacePtr back = Pattern(128, 128, 6);
    SurfacePtr ref = Pattern(128, 128, 6);
    auto* screen = new Screen;
    auto* s = new DxSprite(pic.get(), nullptr, 0);
    screen->AddChild(s);
    s->SetPosInt(30, 40);
    screen->Frame();
    DrawTarget target;
    target.destination = back.get();
    target.clip = RECT{0, 0, 50, 128};
    screen->DrawGroup::Draw(&target);
    // The sprite covers {30, 40, 94, 104}; cut by the target's right edge at 50 this rectangle is
    // left. The next target starts at 100, beyond the sprite's 94.
    RECT clip{30, 40, 50, 104};
    ref->Blt(30, 40, pic.get(), nullptr, &clip, nullptr);
    EXPECT_TRUE(SamePixels(*back, *ref));
    target.clip = RECT{100, 0, 128, 128};  // misses the sprite
    screen->DrawGroup::Draw(&target);
    EXPECT_TRUE(SamePixels(*back, *ref));
    s->SetSurface(nullptr);  // no surface: nothing drawn
    // Only 16 is set: the Frame above has cleared the bit from construction. No Frame runs before
    // the next Draw, so drawing itself has to cope with the missing surface.
    EXPECT_EQ(s->DirtyFlags(), 16u);
    target.clip = RECT{0, 0, 128, 128};
    screen->DrawGroup::Draw(&target);
    EXPECT_TRUE(SamePixels(*back, *ref));
    screen->Release();
}

}  // namespace
