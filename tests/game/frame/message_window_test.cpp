// The message window: its frame and view, and opening and closing without a frame passing.
#include "frame_fixture.h"

#include "dxdraw/message/mess_window.h"
#include "game/common_data.h"

#include <cstdlib>
#include <string>

namespace frametest {
namespace {

using TextScript::DxMessWindow;

class MessageWindowTest : public FrameFixture {
protected:
    // The caller's loop: step the act until it is done, a frame each time, then free it.
    void Run(ACT* act)
    {
        while (act->m_state != -1) {
            UpdateACT(act);
            Yield();
        }
        FreeACT(act);
    }
};

TEST_F(MessageWindowTest, HoldsTheFrameThenTheViewInsideTheMargins)
{
    for (int supersample : {0, 1}) {
        SCOPED_TRACE(supersample);
        auto* window = new DxMessWindow(800, 200, 8, 24, 44, 16, supersample);
        EXPECT_EQ(window->FirstChild(), static_cast<ssView*>(window->frame));
        EXPECT_EQ(window->LastChild(), static_cast<ssView*>(window->view));
        EXPECT_EQ(window->frame->NextSibling(), static_cast<ssView*>(window->view));
        EXPECT_EQ(window->frame->GetWidth(), 800);
        EXPECT_EQ(window->frame->GetHeight(), 200);
        EXPECT_EQ(window->frame->Params().flags, 2u);
        EXPECT_EQ(window->frame->Params().level, 128);
        const uint8_t* px = window->frame->PixelAddress(799, 199);
        EXPECT_EQ(px[0] | px[1] | px[2] | px[3], 0);  // opaque black
        EXPECT_EQ(window->view->GetWidth(), 768);
        EXPECT_EQ(window->view->GetHeight(), 140);
        EXPECT_EQ(window->view->position[0], 8.0f);
        EXPECT_EQ(window->view->position[1], 44.0f);
        EXPECT_EQ(window->view->GetCursor().x, 0);
        EXPECT_EQ(window->view->GetCursor().y, 0);
        EXPECT_EQ(window->view->GetStyle(), supersample ? 0x8003u : 0x3u);
        EXPECT_EQ(window->TypingSpeedBase, 0);
        EXPECT_TRUE(window->IsVisible());
        EXPECT_EQ(window->position[0], 0.0f);
        // Deleting the window deletes its children (the sanitizer build checks it).
        window->Release();
    }
}

TEST_F(MessageWindowTest, OpensAndClosesAtOnce)
{
    auto* window = new DxMessWindow(800, 200, 8, 24, 44, 16, 0);
    screen->AddChild(window);
    window->Hide();
    window->view->Hide();

    ACT* open = window->BeginOpen();
    EXPECT_EQ(open->m_state, -1);
    Run(open);
    EXPECT_TRUE(window->IsVisible());
    EXPECT_TRUE(window->view->IsVisible());

    Run(window->BeginOpen());
    EXPECT_TRUE(window->IsVisible());

    Run(window->BeginClose());
    EXPECT_FALSE(window->IsVisible());
    EXPECT_TRUE(window->view->IsVisible());

    Run(window->BeginClose());
    EXPECT_FALSE(window->IsVisible());

    // No act outlives its caller: the pool of 128 never runs out.
    for (int i = 0; i < 200; ++i) {
        Run(window->BeginOpen());
        Run(window->BeginClose());
    }
    EXPECT_EQ(pump.frame, 0);
}

}  // namespace
}  // namespace frametest

namespace frametest {
namespace {

TEST_F(MessageWindowTest, ATypedLineReachesTheScreen)
{
    auto* box = new DxMessWindow(800, 200, 8, 24, 44, 16, 1);
    box->SetPosInt(0, 400);
    box->view->SetFont(32, 3, nullptr);
    screen->AddChild(box);
    std::char_traits<char16_t>::copy(CommonData.familyName, u"山田", 3);
    box->view->PrintText(nullptr, 0xFFFFFF, 20, u"ようこそ、#1さん。\n二行目のテキスト", nullptr, nullptr);
    Yield();
    CommonData = {};
    // Above the window the screen stays as it was; the frame is opaque black; the text is
    // white on it, its shadow below and right of the strokes.
    EXPECT_EQ(window.Presented(400, 100), 0u);
    int bright = 0, grey = 0;
    for (int y = 444; y < 444 + 70; ++y)
        for (int x = 8; x < 8 + 32 * 10; ++x) {
            const uint32_t p = window.Presented(x, y);
            const uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
            EXPECT_TRUE(r == g && g == b) << std::hex << p;
            bright += r >= 0xE0;
            grey += r > 0 && r < 0xE0;
        }
    EXPECT_GT(bright, 500);
    EXPECT_GT(grey, 100);  // the anti-aliased edges
    EXPECT_EQ(window.Presented(790, 590), 0u);
    if (const char* dir = std::getenv("MORUN_TEST_PNG_DIR"))
        SavePresentedPicturePng(this->window.handle, std::string(dir) + "/message_window.png");
}

}  // namespace
}  // namespace frametest
