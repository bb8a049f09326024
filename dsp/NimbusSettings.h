#pragma once

#include "dsp/Voicing.h"

namespace nimb
{
// The SYNC index of "FREE": the echo runs at TIME milliseconds.
inline constexpr int freeSyncIndex = 5;

// One block's settings, copied by value from the processor to the engine.
// Float fields are in the parameters' own units (fractions, ms, dB).
struct NimbusSettings
{
    float space = voicing::defaultSpace;
    float halo = voicing::defaultHalo;
    float echo = voicing::defaultEcho;
    float shimmer = voicing::defaultShimmer;
    int sync = voicing::defaultSync; // index into syncNames(); 5 = FREE
    float timeMs = voicing::defaultTimeMs;
    float mix = voicing::defaultMix;
    float inputDb = 0.0f;
    float outputDb = 0.0f;
    bool bypass = false;
    double bpm = 120.0;
};
} // namespace nimb
