// What the full-screen screens take from the stage: the story's picture lookup and the sound
// front end. Kept in one place so that the screens call them by one name each.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace DxDraw {
class DxSurface32;
}

// A picture of the script archive by its base name (".jpg", ".tif", ".png", ".bmp" tried in
// that order), count 1. Missing: null when quiet, else the fatal "file not found" record.
DxDraw::DxSurface32* LoadScreenImage(const char16_t* name, int quiet);

// Music on channel 0 (the same music already playing goes on), effects on 1 and 2, the voice on
// 3 (stopped first; played once unless voices are off or a skip key is held).
void PlayScreenSound(int channel, const char16_t* name);
void StopScreenSound(int channel);

// Sees every play and stop of the screens, e.g. "play 3 voice/V01", "stop 3"; tests log them.
using ScreenSoundObserver = std::function<void(const std::u16string& event)>;
void SetScreenSoundObserver(ScreenSoundObserver observer);
