// StopAllSoundChannels on the sound module with an offline device.
#include "game/frame/game_helpers.h"
#include "sound/sound_test_support.h"

#include <gtest/gtest.h>

namespace {

TEST(GameHelpers, StopAllSoundChannelsFreesEveryChannel)
{
    TempDir dir;
    // The stream must outlast the render below: MakeStream gets 44100 and Render only 4410, so a
    // channel that has stopped later was stopped by the helper and did not run out.
    dir.Write("s.ogg", sound_test::MakeStream(2, 44100, 44100).ogg);
    sound_test::OfflineSound sound;
    for (int channel = 0; channel < SoundChannelCount; ++channel)
        ASSERT_GE(SoundPlayStream(nullptr, dir.File16("s.ogg").c_str(), channel, 1, 4096, 0, 0), 0);
    sound.Render(4410);
    for (int channel = 0; channel < SoundChannelCount; ++channel)
        EXPECT_TRUE(SoundIsPlaying(SoundChannelId(channel))) << channel;
    StopAllSoundChannels();
    for (int channel = 0; channel < SoundChannelCount; ++channel) {
        // Both are checked because a channel could fall silent and still hold its buffer or its
        // id.
        EXPECT_EQ(SoundChannelAt(channel)->buffer, nullptr) << channel;
        EXPECT_EQ(SoundChannelId(channel), -1) << channel;
    }
}

}  // namespace
