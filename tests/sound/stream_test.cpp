// What the offline device renders from streams, compared sample for sample with the reference
// decode: whole streams, exact loops, frequency factors, gains and pans, four channels.
#include "sound_test_support.h"

#include "lib/archive.h"
#include "platform/text.h"
#include "saf_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace sound_test;

namespace {

// Result of one complete playback: the stereo samples the device produced and the time at which
// the channel was found free. Frames and samples differ by two here, so frame n starts at out[2 *
// n].
struct Played {
    std::vector<int16_t> out;
    uint32_t freedAfter = 0;  // frames rendered when the channel was seen free
};

// Plays a file once on channel 0 and renders until that channel is free. The device runs at the
// stream's own rate, so a frequency of 4096 means no resampling and any other value shows up as a
// pure rate change.
Played PlayToEnd(const StreamFile& file, int factor, uint32_t frequency = 4096, int32_t attenuation = 0,
                 int32_t pan = 0, int32_t master = 0)
{
    const Stream& s = file.stream;
    OfflineSound sound(s.rate, factor);
    SoundSetMasterVolume(master);
    Played p;
    int id = file.Play(0, 0, frequency, attenuation, pan);
    EXPECT_GE(id, 0);
    // An upper bound, so that a stream that never ends fails the test instead of hanging it. It is
    // the scaled length plus eight seconds for the blocks after the data: 30000 frames at
    // frequency 2048 and 44100 Hz give 60000 + 352800 = 412800.
    uint64_t limit = uint64_t(s.Frames()) * 4096 / frequency + uint64_t(s.rate) * 8;
    p.freedAfter = sound.RenderUntilFree(0, uint32_t(limit), &p.out);
    EXPECT_EQ(SoundIsPlaying(id), 0);
    EXPECT_EQ(SoundChannelId(0), -1);
    return p;
}

// Tells whether the samples from index from onwards are silent. A from at or beyond the end leaves
// nothing to look at and gives true.
bool AllZero(const std::vector<int16_t>& v, size_t from)
{
    for (size_t i = from; i < v.size(); ++i)
        if (v[i] != 0)
            return false;
    return true;
}

// The block index at whose entry the end test frees a one-shot stream, in source frames.
uint32_t FreeingFrame(const Stream& s, int factor)
{
    uint32_t block = BlockBytes(s.channels, s.rate, factor);
    uint32_t total = s.Frames() * uint32_t(2 * s.channels);
    // Rounds up, because a partly filled last block still has to be played through: data of
    // exactly two blocks gives 2, one byte more gives 3. The result is then turned from blocks
    // into frames of 16-bit samples.
    uint32_t blocks = (total + block - 1) / block;
    return blocks * (block / uint32_t(2 * s.channels));
}

} // namespace

struct StreamCase {
    int channels;
    int rate;
    double seconds;
    int factor;
};

// Runs one-shot streams that differ in channel count, rate, length and block factor; the expected
// end is worked out from those values in FreeingFrame.
class StreamToEnd : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamToEnd, PlaysTheReferenceThenSilenceAndFreesTheChannelAfterTheLastBlock)
{
    const StreamCase c = GetParam();
    StreamFile file(c.channels, c.rate, uint32_t(c.seconds * c.rate));
    const Stream& s = file.stream;
    Played p = PlayToEnd(file, c.factor);
    std::vector<int16_t> ref = AsStereo(s);
    // Checked first, since the comparison below reads ref.size() samples from the output.
    ASSERT_GE(p.out.size(), ref.size());
    EXPECT_EQ(FirstDifference(p.out, 0, ref, 0, ref.size()), -1);
    EXPECT_TRUE(AllZero(p.out, ref.size()));
    // Freed on the first pump after the cursor entered the block past the data.
    uint32_t freeing = FreeingFrame(s, c.factor);
    EXPECT_GE(p.freedAfter, freeing);
    // Rendering pumps once per chunk of 441 frames, so the channel can be seen free up to one
    // chunk after the cursor reaches the freeing block, but not before it.
    EXPECT_LE(p.freedAfter, freeing + 441);
}

INSTANTIATE_TEST_SUITE_P(Sound, StreamToEnd,
                         testing::Values(StreamCase { 2, 44100, 3.1, 4 }, StreamCase { 1, 22050, 2.3, 4 },
                                         StreamCase { 2, 11025, 1.7, 1 }, StreamCase { 2, 44100, 0.15, 4 },
                                         StreamCase { 1, 44100, 1.3, 1 }));

TEST(SoundStream, PlaysFromAnArchiveLikeFromAFile)
{
    Stream s = MakeStream(2, 44100, 50000);
    TempDir dir;
    // The archive holds the same Ogg bytes in a folder, so the name passed later has to be
    // resolved as a path within the archive.
    saf::Entry root = saf::Entry::Folder("", { saf::Entry::Folder("bgm", { saf::Entry::File("m01.ogg", s.ogg) }) });
    std::string error;
    std::string path = (dir.Path() / "sound.saf").string();
    ASSERT_TRUE(saf::WriteArchive(root, {}, path, &error)) << error;
    IArchive* archive = OpenArchive(Utf8ToUtf16(path).c_str());
    ASSERT_TRUE(archive);
    {
        // This scope ends the sound module before the archive's reference is given back below.
        OfflineSound sound(44100, 1);
        // Channel -1 leaves the choice to the module; with nothing else playing, the stream is
        // expected on channel 0.
        int id = SoundPlayStream(archive, u"bgm/m01.ogg", -1, 0, 4096, 0, 0);
        ASSERT_EQ(SoundChannelId(0), id);
        std::vector<int16_t> out;
        sound.RenderUntilFree(0, 200000, &out);
        // The stream is already stereo and the device runs at its rate, so the decoded PCM serves
        // as the reference without AsStereo.
        EXPECT_EQ(FirstDifference(out, 0, s.pcm, 0, s.pcm.size()), -1);
        EXPECT_TRUE(AllZero(out, s.pcm.size()));
        // A name that is not in the archive must give -1.
        EXPECT_EQ(SoundPlayStream(archive, u"bgm/none.ogg", -1, 0, 4096, 0, 0), -1);
    }
    archive->Release();
}

TEST(SoundStream, PrefillWritesTheFirstFourBlocks)
{
    StreamFile file(2, 44100, 44100 * 3);
    const Stream& s = file.stream;
    // Nothing is rendered in this test, so the fields below show what starting the stream did on
    // its own, before any pump or cursor movement.
    OfflineSound sound(44100, 4);
    int id = file.Play(0, 0, 4096, 0, 0);
    ASSERT_GE(id, 0);
    EXPECT_EQ(SoundChannelId(0), id);
    // The channel's fields and its buffer are looked at while holding the sound lock, which is
    // released only after the buffer is unlocked.
    SoundLock();
    StreamChannel* c = SoundChannelAt(0);
    EXPECT_EQ(c->writeOffset, 4 * c->blockBytes);
    // The trigger is the last byte of the first block, while writing continues at the start of the
    // fifth.
    EXPECT_EQ(c->refillTrigger, c->blockBytes - 1);
    EXPECT_EQ(c->bytesPlayed, 0u);
    EXPECT_EQ(c->flags, StreamPlaying);
    // The three seconds of audio are 529200 bytes, and what is left to read has gone down by
    // exactly the four blocks written.
    EXPECT_EQ(c->left, c->total - 4 * c->blockBytes);
    void* p1;
    void* p2;
    uint32_t n1, n2;
    ASSERT_EQ(c->buffer->Lock(0, 4 * c->blockBytes, &p1, &n1, &p2, &n2), DS_OK);
    // The locked range starts at offset 0 and does not wrap, so the second part is empty and the
    // first can be compared with the reference in one piece.
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(std::memcmp(p1, s.pcm.data(), n1), 0);
    c->buffer->Unlock(p1, n1, p2, n2);
    SoundUnlock();
}

// Loops of a given number of blocks, also far shorter than one fill, or of a few frames.
struct LoopCase {
    int channels;
    int rate;
    double blocks;
    uint32_t frames = 0;  // in place of blocks when set
};

class SoundLoop : public testing::TestWithParam<LoopCase> {};

// Looping must join the last frame to the first with nothing between them, so the output is
// compared turn by turn with the same reference.
TEST_P(SoundLoop, RepeatsTheStreamExactlyWithoutGapOrSilence)
{
    const LoopCase c = GetParam();
    const int factor = 1;
    uint32_t blockFrames = BlockBytes(c.channels, c.rate, factor) / uint32_t(2 * c.channels);
    // An explicit frame count wins over the block count. The fractional block counts put the loop
    // point inside a block, the whole ones on a block boundary.
    uint32_t frames = c.frames ? c.frames : uint32_t(std::lround(c.blocks * blockFrames));
    StreamFile file(c.channels, c.rate, frames);
    std::vector<int16_t> ref = AsStereo(file.stream);
    OfflineSound sound(c.rate, factor);
    int id = file.Play(1, 1);
    ASSERT_GE(id, 0);
    // Five turns, and at least two turns of the ring.
    uint32_t length = std::max(5 * frames, 16 * blockFrames);
    std::vector<int16_t> out = sound.Render(length);
    // For a loop of 2.5 blocks the length is 16 blocks, which is six whole turns and about one
    // block of a seventh. The sample count is cut to what remains, so that the unfinished turn is
    // compared too.
    for (uint32_t turn = 0; turn * frames < length; ++turn) {
        size_t from = size_t(turn) * frames * 2;
        size_t n = std::min(ref.size(), out.size() - from);
        ASSERT_EQ(FirstDifference(out, from, ref, 0, n), -1) << "turn " << turn;
    }
    EXPECT_EQ(SoundIsPlaying(id), 1);
    SoundLock();
    // After many returns to the start, the amount left to read must still lie within the stream's
    // size.
    EXPECT_LE(SoundChannelAt(1)->left, SoundChannelAt(1)->total);
    SoundUnlock();
}

INSTANTIATE_TEST_SUITE_P(Sound, SoundLoop,
                         testing::Values(LoopCase { 2, 44100, 0.3 }, LoopCase { 2, 44100, 1.0 },
                                         LoopCase { 2, 44100, 1.5 }, LoopCase { 2, 44100, 2.5 },
                                         LoopCase { 2, 44100, 7.9 }, LoopCase { 2, 44100, 20.0 },
                                         LoopCase { 1, 22050, 1.5 }, LoopCase { 2, 11025, 0.3 },
                                         LoopCase { 2, 44100, 0, 1 }, LoopCase { 2, 44100, 0, 8 },
                                         LoopCase { 2, 44100, 0, 64 }, LoopCase { 1, 22050, 0, 1 },
                                         LoopCase { 1, 11025, 0, 8 }));

// A loop shorter than a block is read from its file once: going back to its start for every
// turn would seek and decode again every few samples, under the sound lock.
TEST(SoundLoop, ALoopShorterThanABlockIsReadOnce)
{
    for (uint32_t frames : { 1u, 8u, 64u, 5000u }) {
        StreamFile file(2, 44100, frames);
        std::vector<int16_t> ref = AsStereo(file.stream);
        OfflineSound sound(44100, 1);
        std::atomic<int> releases { 0 }, destroyed { 0 }, accesses { 0 };
        auto* reader = new CountingReader(&releases, &destroyed);
        // Set before the control opens the file, so reads and seeks are counted from the
        // beginning.
        reader->accesses = &accesses;
        IStreamControl* control = NewStreamControlOgg(reader);
        ASSERT_EQ(control->Open(file.path.c_str()), 1);
        // StartStreamOnChannel is called directly here, so the test takes the sound lock itself.
        SoundLock();
        int id = StartStreamOnChannel(0, control, 4096, 0, 0, 1);
        SoundUnlock();
        ASSERT_GE(id, 0);
        // Opening and the first fill may read the file as they need; only accesses after this
        // point would mean that a later turn went back to it.
        int afterStart = accesses;
        std::vector<int16_t> out = sound.Render(20 * BlockBytes(2, 44100, 1) / 4);
        EXPECT_EQ(accesses, afterStart) << frames << " frames";
        for (size_t from = 0; from + ref.size() <= out.size(); from += ref.size())
            ASSERT_EQ(FirstDifference(out, from, ref, 0, ref.size()), -1) << frames << " frames, at " << from;
        // Stopping must destroy the control and with it the reader. The counters are declared
        // after sound and so go out of scope before it; the reader has to be finished while they
        // still exist.
        SoundStop(id);
        EXPECT_EQ(destroyed, 1);
    }
}

TEST(SoundLoop, AStreamWithoutSamplesEndsInsteadOfLooping)
{
    StreamFile file(2, 44100, 0);
    OfflineSound sound(44100, 1);
    int id = file.Play(0, 1);
    ASSERT_GE(id, 0);
    // 441 frames is a single chunk, so the channel must be free at the very first pump, even
    // though looping was asked for.
    EXPECT_EQ(sound.RenderUntilFree(0, 44100), 441u);
    EXPECT_EQ(SoundIsPlaying(id), 0);
}

// The mixer's linear interpolation, modelled from the position arithmetic.
std::vector<int16_t> Resampled(const std::vector<int16_t>& stereo, uint32_t sourceRate, uint32_t deviceRate,
                               size_t outFrames)
{
    // Positions are fixed point with 32 fractional bits: 22050 Hz on a 44100 Hz device gives a
    // step of 0x80000000, half a source frame for each output frame.
    uint64_t step = (uint64_t(sourceRate) << 32) / deviceRate;
    std::vector<int16_t> out(outFrames * 2);
    size_t frames = stereo.size() / 2;
    // Frames past the data count as 0, so the last real frame is interpolated towards silence.
    auto at = [&](size_t i, int c) { return i < frames ? int32_t(stereo[2 * i + size_t(c)]) : 0; };
    uint64_t pos = 0;
    for (size_t k = 0; k < outFrames; ++k, pos += step) {
        size_t i = size_t(pos >> 32);
        int32_t frac = int32_t((pos >> 16) & 0xFFFF);
        for (int c = 0; c < 2; ++c) {
            int32_t s0 = at(i, c);
            // Samples 100 and 200 with a fraction of 0x8000 give 150. The shift rounds down, also
            // for negative differences, and the comparison is exact, so it can't be swapped for a
            // division. At equal rates the sample is taken as it is.
            int32_t v = step == (uint64_t(1) << 32) ? s0 : s0 + int32_t((int64_t(at(i + 1, c) - s0) * frac) >> 16);
            out[2 * k + size_t(c)] = int16_t(v);
        }
    }
    return out;
}

class SoundFrequency : public testing::TestWithParam<uint32_t> {};

TEST_P(SoundFrequency, ResamplesLinearlyAndLastsAsLongAsTheRateSays)
{
    const uint32_t f = GetParam();
    StreamFile file(2, 44100, 30000);
    const Stream& s = file.stream;
    Played p = PlayToEnd(file, 1, f);
    // The shift drops the fraction: 3000 gives 32299 Hz, not 32299.8. The model must use this
    // truncated rate, or its positions would drift away from the device's.
    uint32_t channelRate = (44100u * f) >> 12;
    // Frequency 8192 halves the 30000 frames to 15000, and 3000 stretches them to 40960.
    size_t dataFrames = size_t(uint64_t(s.Frames()) * 4096 / f);
    std::vector<int16_t> model = Resampled(s.pcm, channelRate, 44100, dataFrames);
    EXPECT_EQ(FirstDifference(p.out, 0, model, 0, model.size()), -1);
    // The block bytes stay; each block lasts 4096/f times as long.
    uint64_t freeing = uint64_t(FreeingFrame(s, 1)) * 44100 / channelRate;
    EXPECT_GE(p.freedAfter, freeing);
    EXPECT_LE(p.freedAfter, freeing + 441);
}

INSTANTIATE_TEST_SUITE_P(Sound, SoundFrequency, testing::Values(4096u, 2048u, 8192u, 3000u, 5000u));

struct GainCase {
    int32_t attenuation;
    int32_t pan;
    int32_t master;
};

class SoundGain : public testing::TestWithParam<GainCase> {};

TEST_P(SoundGain, ScalesEachSideByTheAttenuations)
{
    const GainCase c = GetParam();
    // Attenuations are hundredths of a decibel: -600 gives about 0.501. From -10000 down the gain
    // is exactly 0 instead of the tiny value the formula would give.
    auto g = [](int32_t a) { return a <= -10000 ? 0.0 : std::pow(10.0, a / 2000.0); };
    // A positive pan lowers the left side and a negative one the right; the other side stays at
    // full gain. With -600, 600 and -600 the left gain is about 0.126 and the right about 0.251.
    double left = g(c.attenuation) * g(std::min(0, -c.pan)) * g(c.master);
    double right = g(c.attenuation) * g(std::min(0, c.pan)) * g(c.master);
    StreamFile file(2, 44100, 20000);
    const Stream& s = file.stream;
    Played p = PlayToEnd(file, 1, 4096, c.attenuation, c.pan, c.master);
    int worst = 0;
    for (size_t i = 0; i < s.pcm.size(); ++i) {
        double want = s.pcm[i] * (i % 2 ? right : left);
        if ((i % 2 ? right : left) == 0.0) {
            // A muted side has to be exactly silent; the tolerance of one below would let a stray
            // 1 through.
            ASSERT_EQ(p.out[i], 0) << i;
        }
        worst = std::max(worst, int(std::abs(p.out[i] - std::lround(want))));
    }
    // One step of difference is allowed, since the expected value is rounded from floating point.
    EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(Sound, SoundGain,
                         testing::Values(GainCase { 0, 0, 0 }, GainCase { -600, 0, 0 }, GainCase { -299, 0, 0 },
                                         GainCase { -10000, 0, 0 }, GainCase { 0, -10000, 0 },
                                         GainCase { 0, 10000, 0 }, GainCase { 0, -600, 0 }, GainCase { 0, 600, 0 },
                                         GainCase { -600, 600, -600 }, GainCase { 0, 0, -10000 }));

TEST(SoundMix, FourChannelsAddUpAndSaturate)
{
    StreamFile file(2, 44100, 20000);
    const Stream& s = file.stream;
    OfflineSound sound(44100, 1);
    for (int channel = 0; channel < 4; ++channel)
        ASSERT_GE(file.Play(channel, 0, 4096, 0, 0), 0);
    std::vector<int16_t> out = sound.Render(s.Frames());
    int saturated = 0;
    for (size_t i = 0; i < s.pcm.size(); ++i) {
        int32_t sum = 4 * int32_t(s.pcm[i]);
        // Four equal streams make the sum four times the sample, so 10000 becomes 40000 and must
        // be held at 32767 instead of wrapping to a negative value.
        ASSERT_EQ(out[i], std::clamp(sum, -32768, 32767)) << i;
        saturated += sum > 32767 || sum < -32768;
    }
    // Makes sure that the generated audio is loud enough for the limits to be reached, so the
    // clamping is really exercised.
    EXPECT_GT(saturated, 1000);
}
