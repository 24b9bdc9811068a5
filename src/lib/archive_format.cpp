/*
 * XORs index bytes in place with a key derived from the byte's offset within the call, so pass
 * each block whole.
 */
#include "lib/archive_format.h"

void DescrambleSafRecords5(uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        bytes[i] ^= uint8_t(SafScrambleStart5 + i % 60);
}

void DescrambleSafRecords6(uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        bytes[i] ^= uint8_t(SafScrambleStart6 + i % 16);
}

void DescrambleSafNames6(uint8_t* bytes, size_t count)
{
    // The key wraps below zero: offset 57 uses 0x00, offset 58 uses 0xFF.
    for (size_t i = 0; i < count; ++i)
        bytes[i] ^= uint8_t(SafScrambleStartNames6 - i);
}
