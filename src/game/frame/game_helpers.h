// Small helpers the game code shares.
#pragma once

#include "platform/window_types.h"

#include <cstdint>

// Moves the rectangle's top-left corner to (x, y), keeping its size.
void MoveRect(RECT* rect, int x, int y);
// 1 when the path names a file that can be opened for reading (a folder does not count).
int FileExists(const char16_t* path);
// Stops the music, both effect channels and the voice, in that order.
void StopAllSoundChannels();
// A 0..255 level as an attenuation in 1/100 dB.
int32_t VolumeToAttenuation(int level);
