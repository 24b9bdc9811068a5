// The data kept across game sessions: the hero's names, the last saved slot and the global
// flags. One instance lives for the whole program and is stored whole as the save's COMMON row.
#pragma once

#include <cstddef>
#include <cstdint>

struct CommonDataRecord {
    int32_t lastSlot;           // 0-based slot last saved through the save dialog; -1 none
    char16_t familyName[64];    // "#1" in message text; NUL-terminated
    char16_t givenName[64];     // "#2"
    uint8_t flags[2048];        // 16384 flags, flag i is bit 0x80 >> (i % 8) of byte i / 8
};
static_assert(sizeof(CommonDataRecord) == 2308, "the COMMON row is stored byte for byte");
static_assert(offsetof(CommonDataRecord, familyName) == 4 && offsetof(CommonDataRecord, givenName) == 132
    && offsetof(CommonDataRecord, flags) == 260);

extern CommonDataRecord CommonData;
