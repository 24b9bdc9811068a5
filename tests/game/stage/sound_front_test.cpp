/*
 * Checks which sound calls come out of the front for given names, volumes, switches and skip
 * state. The fixture resets the globals that these depend on and installs an observer that appends
 * each reported call to a log, so most tests make a request and then compare the log. The message
 * speed and auto wait tables are tested without the fixture. The last test renders a real stream,
 * because it depends on whether the music is still playing.
 */
#include "game/frame/input_state.h"
#include "game/globals.h"
#include "game/settings.h"
#include "game/stage/run_state.h"
#include "game/stage/sound_front.h"
#include "sound/sound.h"
#include "stage_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class SoundFront : public testing::Test {
protected:
    void SetUp() override
    {
        GameSettings = {};
        GameSettings.EnableBgm = GameSettings.EnableSe = GameSettings.EnableVoice = 1;
        GameSettings.BgmVolume = GameSettings.SeVolume = GameSettings.VoiceVolume = 100;
        SkipMode = 0;
        InputState = {};
        // The records are global and outlive a test, so names from earlier plays are cleared.
        for (auto& record : SoundChannelRecord)
            record.name.clear();
        SetSoundCallObserver([this](const SoundCall& call) { calls.push_back(call); });
    }
    // The observer holds a pointer to this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { SetSoundCallObserver({}); }

    std::vector<SoundCall> Plays() const { return stagetest::PlayCalls(calls); }

    std::vector<SoundCall> calls;
};

TEST_F(SoundFront, LevelsFollowTheVolumeTable)
{
    // The expected levels fit volume x 255 / 100 for the voice and a tenth of that for music and
    // effects, rounded down. Volume 50 gives 127 for the voice and 12 for music; music at 3 gives
    // 0.76, so 0. A switched-off channel gets level 0 at full volume.
    struct Case {
        int volume, enabled, channel, level;
    } cases[] = {
        {100, 1, SoundChannelVoice, 255}, {50, 1, SoundChannelVoice, 127}, {50, 1, SoundChannelBgm, 12},
        {10, 1, SoundChannelBgm, 2},      {3, 1, SoundChannelBgm, 0},      {100, 1, SoundChannelSe1, 25},
        {50, 1, SoundChannelSe2, 12},     {100, 0, SoundChannelVoice, 0},  {100, 0, SoundChannelBgm, 0},
        {100, 0, SoundChannelSe1, 0},
    };
    for (const Case& c : cases) {
        // All three settings get the same volume, so it does not matter which of them the channel
        // reads.
        GameSettings.BgmVolume = GameSettings.SeVolume = GameSettings.VoiceVolume = uint8_t(c.volume);
        EXPECT_EQ(ChannelLevel(c.channel, c.enabled), c.level) << c.volume << " " << c.channel;
    }
    EXPECT_EQ(SoundVolumeToAttenuation(0), -10000);
    EXPECT_EQ(SoundVolumeToAttenuation(255), 0);
}

TEST_F(SoundFront, ChannelsGetTheirPathsLoopsAndLevels)
{
    GameSettings.BgmVolume = 50;
    GameSettings.SeVolume = 10;
    GameSettings.VoiceVolume = 50;
    PlayBgmOrVoice(SoundChannelBgm, u"BGM01");
    PlaySe(SoundChannelSe1, u"RAIN", 1);
    PlaySe(SoundChannelSe2, u"DOOR", 0);
    PlayBgmOrVoice(SoundChannelVoice, u"VA001");
    const auto plays = Plays();
    ASSERT_EQ(plays.size(), 4u);
    // Music loops and a voice does not, without the caller saying so, while an effect takes its
    // loop from the third argument.
    struct Expect {
        int channel;
        const char16_t* path;
        int loop;
        int level;
    } expect[] = {
        {0, u"bgm/BGM01.ogg", 1, 12}, {1, u"se/RAIN.ogg", 1, 2}, {2, u"se/DOOR.ogg", 0, 2}, {3, u"voice/VA001.ogg", 0, 127}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(plays[i].channel, expect[i].channel);
        EXPECT_EQ(plays[i].path, expect[i].path);
        EXPECT_EQ(plays[i].loop, expect[i].loop);
        EXPECT_EQ(plays[i].frequency, 4096u);
        EXPECT_EQ(plays[i].pan, 0);
        EXPECT_EQ(plays[i].attenuation, SoundVolumeToAttenuation(expect[i].level)) << i;
    }
    // The record keeps the bare name, without the folder and extension of the played path.
    EXPECT_EQ(SoundChannelRecord[0].name, u"BGM01");
    EXPECT_EQ(SoundChannelRecord[3].name, u"VA001");
}

TEST_F(SoundFront, MutedMusicStartsSilentAndAMutedVoiceDoesNotStart)
{
    GameSettings.EnableBgm = 0;
    GameSettings.EnableSe = 0;
    GameSettings.EnableVoice = 0;
    PlayBgmOrVoice(SoundChannelBgm, u"BGM01");
    PlaySe(SoundChannelSe1, u"RAIN", 1);
    PlayBgmOrVoice(SoundChannelVoice, u"VA001");
    const auto plays = Plays();
    // Three requests give two plays: muted music and effects start at -10000, while the muted
    // voice only sends a Stop to its channel.
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_EQ(plays[0].attenuation, -10000);
    EXPECT_EQ(plays[1].attenuation, -10000);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().kind, SoundCall::Stop);
    EXPECT_EQ(calls.back().channel, 3);
}

TEST_F(SoundFront, AVoiceIsSilentWhileSkippingOrASkipKeyIsHeld)
{
    for (uint32_t held : {uint32_t(InputButtonRight), uint32_t(InputShiftLeft), uint32_t(InputShiftRight)}) {
        // Emptied in each round, so that a size of 1 means this request made a single call.
        calls.clear();
        InputState.held = held;
        PlayBgmOrVoice(SoundChannelVoice, u"VA001");
        EXPECT_TRUE(Plays().empty()) << held;
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].kind, SoundCall::Stop);
    }
    InputState.held = 0;
    SkipMode = 1;
    calls.clear();
    PlayBgmOrVoice(SoundChannelVoice, u"VA001");
    EXPECT_TRUE(Plays().empty());
    // Effects still play while skipping.
    PlaySe(SoundChannelSe1, u"DOOR", 0);
    EXPECT_EQ(Plays().size(), 1u);
}

TEST_F(SoundFront, ApplyUsesTheSameLevelsAsPlay)
{
    GameSettings.BgmVolume = 50;
    GameSettings.SeVolume = 50;
    GameSettings.VoiceVolume = 50;
    ApplyBgmVolume(1);
    ApplySeVolume(1);
    ApplyVoiceVolume(0);
    // Three calls to the front make four here, because ApplySeVolume sets both effect channels.
    // The voice is silent despite its volume of 50, since it is applied with 0.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].channel, 0);
    EXPECT_EQ(calls[0].attenuation, SoundVolumeToAttenuation(12));
    EXPECT_EQ(calls[1].channel, 1);
    EXPECT_EQ(calls[2].channel, 2);
    EXPECT_EQ(calls[2].attenuation, SoundVolumeToAttenuation(12));
    EXPECT_EQ(calls[3].channel, 3);
    EXPECT_EQ(calls[3].attenuation, -10000);
}

TEST(SoundTables, SpeedAndAutoWaitIndexes)
{
    const int speeds[] = {0, 50, 200, 400};
    for (int i = 0; i < 4; ++i) {
        SetMessageSpeed(i);
        EXPECT_EQ(MessageSpeed, speeds[i]);
        EXPECT_EQ(GetMessageSpeedIndex(), i);
    }
    // Indexes outside 0 to 3 are ignored, so the 400 from the end of the loop stays.
    SetMessageSpeed(4);
    SetMessageSpeed(-1);
    EXPECT_EQ(MessageSpeed, 400);
    // A value that is not in the table reports the next larger entry, not the nearest: 123 is
    // closer to 50, but the index is that of 200.
    MessageSpeed = 123;
    EXPECT_EQ(GetMessageSpeedIndex(), 2);

    const int waits[] = {0, 1, 100, 600, 1000};
    for (int i = 0; i < 5; ++i) {
        SetAutoWait(i);
        EXPECT_EQ(AutoWait, waits[i]);
        EXPECT_EQ(GetAutoWaitIndex(), i);
    }
    SetAutoWait(5);
    EXPECT_EQ(AutoWait, 1000);
    // The same rule as for the speed: 250 is closer to 100, but index 3 stands for 600.
    AutoWait = 250;
    EXPECT_EQ(GetAutoWaitIndex(), 3);
}

}  // namespace

#include "lib/archive.h"
#include "sound/sound_test_support.h"

namespace {

// The music keeps playing when named again in any case, and starts again once it ended.
TEST_F(SoundFront, TheSameMusicIsNotRestartedWhilePlaying)
{
    TempDir dir;
    dir.Write("bgm/BGM01.ogg", sound_test::MakeStream(2, 44100, 4410).ogg);
    SoundArchive = OpenDirArchive(dir.File16("").c_str());
    ASSERT_NE(SoundArchive, nullptr);
    {
        // The inner block destroys the sound output before the archive is released below.
        sound_test::OfflineSound sound;
        PlayBgmOrVoice(SoundChannelBgm, u"BGM01");
        sound.Render(441);
        ASSERT_EQ(SoundGetState(SoundChannelId(0)), 1);
        PlayBgmOrVoice(SoundChannelBgm, u"bgm01");
        EXPECT_EQ(Plays().size(), 1u);
        // With the channel stopped, the same name must start a second stream, so a matching name
        // alone is not enough to skip the request.
        SoundStopChannel(0);
        PlayBgmOrVoice(SoundChannelBgm, u"bgm01");
        EXPECT_EQ(Plays().size(), 2u);
        EXPECT_GE(SoundChannelId(0), 0);
        StopSoundChannels();
    }
    SoundArchive->Release();
    // The pointer is global, so it is cleared to keep later tests from using the released archive.
    SoundArchive = nullptr;
}

}  // namespace
