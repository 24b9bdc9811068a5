// The demo's sounds, synthesised from tones and filtered noise: looping music, effects, voices
// (a babble of vowel-like syllables at a speaker's pitch) and the two system beeps.
#pragma once

#include "encoders.h"

#include <string>

namespace demo {

enum class Tune { Title, Daily, Evening, Album };
// A seamless loop: the tails of the last notes ring on into the start.
Sound MakeMusic(Tune tune);

enum class Effect { Rain, Wind, Door, Chime, Thunder, Pon };
// Rain and Wind are seamless loops; the others are played once.
Sound MakeEffect(Effect effect);

// syllables of babble around the pitch (Hz); seed varies the vowels and the melody.
Sound MakeVoice(float pitch, int syllables, uint32_t seed);

// A short 16-bit beep of two tones (22050 Hz, mono).
Sound MakeBeep(float first, float second);

} // namespace demo
