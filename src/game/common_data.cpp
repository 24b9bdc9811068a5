/*
 * Defines the program's one common record, with every field starting at zero.
 */
#include "game/common_data.h"

CommonDataRecord CommonData = {};
