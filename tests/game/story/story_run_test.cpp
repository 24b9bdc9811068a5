// Whole stories run headless from their script to their end: typing, the page waits and
// their buttons, skip and auto, pictures and sounds, choices, the turn selection, flags and
// endings, and the script errors with their lines.
#include "story_fixture.h"

#include "game/save/save_slots.h"
#include "game/stage/boxes.h"

namespace storytest {
namespace {

constexpr uint8_t Enter = 0x1C, LeftShift = 0x2A, LeftCtrl = 0x1D;

std::string Utf8(const std::u16string& text) { return Utf16ToUtf8(text); }

TEST_F(StoryTest, APageOfPictureMusicAndVoiceWaitsForTheClick)
{
    uint32_t background = 0, beforeClick = 0;
    int inkAtWait = 0;
    story.When([this] { return IconShown(); },
               [&] {
                   background = ScreenPixel(10, 10);
                   inkAtWait = TextInk();
                   beforeClick = uint32_t(story.frame);
                   ClickNow(400, 300);
               },
               "first page");
    ClickAtPageWaits(1);
    const int result = RunStory(u".WAV BGM01\n.GRP BG10000\n.VOI VA001\n【#1】「おはよう、#2」\n\n"
                                u".GRP BG20000\n.S1B RAIN\n　二ページ目。\n\n.END1\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(story.PendingSteps(), 0u);
    EXPECT_EQ(background, ColourBG1);
    EXPECT_GT(inkAtWait, 0);
    EXPECT_GT(beforeClick, 129u);  // the slow fade in from black came first

    const auto plays = Plays();
    ASSERT_EQ(plays.size(), 3u);
    EXPECT_EQ(plays[0].path, u"bgm/BGM01.ogg");
    EXPECT_EQ(plays[0].loop, 1);
    EXPECT_EQ(plays[1].path, u"voice/VA001.ogg");
    EXPECT_EQ(plays[1].channel, SoundChannelVoice);
    EXPECT_EQ(plays[2].path, u"se/RAIN.ogg");
    EXPECT_EQ(plays[2].loop, 1);

    ASSERT_EQ(BacklogList->size(), 2u);
    EXPECT_EQ(Utf8((*BacklogList)[0]->text), "【山田】「おはよう、太郎」");
    EXPECT_EQ(Utf8((*BacklogList)[0]->voice), "VA001");
    EXPECT_EQ(Utf8((*BacklogList)[1]->text), "　二ページ目。");
    EXPECT_TRUE(TestPageReadFlag(0));
    EXPECT_TRUE(TestPageReadFlag(1));
    EXPECT_EQ(StageRecordKind(StageBackground), StageBackgroundGrp);
    EXPECT_EQ(Utf8(StageRecordName(StageBackground)), "BG20000");
    EXPECT_EQ(StageRecordKind(StageSe1), 2);
    EXPECT_EQ(StageRecordKind(StageBgm), 1);
    EXPECT_EQ(*AlbumList, (std::vector<std::u16string>{u"BG1", u"BG2"}));
    EXPECT_EQ(DebugText().find(u"Runtime Error"), std::u16string::npos);
    EXPECT_EQ(DebugText().find(u"Exception Error"), std::u16string::npos);
    EXPECT_EQ(StageRoot, nullptr);
}

}  // namespace
}  // namespace storytest
