// A small deterministic generator, so that noise and scattered details repeat from build to build.
#pragma once

#include <cstdint>

namespace demo {

struct Lcg {
    uint32_t state;
    explicit Lcg(uint32_t seed) : state(seed * 2654435761u + 12345u) {}
    uint32_t Next()
    {
        state = state * 1664525u + 1013904223u;
        return state;
    }
    // lo .. hi, both included.
    int Range(int lo, int hi) { return lo + int((Next() >> 8) % uint32_t(hi - lo + 1)); }
    // -1 .. 1
    float Noise() { return float(Next() >> 8) / float(1u << 23) - 1.0f; }
};

} // namespace demo
