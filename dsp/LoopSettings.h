#pragma once

namespace nimb
{
// The echo loop's targets for one host block. Delays are in samples at the
// loop's rate; the loop clamps every field to its own limits.
struct LoopSettings
{
    double delayL = 24000.0;          // left delay, samples
    double delayR = 24000.0;          // right delay, samples
    float lowCutHz = 300.0f;          // corner of the loop's high-pass
    float highCutHz = 5000.0f;        // corner of the loop's low-pass
    float saturation = 0.2f;          // saturator amount 0..1 (0.2 is clean)
    float saturationDivisor = 1.0f;   // the saturator's output level is 1 / this (at most 1)
    float wobble = 0.0f;              // flutter depth 0..1
    float wobbleSpeed = 0.5f;         // flutter speed 0..1
    bool pingPong = false;            // feed each side's repeats into the other side
};
} // namespace nimb
