/*
 * Renders a mono or stereo vocal in chunks that end on a fixed grid of samples counted from reset.
 * Each chunk flows through a chain of render steps that communicate through the shared `work`
 * channels: input, HALO voices, send EQ, air, echo, pre-delay, hall, wet, shimmer, optional
 * ducking, then output. Each step reads channels written by earlier steps, so their order matters.
 * Control settings become smoothed targets once per host block. A scheduler lets silent blocks
 * rest, and `settle()` runs at each grid point to snap decaying states and to move the ducker's
 * key level. Peak meters are raised with atomic maxima on the audio thread and taken with
 * exchanges by `takeMeters`.
 */
#include "dsp/NimbusEngine.h"

#include "dsp/DecayTable.h"
#include "dsp/Silence.h"
#include "dsp/Voicing.h"

#include <cmath>
#include <numeric>

namespace nimb
{
namespace
{
constexpr float outputCeiling = 0.8912509f; // -1 dBFS

// How long the air's output can depend on its input: its follower halves every sample.
constexpr int airMemory = 256;

// Moves a smoother on by n samples exactly as n calls of getNextValue() would
// (the framework's skip() rounds a glide differently).
template <typename Smoothed>
void advance (Smoothed& s, int n) noexcept
{
    // Stops as soon as the glide ends, so a long skip over a settled smoother costs almost
    // nothing.
    for (int i = 0; i < n && s.isSmoothing(); ++i)
        s.getNextValue();
}

// Beat counts for sync indices 0 to 4; any other index falls back to one beat.
constexpr std::array<double, 5> noteBeats { 0.5, 0.75, 1.0, 1.5, 2.0 };

// A sample that is not finite or below 1e-30 in magnitude becomes 0.
inline float clean (float x) noexcept { return (std::abs (x) >= 1.0e-30f && std::abs (x) < INFINITY) ? x : 0.0f; }

// A control fraction limited to 0..1; negatives and NaN count as 0.
inline double fraction (float x) noexcept { return x > 0.0f ? std::min (static_cast<double> (x), 1.0) : 0.0; }

// Anything at or below -100 dB is treated as true silence rather than a tiny gain.
inline float gainFromDb (float db) noexcept { return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f); }

// Piecewise-linear lookup over five points at control values 0, 0.25, 0.5, 0.75 and 1. For
// example, 0.6 gives x = 2.4 and i = 2, so the result is table[2] + 0.4 × (table[3] − table[2]).
// At 1.0, i is clamped to 3 and the factor becomes 1, which lands exactly on table[4].
float trimFor (float value, const std::array<float, 5>& table)
{
    const float x = static_cast<float> (fraction (value)) * 4.0f;
    const int i = juce::jlimit (0, 3, static_cast<int> (std::floor (x)));
    return table[(size_t) i] + (table[(size_t) i + 1] - table[(size_t) i]) * (x - static_cast<float> (i));
}

double echoTimeMsFor (const NimbusSettings& s)
{
    // Free time ignores the tempo and is held to 300..800 ms.
    if (s.sync == freeSyncIndex)
        return juce::jlimit (300.0, 800.0, static_cast<double> (s.timeMs));
    // A missing or absurd tempo (1 bpm or less) counts as 500 ms per beat. For example, 120 bpm
    // with sync index 3 gives 500 × 1.5 = 750 ms.
    const double beat = s.bpm > 1.0 ? 60000.0 / s.bpm : 500.0;
    const double beats = (s.sync >= 0 && s.sync <= 4) ? noteBeats[(size_t) s.sync] : 1.0;
    return juce::jlimit (20.0, 2950.0, beat * beats);
}

// Non-finite values (a misbehaving host) fall back to the defaults.
NimbusSettings sanitised (NimbusSettings s)
{
    // Only the float controls are checked; `bypass` and `sync` pass through unchanged.
    const NimbusSettings defaults;
    auto fix = [] (float& v, float fallback) { if (! std::isfinite (v)) v = fallback; };
    fix (s.space, defaults.space);
    fix (s.halo, defaults.halo);
    fix (s.echo, defaults.echo);
    fix (s.shimmer, defaults.shimmer);
    fix (s.timeMs, defaults.timeMs);
    fix (s.mix, defaults.mix);
    fix (s.inputDb, defaults.inputDb);
    fix (s.outputDb, defaults.outputDb);
    if (! std::isfinite (s.bpm))
        s.bpm = defaults.bpm;
    return s;
}

float peakOf (const juce::AudioBuffer<float>& buffer, int channel, int n)
{
    // A buffer flagged as cleared is known to hold zeros, so its samples are not scanned.
    return buffer.hasBeenCleared() ? 0.0f : silence::peakOf (buffer.getReadPointer (channel), n);
}

// An atomic maximum: a peak is never lost against the reader's exchange.
void raise (std::atomic<float>& meter, float value) noexcept
{
    // On failure, `compare_exchange_weak` reloads `current`, so the loop ends once the stored peak
    // is at least `value` or the store succeeds.
    float current = meter.load (std::memory_order_relaxed);
    while (value > current && ! meter.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}
} // namespace


//==============================================================================
EngineTargets EngineTargets::from (const NimbusSettings& raw)
{
    const NimbusSettings s = sanitised (raw);
    EngineTargets t;

    const double h = fraction (s.halo);
    // HALO's voice level starts at exactly 0 when HALO is at 0.
    t.haloLevel = static_cast<float> (h > 0.0 ? std::pow (h, voicing::haloExponent) : 0.0);
    const double cents = std::max (0.0, 7.0 * std::pow (h, voicing::centsExponent) + 5.0);
    // Converts a detune in cents into the triangle depth in ms. At h = 1, cents = 12, so
    // 2^(12/1200) − 1 ≈ 0.006956, × 1000 ≈ 6.956, / 3.2 ≈ 2.17 ms.
    t.haloDepthMs = static_cast<float> ((std::pow (2.0, cents / 1200.0) - 1.0) * 1000.0 / 3.2);
    t.haloAmount = static_cast<float> (h);
    // The air amount runs from 0.5 to 0.85 as HALO goes from 0 to 1.
    t.airAmount = static_cast<float> (0.5 + 0.35 * h);

    const double e = fraction (s.echo);
    // Feedback runs from 0.25 to 0.7, and the echo return from 0 to 0.7, as ECHO rises.
    t.echoFeedback = static_cast<float> (0.25 + 0.45 * e);
    t.echoAmount = static_cast<float> (e);
    t.echoReturn = static_cast<float> (0.7 * e);
    t.echoTimeMs = echoTimeMsFor (s);

    // Pre-delay shortens from 60 ms at SPACE 0 to 30 ms at SPACE 1; `prepare` sizes the line for
    // the 60 ms end.
    t.preDelayMs = static_cast<float> (60.0 - 30.0 * fraction (s.space));

    // Equal-power crossfade: at mix 0.5 both gains are about 0.7071, so dry² + wet² = 1 at every
    // setting.
    const float angle = static_cast<float> (fraction (s.mix)) * 1.5707964f;
    t.dryGain = std::cos (angle);
    t.wetGain = std::sin (angle);

    // Each control adds its table value minus a fixed reference onto a 5.93 dB base.
    t.trimDb = 5.93f + (trimFor (s.space, voicing::trimSpaceDb) - 4.186f)
               + (trimFor (s.halo, voicing::trimHaloDb) - 4.03f) + (trimFor (s.echo, voicing::trimEchoDb) - 3.798f)
               + (trimFor (s.shimmer, voicing::trimShimmerDb) - 4.044f);
    t.trimGain = gainFromDb (t.trimDb);
    t.inputGain = gainFromDb (s.inputDb);
    t.outputGain = gainFromDb (s.outputDb);
    // Bypass only lowers `engage`; the chain keeps running and `renderOutput` crossfades to the
    // dry copy.
    t.engage = s.bypass ? 0.0f : 1.0f;
    return t;
}

//==============================================================================
NimbusEngine::NimbusEngine() : air (orvane::airwindows::create ("Air3", { "NimbusVocals", "send.air" })) {}

// The air effect may be null; every use below checks for that.
NimbusEngine::~NimbusEngine() = default;

void NimbusEngine::prepare (double newRate, int /*maxBlockSize*/, int channels, const NimbusSettings& settings)
{
    // Until this succeeds nothing renders, so a failed allocation never leaves
    // the engine running on released buffers.
    prepared = false;
    // A zero or negative rate falls back to 48 kHz, and any channel count of 1 or less is treated
    // as mono.
    sampleRate = newRate > 0.0 ? newRate : 48000.0;
    numChannels = channels <= 1 ? 1 : 2;

    voices.prepare (sampleRate);

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    // Two peak bells with gains below 1, so both are cuts in the send.
    auto low = Coefficients::makePeakFilter (sampleRate, 350.0f, 0.8f, 0.63095737f);
    // The upper bell's frequency is capped at 0.4 × rate so it stays below Nyquist at low rates;
    // at 8 kHz it sits at 3200 Hz.
    auto high = Coefficients::makePeakFilter (sampleRate, (float) std::min (0.4 * sampleRate, 4500.0), 0.6f,
                                              0.70794576f);
    for (size_t i = 0; i < 2; ++i)
    {
        sendEqLow[i].setCoefficients (*low);
        sendEqHigh[i].setCoefficients (*high);
    }
    airStage.prepare (air.get(), airMemory);

    loop.prepare (sampleRate, maxChunk, 3.0); // echo times up to 2950 ms

    // At 48 kHz this is 2880 + 8 samples, which `LagrangeDelay` rounds up to a 4096-sample ring.
    preDelay.prepare (2, (int) std::ceil (sampleRate * 60.0 / 1000.0) + 8);

    hall.prepare (sampleRate);
    shimmer.prepare (sampleRate);
    duck.prepare (sampleRate, maxChunk);
    duck.settleOnlyWhenTold(); // at the fixed points of the grid (see settle)

    // Level and timing controls glide over 50 ms; the gains glide over 20 ms.
    for (auto* s : { &airAmount, &echoFeedback, &echoAmount, &echoReturn, &preDelayMs })
        s->reset (sampleRate, 0.05);
    for (auto* s : { &dryGain, &wetGain, &trimGain, &inputGain, &outputGain, &engage })
        s->reset (sampleRate, 0.02);

    dcBlocker.setCutoff (10.0f, sampleRate);

    limiter.prepare (sampleRate);
    // Threshold −1.5 dB at ratio 1000 with a near-instant attack; `renderOutput` also hard-clamps
    // every sample to −1 dBFS.
    limiter.set (-1.5f, 1000.0f, 0.001f, 60.0f);

    // Buffers are resized only when their shape differs, so preparing again at the same size does
    // not reallocate.
    if (dryCopy.getNumChannels() != 2 || dryCopy.getNumSamples() != maxChunk)
        dryCopy.setSize (2, maxChunk);
    if (work.getNumChannels() != numWorkChannels || work.getNumSamples() != maxChunk)
        work.setSize (numWorkChannels, maxChunk);

    // Must be set before `reset()`, which returns early on an unprepared engine.
    prepared = true;
    reset();
    setTargets (settings, true);
    // `reset()` asked for a snap on the next block, but the targets have just been snapped here.
    snapNext = false;
}

// Returns all state to silence and restarts the chunk grid at sample 0; a no-op until `prepare`
// has succeeded.
void NimbusEngine::reset()
{
    if (! prepared)
        return;

    voices.reset();
    for (size_t i = 0; i < 2; ++i)
    {
        sendEqLow[i].reset();
        sendEqHigh[i].reset();
    }
    if (air != nullptr)
    {
        air->reset();
        // The effect's state is cleared before its rate is set and its second parameter is fixed
        // at 0.5; the amount is re-sent by `renderAir`.
        air->setSampleRate (sampleRate);
        air->setParameter (1, 0.5f);
    }
    airStage.reset();
    // −1 can never be an air amount (0.5..0.85), so the next `renderAir` always re-sends the
    // parameter.
    lastAirAmount = -1.0f;

    loop.reset();
    preDelay.reset();
    // Matches the skip test in `renderPreDelay`: a run as long as the ring means it holds only
    // zeros.
    preDelayZeroRun = preDelay.size(); // it reads zeros
    hall.reset();
    // A value outside SPACE's usual range, so that the next `setTargets` rebuilds the hall's
    // shape.
    lastSpace = -1.0f;
    shimmer.reset();
    // A mean square of 0.01 is an RMS of 0.1, for which `renderDucking`'s key gain starts at
    // exactly 1.
    duckKeyLevel = 0.01;
    duck.stop(); // refreshes its timing only: ducking carries on through a reset
    dcBlocker.reset();
    limiter.reset();
    outputIdle = false;
    for (auto* slot : { &voicesSlot, &airSlot, &echoSlot, &hallSlot, &shimmerSlot })
        *slot = { true, false }; // all it holds is zero
    // Restarts the grid, so chunk boundaries and `settle` calls line up with samples counted from
    // this reset.
    position = 0;
    cellEnergy = 0.0;

    for (auto* meter : { &inPeakL, &inPeakR, &outPeakL, &outPeakR, &wetPeak, &haloPeak, &echoPeak })
        meter->store (0.0f);

    // The first block after a reset jumps to its targets instead of gliding from the old values.
    snapNext = true;
}

NimbusEngine::SleepState NimbusEngine::getSleepState() const noexcept
{
    SleepState s;
    // Voices also count as asleep when the slot was not quiet but the last chunk was only taken
    // in, unheard.
    s.voices = voicesSlot.rested || (! voicesSlot.quiet && voices.wasUnheard());
    s.chorus = voicesSlot.rested;
    s.air = airSlot.rested;
    s.echo = echoSlot.rested;
    s.hall = hallSlot.rested;
    // An inactive shimmer reports asleep even while its slot is running.
    s.shimmer = shimmerSlot.rested || ! shimmer.isActive();
    s.output = outputIdle;
    return s;
}

// Takes and zeroes each meter in one atomic step, so a peak raised in between is kept for the next
// call.
MeterPeaks NimbusEngine::takeMeters() noexcept
{
    MeterPeaks m;
    m.inL = inPeakL.exchange (0.0f);
    m.inR = inPeakR.exchange (0.0f);
    m.outL = outPeakL.exchange (0.0f);
    m.outR = outPeakR.exchange (0.0f);
    m.wet = wetPeak.exchange (0.0f);
    m.halo = haloPeak.exchange (0.0f);
    m.echo = echoPeak.exchange (0.0f);
    return m;
}

// Called with `snap` true from `prepare` and after a reset; otherwise every target glides.
void NimbusEngine::setTargets (const NimbusSettings& settings, bool snap)
{
    const auto t = EngineTargets::from (settings);
    auto apply = [snap] (Smoother& s, float value)
    {
        if (snap)
            s.setCurrentAndTargetValue (value);
        else
            s.setTargetValue (value);
    };

    voices.set (t.haloLevel, t.haloDepthMs, t.haloAmount, snap);
    apply (airAmount, t.airAmount);

    apply (echoFeedback, t.echoFeedback);
    apply (echoAmount, t.echoAmount);
    apply (echoReturn, t.echoReturn);
    LoopSettings echo;
    // Milliseconds become samples at the engine rate; for example, 750 ms at 48 kHz is 36000
    // samples for both sides.
    echo.delayL = echo.delayR = t.echoTimeMs * sampleRate / 1000.0;
    echo.lowCutHz = 300.0f;
    echo.highCutHz = 5000.0f;
    echo.saturation = 0.2f;
    echo.saturationDivisor = 1.0f;
    echo.wobble = 0.0f;
    echo.wobbleSpeed = 0.5f;
    echo.pingPong = false;
    loop.set (echo);
    if (snap)
        loop.snap();

    apply (preDelayMs, t.preDelayMs);
    // The hall is reshaped only when SPACE changes.
    if (settings.space != lastSpace)
    {
        // Size 0.85, loop shelf -12 dB, damping 8 kHz, low cut 300 Hz.
        auto& reverb = hall.getReverb();
        reverb.setShape (0.85f, 0.5f, 0.5905303359031677f, 0.19463087618350983f);
        reverb.setDecay (juce::jlimit (0.0f, 1.0f, hallDecayFor (settings.space)));
        reverb.setDiffusion (1.0f);
        lastSpace = settings.space;
    }
    shimmer.set (settings.shimmer, settings.space, snap);

    apply (dryGain, t.dryGain);
    apply (wetGain, t.wetGain);
    apply (trimGain, t.trimGain);
    apply (inputGain, t.inputGain);
    apply (outputGain, t.outputGain);
    apply (engage, t.engage);
}

// Inverts the decay table: finds the table segment that holds SPACE's nominal RT60 and
// interpolates its index, scaled by the table step. A time halfway between rt60[2] and rt60[3]
// returns 2.5 × step. Times at or below the first entry give 0, and times beyond the last entry
// give 0.55.
float NimbusEngine::hallDecayFor (float space)
{
    using decaytable::rt60;
    const double seconds = voicing::nominalSpaceSeconds (space);

    if (seconds <= rt60[0])
        return 0.0f;
    for (size_t k = 0; k + 1 < rt60.size(); ++k)
    {
        if (seconds <= rt60[k + 1])
        {
            // A floor on the span keeps two equal table entries from dividing by zero.
            const double span = std::max (static_cast<double> (rt60[k + 1] - rt60[k]), 1e-9);
            return static_cast<float> ((static_cast<double> (k) + (seconds - rt60[k]) / span) * decaytable::step);
        }
    }
    return 0.55f;
}

//==============================================================================
void NimbusEngine::process (juce::AudioBuffer<float>& buffer, const NimbusSettings& settings)
{
    const int n = buffer.getNumSamples();
    // Only as many channels as the engine was prepared for are processed; extra host channels are
    // left untouched.
    const int ch = std::min (buffer.getNumChannels(), numChannels);
    if (n <= 0 || ch <= 0 || ! prepared)
        return;

    setTargets (settings, snapNext);
    snapNext = false;

    // Input meters are read before the chunks overwrite the buffer in place.
    const float inL = peakOf (buffer, 0, n);
    const float inR = ch >= 2 ? peakOf (buffer, 1, n) : inL;

    // Chunks end on a fixed grid of samples counted from reset, so whatever
    // happens once per chunk happens at the same samples however the host
    // cuts its blocks.
    float* left = buffer.getWritePointer (0);
    // A mono buffer aliases right to left, so every stage sees two identical pointers.
    float* right = ch >= 2 ? buffer.getWritePointer (1) : left;
    for (int offset = 0; offset < n;)
    {
        // A chunk runs to the next multiple of `maxChunk` or to the end of the block, whichever
        // comes first. Were `maxChunk` 64 and `position` 100, then 100 % 64 = 36 and the chunk is
        // 28 samples, ending on the grid at 128.
        const int m = std::min (maxChunk - (int) (position % maxChunk), n - offset);
        float* const chunk[2] = { left + offset, right + offset };
        runChunk (chunk, ch, m);
        offset += m;
    }

    const float outL = peakOf (buffer, 0, n);
    const float outR = ch >= 2 ? peakOf (buffer, 1, n) : outL;
    raise (inPeakL, inL);
    raise (outPeakL, outL);
    raise (inPeakR, inR);
    raise (outPeakR, outR);
}

// The signal flow of one chunk: input, HALO voices, send (with its air), echo,
// pre-delay, hall, wet (with the shimmer), ducking, output. A chunk lies
// within one cell of the grid; at the end of a cell the blocks settle.
void NimbusEngine::runChunk (float* const* channels, int numChannelsInChunk, int n)
{
    const bool stereo = numChannelsInChunk >= 2;
    float* left = channels[0];
    float* right = stereo ? channels[1] : channels[0];
    // Tells the scheduler whether this chunk begins a cell, which is where slots may change state.
    atGridPoint = position % maxChunk == 0;

    // The order is fixed: each step reads the work channels the steps before it wrote.
    renderInput (left, right, stereo, n);
    renderVoices (n);
    renderSend (left, right, n);
    renderAir (n);
    renderEcho (n);
    renderPreDelay (n);
    renderHall (n);
    renderWet (n);
    renderShimmer (n);
    if (duckEnabled)
        renderDucking (n);
    renderOutput (left, right, stereo, n);

    position += n;
    // The cell is complete only when `position` lands exactly on the grid, so settling never
    // happens mid-cell.
    if (position % maxChunk == 0)
        settle();
}

// Once per cell: the tiny states of every recursion snapped to zero, the
// drifts renormalised, and the ducker's key level moved on by the cell's level.
void NimbusEngine::settle() noexcept
{
    // Snapping at the same grid samples keeps the output independent of how the host splits its
    // blocks.
    voices.settle();
    for (size_t i = 0; i < 2; ++i)
    {
        sendEqLow[i].snapToZero();
        sendEqHigh[i].snapToZero();
    }
    loop.settle();
    shimmer.settle();
    duck.settle();
    dcBlocker.snapToZero();
    limiter.snapToZero();

    // A slow level of the dry vocal, so the key sits near an RMS of 0.1
    // whatever the input level (at most 12 dB of correction either way).
    const double ms = cellEnergy / maxChunk;
    // Near-silent cells (mean square at or below 1e-5) leave the key level unchanged, so pauses do
    // not pull it down.
    if (ms > 1e-5)
    {
        // One-pole smoothing per cell: it rises with a 0.4 s time constant and falls with a 4 s
        // one.
        const double seconds = ms > duckKeyLevel ? 0.4 : 4.0;
        duckKeyLevel += (1.0 - std::exp (-maxChunk / (sampleRate * seconds))) * (ms - duckKeyLevel);
    }
    cellEnergy = 0.0;
}

void NimbusEngine::clearWork (WorkChannel a, WorkChannel b, int n) noexcept
{
    juce::FloatVectorOperations::clear (workChannel (a), n);
    juce::FloatVectorOperations::clear (workChannel (b), n);
}

void NimbusEngine::renderInput (float* left, float* right, bool stereo, int n)
{
    // The dry copy is taken before input gain and cleaning; bypass crossfades back to this
    // untouched signal.
    float* dryL = dryCopy.getWritePointer (0);
    float* dryR = dryCopy.getWritePointer (1);
    float* mono = workChannel (monoCh);
    // An all-zero input skips the loop but still advances the input gain, so its glide stays in
    // step with time.
    if (silence::isZero (left, n) && silence::isZero (right, n))
    {
        // Zeros stay zeros through the gain (and the cleaning turns -0 into +0).
        juce::FloatVectorOperations::clear (dryL, n);
        juce::FloatVectorOperations::clear (dryR, n);
        juce::FloatVectorOperations::clear (left, n);
        if (stereo)
            juce::FloatVectorOperations::clear (right, n);
        juce::FloatVectorOperations::clear (mono, n);
        advance (inputGain, n);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        dryL[i] = left[i];
        dryR[i] = right[i];
        const float g = inputGain.getNextValue();
        left[i] = clean (left[i]) * g;
        if (stereo)
        {
            right[i] = clean (right[i]) * g;
            // Stereo input is averaged into the mono voice line.
            mono[i] = (left[i] + right[i]) * 0.5f;
        }
        else
        {
            mono[i] = left[i];
        }
    }
}

void NimbusEngine::renderVoices (int n)
{
    const float* mono = workChannel (monoCh);
    float* voiceA = workChannel (voiceACh);
    float* voiceB = workChannel (voiceBCh);
    // The scheduler returns a count of leading samples it left unrendered; both voices are zeroed
    // over that count.
    const int quiet = scheduler.run (voicesSlot, voices, silence::firstLoud (mono, n), n, atGridPoint,
                                     [&] (int from, int count, bool)
                                     { voices.process (mono + from, voiceA + from, voiceB + from, count); });
    juce::FloatVectorOperations::clear (voiceA, quiet);
    juce::FloatVectorOperations::clear (voiceB, quiet);
}

void NimbusEngine::renderSend (float* left, float* right, int n)
{
    const float* voiceA = workChannel (voiceACh);
    const float* voiceB = workChannel (voiceBCh);
    float* sendL = workChannel (sendLCh);
    float* sendR = workChannel (sendRCh);
    // Skipped only when all four bell states are exactly zero and every input is silent, because a
    // ringing bell would still produce output.
    const bool eqAtRest = sendEqLow[0].atRest() && sendEqLow[1].atRest() && sendEqHigh[0].atRest()
                          && sendEqHigh[1].atRest();
    if (eqAtRest && silence::isZero (left, n) && silence::isZero (right, n) && silence::isZero (voiceA, n)
        && silence::isZero (voiceB, n))
    {
        // Bells at rest on a silent input give silence.
        clearWork (sendLCh, sendRCh, n);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        // Voice A joins the left send and voice B the right, each passing through the low bell and
        // then the high bell.
        sendL[i] = sendEqHigh[0].process (sendEqLow[0].process (left[i] + voiceA[i]));
        sendR[i] = sendEqHigh[1].process (sendEqLow[1].process (right[i] + voiceB[i]));
    }
}

// The air on the send, in place; a quiet air passes the send as it is.
void NimbusEngine::renderAir (int n)
{
    float* sendL = workChannel (sendLCh);
    float* sendR = workChannel (sendRCh);
    if (air != nullptr)
    {
        // `skip` advances the glide by the whole chunk; the effect parameter is updated once per
        // chunk, and only when it changes.
        const float a = airAmount.skip (n);
        if (a != lastAirAmount)
        {
            air->setParameter (0, a);
            lastAirAmount = a;
        }
        const int loudFrom = silence::firstLoud (sendL, sendR, n);
        scheduler.run (airSlot, airStage, loudFrom, n, atGridPoint, [&] (int from, int count, bool discard)
        {
            // A discarded run still feeds the air's memory but writes into scratch, so the send
            // passes through unchanged.
            float* outL = discard ? workChannel (scratchLCh) : sendL + from;
            float* outR = discard ? workChannel (scratchRCh) : sendR + from;
            airStage.process (sendL + from, sendR + from, outL, outR, count);
        });
    }
    for (int i = 0; i < n; ++i)
    {
        // Cleaning here also removes non-finite samples the air might have produced before they
        // reach the feedback loop.
        sendL[i] = clean (sendL[i]);
        sendR[i] = clean (sendR[i]);
    }
}

void NimbusEngine::renderEcho (int n)
{
    const float* sendL = workChannel (sendLCh);
    const float* sendR = workChannel (sendRCh);
    float* echoL = workChannel (echoLCh);
    float* echoR = workChannel (echoRCh);
    float* curve = workChannel (feedbackCurveCh);
    const int loudFrom = silence::firstLoud (sendL, sendR, n);
    const int quiet = scheduler.run (echoSlot, loop, loudFrom, n, atGridPoint, [&] (int from, int count, bool)
    {
        // The loop takes its feedback as a per-sample curve so a glide is applied sample by sample
        // within the chunk.
        for (int i = from; i < from + count; ++i)
            curve[i] = echoFeedback.getNextValue();
        loop.process (sendL + from, sendR + from, curve + from, echoL + from, echoR + from, count);
    });
    juce::FloatVectorOperations::clear (echoL, quiet);
    juce::FloatVectorOperations::clear (echoR, quiet);
    // Keeps the feedback glide in step over the quiet samples, which consumed no values.
    if (scheduler.getPolicy().rests)
        advance (echoFeedback, quiet);
}

// The hall's input: a cross-fade of send and echo, pre-delayed by SPACE.
void NimbusEngine::renderPreDelay (int n)
{
    const float* sendL = workChannel (sendLCh);
    const float* sendR = workChannel (sendRCh);
    const float* echoL = workChannel (echoLCh);
    const float* echoR = workChannel (echoRCh);
    float* hallInL = workChannel (hallInLCh);
    float* hallInR = workChannel (hallInRCh);
    float* shimmerIn = workChannel (shimmerInCh);

    // Both conditions are needed: a silent input is not enough while older non-zero samples still
    // sit in the ring.
    if (preDelayZeroRun >= preDelay.size() && silence::isZero (sendL, n) && silence::isZero (sendR, n)
        && silence::isZero (echoL, n) && silence::isZero (echoR, n))
    {
        // A line holding only zeros, fed zeros, reads zeros wherever it reads.
        advance (echoAmount, n);
        advance (preDelayMs, n);
        clearWork (hallInLCh, hallInRCh, n);
        juce::FloatVectorOperations::clear (shimmerIn, n);
        return;
    }

    // One loop, compiled twice: settled, mix and tap are the same for the
    // whole chunk and worked out once; gliding, once per sample.
    const double samplesPerMs = sampleRate / 1000.0;
    // `w` crossfades the hall's input from the send alone (0) to the echo alone (1).
    auto run = [&] (auto nextMix, auto nextTap)
    {
        for (int i = 0; i < n; ++i)
        {
            const float w = nextMix();
            const float a = sendL[i] * (1.0f - w) + echoL[i] * w;
            const float b = sendR[i] * (1.0f - w) + echoR[i] * w;
            preDelay.push (a, b);
            // The run is capped at 2^30 so counting through long silences can never overflow.
            preDelayZeroRun = (a == 0.0f && b == 0.0f) ? std::min (preDelayZeroRun + 1, 1 << 30) : 0;
            const auto tap = nextTap();
            hallInL[i] = preDelay.read (0, tap, 0);
            hallInR[i] = preDelay.read (1, tap, 0);
            shimmerIn[i] = (hallInL[i] + hallInR[i]) * 0.5f;
        }
    };
    // Delays below one sample are raised to 1; for example, 45 ms at 48 kHz taps 2160 samples
    // back.
    auto tapAt = [this, samplesPerMs] (float ms) { return preDelay.tapFor ((float) std::max (1.0, ms * samplesPerMs)); };

    if (! echoAmount.isSmoothing() && ! preDelayMs.isSmoothing())
    {
        const float w = echoAmount.getTargetValue();
        const auto tap = tapAt (preDelayMs.getTargetValue());
        run ([w] { return w; }, [tap] { return tap; });
    }
    else
    {
        // While either control glides, both are stepped once per sample so that they stay aligned.
        run ([this] { return echoAmount.getNextValue(); }, [&] { return tapAt (preDelayMs.getNextValue()); });
    }
}

void NimbusEngine::renderHall (int n)
{
    const float* inL = workChannel (hallInLCh);
    const float* inR = workChannel (hallInRCh);
    float* outL = workChannel (hallOutLCh);
    float* outR = workChannel (hallOutRCh);
    const int loudFrom = silence::firstLoud (inL, inR, n);
    const int quiet = scheduler.run (hallSlot, hall, loudFrom, n, atGridPoint, [&] (int from, int count, bool)
                                     { hall.process (inL + from, inR + from, outL + from, outR + from, count); });
    juce::FloatVectorOperations::clear (outL, quiet);
    juce::FloatVectorOperations::clear (outR, quiet);
}

// Hall and echo return.
void NimbusEngine::renderWet (int n)
{
    const float* echoL = workChannel (echoLCh);
    const float* echoR = workChannel (echoRCh);
    const float* hallL = workChannel (hallOutLCh);
    const float* hallR = workChannel (hallOutRCh);
    float* wetL = workChannel (wetLCh);
    float* wetR = workChannel (wetRCh);
    // Each rested slot wrote silence, but the return gain still advances to stay in step.
    if (echoSlot.rested && hallSlot.rested)
    {
        // Both wrote silence.
        advance (echoReturn, n);
        clearWork (wetLCh, wetRCh, n);
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        const float r = echoReturn.getNextValue();
        // Hall output is cleaned because it feeds the output directly; the echo is scaled by its
        // return gain.
        wetL[i] = echoL[i] * r + clean (hallL[i]);
        wetR[i] = echoR[i] * r + clean (hallR[i]);
    }
}

// The shimmer tank adds its octave glow into the wet.
void NimbusEngine::renderShimmer (int n)
{
    const float* in = workChannel (shimmerInCh);
    float* wetL = workChannel (wetLCh);
    float* wetR = workChannel (wetRCh);
    scheduler.run (shimmerSlot, shimmer, silence::firstLoud (in, n), n, atGridPoint,
                   [&] (int from, int count, bool discard)
                   {
                       if (! discard)
                       {
                           shimmer.process (in + from, wetL + from, wetR + from, count);
                           return;
                       }
                       // Scratch is cleared first because the shimmer adds into its outputs; a
                       // discarded run still drives the tank.
                       clearWork (scratchLCh, scratchRCh, count);
                       shimmer.process (in + from, workChannel (scratchLCh), workChannel (scratchRCh), count);
                   });
}

void NimbusEngine::renderDucking (int n)
{
    const float* mono = workChannel (monoCh);
    float* key = workChannel (duckKeyCh);
    if (silence::isZero (mono, n))
    {
        // A silent vocal: the level holds and the key is silence.
        juce::FloatVectorOperations::clear (key, n);
        // The ducker still runs on a zero key so its gain can release on the wet signal.
        duck.process (workChannel (wetLCh), workChannel (wetRCh), key, key, n, duckAmount);
        return;
    }

    // The level the key is brought towards moves once per cell (see settle).
    for (int i = 0; i < n; ++i)
        cellEnergy += static_cast<double> (mono[i]) * mono[i];
    // The key gain brings a vocal at the tracked level to an RMS of 0.1, limited to ±12 dB. For
    // example, a level of 0.0025 (RMS 0.05) gives 0.1 / 0.05 = 2.
    const double g = juce::jlimit (0.25118864315095796, 3.981071705534973,
                                   0.1 / std::sqrt (std::max (duckKeyLevel, 1e-12)));
    for (int i = 0; i < n; ++i)
        key[i] = static_cast<float> (mono[i] * g);

    duck.process (workChannel (wetLCh), workChannel (wetRCh), key, key, n, duckAmount);
}

void NimbusEngine::renderOutput (float* left, float* right, bool stereo, int n)
{
    const float* voiceA = workChannel (voiceACh);
    const float* voiceB = workChannel (voiceBCh);
    const float* wetL = workChannel (wetLCh);
    const float* wetR = workChannel (wetRCh);
    const float* echoL = workChannel (echoLCh);
    const float* echoR = workChannel (echoRCh);
    const float* dryL = dryCopy.getReadPointer (0);
    const float* dryR = dryCopy.getReadPointer (1);

    // Every input to the output stage is checked, along with both recursive states, because either
    // the DC blocker or the limiter could still emit a tail.
    if (dcBlocker.atRest() && limiter.atRest() && silence::isZero (left, n)
        && silence::isZero (right, n) && silence::isZero (voiceA, n) && silence::isZero (voiceB, n) && silence::isZero (wetL, n)
        && silence::isZero (wetR, n) && silence::isZero (dryL, n) && silence::isZero (dryR, n))
    {
        // Silence in, nothing wet and the DC blocker at rest: the output is
        // the silence already in the buffer.
        for (auto* s : { &trimGain, &dryGain, &wetGain, &outputGain, &engage })
            advance (*s, n);
        outputIdle = true;
        return;
    }
    outputIdle = false;

    // The echo meter uses the larger of return and amount, so it still shows activity when the
    // echo reaches the output only through the hall.
    const float echoWeight = std::max (echoReturn.getCurrentValue(), echoAmount.getCurrentValue());
    float wetMax = 0.0f, haloMax = 0.0f, echoMax = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        const float t = trimGain.getNextValue();
        float a = (voiceA[i] + wetL[i]) * t;
        float b = (voiceB[i] + wetR[i]) * t;
        // The wet signal is folded to mono with √2 so that two uncorrelated sides keep their
        // power.
        if (! stereo)
            a = b = (a + b) * 0.5f * 1.4142135f;

        const float dg = dryGain.getNextValue();
        const float wg = wetGain.getNextValue();
        const float og = outputGain.getNextValue();
        const float en = engage.getNextValue();

        // Order is DC blocker, then output gain, limiter and hard clamp, and only then the bypass
        // crossfade, so a bypassed output is exactly the raw dry input.
        float yL = dcBlocker.process (0, left[i] * dg + a * wg);
        yL = juce::jlimit (-outputCeiling, outputCeiling, limiter.process (0, yL * og));
        if (en < 1.0f)
            yL = en <= 0.0f ? dryL[i] : dryL[i] + (yL - dryL[i]) * en;
        left[i] = clean (yL);

        if (stereo)
        {
            float yR = dcBlocker.process (1, right[i] * dg + b * wg);
            yR = juce::jlimit (-outputCeiling, outputCeiling, limiter.process (1, yR * og));
            if (en < 1.0f)
                yR = en <= 0.0f ? dryR[i] : dryR[i] + (yR - dryR[i]) * en;
            right[i] = clean (yR);
        }

        // Wet and HALO meters are taken after trim and wet gain but before output gain and
        // limiting.
        wetMax = std::max ({ wetMax, std::abs (a * wg), std::abs (b * wg) });
        haloMax = std::max (haloMax, std::max (std::abs (voiceA[i]), std::abs (voiceB[i])) * t * wg);
        echoMax = std::max (echoMax, std::max (std::abs (echoL[i]), std::abs (echoR[i])) * t * wg * echoWeight);
    }

    raise (wetPeak, wetMax);
    raise (haloPeak, haloMax);
    raise (echoPeak, echoMax);
}
} // namespace nimb
