// Start-up and its boxes, the silent mode, channels, stream ids, stops, the refill and end
// tests, sizes, and every failure path with the references it gives back.
#include "sound_test_support.h"

#include "platform/message_box.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <vorbis/vorbisfile.h>

#include <cstring>
#include <random>

using namespace sound_test;

namespace {

// A folder holding a short and a long stream.
struct Files {
    // The folder is declared first, so it exists when the constructor body writes into it. At
    // 44100 Hz the short stream lasts about 0.27 s and the long one 3 s.
    TempDir dir;
    Stream shortStream = MakeStream(2, 44100, 12000);
    Stream longStream = MakeStream(2, 44100, 44100 * 3);
    Files()
    {
        dir.Write("short.ogg", shortStream.ogg);
        dir.Write("long.ogg", longStream.ogg);
        // 5000 bytes of 0x5A hold no Ogg page, so this file exists and can be read, but opening it
        // as a stream fails.
        dir.Write("noise.ogg", std::string(5000, '\x5A'));
    }
    std::u16string Path(const char* name) const { return dir.File16(name); }
};

// Gives the new stream's id, or -1 if nothing was started. Channel -1 leaves the choice of channel
// to the player, and the frequency 4096 plays a stream at its own rate.
int Play(const Files& files, const char* name, int channel = -1, int loop = 0)
{
    return SoundPlayStream(nullptr, files.Path(name).c_str(), channel, loop, 4096, 0, 0);
}

} // namespace

// Run alone (as ctest runs it), this is the process before any start-up: stream 0 is a real id.
TEST(SoundSilent, BeforeTheFirstStartNoChannelHoldsAStream)
{
    // The answer has to be -1 here: a 0 would claim that the stream with id 0 is playing.
    for (int i = 0; i < SoundChannelCount; ++i)
        EXPECT_EQ(SoundChannelId(i), -1) << i;
}

TEST(SoundSilent, DisabledOrWithoutADeviceEverythingAnswersForNoStream)
{
    Files files;
    MessageBoxScript boxes;
    // Both roads into silence give the same answers: sound switched off in the settings, and sound
    // switched on with a factory that yields no device. SoundInit returns 0 in either case, so a
    // missing device is no error.
    for (bool enabled : { false, true }) {
        SoundSetManualPump(false);
        SoundSetDeviceFactory([](uint32_t) { return nullptr; });
        SoundConfig config { enabled ? 1 : 0, 44100, 2, 16, 2, 0, 0 };
        EXPECT_EQ(SoundInit(nullptr, &config), 0);
        EXPECT_EQ(SoundIsAvailable(), 0);
        EXPECT_EQ(SoundDevice(), nullptr);
        EXPECT_EQ(Play(files, "short.ogg"), -1);
        EXPECT_EQ(SoundIsPlaying(0), 0);
        EXPECT_EQ(SoundGetState(0), 0);
        EXPECT_EQ(SoundSetVolume(0, -100), 0);
        EXPECT_EQ(SoundChannelId(0), -1);
        SoundStop(0);
        SoundStopChannel(0);
        SoundSetMasterVolume(-100);
        SoundExit();
    }
    // The factory outlives SoundExit, so it is put back by hand before the next test. The box
    // check comes after both rounds and covers them together.
    SoundSetDeviceFactory({});
    EXPECT_TRUE(boxes.Shown().empty());
}

// One start-up step that can fail: the fault to set, held as a pointer to member, and the box text
// that must follow.
struct InitFault {
    HRESULT AudioFaults::*field;
    const char16_t* text;
};

class SoundInitBoxes : public testing::TestWithParam<InitFault> {};

// Each parameter sets one fault before start-up. The failing step must pass its result through
// SoundInit and leave no device behind, which differs from the silent mode, where the result is 0
// and no box appears.
TEST_P(SoundInitBoxes, AFailingStepShowsItsBoxAndReturnsTheResult)
{
    const InitFault c = GetParam();
    const HRESULT result = DSERR_INVALIDCALL;
    MessageBoxScript boxes;
    boxes.Answer(IDOK);
    {
        // The callback runs early enough for the fault to hit start-up itself. The inner scope
        // ends the sound before the boxes are counted, so a second box shown while it shuts down
        // would fail the test too.
        OfflineSound sound(44100, 4, [&](AudioDevice* d) { d->Faults().*c.field = result; });
        EXPECT_EQ(sound.InitResult(), result);
        EXPECT_EQ(SoundIsAvailable(), 0);
        EXPECT_EQ(SoundDevice(), nullptr);
    }
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, u"DirectSound");
    EXPECT_EQ(boxes.Shown()[0].text, c.text);
    EXPECT_EQ(boxes.Shown()[0].owner, nullptr);
}

// The number in the text is the result in hexadecimal: DSERR_INVALIDCALL is 0x88780032.
INSTANTIATE_TEST_SUITE_P(Sound, SoundInitBoxes,
                         testing::Values(InitFault { &AudioFaults::cooperativeLevel, u"SetCooperativeLevel(88780032)" },
                                         InitFault { &AudioFaults::primaryBuffer, u"CreatePrimaryBuffer(88780032)" },
                                         InitFault { &AudioFaults::primaryFormat, u"SetPrimaryFormat(88780032)" }));

// Nothing is injected here: the 12 in the configuration, where the other tests have 16, makes the
// format itself unacceptable. DSERR_BADFORMAT is 0x88780064, hence the number in the text.
TEST(SoundInit, ABadPrimaryFormatTakesTheBoxPath)
{
    MessageBoxScript boxes;
    SoundSetManualPump(true);
    SoundSetDeviceFactory([](uint32_t r) { return AudioDevice::NewOffline(r); });
    SoundConfig config { 1, 44100, 2, 12, 2, 0, 0 };
    EXPECT_EQ(SoundInit(nullptr, &config), DSERR_BADFORMAT);
    SoundExit();
    // Factory and pump mode are global and were set by hand in this test, so both are undone here.
    SoundSetDeviceFactory({});
    SoundSetManualPump(false);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, u"SetPrimaryFormat(88780064)");
}

// Ids follow the order of the starts, not the channels: id 0 sits on channel 1, id 1 on channel 0,
// then 2 and 3 on the channels of the same number. Refused starts in between use up no id, so the
// stream that refills channel 2 gets id 4.
TEST(SoundChannels, BusyAndFreeChannels)
{
    Files files;
    OfflineSound sound;
    SoundSetNextStreamId(0);
    EXPECT_EQ(Play(files, "long.ogg", 1), 0);
    EXPECT_EQ(Play(files, "long.ogg", 1), -1);  // busy: the old stream plays on
    EXPECT_EQ(SoundChannelId(1), 0);
    EXPECT_EQ(SoundIsPlaying(0), 1);
    // -1 takes the lowest free channel.
    EXPECT_EQ(Play(files, "long.ogg"), 1);
    EXPECT_EQ(SoundChannelId(0), 1);
    EXPECT_EQ(Play(files, "long.ogg"), 2);
    EXPECT_EQ(SoundChannelId(2), 2);
    EXPECT_EQ(Play(files, "long.ogg"), 3);
    EXPECT_EQ(SoundChannelId(3), 3);
    EXPECT_EQ(Play(files, "long.ogg"), -1);
    // Channel numbers run from 0 to 3. A start on 4 is refused, and asking for the id on -1 or 4
    // gives -1 as an empty channel does.
    EXPECT_EQ(Play(files, "long.ogg", 4), -1);
    EXPECT_EQ(SoundFindFreeChannel(), -1);
    SoundStopChannel(2);
    EXPECT_EQ(SoundFindFreeChannel(), 2);
    EXPECT_EQ(Play(files, "long.ogg"), 4);
    EXPECT_EQ(SoundChannelId(2), 4);
    EXPECT_EQ(SoundChannelId(-1), -1);
    EXPECT_EQ(SoundChannelId(4), -1);
}

// The counter starts at 7. The missing file and the noise take no number, so the next good start
// gets 8, and a new start-up goes on with 9. After 0x7FFFFFFF the count returns to 0 rather than
// to a negative number, which keeps -1 free to mean failure.
TEST(SoundIds, CountOnlySuccessfulStartsAndSurviveInitAndWrap)
{
    Files files;
    SoundSetNextStreamId(7);
    {
        OfflineSound sound;
        EXPECT_EQ(Play(files, "short.ogg"), 7);
        EXPECT_EQ(Play(files, "missing.ogg"), -1);
        EXPECT_EQ(Play(files, "noise.ogg"), -1);
        EXPECT_EQ(Play(files, "short.ogg"), 8);
    }
    {
        OfflineSound sound;  // a new start-up keeps counting
        EXPECT_EQ(Play(files, "short.ogg"), 9);
        SoundSetNextStreamId(0x7FFFFFFF);
        EXPECT_EQ(Play(files, "short.ogg"), 0x7FFFFFFF);
        EXPECT_EQ(Play(files, "short.ogg"), 0);
    }
}

// Stream a is stopped by hand, c runs to its end, and b must play through all of it until its own
// channel is stopped.
TEST(SoundStop, FreesTheChannelBeforeItReturns)
{
    Files files;
    OfflineSound sound;
    int a = Play(files, "long.ogg", 0);
    int b = Play(files, "long.ogg", 2);
    int c = Play(files, "short.ogg", 3);
    sound.Render(4410);
    SoundStop(a);
    EXPECT_EQ(SoundIsPlaying(a), 0);
    EXPECT_EQ(SoundGetState(a), 0);
    EXPECT_EQ(SoundChannelId(0), -1);
    EXPECT_EQ(SoundSetVolume(a, -100), 0);
    // Channel fields are read with the lock held. Once SoundStop has returned, buffer, control and
    // flags must already be cleared, without waiting for another pump.
    SoundLock();
    EXPECT_EQ(SoundChannelAt(0)->buffer, nullptr);
    EXPECT_EQ(SoundChannelAt(0)->control, nullptr);
    EXPECT_EQ(SoundChannelAt(0)->flags, 0u);
    SoundUnlock();
    // Unknown, ended and none: nothing happens to the others.
    SoundStop(a);
    // -1 is also what an empty channel answers as its id, so stopping -1 must not be taken as a
    // match for anything.
    SoundStop(-1);
    SoundStop(12345);
    // The short stream ends by itself within the three seconds allowed, so the stop that follows
    // names an id that is no longer playing.
    sound.RenderUntilFree(3, 44100 * 3);
    SoundStop(c);
    EXPECT_EQ(SoundIsPlaying(b), 1);
    EXPECT_EQ(SoundSetVolume(b, -100), 1);
    EXPECT_EQ(SoundSetVolume(-1, -100), 0);
    SoundStopChannel(-1);
    EXPECT_EQ(SoundIsPlaying(b), 1);
    SoundStopChannel(2);
    EXPECT_EQ(SoundIsPlaying(b), 0);
    EXPECT_EQ(SoundChannelId(2), -1);
}

// The rows fit 1000 * log10(volume / 255) cut towards zero: 128 gives -299.3, so -299, and 254
// gives -1.7, so -1. Volumes of 0 and below give the floor of -10000, and those above 255 count as
// 255.
TEST(SoundVolume, AttenuationOfAVolume)
{
    const std::pair<int, int32_t> table[] = { { -5, -10000 }, { 0, -10000 }, { 1, -2406 }, { 12, -1327 },
                                              { 127, -302 },  { 128, -299 }, { 254, -1 },  { 255, 0 },
                                              { 300, 0 } };
    for (auto [volume, attenuation] : table)
        EXPECT_EQ(SoundVolumeToAttenuation(volume), attenuation) << volume;
}

// A refill is due when the cursor lies 1 to 4 blocks' worth of bytes past the trigger, measured
// around the ring. With B = 100 and R = 800, trigger 99 and cursor 499 are 400 apart and due;
// cursor 500 is 401 apart and not. Without the upper bound, a cursor just short of the trigger,
// 799 around the ring, would look due.
TEST(SoundRefill, TheTriggerTest)
{
    const uint32_t B = 100, R = 800;
    struct Case {
        uint32_t trigger, cursor;
        bool due;
        uint32_t next;
    };
    const Case table[] = {
        { B - 1, 0, false, B - 1 },         { B - 1, B - 2, false, B - 1 },     { B - 1, B, true, 2 * B - 1 },
        { B - 1, 2 * B - 2, true, 2 * B - 1 }, { 2 * B - 1, 2 * B, true, 3 * B - 1 },
        { R - 1, 0, true, B - 1 },          { R - 1, B - 2, true, B - 1 },      { R - 1, 7 * B, false, R - 1 },
        // A stalled thread: the cursor already three blocks on still asks, four blocks on not.
        { B - 1, 2 * B + 4, true, 2 * B - 1 }, { B - 1, 4 * B + 99, true, 2 * B - 1 },
        { B - 1, 5 * B, false, B - 1 },     { 6 * B - 1, B, true, 7 * B - 1 },
    };
    for (const Case& c : table) {
        // The call moves the trigger in place, by one block even if the cursor is several ahead,
        // and wraps it: 799 becomes 99. When no refill is due the trigger stays as it was.
        uint32_t trigger = c.trigger;
        EXPECT_EQ(SoundRefillDue(&trigger, B, R, c.cursor), c.due) << c.trigger << " " << c.cursor;
        EXPECT_EQ(trigger, c.next) << c.trigger << " " << c.cursor;
    }
}

// The ring starts with several blocks filled, so a stall of two and a half blocks runs on data
// already written. The two missed refills are then made up one by one, and the output must equal
// the source with no gap or repeat.
TEST(SoundRefill, AStalledThreadCatchesUpOneBlockAPump)
{
    StreamFile file(2, 44100, 44100 * 4);
    const Stream& s = file.stream;
    OfflineSound sound(44100, 1);
    ASSERT_GE(file.Play(0, 0, 4096, 0, 0), 0);
    // A stereo 16-bit frame takes 4 bytes, so the 22052-byte block is 5513 frames.
    uint32_t blockFrames = BlockBytes(2, 44100, 1) / 4;
    // Two and a half blocks without a pump, then pumps as usual.
    std::vector<int16_t> out(size_t(blockFrames) * 5 / 2 * 2);
    // Rendering on the device itself moves the cursor without running the refill; that is the
    // stall.
    sound.Device()->Render(out.data(), uint32_t(out.size() / 2));
    for (int i = 0; i < 2; ++i)
        Pump();
    std::vector<int16_t> rest = sound.Render(s.Frames());
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(FirstDifference(out, 0, s.pcm, 0, s.pcm.size()), -1);
}

TEST(SoundRefill, AFailedLockSkipsOneRefillAndTheNextWritesTheMissedBlock)
{
    StreamFile file(2, 44100, 44100 * 2);
    const Stream& s = file.stream;
    AudioDevice* device = nullptr;
    OfflineSound sound(44100, 1, [&](AudioDevice* d) { device = d; });
    ASSERT_GE(file.Play(0, 0, 4096, 0, 0), 0);
    // Counted from the locks made so far, including those of the start, so the third lock from
    // here on is the one refused.
    device->Faults().failLockAt = device->Faults().lockCalls.load() + 3;
    uint32_t block = BlockBytes(2, 44100, 1);
    // Five blocks and 441 frames more, which takes the cursor clearly past the fifth block
    // boundary.
    std::vector<int16_t> out = sound.Render(block / 4 * 5 + 441);
    SoundLock();
    // Played bytes count all five blocks, but the write offset lags by one: four blocks filled at
    // the start plus five refills less the refused one makes 8, which is offset 0 in a ring of 8.
    // The missed block is therefore written next, and the sound stays whole.
    EXPECT_EQ(SoundChannelAt(0)->bytesPlayed, 5u * block);
    EXPECT_EQ(SoundChannelAt(0)->writeOffset, (4 + 5 - 1) * block % (8 * block));
    SoundUnlock();
    std::vector<int16_t> rest;
    sound.RenderUntilFree(0, 44100 * 4, &rest);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(FirstDifference(out, 0, s.pcm, 0, s.pcm.size()), -1);
}

// A stream's shape and settings, followed by the sizes expected from them. The block is in bytes;
// the last field is the rate the channel's buffer is given.
struct SizeCase {
    int channels;
    int rate;
    int32_t factor;
    uint32_t frequency;
    uint32_t block;
    uint32_t channelRate;
};

class SoundSizes : public testing::TestWithParam<SizeCase> {};

// The frequency changes the rate given to the buffer but not the block: 2048 halves 44100 to 22050
// while the block stays 88200 bytes.
TEST_P(SoundSizes, BlockAndRingFromTheStreamsOwnRate)
{
    const SizeCase c = GetParam();
    StreamFile file(c.channels, c.rate, 3000);
    OfflineSound sound(44100, c.factor);
    ASSERT_GE(file.Play(0, 0, c.frequency, 0, 0), 0);
    SoundLock();
    const StreamChannel* ch = SoundChannelAt(0);
    EXPECT_EQ(ch->blockBytes, c.block);
    EXPECT_EQ(ch->ringBytes, 8 * c.block);
    EXPECT_EQ(ch->format.nSamplesPerSec, c.channelRate);
    EXPECT_EQ(ch->format.nAvgBytesPerSec, c.channelRate * uint32_t(2 * c.channels));
    EXPECT_EQ(ch->format.nBlockAlign, 2 * c.channels);
    // The total is in bytes of PCM: 3000 frames make 12000 in stereo and 6000 in mono.
    EXPECT_EQ(ch->total, 3000u * uint32_t(2 * c.channels));
    SoundUnlock();
}

// A block is the stream's bytes per second times the factor, divided by 8 and rounded up to a
// whole frame. Stereo at 44100 Hz has 176400 bytes a second, so factor 1 gives 22050 and, on a
// 4-byte frame, 22052. Mono at 22050 Hz keeps 22050, since its frame is 2 bytes.
INSTANTIATE_TEST_SUITE_P(
    Sound, SoundSizes,
    testing::Values(SizeCase { 2, 44100, 4, 4096, 88200, 44100 }, SizeCase { 2, 44100, 1, 4096, 22052, 44100 },
                    SizeCase { 1, 22050, 4, 4096, 22050, 22050 }, SizeCase { 2, 11025, 1, 4096, 5512, 11025 },
                    SizeCase { 2, 11025, 3, 4096, 16540, 11025 }, SizeCase { 2, 11025, 4, 4096, 22052, 11025 },
                    // The factor is kept to 1..64.
                    SizeCase { 2, 44100, 0, 4096, 22052, 44100 }, SizeCase { 2, 44100, 64, 4096, 1411200, 44100 },
                    SizeCase { 2, 44100, 1000, 4096, 1411200, 44100 },
                    SizeCase { 2, 44100, 4, 2048, 88200, 22050 }, SizeCase { 2, 44100, 4, 8192, 88200, 88200 }));

// ---- failures and references ----

namespace {

// A stream control whose reader reports its releases and its destruction here. The reader holds
// pointers to these counters, so this object must outlive the control. It has no destructor that
// releases the control: the test either does that itself or hands the control to a channel.
struct Counted {
    std::atomic<int> releases { 0 };
    std::atomic<int> destroyed { 0 };
    IStreamControl* control = nullptr;
    explicit Counted(const std::u16string& path, bool open = true)
    {
        control = NewStreamControlOgg(new CountingReader(&releases, &destroyed));
        opened = open ? control->Open(path.c_str()) : 0;
    }
    int opened = 0;
};

// StartStreamOnChannel is called with the sound lock held. Whether the caller still owns the
// control after a -1 depends on how far the start got, which the tests below read from taken.
int Start(Counted& c, int channel, int* taken, uint32_t frequency = 4096)
{
    SoundLock();
    int id = StartStreamOnChannel(channel, c.control, frequency, 0, 0, 0, taken);
    SoundUnlock();
    return id;
}

} // namespace

// A failed Open leaves the control alive and still owned by the caller. The one Release must then
// take the reader with it, exactly once.
TEST(SoundReferences, AFailedOpenReleasesTheControlAndItsReaderOnce)
{
    Files files;
    OfflineSound sound;
    for (const char* name : { "missing.ogg", "noise.ogg" }) {
        Counted c(files.Path(name));
        EXPECT_EQ(c.opened, 0);
        c.control->Release();
        EXPECT_EQ(c.releases, 1) << name;
        EXPECT_EQ(c.destroyed, 1) << name;
    }
}

TEST(SoundReferences, ABusyChannelLeavesTheControlWithTheCaller)
{
    Files files;
    OfflineSound sound;
    ASSERT_GE(Play(files, "long.ogg", 0), 0);
    Counted c(files.Path("short.ogg"));
    ASSERT_EQ(c.opened, 1);
    // Starts at -1 so that the 0 checked below must have been written by the call. With 0 the
    // control was not accepted, and releasing it remains the caller's job.
    int taken = -1;
    EXPECT_EQ(Start(c, 0, &taken), -1);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(c.destroyed, 0);
    c.control->Release();
    EXPECT_EQ(c.destroyed, 1);
    EXPECT_EQ(c.releases, 1);
}

// Three ways for a channel to let go of a control: the stream plays out, it is stopped, or the
// sound shuts down under it. Release counts are compared last, so that a second release during
// shutdown would show.
TEST(SoundReferences, AStreamThatEndsStopsOrOutlivesTheModuleIsReleasedOnce)
{
    Files files;
    // Declared outside the scope of the sound, because the shutdown still writes to the counters
    // of the stream left playing.
    Counted ended(files.Path("short.ogg")), stopped(files.Path("long.ogg")), left(files.Path("long.ogg"));
    {
        OfflineSound sound;
        int taken = 0;
        ASSERT_GE(Start(ended, 0, &taken), 0);
        int stoppedId = Start(stopped, 1, &taken);
        ASSERT_GE(stoppedId, 0);
        ASSERT_GE(Start(left, 2, &taken), 0);
        sound.RenderUntilFree(0, 44100 * 2);
        EXPECT_EQ(ended.destroyed, 1);
        SoundStop(stoppedId);
        EXPECT_EQ(stopped.destroyed, 1);
        EXPECT_EQ(left.destroyed, 0);
    }
    EXPECT_EQ(left.destroyed, 1);
    for (Counted* c : { &ended, &stopped, &left })
        EXPECT_EQ(c->releases, 1);
}

// Here the channel had already accepted the control when the buffer was refused, so the failed
// start releases it itself and the caller must not.
TEST(SoundReferences, ARefusedBufferShowsTheFormatAndFreesTheChannel)
{
    Files files;
    MessageBoxScript boxes;
    OfflineSound sound(44100, 4, [](AudioDevice* d) { d->Faults().createBuffer = DSERR_OUTOFMEMORY; });
    SoundSetNextStreamId(50);
    Counted c(files.Path("short.ogg"));
    int taken = 0;
    EXPECT_EQ(Start(c, 1, &taken), -1);
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(c.destroyed, 1);
    EXPECT_EQ(c.releases, 1);
    // Channel 0 was free all along, so this alone does not show that channel 1 was given back; the
    // look at its control does.
    EXPECT_EQ(SoundFindFreeChannel(), 0);
    SoundLock();
    EXPECT_EQ(SoundChannelAt(1)->control, nullptr);
    SoundUnlock();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, u"DirectSound");
    // The box gives the result, 0x8007000E, and the wave format that was asked for, with 44100 * 4
    // = 176400 bytes a second.
    EXPECT_EQ(boxes.Shown()[0].text,
              u"CreateStreamBuffer(8007000E)\r\n  wFormatTag=   1\r\n  nChannels=2\r\n  nSamplesPerSec=44100\r\n"
              u"  nAvgBytesPerSec=176400\r\n  nBlockAlign=4\r\n  wBitsPerSample=16\r\n  cbSize=0\r\n");
    // The play call gives -1 the same way and uses no id.
    EXPECT_EQ(Play(files, "short.ogg"), -1);
    // With the fault cleared, the next start gets id 50: neither of the two failures used it.
    sound.Device()->Faults().createBuffer = DS_OK;
    EXPECT_EQ(Play(files, "short.ogg"), 50);
}

// At 44100 Hz the three values ask for rates of 0, about 43 and about 538330 Hz. Each round starts
// on channel 0 again, so each failure must have freed it.
TEST(SoundReferences, AFrequencyOutsideTheDevicesRangeFailsThroughTheBox)
{
    Files files;
    MessageBoxScript boxes;
    OfflineSound sound;
    for (uint32_t f : { 0u, 4u, 50000u }) {
        Counted c(files.Path("short.ogg"));
        int taken = 0;
        EXPECT_EQ(Start(c, 0, &taken, f), -1) << f;
        EXPECT_EQ(c.destroyed, 1);
    }
    EXPECT_EQ(boxes.Shown().size(), 3u);
    EXPECT_EQ(SoundFindFreeChannel(), 0);
}

TEST(SoundReferences, ARefusedFirstLockFailsTheStartAndFreesTheChannel)
{
    Files files;
    OfflineSound sound;
    SoundSetNextStreamId(20);
    // The very next lock is refused, which is the one that fills the new buffer before it plays.
    // By then buffer and control are both on the channel, and both have to go.
    sound.Device()->Faults().failLockAt = sound.Device()->Faults().lockCalls.load() + 1;
    Counted c(files.Path("short.ogg"));
    int taken = 0;
    EXPECT_EQ(Start(c, 3, &taken), -1);
    EXPECT_EQ(c.destroyed, 1);
    EXPECT_EQ(c.releases, 1);
    EXPECT_EQ(SoundChannelId(3), -1);
    SoundLock();
    EXPECT_EQ(SoundChannelAt(3)->buffer, nullptr);
    SoundUnlock();
    EXPECT_EQ(Play(files, "short.ogg"), 20);
}

namespace {

// A damaged file plays what vorbisfile can give, padded to its length, and then ends.
void ExpectPlaysLikeThePlainDecode(const std::string& bytes)
{
    // The reference is a plain decode of the same damaged bytes, so the test doesn't need to know
    // how much of the sound survives.
    oggfix::Decoded ref = oggfix::DecodeOgg(bytes);
    ASSERT_EQ(ref.channels, 2);
    TempDir dir;
    dir.Write("d.ogg", bytes);
    OfflineSound sound(44100, 1);
    int id = SoundPlayStream(nullptr, dir.File16("d.ogg").c_str(), 0, 0, 4096, 0, 0);
    ASSERT_GE(id, 0);
    std::vector<int16_t> out;
    sound.RenderUntilFree(0, 44100 * 10, &out);
    EXPECT_EQ(SoundIsPlaying(id), 0);
    // The output may be longer than the reference because of the padding. It must not be shorter,
    // or the comparison would run past its end.
    ASSERT_GE(out.size(), ref.pcm.size());
    EXPECT_EQ(FirstDifference(out, 0, ref.pcm, 0, ref.pcm.size()), -1);
}

} // namespace

// The cut at 60 percent leaves the headers whole, so the start succeeds and the data runs out
// midway.
TEST(SoundDamage, ATruncatedFilePlaysWhatItHoldsAndEnds)
{
    Stream s = MakeStream(2, 44100, 44100);
    ExpectPlaysLikeThePlainDecode(s.ogg.substr(0, s.ogg.size() * 6 / 10));
}

TEST(SoundDamage, GarbageInTheMiddleIsSkipped)
{
    Stream s = MakeStream(2, 44100, 44100);
    std::string bytes = s.ogg;
    // A fixed seed spoils the same 400 bytes in each run.
    std::mt19937 random(5);
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 400; ++i)
        bytes[i] = char(random());
    ExpectPlaysLikeThePlainDecode(bytes);
}

namespace {

// The number of real reads still allowed; set it before installing FailingRead.
std::atomic<int> readsBeforeFailing { 0 };

long FailingRead(void* file, char* buffer, int bytes, int* link)
{
    // fetch_sub gives the value before the subtraction: from 6, six reads see 6 down to 1 and
    // decode, the seventh sees 0 and fails, and so do those after it.
    if (readsBeforeFailing.fetch_sub(1) > 0)
        return ov_read(static_cast<OggVorbis_File*>(file), buffer, bytes, 0, 2, 1, link);
    // OV_HOLE normally means a gap that the next read gets past, so a caller that simply reads on
    // would never finish here.
    return OV_HOLE;
}

} // namespace

// The stream is started as a loop, so after the failure it could go back to its beginning. It must
// instead play what was decoded, then silence, and free its channel.
TEST(SoundDamage, ADecoderThatKeepsFailingEndsItsLoopAfterWhatItGave)
{
    StreamFile file(2, 44100, 30000);
    const Stream& s = file.stream;
    OfflineSound sound(44100, 1);
    readsBeforeFailing = 6;
    CStreamControl_Ogg::SetReadFunction(FailingRead);
    std::atomic<int> releases { 0 }, destroyed { 0 };
    IStreamControl* control = NewStreamControlOgg(new CountingReader(&releases, &destroyed));
    ASSERT_EQ(control->Open(file.path.c_str()), 1);
    SoundLock();
    int id = StartStreamOnChannel(0, control, 4096, 0, 0, 1);
    // Total and flags are taken under the same lock as the start, before a pump can change them.
    // The data has already ended at this point because the first fill reads past the six good
    // reads.
    uint32_t total = SoundChannelAt(0)->total;
    uint32_t flags = SoundChannelAt(0)->flags;
    SoundUnlock();
    ASSERT_GE(id, 0);
    EXPECT_EQ(flags, StreamPlaying | StreamDataEnded);
    EXPECT_LT(total, s.Frames() * 4u);
    std::vector<int16_t> out;
    sound.RenderUntilFree(0, 44100 * 10, &out);
    CStreamControl_Ogg::SetReadFunction(nullptr);
    EXPECT_EQ(SoundIsPlaying(id), 0);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(releases, 1);
    // Total is in bytes and a sample takes two.
    size_t given = total / 2;
    EXPECT_EQ(FirstDifference(out, 0, s.pcm, 0, given), -1);
    for (size_t i = given; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << i;
}

// A loop shorter than a block is decoded whole at its start; a decoder that fails there gives
// what it decoded and the stream ends, instead of trying again at every turn.
TEST(SoundDamage, ADecoderThatFailsOnAShortLoopEndsIt)
{
    // With 0 reads nothing at all is decoded; with 1 the loop holds a single read's worth. The
    // loop's 3000 frames are 12000 bytes, against a block of 22052.
    for (int reads : { 0, 1 }) {
        StreamFile file(2, 44100, 3000);
        OfflineSound sound(44100, 1);
        readsBeforeFailing = reads;
        CStreamControl_Ogg::SetReadFunction(FailingRead);
        int id = file.Play(0, 1);
        SoundLock();
        uint32_t total = SoundChannelAt(0)->total;
        uint32_t flags = SoundChannelAt(0)->flags;
        SoundUnlock();
        ASSERT_GE(id, 0);
        EXPECT_EQ(flags, StreamPlaying | StreamDataEnded);
        EXPECT_LT(total, 3000u * 4u);
        std::vector<int16_t> out;
        uint32_t rendered = sound.RenderUntilFree(0, 44100 * 10, &out);
        CStreamControl_Ogg::SetReadFunction(nullptr);
        EXPECT_EQ(SoundIsPlaying(id), 0);
        // The stream must free its channel within a second; one that kept looping would run to the
        // ten-second cap.
        EXPECT_LT(rendered, 44100u);
        size_t given = total / 2;
        EXPECT_EQ(FirstDifference(out, 0, file.stream.pcm, 0, given), -1);
        for (size_t i = given; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0) << i;
    }
}

namespace {

// The stream with the code lengths of its first codebook all set to 1: the setup header still
// reads, but the library cannot build the codebook's decoder, so no audio packet decodes.
std::string WithOverfullCodebook(std::string ogg)
{
    // The second page holds the comment and the setup header.
    size_t page = ogg.find("OggS", 4);
    EXPECT_NE(page, std::string::npos);
    auto* header = reinterpret_cast<unsigned char*>(&ogg[page]);
    // An Ogg page header has 27 fixed bytes, the last being the number of segments. That many
    // length bytes follow, and then the body.
    size_t segments = header[26];
    size_t at = page + 27 + segments;
    size_t packet = 0;
    // Adds up segment lengths until the comment packet ends. A length of 255 means the packet goes
    // on; a smaller one closes it, and the setup header starts right after.
    for (size_t i = 0; i < segments && packet < 1; ++i) {
        at += header[27 + i];
        if (header[27 + i] < 255)
            ++packet;
    }
    EXPECT_EQ(std::string_view(ogg).substr(at, 7), std::string_view("\x05vorbis", 7));
    auto* bits = reinterpret_cast<unsigned char*>(&ogg[at + 7]);
    size_t position = 0;
    // Vorbis packs its fields from the lowest bit of each byte upwards, so the first bit read
    // becomes the lowest bit of the value. Reading and clearing share one position.
    auto read = [&](int n) {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i, ++position)
            value |= uint32_t((bits[position / 8] >> (position % 8)) & 1) << i;
        return value;
    };
    auto clear = [&](int n) {
        for (int i = 0; i < n; ++i, ++position)
            bits[position / 8] &= uint8_t(~(1u << (position % 8)));
    };
    read(8);   // books - 1
    // The mark that opens each codebook.
    EXPECT_EQ(read(24), 0x564342u);
    read(16);  // dimensions
    uint32_t entries = read(24);
    // Only two codes of one bit exist, so it takes more than two entries to overfill the codebook.
    EXPECT_GT(entries, 2u);
    EXPECT_EQ(read(1), 0u);  // not ordered
    bool sparse = read(1);
    // A length is stored in five bits as its value less one, so clearing them gives 1. In a sparse
    // book a flag bit comes before each entry, and entries not in use have no length to clear; in
    // a dense one no flag is read.
    for (uint32_t e = 0; e < entries; ++e)
        if (!sparse || read(1))
            clear(5);
    ogg_page whole { header, long(27 + segments), header + 27 + segments, 0 };
    for (size_t i = 0; i < segments; ++i)
        whole.body_len += header[27 + i];
    // The page checksum covers the changed bits. Left as it was, it would make the library drop
    // the page, and the file would fail to open rather than fail to decode.
    ogg_page_checksum_set(&whole);
    return ogg;
}

std::atomic<int> readsBeforeBadLink { 0 };

long BadLinkOnceRead(void* file, char* buffer, int bytes, int* link)
{
    // Fails just once, when the counter stands at 0: from 3, three reads decode and the fourth
    // gives the error. Later reads would work again, so a stream that asked once more would get
    // the rest of the sound.
    if (readsBeforeBadLink.fetch_sub(1) == 0)
        return OV_EBADLINK;
    return ov_read(static_cast<OggVorbis_File*>(file), buffer, bytes, 0, 2, 1, link);
}

} // namespace

// Asked again after such an error, the library decodes with the codebooks it failed to make
// and divides by zero; the stream ends instead, silent, looping or not.
TEST(SoundDamage, AStreamWhoseCodebookCannotBeBuiltEndsSilently)
{
    Stream s = MakeStream(2, 44100, 30000);
    TempDir dir;
    dir.Write("broken.ogg", WithOverfullCodebook(s.ogg));
    for (int loop : { 0, 1 }) {
        OfflineSound sound(44100, 1);
        int id = SoundPlayStream(nullptr, dir.File16("broken.ogg").c_str(), 0, loop, 4096, 0, 0);
        // The start itself succeeds, since the headers still read; the failure comes with the
        // first audio.
        ASSERT_GE(id, 0);
        std::vector<int16_t> out;
        uint32_t rendered = sound.RenderUntilFree(0, 44100 * 10, &out);
        EXPECT_EQ(SoundIsPlaying(id), 0);
        EXPECT_LT(rendered, 44100u);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0) << i;
    }
}

TEST(SoundDamage, ALinkTheDecoderCannotReadEndsTheStreamAfterWhatItGave)
{
    StreamFile file(2, 44100, 30000);
    const Stream& s = file.stream;
    OfflineSound sound(44100, 1);
    readsBeforeBadLink = 3;
    CStreamControl_Ogg::SetReadFunction(BadLinkOnceRead);
    int id = file.Play(0, 0);
    SoundLock();
    uint32_t total = SoundChannelAt(0)->total;
    SoundUnlock();
    ASSERT_GE(id, 0);
    std::vector<int16_t> out;
    sound.RenderUntilFree(0, 44100 * 10, &out);
    CStreamControl_Ogg::SetReadFunction(nullptr);
    EXPECT_EQ(SoundIsPlaying(id), 0);
    // Shorter than the whole stream, which shows that the decoder was not asked again after the
    // error.
    EXPECT_LT(total, s.Frames() * 4u);
    size_t given = total / 2;
    // Something must have been decoded before the error, or the comparison below would pass on no
    // samples.
    EXPECT_GT(given, 0u);
    EXPECT_EQ(FirstDifference(out, 0, s.pcm, 0, given), -1);
    for (size_t i = given; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << i;
}
