// Puts the game's settings and globals back to their state at process start.
#pragma once

void ResetGameGlobals();
