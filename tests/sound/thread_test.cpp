// The real path: SDL's dummy driver and the sound thread, in real time.
#include "sound_test_support.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

using namespace sound_test;

namespace {

// Started through SDL (the test main selects the dummy driver), with the thread.
struct RealSound {
    explicit RealSound(int32_t factor = 1)
    {
        // The block factor is set before SoundInit, so that the module starts with it.
        SoundSetBlockFactor(factor);
        SoundConfig config { 1, 44100, 2, 16, 2, 1, 0 };
        result = SoundInit(nullptr, &config);
    }
    ~RealSound()
    {
        SoundExit();
        // The factor outlives the module, so it is set back to 4, the value OfflineSound also uses
        // by default, once the module has ended.
        SoundSetBlockFactor(4);
    }
    int result;
};

} // namespace

TEST(SoundThread, AStreamPlaysToItsEndOnTheDummyDriver)
{
    StreamFile file(2, 44100, 22050);
    RealSound sound;
    ASSERT_EQ(sound.result, 0);
    ASSERT_EQ(SoundIsAvailable(), 1) << "no SDL audio device";
    int id = file.Play(-1, 0, 4096, 0, 0);
    ASSERT_GE(id, 0);
    EXPECT_EQ(SoundIsPlaying(id), 1);
    // The half second of audio plays in real time, so the test polls. The five seconds only bound
    // the wait if the stream never ends.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (SoundIsPlaying(id) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(SoundIsPlaying(id), 0);
    EXPECT_EQ(SoundChannelId(0), -1);
}

// The program has SDL loaded while its window opens; that loading starts no device.
TEST(SoundThread, LoadingTheDeviceAheadStartsNothingAndTheDeviceOpensAfterIt)
{
    SoundLoadDeviceAhead();
    // Called a second time on purpose: repeating it must be harmless.
    SoundLoadDeviceAhead();
    EXPECT_EQ(SoundIsAvailable(), 0);
    RealSound sound;
    ASSERT_EQ(sound.result, 0);
    EXPECT_EQ(SoundIsAvailable(), 1);
}

TEST(SoundThread, MixedCallsFromTheMainThreadWhileTheThreadPumps)
{
    TempDir dir;
    const char* names[] = { "a.ogg", "b.ogg", "c.ogg" };
    dir.Write(names[0], MakeStream(2, 44100, 3000).ogg);
    dir.Write(names[1], MakeStream(1, 22050, 9000).ogg);
    dir.Write(names[2], MakeStream(2, 11025, 20000).ogg);
    RealSound sound;
    ASSERT_EQ(SoundIsAvailable(), 1);
    // The fixed seed repeats the same random numbers, though how the calls interleave with the
    // sound thread still varies from run to run.
    std::mt19937 random(12);
    std::vector<int> ids;
    int started = 0;
    for (int i = 0; i < 500; ++i) {
        // Gives -1 to 3: the four channels, and -1 to let the module choose.
        int channel = int(random() % 5) - 1;
        // Ids are never removed from the list, so the calls below also get ids of streams that
        // have ended or been replaced.
        int id = ids.empty() ? -1 : ids[random() % ids.size()];
        switch (random() % 8) {
        case 0:
        case 1: {
            // Frequencies run from 4096 to 8191, attenuations from -2999 to 0 and pans from -1000
            // to 1000.
            int got = SoundPlayStream(nullptr, dir.File16(names[random() % 3]).c_str(), channel, int(random() % 2),
                                      4096 + uint32_t(random() % 4096), -int32_t(random() % 3000),
                                      int32_t(random() % 2001) - 1000);
            if (got >= 0) {
                ids.push_back(got);
                ++started;
            }
            break;
        }
        case 2: SoundStop(id); break;
        case 3: SoundStopChannel(channel); break;
        case 4: SoundSetVolume(id, -int32_t(random() % 10000)); break;
        case 5: SoundIsPlaying(id); SoundGetState(id); break;
        case 6: SoundChannelId(channel); SoundSetMasterVolume(-int32_t(random() % 1000)); break;
        default: std::this_thread::sleep_for(std::chrono::milliseconds(random() % 3)); break;
        }
        // Asks for the state while this thread already holds the sound lock; the call has to
        // return and not wait for its own caller.
        if (id >= 0 && random() % 4 == 0) {
            SoundLock();
            SoundIsPlaying(id);
            SoundUnlock();
        }
    }
    // Two of the eight cases start a stream, about 125 of the 500 rounds, so this low bound only
    // shows that the test did real work.
    EXPECT_GT(started, 20);
    for (int channel = 0; channel < 4; ++channel)
        SoundStopChannel(channel);
    // A separate loop, so that the channels are checked once all four have been stopped while the
    // thread is still pumping.
    for (int channel = 0; channel < 4; ++channel)
        EXPECT_EQ(SoundChannelId(channel), -1);
}

TEST(SoundThread, WaitsInRealTimeAndLeavesAVirtualClockAlone)
{
    // From here timeGetTime gives the virtual time, while the deadline below uses steady_clock and
    // so keeps running.
    VirtualClock clock(1000);
    StreamFile file(2, 44100, 4410);
    RealSound sound;
    ASSERT_EQ(SoundIsAvailable(), 1);
    int id = file.Play();
    ASSERT_GE(id, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (SoundIsPlaying(id) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(SoundIsPlaying(id), 0);
    // The stream has played to its end, yet the virtual time hasn't moved: the sound thread must
    // not wait by advancing this clock.
    EXPECT_EQ(timeGetTime(), 1000u);
}
