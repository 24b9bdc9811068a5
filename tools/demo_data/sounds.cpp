/*
 * Synthesises music loops, sound effects, speech-like babble and a two-tone beep from sine
 * partials and seeded noise. Music and effects are mixed into a Track, a stereo ring, and leave
 * through FromTrack, which scales the whole to a chosen peak. Voices and beeps are mono at half
 * that rate and are written straight into their Sound. No changing state outlives a call and seeds
 * are fixed or passed in, so equal arguments repeat the same sound; the order in which random
 * numbers are drawn is therefore part of the result.
 */
#include "sounds.h"

#include "random.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace demo {

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int MusicRate = 44100;

// Equal temperament around note 69 at 440 Hz; twelve steps double the frequency, so 57 gives 220
// Hz and 81 gives 880 Hz.
double MidiHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

enum class Voice { Piano, Pad, Bell, Bass };

// Stereo frames in a ring of the loop's length: what rings past the end comes in at the start.
struct Track {
    // Length per channel. data holds twice as many floats, left and right interleaved, and Add
    // divides by this value, so it must be above zero.
    int frames;
    std::vector<float> data;
    explicit Track(int f) : frames(f), data(size_t(f) * 2, 0.0f) {}

    void Add(int frame, float left, float right)
    {
        // The second modulo brings negative frames into the ring too: with 100 frames, -1 becomes
        // 99 and 250 becomes 50.
        size_t i = size_t(((frame % frames) + frames) % frames) * 2;
        data[i] += left;
        data[i + 1] += right;
    }

    // Partials as decaying oscillators stepped by rotation, so that long notes stay cheap.
    void Note(double startSeconds, double lengthSeconds, double hz, float gain, float pan, Voice voice)
    {
        struct Partial {
            double ratio, amplitude, decay;
        };
        std::vector<Partial> partials;
        // Attack is in seconds, release is a decay rate per second, and tail is how many seconds
        // are still rendered after the held length. Piano takes these defaults as they are.
        double attack = 0.004, release = 6.0, tail = 1.6;
        switch (voice) {
        case Voice::Piano:
            // Higher partials start weaker and die sooner: the first has amplitude 1 and decay
            // 2.1, the fifth about 0.065 and 5.7.
            for (int k = 1; k <= 5; ++k)
                partials.push_back({double(k), 1.0 / (k * k * 0.6 + 0.4), 1.2 + 0.9 * k});
            break;
        case Voice::Pad:
            // Zero decay keeps the pad level while it is held. The second partial lies slightly
            // off the octave, so the waveform keeps shifting slowly.
            partials = {{1.0, 0.5, 0.0}, {2.003, 0.125, 0.0}};
            attack = 0.25;
            tail = 0.6;
            break;
        case Voice::Bell:
            partials = {{1.0, 1.0, 2.6}, {2.76, 0.35, 6.6}};
            attack = 0.002;
            // With no release the bell ignores the end of its held length and rings on by the
            // decay of its partials alone.
            release = 0.0;
            break;
        case Voice::Bass:
            partials = {{1.0, 1.0, 2.0}, {2.0, 0.3, 2.0}};
            attack = 0.006;
            release = 10.0;
            break;
        }
        const int start = int(startSeconds * MusicRate);
        const int count = int((lengthSeconds + tail) * MusicRate);
        const int held = int(lengthSeconds * MusicRate);
        // Linear panning, whose two gains add up to gain: a pan of -0.4 sends 0.7 of it left and
        // 0.3 right.
        const float leftGain = gain * (1.0f - pan) * 0.5f;
        const float rightGain = gain * (1.0f + pan) * 0.5f;
        std::vector<float> note(size_t(count), 0.0f);
        for (const Partial& partial : partials) {
            const double w = 2 * Pi * hz * partial.ratio / MusicRate;
            const double cw = std::cos(w), sw = std::sin(w);
            const double d = std::exp(-partial.decay / MusicRate);
            // The oscillator is a unit vector turned by w each frame. Its sine part is the output,
            // so every partial starts at zero without a click, and sin and cos are called just
            // once per partial.
            double re = 1.0, im = 0.0, env = partial.amplitude;
            for (int i = 0; i < count; ++i) {
                note[size_t(i)] += float(im * env);
                // The new real part waits in nre because the next line still needs the old re.
                const double nre = re * cw - im * sw;
                im = re * sw + im * cw;
                re = nre;
                env *= d;
            }
        }
        const double releaseStep = std::exp(-release / MusicRate);
        double fade = 1.0;
        for (int i = 0; i < count; ++i) {
            const double t = double(i) / MusicRate;
            double env = std::min(1.0, t / attack);
            if (i > held) {
                // The pad fades in a straight line that reaches zero as the tail ends. Other
                // voices multiply up a falling factor, one step per frame after the held part.
                if (voice == Voice::Pad)
                    env *= std::max(0.0, 1.0 - (t - lengthSeconds) / tail);
                else
                    env *= (fade *= releaseStep);
            }
            const float v = note[size_t(i)] * float(env);
            Add(start + i, v * leftGain, v * rightGain);
        }
    }
};

// The array sizes are tied to the loops in MakeMusic: four bars of four beats, hence sixteen
// melody entries.
struct TuneSpec {
    double bpm;
    int chords[4][3];  // one chord a bar, midi notes
    int melody[16];    // one note a beat, 0 rests, -1 holds the note before
    Voice lead;
    Voice accompaniment;
};

// The specs are static, so the returned reference stays valid. A value that no case matches falls
// back to the title tune.
const TuneSpec& SpecOf(Tune tune)
{
    static const TuneSpec title {
        84, {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}},
        {76, 74, 72, 67, 69, 72, 76, 74, 72, 69, 65, 69, 71, 74, 79, -1}, Voice::Piano, Voice::Pad};
    static const TuneSpec daily {
        108, {{53, 57, 60}, {55, 59, 62}, {52, 55, 59}, {57, 60, 64}},
        {69, 72, 69, 65, 71, 74, 71, 67, 67, 71, 76, 74, 72, 69, 64, -1}, Voice::Piano, Voice::Piano};
    static const TuneSpec evening {
        72, {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}},
        {76, -1, 72, -1, 77, -1, 69, -1, 67, -1, 76, -1, 74, -1, 71, -1}, Voice::Piano, Voice::Pad};
    static const TuneSpec album {
        96, {{60, 64, 67}, {55, 59, 62}, {57, 60, 64}, {52, 55, 59}},
        {84, 79, 76, 79, 83, 79, 74, 79, 81, 76, 72, 76, 79, 76, 71, -1}, Voice::Bell, Voice::Bell};
    switch (tune) {
    case Tune::Title: return title;
    case Tune::Daily: return daily;
    case Tune::Evening: return evening;
    case Tune::Album: return album;
    }
    return title;
}

Sound FromTrack(const Track& track, float peakTarget)
{
    Sound sound;
    sound.rate = MusicRate;
    sound.channels = 2;
    sound.samples = track.data;
    // One factor serves both channels, which keeps the stereo balance. A silent track is left
    // alone, as its peak of zero cannot be divided by.
    float peak = 0.0f;
    for (float s : sound.samples)
        peak = std::max(peak, std::fabs(s));
    if (peak > 0.0f)
        for (float& s : sound.samples)
            s *= peakTarget / peak;
    return sound;
}

// Noise through a one-pole low pass; the filter runs over the ring twice so that its state at
// the seam is the steady one.
Track FilteredNoise(double seconds, float smoothing, uint32_t seed)
{
    const int frames = int(seconds * MusicRate);
    Track track(frames);
    // Separate seeds give the two channels different noise, which makes the result wide instead of
    // centred.
    Lcg left(seed), right(seed + 7);
    std::vector<float> noiseL(static_cast<size_t>(frames)), noiseR(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        noiseL[size_t(i)] = left.Noise();
        noiseR[size_t(i)] = right.Noise();
    }
    float l = 0.0f, r = 0.0f;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < frames; ++i) {
            // Each step moves the output a fraction of the way to the input, so a smaller
            // smoothing sounds darker: 0.02 cuts off near 140 Hz, 0.35 near 3 kHz.
            l += (noiseL[size_t(i)] - l) * smoothing;
            r += (noiseR[size_t(i)] - r) * smoothing;
            if (pass == 1) {
                track.data[size_t(i) * 2] = l;
                track.data[size_t(i) * 2 + 1] = r;
            }
        }
    return track;
}

} // namespace

Sound MakeMusic(Tune tune)
{
    const TuneSpec& spec = SpecOf(tune);
    const double beat = 60.0 / spec.bpm;
    // The ring is exactly sixteen beats long, about 11.4 seconds at 84 bpm, so the tails of the
    // last bar sound under the first when it loops.
    Track track(int(16 * beat * MusicRate));
    for (int bar = 0; bar < 4; ++bar) {
        const int* chord = spec.chords[bar];
        const double barStart = bar * 4 * beat;
        if (spec.accompaniment == Voice::Pad) {
            // The three chord notes are spread at pans -0.4, 0 and 0.4. They are held until 0.1
            // seconds before the bar ends, and their 0.6 second fade overlaps the next chord.
            for (int n = 0; n < 3; ++n)
                track.Note(barStart, 4 * beat - 0.1, MidiHz(chord[n]), 0.22f, -0.4f + 0.4f * n, Voice::Pad);
        } else {
            // Broken chords in eighths.
            static const int pattern[8] = {0, 1, 2, 1, 0, 1, 2, 1};
            for (int e = 0; e < 8; ++e)
                track.Note(barStart + e * beat / 2, beat / 2, MidiHz(chord[pattern[e]]),
                           spec.accompaniment == Voice::Bell ? 0.18f : 0.2f, -0.3f, spec.accompaniment);
        }
        track.Note(barStart, 2 * beat, MidiHz(chord[0] - 12), 0.35f, 0.0f, Voice::Bass);
        track.Note(barStart + 2 * beat, 2 * beat, MidiHz(chord[0] - 12), 0.3f, 0.0f, Voice::Bass);
    }
    for (int b = 0; b < 16; ++b) {
        int midi = spec.melody[b];
        // Skips rests and also holds, which were already counted into the note before them.
        if (midi <= 0)
            continue;
        int length = 1;
        // In the title tune the 79 at beat 14 is followed by -1 and so lasts two beats. The bound
        // stops a hold at the end of the loop.
        while (b + length < 16 && spec.melody[b + length] == -1)
            ++length;
        track.Note(b * beat, length * beat - 0.02, MidiHz(midi), 0.45f, 0.25f, spec.lead);
    }
    return FromTrack(track, 0.7f);
}

Sound MakeEffect(Effect effect)
{
    switch (effect) {
    case Effect::Rain: {
        Track track = FilteredNoise(4.0, 0.35f, 11);
        Lcg drops(5);
        // Drops: short bright ticks at random places of the ring.
        for (int d = 0; d < 160; ++d) {
            int at = drops.Range(0, track.frames - 1);
            float pan = drops.Noise();
            float hz = 1800.0f + float(drops.Range(0, 2399));
            // After 600 frames, about 14 ms, the tick has decayed to roughly a thousandth, so
            // cutting it there is not heard.
            for (int i = 0; i < 600; ++i) {
                float v = float(std::sin(2 * Pi * hz * i / MusicRate) * std::exp(-i / 90.0)) * 0.5f;
                track.Add(at + i, v * (1 - pan), v * (1 + pan));
            }
        }
        return FromTrack(track, 0.45f);
    }
    case Effect::Wind: {
        Track track = FilteredNoise(8.0, 0.02f, 23);
        for (int i = 0; i < track.frames; ++i) {
            double t = double(i) / MusicRate;
            // Gusts whose period divides the loop.
            float gust = float(0.55 + 0.45 * std::sin(2 * Pi * t / 4.0) * std::sin(2 * Pi * t / 8.0 + 1.0));
            track.data[size_t(i) * 2] *= gust;
            track.data[size_t(i) * 2 + 1] *= gust;
        }
        return FromTrack(track, 0.5f);
    }
    case Effect::Door: {
        // Long enough for the last tail: effects played once must not wrap onto their start.
        Track track(int(2.2 * MusicRate));
        static const double strikes[4][2] = {{0.0, 1568.0}, {0.12, 2093.0}, {0.30, 1760.0}, {0.42, 2349.0}};
        for (const auto& s : strikes)
            track.Note(s[0], 0.1, s[1], 0.5f, 0.1f, Voice::Bell);
        return FromTrack(track, 0.7f);
    }
    case Effect::Chime: {
        Track track(int(5.5 * MusicRate));
        static const int notes[4] = {76, 72, 74, 67};
        for (int n = 0; n < 4; ++n)
            track.Note(n * 0.8, 0.6, MidiHz(notes[n]), 0.5f, 0.0f, Voice::Bell);
        return FromTrack(track, 0.7f);
    }
    case Effect::Thunder: {
        Track track = FilteredNoise(3.5, 0.015f, 37);
        for (int i = 0; i < track.frames; ++i) {
            double t = double(i) / MusicRate;
            // A 50 ms rise, then a decay with a 3 Hz rumble that swings the level between half and
            // one and a half times.
            float env = float(std::min(1.0, t / 0.05) * std::exp(-t * 1.4) * (1.0 + 0.5 * std::sin(2 * Pi * 3.0 * t)));
            track.data[size_t(i) * 2] *= env;
            track.data[size_t(i) * 2 + 1] *= env;
        }
        return FromTrack(track, 0.8f);
    }
    case Effect::Pon: {
        Track track(int(1.9 * MusicRate));
        track.Note(0.0, 0.15, 880.0, 0.6f, 0.0f, Voice::Bell);
        track.Note(0.08, 0.2, 1318.5, 0.4f, 0.0f, Voice::Bell);
        return FromTrack(track, 0.6f);
    }
    }
    return {};
}

Sound MakeVoice(float pitch, int syllables, uint32_t seed)
{
    constexpr int rate = 22050;
    static const double formants[5][2] = {{800, 1200}, {300, 2300}, {350, 1300}, {500, 1900}, {500, 850}};
    const double syllable = 0.14;
    const double gap = 0.02;
    // The last syllable ends 0.22 seconds before the buffer does, which keeps the writes below in
    // range. Zero syllables give a quarter second of silence.
    const int frames = int((syllables * (syllable + gap) + 0.25) * rate);
    Sound sound;
    sound.rate = rate;
    sound.channels = 1;
    sound.samples.assign(size_t(frames), 0.0f);
    Lcg random(seed);
    // Running phase of each harmonic, indexed from 1. Adding up small steps keeps the wave
    // continuous while the vibrato changes the pitch; the size must cover the limit on k below.
    std::vector<double> phase(40, 0.0);
    for (int s = 0; s < syllables; ++s) {
        const double* f = formants[random.Range(0, 4)];
        const bool consonant = random.Range(0, 2) != 0;
        // Pitch varies from syllable to syllable and sinks over the phrase, by 0.1125 at the last
        // of four.
        const double lift = 1.0 + 0.12 * std::sin(s * 1.7 + seed) - 0.15 * s / syllables;
        const int start = int((0.05 + s * (syllable + gap)) * rate);
        const int count = int(syllable * rate);
        for (int i = 0; i < count; ++i) {
            const double t = double(i) / rate;
            const double f0 = pitch * lift * (1.0 + 0.04 * std::sin(2 * Pi * 5.5 * (t + s * syllable)));
            double v = 0.0;
            for (int k = 1; k < 40 && k * f0 < 4500.0; ++k) {
                phase[size_t(k)] += 2 * Pi * k * f0 / rate;
                const double h = k * f0;
                // Harmonics near either formant are loud, and the 0.15 / k term keeps the rest
                // faintly present. At f0 200 with formants 800 and 1200, the fourth harmonic
                // weighs about 1.05.
                const double weight = std::exp(-std::pow((h - f[0]) / 140.0, 2)) + 0.7 * std::exp(-std::pow((h - f[1]) / 200.0, 2))
                                      + 0.15 / k;
                v += std::sin(phase[size_t(k)]) * weight;
            }
            double env = std::min(1.0, t / 0.02) * std::min(1.0, (syllable - t) / 0.035);
            double sample = v * env * 0.3;
            // The noise burst is added after the envelope, so it is heard while the vowel is still
            // rising. It fades from 0.15 to nothing in 25 ms.
            if (consonant && t < 0.025)
                sample += random.Noise() * (0.025 - t) * 6.0;
            sound.samples[size_t(start + i)] += float(sample);
        }
    }
    float peak = 0.0f;
    for (float x : sound.samples)
        peak = std::max(peak, std::fabs(x));
    if (peak > 0.0f)
        for (float& x : sound.samples)
            x *= 0.8f / peak;
    return sound;
}

Sound MakeBeep(float first, float second)
{
    constexpr int rate = 22050;
    Sound sound;
    sound.rate = rate;
    sound.channels = 1;
    // Each tone lasts a twelfth of a second, 1837 samples. The level is not normalised here, but
    // the envelope stays at or below 1, so samples keep within 0.6.
    const int each = rate / 12;
    for (int part = 0; part < 2; ++part) {
        const double hz = part == 0 ? first : second;
        for (int i = 0; i < each; ++i) {
            double t = double(i) / rate;
            double env = std::min(1.0, t / 0.003) * std::exp(-t * 18.0);
            sound.samples.push_back(float(std::sin(2 * Pi * hz * t) * env * 0.6));
        }
    }
    return sound;
}

} // namespace demo
