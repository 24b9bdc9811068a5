// The screen surface: drawn frames redraw only the dirty rectangles from the tree and present
// them to the window, whose picture then equals the back buffer.
#include "dxdraw/screen/screen_surface.h"
#include "dxdraw/sprite/surface_sprite.h"
#include "screen_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using DxDraw::DxScreenSurface32;
using DxDraw::DxSurface32;

// Puts a screen surface into a draw tree whose target is a real window. A test adds blocks,
// changes them and calls Frame, which draws from the root. It then looks at the number of
// rectangles presented, the window's pixels and the back buffer.
class ScreenSurfaceTest : public testing::Test {
protected:
    void SetUp() override
    {
        screen = new DxScreenSurface32;
        // A failure here leaves SetUp before the surface joins the tree, and gtest then skips the
        // test body.
        ASSERT_EQ(screen->SetSize(800, 600), 0);
        root.AddChild(screen);
        target.windowDC = GetDC(window.handle);
    }
    // Takes the tree apart while the window still exists, since members are destroyed only after
    // TearDown.
    void TearDown() override { root.Detach(); }

    // Returns the block so that the test can move or recolour it. The tests never delete it,
    // because it belongs to the tree once added.
    BlockView* Add(int x, int y, int w, int h, uint32_t colour)
    {
        auto* block = new BlockView(w, h, colour);
        block->SetPosInt(x, y);
        screen->AddChild(block);
        return block;
    }
    // One frame of the frame step; returns the number of rectangles presented.
    uint32_t Frame()
    {
        // The window's count keeps growing, so a frame's own share is the difference.
        const uint32_t before = GetPresentationCounts(window.handle).presents;
        root.Draw(&target);
        return GetPresentationCounts(window.handle).presents - before;
    }
    // Every presented pixel equals the back buffer's colour.
    void ExpectPresentedEqualsBackBuffer()
    {
        DxSurface32* back = screen->BackBuffer();
        // Counts mismatches and checks once, so a wrong picture gives one failure and not up to
        // 480,000. The fourth byte is left out because it holds transparency in the back buffer,
        // while the window shows the pixel opaque.
        int mismatches = 0;
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x) {
                uint32_t b;
                std::memcpy(&b, back->PixelAddress(x, y), 4);
                mismatches += (b & 0xFFFFFF) != window.Presented(x, y);
            }
        EXPECT_EQ(mismatches, 0);
    }
    // Returns all four bytes, so a test can also see the transparency: an opaque red block reads
    // 0x00FF0000 and a cleared pixel 0xFF000000.
    uint32_t Back(int x, int y)
    {
        uint32_t b;
        std::memcpy(&b, screen->BackBuffer()->PixelAddress(x, y), 4);
        return b;
    }

    // Declared first and therefore destroyed last, after the tree and the target that draws to it.
    TestWindow window;
    DrawGroup root;
    DxScreenSurface32* screen = nullptr;
    DrawTarget target;
};

TEST_F(ScreenSurfaceTest, FramesPresentOnlyTheirDirtyRectangles)
{
    BlockView* block = Add(100, 100, 50, 40, 0xFF0000);
    EXPECT_EQ(Frame(), 1u);
    EXPECT_EQ(window.Presented(100, 100), 0xFF0000u);
    // The block covers 100 to 149 across and 100 to 139 down; its right and bottom edges are
    // exclusive, so column 150 stays black.
    EXPECT_EQ(window.Presented(149, 139), 0xFF0000u);
    EXPECT_EQ(window.Presented(150, 100), 0u);
    ExpectPresentedEqualsBackBuffer();
    EXPECT_EQ(Back(100, 100), 0x00FF0000u);

    // Nothing changed: no rectangle.
    EXPECT_EQ(Frame(), 0u);

    // One sprite moved: one union rectangle, the old place cleared.
    block->SetPosInt(300, 200);
    // The rectangle has to span both places, from (100, 100) to (350, 240), for the old one to be
    // cleared in the same frame.
    EXPECT_EQ(Frame(), 1u);
    EXPECT_EQ(window.Presented(100, 100), 0u);
    EXPECT_EQ(window.Presented(300, 200), 0xFF0000u);
    ExpectPresentedEqualsBackBuffer();
    // A cleared pixel is T 255, fully transparent black; the window shows it opaque.
    EXPECT_EQ(Back(100, 100), 0xFF000000u);
    EXPECT_EQ(static_cast<uint32_t*>(PresentedPicture(window.handle).bits)[100 * 800 + 100], 0xFF000000u);

    // Many sprites, one changed in colour.
    std::vector<BlockView*> many;
    // Blocks 16 wide at steps of 20 do not overlap, so the pixel checked for block 7, at (140,
    // 70), belongs to it alone. The green value peaks at 29 * 8 = 232 and fits its byte.
    for (int i = 0; i < 30; ++i)
        many.push_back(Add(20 * i, 10 * i, 16, 16, 0x000100u * uint32_t(i * 8)));
    EXPECT_EQ(Frame(), 1u);
    ExpectPresentedEqualsBackBuffer();
    many[7]->SetColour(0x0000FF);
    EXPECT_EQ(Frame(), 1u);
    EXPECT_EQ(window.Presented(140, 70), 0x0000FFu);
    ExpectPresentedEqualsBackBuffer();
    EXPECT_EQ(Frame(), 0u);
}

TEST_F(ScreenSurfaceTest, TheFrameSkipCounterDrawsOneFrameInEveryReloadPlusOne)
{
    BlockView* block = Add(0, 0, 10, 10, 0xFFFFFF);
    Frame();
    for (int reload : {0, 1, 3, 7, 15}) {
        // The first argument is the counter and the second its reload value. Starting at 0 makes
        // frame 1 a drawn one in each round, whatever the previous round left behind.
        screen->SetFrameSkip(0, reload);
        std::vector<int> drawn;
        for (int frame = 1; frame <= 20; ++frame) {
            // The block moves on every frame, so a frame that presents nothing was skipped and did
            // not merely lack changes.
            block->SetPosInt(frame * 10, reload);
            if (Frame() > 0)
                drawn.push_back(frame);
        }
        std::vector<int> expected;
        // With reload 3 the drawn frames are 1, 5, 9, 13 and 17; with reload 0 all 20 are drawn.
        for (int frame = 1; frame <= 20; frame += reload + 1)
            expected.push_back(frame);
        EXPECT_EQ(drawn, expected) << "reload " << reload;
    }
}

TEST_F(ScreenSurfaceTest, MovesOnSkippedFramesAppearAtTheirLatestPlaceOnTheNextDrawnFrame)
{
    BlockView* block = Add(0, 0, 20, 20, 0x00FF00);
    screen->SetFrameSkip(0, 3);
    EXPECT_EQ(Frame(), 1u);  // frame 1
    for (int frame = 2; frame <= 4; ++frame) {
        // The block moves to 200, 300 and 400 on frames that are not drawn. Frame 5 must clear the
        // place from frame 1 and show only the last position.
        block->SetPosInt(frame * 100, 0);
        EXPECT_EQ(Frame(), 0u);
    }
    EXPECT_EQ(window.Presented(5, 5), 0x00FF00u);  // still the picture of frame 1
    EXPECT_EQ(Frame(), 1u);                       // frame 5
    EXPECT_EQ(window.Presented(5, 5), 0u);
    EXPECT_EQ(window.Presented(405, 5), 0x00FF00u);
    EXPECT_EQ(window.Presented(205, 5), 0u);
    ExpectPresentedEqualsBackBuffer();
}

TEST_F(ScreenSurfaceTest, ADetachOnASkippedFrameIsRepaintedOnTheNextDrawnFrame)
{
    BlockView* block = Add(50, 50, 20, 20, 0x00FF00);
    Frame();
    // Starting at 1 skips the next frame and draws the one after it.
    screen->SetFrameSkip(1, 1);
    // The block must not be used after this. Its old area has to stay marked through the skipped
    // frame, or the green square would remain in the window.
    block->Release();
    EXPECT_EQ(Frame(), 0u);
    EXPECT_EQ(window.Presented(55, 55), 0x00FF00u);
    EXPECT_EQ(Frame(), 1u);
    EXPECT_EQ(window.Presented(55, 55), 0u);
}

TEST_F(ScreenSurfaceTest, RectanglesAreClippedToTheScreenAndAMoveAcrossIsOneRectangle)
{
    // Only the 20 x 10 pixels up to (799, 599) lie on the screen.
    BlockView* block = Add(780, 590, 50, 40, 0xFF00FF);
    EXPECT_EQ(Frame(), 1u);
    EXPECT_EQ(window.Presented(799, 599), 0xFF00FFu);
    // A drawn frame leaves the dirty list empty, so the next count starts fresh.
    EXPECT_EQ(screen->DirtyList()->Count(), 0);
    // From here the 20 columns 0 to 19 are visible. Old and new places lie in opposite corners and
    // are still presented as one rectangle.
    block->SetPosInt(-30, 0);
    const uint32_t paintsBefore = GetPresentationCounts(window.handle).presents;
    Frame();
    EXPECT_EQ(GetPresentationCounts(window.handle).presents - paintsBefore, 1u);
    EXPECT_EQ(window.Presented(799, 599), 0u);
    EXPECT_EQ(window.Presented(0, 0), 0xFF00FFu);
    ExpectPresentedEqualsBackBuffer();
}

TEST_F(ScreenSurfaceTest, APaintRequestRedrawsFromTheTreeWithoutCommitting)
{
    Add(0, 0, 800, 300, 0x336699);
    Frame();
    // Something else drew over the window.
    std::vector<uint32_t> junk(800 * 600, 0xFFFFFFFFu);
    HDC source = CreateMemoryDC(PixelView{junk.data(), 800, 600, 3200});
    // Writes straight to the window, so neither the tree nor the dirty list knows of the change.
    BitBlt(GetDC(window.handle), 0, 0, 800, 600, source, 0, 0, SRCCOPY);
    DeleteDC(source);
    EXPECT_EQ(window.Presented(10, 400), 0xFFFFFFu);

    RECT whole{0, 0, 800, 600};
    // The message carries the rectangle and the window handle, and 1 is the expected answer. The
    // surface must redraw the whole rectangle although no view in it has changed.
    EXPECT_EQ(screen->OnMessage(ViewMsg_Paint, reinterpret_cast<ViewMsgArg>(&whole),
                                reinterpret_cast<ViewMsgArg>(window.handle)),
              1);
    EXPECT_EQ(window.Presented(10, 10), 0x336699u);
    EXPECT_EQ(window.Presented(10, 400), 0u);
    ExpectPresentedEqualsBackBuffer();
    // Not committed: the next drawn frame repaints the rectangle again.
    EXPECT_EQ(Frame(), 1u);
    EXPECT_EQ(Frame(), 0u);
}

TEST_F(ScreenSurfaceTest, SpritesOverAPictureAndAChangedPartOfASpritesSurface)
{
    // A picture under two sprites, one of which is drawn into afterwards.
    auto* picture = new DxDraw::DxSurfaceSprite32(800, 600);
    RECT top{0, 0, 800, 300};
    RECT bottom{0, 300, 800, 600};
    picture->Fill(&top, 0x204080, 255);
    picture->Fill(&bottom, 0x804020, 255);
    screen->AddChild(picture);
    auto* text = new DxDraw::DxSurfaceSprite32(200, 50);
    text->SetPosInt(100, 500);
    screen->AddChild(text);
    auto* ball = new DxDraw::DxSurfaceSprite32(32, 32);
    ball->Fill(nullptr, 0xFFFF00, 255);
    ball->SetPosInt(400, 100);
    screen->AddChild(ball);
    EXPECT_EQ(Frame(), 1u);
    EXPECT_EQ(window.Presented(10, 10), 0x204080u);
    EXPECT_EQ(window.Presented(410, 110), 0xFFFF00u);
    EXPECT_EQ(window.Presented(10, 310), 0x804020u);
    ExpectPresentedEqualsBackBuffer();

    // Only the glyph-sized part of the text sprite is repainted.
    RECT glyph{10, 10, 26, 26};
    text->Fill(&glyph, 0xFFFFFF, 255);
    text->AddDirtyRect(&glyph);
    // Moves the ball 20 pixels to the right. Column 405 is uncovered and must show the picture
    // beneath again, and both changes still go out as one rectangle.
    ball->SetPosInt(420, 100);
    EXPECT_EQ(Frame(), 1u);
    EXPECT_EQ(window.Presented(115, 515), 0xFFFFFFu);
    EXPECT_EQ(window.Presented(425, 110), 0xFFFF00u);
    EXPECT_EQ(window.Presented(405, 110), 0x204080u);
    ExpectPresentedEqualsBackBuffer();
    EXPECT_EQ(Frame(), 0u);
}

TEST_F(ScreenSurfaceTest, CopyScreenHoldsTheBackBuffer)
{
    Add(10, 20, 30, 40, 0x123456);
    Frame();
    // The caller receives a surface to release itself. The pixel read from it, (15, 25), lies
    // inside the block and has a zero fourth byte because the block is opaque.
    DxSurface32* copy = screen->CopyScreen();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetWidth(), 800);
    uint32_t p;
    std::memcpy(&p, copy->PixelAddress(15, 25), 4);
    EXPECT_EQ(p, 0x00123456u);
    copy->Release();
}

// Stands outside the fixture, whose SetUp insists on a working size.
TEST(ScreenSurface, WithoutABackBufferNothingIsPresented)
{
    TestWindow window;
    DrawGroup root;
    auto* screen = new DxScreenSurface32;
    // Past the picture limits: the buffer cannot be made.
    EXPECT_EQ(screen->SetSize(20000, 20000), -1);
    EXPECT_EQ(screen->BackBuffer(), nullptr);
    EXPECT_EQ(screen->CopyScreen(), nullptr);
    root.AddChild(screen);
    auto* block = new BlockView(10, 10, 0xFF0000);
    screen->AddChild(block);
    DrawTarget target;
    target.windowDC = GetDC(window.handle);
    root.Draw(&target);
    EXPECT_EQ(GetPresentationCounts(window.handle).presents, 0u);
    // A second size that works replaces the failed one.
    EXPECT_EQ(screen->SetSize(800, 600), 0);
    // Asking again for the size already in force must succeed as well.
    EXPECT_EQ(screen->SetSize(800, 600), 0);
    RECT whole{0, 0, 800, 600};
    // The block added while there was no buffer is still in the tree, so this paint shows it. The
    // count of 1 also confirms that the earlier draw presented nothing.
    screen->OnMessage(ViewMsg_Paint, reinterpret_cast<ViewMsgArg>(&whole), reinterpret_cast<ViewMsgArg>(window.handle));
    EXPECT_EQ(GetPresentationCounts(window.handle).presents, 1u);
    EXPECT_EQ(window.Presented(5, 5), 0xFF0000u);
    // There is no TearDown here, so the tree is taken apart by hand before the window goes.
    root.Detach();
}

} // namespace
