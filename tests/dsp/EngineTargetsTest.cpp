/*
 * Checks that EngineTargets::from turns the user-facing NimbusSettings into the engine's working
 * targets (levels, amounts, echo time, mix and gain factors, trim and pre-delay), plus
 * NimbusEngine::hallDecayFor. Each test sets one group of fields on default settings and compares
 * against a table of expected values, including out-of-range and non-finite inputs that must clamp
 * or fall back.
 */
#include "dsp/NimbusEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using nimb::EngineTargets;
using nimb::NimbusSettings;

// Starts from default settings and applies one edit. A captureless lambda converts to the plain
// function pointer taken here, which lets a whole settings case be written inline.
NimbusSettings with (void (*change) (NimbusSettings&))
{
    NimbusSettings s;
    change (s);
    return s;
}

TEST (EngineTargets, HaloLevelDetuneAndAmounts)
{
    struct Row { float halo, level, depthMs, amount, air; };
    // The -0.5 and 3.0 rows equal the 0 and 1 rows, so halo is clamped to 0..1 before mapping. Air
    // runs from 0.5 to 0.85, i.e. 0.5 + 0.35 × halo, giving 0.675 at 0.5.
    const Row rows[] = {
        { 0.0f, 0.0f, 0.904f, 0.0f, 0.5f },        { 0.5f, 0.3548f, 1.447f, 0.5f, 0.675f },
        { 1.0f, 1.0f, 2.174f, 1.0f, 0.85f },       { -0.5f, 0.0f, 0.904f, 0.0f, 0.5f },
        { 3.0f, 1.0f, 2.174f, 1.0f, 0.85f },
    };
    for (const auto& row : rows)
    {
        NimbusSettings s;
        s.halo = row.halo;
        const auto t = EngineTargets::from (s);
        EXPECT_NEAR (t.haloLevel, row.level, 1e-4f) << row.halo;
        EXPECT_NEAR (t.haloDepthMs, row.depthMs, 1e-3f) << row.halo;
        EXPECT_NEAR (t.haloAmount, row.amount, 1e-6f) << row.halo;
        EXPECT_NEAR (t.airAmount, row.air, 1e-6f) << row.halo;
    }
}

TEST (EngineTargets, EchoAmounts)
{
    struct Row { float echo, feedback, amount, ret; };
    // Feedback is 0.25 + 0.45 × echo (0.7 gives 0.565), and the rows fit return = 0.7 × amount
    // (0.7 gives 0.49). Inputs outside 0..1 clamp first.
    const Row rows[] = {
        { 0.7f, 0.565f, 0.7f, 0.49f }, { 0.0f, 0.25f, 0.0f, 0.0f }, { -1.0f, 0.25f, 0.0f, 0.0f },
        { 1.0f, 0.7f, 1.0f, 0.7f },    { 2.0f, 0.7f, 1.0f, 0.7f },
    };
    for (const auto& row : rows)
    {
        NimbusSettings s;
        s.echo = row.echo;
        const auto t = EngineTargets::from (s);
        EXPECT_NEAR (t.echoFeedback, row.feedback, 1e-6f) << row.echo;
        EXPECT_NEAR (t.echoAmount, row.amount, 1e-6f) << row.echo;
        EXPECT_NEAR (t.echoReturn, row.ret, 1e-6f) << row.echo;
    }
}

TEST (EngineTargets, EchoTimeFromSyncTempoAndTime)
{
    struct Row { int sync; double bpm; float timeMs; double expected; };
    // With a beat of 60000 / bpm ms, sync 0 gives half a beat (200 BPM → 150), 1 gives three
    // quarters (120 → 375), 2 one beat and 4 two beats (999 → 120.12). Sync 5 uses timeMs, held to
    // 300..800 at 120 BPM. Slow tempi hit a 2950 ms ceiling at 30 BPM, yet 1 and 0.5 BPM give 500.
    const Row rows[] = {
        { 2, 120.0, 500.0f, 500.0 },  { 0, 200.0, 500.0f, 150.0 },  { 5, 120.0, 250.0f, 300.0 },
        { 5, 120.0, 950.0f, 800.0 },  { 5, 120.0, 640.0f, 640.0 },  { 2, 1.0, 500.0f, 500.0 },
        { 2, 0.5, 500.0f, 500.0 },    { 3, 30.0, 500.0f, 2950.0 },  { 4, 30.0, 500.0f, 2950.0 },
        { 1, 120.0, 500.0f, 375.0 },  { 4, 999.0, 500.0f, 120.12012012012012 },
        { 0, 999.0, 500.0f, 30.03003003003003 },
    };
    for (const auto& row : rows)
    {
        NimbusSettings s;
        s.sync = row.sync;
        s.bpm = row.bpm;
        s.timeMs = row.timeMs;
        EXPECT_NEAR (EngineTargets::from (s).echoTimeMs, row.expected, 1e-9) << row.sync << " @ " << row.bpm;
    }
}

TEST (EngineTargets, MixGainsAreEqualPower)
{
    // Each row is mix, dry, wet. At 0.5 both gains are 0.7071, so their squares sum to 1. A mix of
    // -1 behaves like 0.
    const std::array<std::array<float, 3>, 4> rows { { { 0.0f, 1.0f, 0.0f },
                                                       { 1.0f, 0.0f, 1.0f },
                                                       { 0.5f, 0.70710678f, 0.70710678f },
                                                       { -1.0f, 1.0f, 0.0f } } };
    for (const auto& [mix, dry, wet] : rows)
    {
        NimbusSettings s;
        s.mix = mix;
        const auto t = EngineTargets::from (s);
        EXPECT_NEAR (t.dryGain, dry, 1e-6f) << mix;
        EXPECT_NEAR (t.wetGain, wet, 1e-6f) << mix;
        EXPECT_NEAR (t.dryGain * t.dryGain + t.wetGain * t.wetGain, 1.0f, 1e-6f);
    }
    NimbusSettings s;
    s.mix = 0.0f;
    // Checks for an exact zero rather than a near one, so a fully dry mix leaves no wet leakage at
    // all.
    EXPECT_EQ (EngineTargets::from (s).wetGain, 0.0f);
}

TEST (EngineTargets, GainsAndEngage)
{
    struct Row { float db, gain; };
    for (const auto [db, gain] : { Row { 0.0f, 1.0f }, Row { -24.0f, 0.0631f }, Row { 24.0f, 15.849f },
                                   Row { -100.0f, 0.0f }, Row { -300.0f, 0.0f } })
    {
        NimbusSettings s;
        s.inputDb = db;
        s.outputDb = db;
        const auto t = EngineTargets::from (s);
        // Gain is 10^(dB/20): -24 dB gives 0.0631. From -100 dB down the result must be exactly 0.
        // The tolerance grows with the gain so the 15.849 row is judged relatively.
        EXPECT_NEAR (t.inputGain, gain, 1e-3f * std::max (1.0f, gain)) << db;
        EXPECT_EQ (t.inputGain, t.outputGain);
    }
    NimbusSettings s;
    s.inputDb = -100.0f;
    EXPECT_EQ (EngineTargets::from (s).inputGain, 0.0f);
    EXPECT_EQ (EngineTargets::from (NimbusSettings {}).engage, 1.0f);
    s.bypass = true;
    EXPECT_EQ (EngineTargets::from (s).engage, 0.0f);
}

TEST (EngineTargets, LevelTrimAndPreDelay)
{
    auto all = [] (float v)
    {
        NimbusSettings s;
        s.space = s.halo = s.echo = s.shimmer = v;
        return EngineTargets::from (s);
    };
    // Trim moves from 9.892 dB with every macro at 0 to -7.628 dB at 1. Pre-delay moves from 60 to
    // 30 ms. Values below 0 clamp to the zero case.
    EXPECT_NEAR (EngineTargets::from (NimbusSettings {}).trimDb, 5.93f, 1e-5f);
    EXPECT_NEAR (all (0.0f).trimDb, 9.892f, 1e-4f);
    EXPECT_NEAR (all (1.0f).trimDb, -7.628f, 1e-4f);
    EXPECT_NEAR (all (-2.0f).trimDb, 9.892f, 1e-4f);
    EXPECT_NEAR (EngineTargets::from (NimbusSettings {}).trimGain, std::pow (10.0f, 5.93f / 20.0f), 1e-5f);

    EXPECT_NEAR (all (0.0f).preDelayMs, 60.0f, 1e-5f);
    EXPECT_NEAR (EngineTargets::from (NimbusSettings {}).preDelayMs, 39.0f, 1e-4f);
    EXPECT_NEAR (all (1.0f).preDelayMs, 30.0f, 1e-5f);
    EXPECT_NEAR (all (-1.0f).preDelayMs, 60.0f, 1e-5f);
}

TEST (EngineTargets, NonFiniteSettingsFallBackToDefaults)
{
    const auto reference = EngineTargets::from (NimbusSettings {});
    // Every float field is NaN and bpm infinite. Targets that have a default must match the
    // default-settings result exactly, the input gain must equal 0 dB, and the echo time must be
    // 500 ms.
    const auto t = EngineTargets::from (with ([] (NimbusSettings& s) {
        s.space = s.halo = s.echo = s.shimmer = s.mix = s.inputDb = s.outputDb = s.timeMs = NAN;
        s.bpm = INFINITY;
    }));
    EXPECT_EQ (t.haloLevel, reference.haloLevel);
    EXPECT_EQ (t.trimGain, reference.trimGain);
    EXPECT_EQ (t.inputGain, 1.0f);
    EXPECT_EQ (t.echoTimeMs, 500.0);
}

TEST (EngineTargets, HallDecayForInvertsTheDecayTable)
{
    struct Row { float space, decay; };
    const Row rows[] = {
        { 0.0f, 0.0f },     { -1.0f, 0.0f },    { 0.28f, 0.3662f }, { 0.7f, 0.4582f },
        { 1.0f, 0.5016f },  { 2.0f, 0.5016f },  { 0.01f, 0.0f },
    };
    for (const auto [space, decay] : rows)
        EXPECT_NEAR (nimb::NimbusEngine::hallDecayFor (space), decay, 1e-4f) << space;

    // A sweep of 101 space values checks that decay never falls and never exceeds 0.55. The 0.01
    // row shows that small space values still yield zero decay.
    float previous = 0.0f;
    for (int i = 0; i <= 100; ++i)
    {
        const float d = nimb::NimbusEngine::hallDecayFor ((float) i / 100.0f);
        EXPECT_GE (d, previous) << "decay must rise with SPACE";
        EXPECT_LE (d, 0.55f);
        previous = d;
    }
}
} // namespace
