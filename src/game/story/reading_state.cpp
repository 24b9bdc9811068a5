/*
 * Defines the reading flags shared by the story code, initially zero.
 */
#include "game/story/reading_state.h"

int32_t SkipMode = 0;
int32_t AutoMode = 0;
int32_t PageShown = 0;
