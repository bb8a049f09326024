/*
 * Runs a stereo reverb. settings() turns the parameters and sample rate into one Settings value
 * per block, and render and skip both take that value. For each sample, render writes the input
 * into a 257-slot vibrato ring and reads it back at a swept position. The result is low-passed and
 * added into an accumulator. Each time cycle passes 1, the rate-reduced core steps its twelve
 * lines per channel, and the channels swap feedback. Between steps, the output is a curve through
 * the last three core outputs, low-passed again, mixed with the dry signal and dithered. skip
 * moves only positions, phase and dither, and the clear methods zero only audio memory, so the two
 * can be mixed freely.
 */
#include "airwindows/Galactic3.h"

#include "airwindows/Dither.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace orvane::airwindows::fx_Galactic3
{
namespace
{
constexpr ParameterSpec parameters[] = {
    { "Replace", 0.5f }, { "Brightns", 0.5f }, { "Detune", 0.5f },
    { "Derez", 1.0f },   { "Bigness", 1.0f },  { "Dry/Wet", 1.0f },
};
static_assert (std::size (parameters) == Galactic3::kNumParameters);

constexpr double twoPi = 6.283185307179586;
constexpr double halfPi = 1.5707963267948966;
constexpr int vibratoLast = 256;

// Folds back only once, so the index must stay below 514; for example, 258 becomes 1.
int wrapVibrato (int index) noexcept { return index > vibratoLast ? index - (vibratoLast + 1) : index; }

// Each of four values minus the sum of the other three: twice an orthogonal mix.
void mixFour (const double (&in)[4], double (&out)[4]) noexcept
{
    // For example, an input of {1, 0, 0, 0} gives {1, -1, -1, -1}.
    out[0] = in[0] - (in[1] + in[2] + in[3]);
    out[1] = in[1] - (in[0] + in[2] + in[3]);
    out[2] = in[2] - (in[0] + in[1] + in[3]);
    out[3] = in[3] - (in[0] + in[1] + in[2]);
}
} // namespace

Galactic3::Galactic3 (audioMasterCallback audioMaster) noexcept
    : RenderingEffect (audioMaster, effectName, parameters)
{
    left.counters.fill (1);
    right.counters.fill (1);
    // Made outside the host adapter it still dithers; the adapter reseeds it
    // from the instance's own generator.
    detail::Random standalone;
    seedDither (standalone);
}

Galactic3::Settings Galactic3::settings() const noexcept
{
    const double overallscale = static_cast<double> (getSampleRate()) / 44100.0;

    Settings s {};
    // Replace 1 gives regen 0.0625 and attenuate about 0.667; Replace 0 gives regen 0.125 and
    // attenuate 0, which silences the vibrato input.
    s.regen = 0.0625 + (1.0 - parameter (kParamReplace)) * 0.0625;
    s.attenuate = (1.0 - s.regen / 0.125) * 1.333;

    // Amounts to the parameter plus 0.00001, so the low-pass coefficient stays above zero at
    // Brightness 0.
    const double brightness = parameter (kParamBrightness) - 1.0 + 1.00001;
    s.lowpass = brightness * brightness / std::sqrt (overallscale);

    const double detune = parameter (kParamDetune);
    s.drift = detune * detune * detune * 0.001;

    // Whole-sample reduction ratios only, so the core steps on a fixed pattern.
    const double derez = std::clamp (parameter (kParamDerez) / overallscale, 0.0005, 1.0);
    // At Derez 0.3 and 44.1 kHz, 1 / 0.3 = 3.33 truncates to 3, giving 1/3. At Derez 1, cycle runs
    // 0, 1, 2, and the strict > in render steps the core on every second sample.
    s.derez = 1.0 / static_cast<int> (1.0 / derez);

    const double size = sizeFor (parameter (kParamBigness));
    for (int i = 0; i < numLines; ++i)
        s.lengths[(std::size_t) i] = std::min (lengthFor (size, baseLengths[(std::size_t) i]), maxLength (i));

    const double dryShare = 1.0 - parameter (kParamDryWet);
    // The curve is cubic in the dry share: Dry/Wet 0.5 gives a wet value of 0.875.
    s.wet = 1.0 - dryShare * dryShare * dryShare;
    return s;
}

double Galactic3::Channel::vibratoRead (double offset) const noexcept
{
    // Both terms are non-negative, so truncation here is the same as taking the floor.
    const int w = static_cast<int> (vibratoCounter + offset);
    const double f = offset - std::floor (offset);
    return vibrato[wrapVibrato (w)] * (1.0 - f) + vibrato[wrapVibrato (w + 1)] * f;
}

double Galactic3::Channel::stepLine (int line, double input, int length) noexcept
{
    // Writes at the counter and reads the element after it: a delay of
    // length + 1 core steps.
    double* data = lines + lineStart[(std::size_t) line];
    auto& counter = counters[(std::size_t) line];

    data[counter] = input;
    ++counter;

    // A counter can sit beyond length after Bigness shrinks the line; it restarts at 0.
    if (counter > length || counter < 0)
        counter = 0;

    // After the reset above, the counter is at most length, so this reads the slot written length
    // + 1 steps ago.
    const int readIndex = counter > length ? counter - (length + 1) : counter;
    return data[readIndex];
}

void Galactic3::Channel::stepCore (const double (&incoming)[4], double (&outgoing)[4],
                                   const Settings& s) noexcept
{
    // Sums the last two accumulations, so each core input spans two reduced-rate periods.
    const double input = accumulated + previousAccumulated;
    previousAccumulated = accumulated;

    double stage[4];
    double mixed[4];

    for (int i = 0; i < 4; ++i)
        stage[i] = stepLine (i, input + incoming[i] * s.regen, s.lengths[(std::size_t) i]);

    mixFour (stage, mixed);
    for (int i = 0; i < 4; ++i)
        stage[i] = stepLine (4 + i, mixed[i], s.lengths[(std::size_t) (4 + i)]);

    mixFour (stage, mixed);
    for (int i = 0; i < 4; ++i)
        stage[i] = stepLine (8 + i, mixed[i], s.lengths[(std::size_t) (8 + i)]);

    mixFour (stage, outgoing);

    curveThird = curveSecond;
    curveSecond = curveNewest;
    curveNewest = (stage[0] + stage[1] + stage[2] + stage[3]) * 0.125;
    // Cleared so the next core step gathers only the samples that arrive after this one.
    accumulated = 0.0;
}

void Galactic3::Channel::skipCounters (int numSamples, int coreSteps, const Settings& s) noexcept
{
    // The vibrato position cycles through 0..vibratoLast, once per sample.
    const int v = (vibratoCounter > vibratoLast || vibratoCounter < 0) ? 0 : vibratoCounter;
    // For example, a counter of 250 skipped by 10 samples gives 260 % 257 = 3, the same as ten
    // render steps.
    vibratoCounter = (v + numSamples) % (vibratoLast + 1);

    // Each line position cycles through 0..length, once per core step; one
    // left beyond a shortened line comes back to 0 at its first step.
    if (coreSteps <= 0)
        return;

    for (int i = 0; i < numLines; ++i)
    {
        const int length = s.lengths[(std::size_t) i];
        auto& c = counters[(std::size_t) i];
        // A counter in range advances modulo length + 1; for example, 3355 + 5 with length 3355
        // gives 4. One out of range resets to 0 at the first step, so it ends at coreSteps - 1.
        c = (c > length || c < 0) ? (coreSteps - 1) % (length + 1) : (c + coreSteps) % (length + 1);
    }
}

void Galactic3::skip (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const auto s = settings();
    const std::uint32_t startL = left.fpd;
    int coreSteps = 0;

    // Step by step, so phase and step pattern are rounded as processing rounds them.
    for (int n = 0; n < numSamples; ++n)
    {
        // Repeats render's phase and cycle updates exactly, so a skip followed by render matches
        // an unbroken render.
        vibratoPhase += driftFactor * s.drift;

        if (vibratoPhase > twoPi)
        {
            vibratoPhase = 0.0;
            // The draw reads the left dither state before sample n's update.
            std::uint32_t state = startL;
            dither::advance (state, n);
            driftFactor = 0.4294967295 + state * 6.18e-11;
        }

        cycle += s.derez;

        if (cycle > 1.0)
        {
            cycle = 0.0;
            ++coreSteps;
        }
    }

    // Counters move only after the loop, once the number of core steps is known.
    left.skipCounters (numSamples, coreSteps, s);
    right.skipCounters (numSamples, coreSteps, s);
    dither::advance (left.fpd, numSamples);
    dither::advance (right.fpd, numSamples);
}

void Galactic3::Channel::clearMemory() noexcept
{
    // All of each line's storage, not just its current length: a later,
    // larger Bigness reads further back.
    std::fill (std::begin (vibrato), std::end (vibrato), 0.0);
    std::fill (std::begin (lines), std::end (lines), 0.0);
    clearState();
}

void Galactic3::Channel::clearState() noexcept
{
    std::fill (std::begin (feedback), std::end (feedback), 0.0);
    lowpassIn = 0.0;
    lowpassOut = 0.0;
    accumulated = 0.0;
    previousAccumulated = 0.0;
    previousInput = 0.0;
    curveNewest = 0.0;
    curveSecond = 0.0;
    curveThird = 0.0;
}

void Galactic3::clearMemory() noexcept
{
    left.clearMemory();
    right.clearMemory();
    // Restarts any partial clear, so a later clearMemoryPart begins from the first part.
    clearing = {};
}

bool Galactic3::clearMemoryPart (int values) noexcept
{
    using Part = ClearInParts::Part<double>;
    // Parts are zeroed in this order across calls. The filters and accumulators are cleared only
    // after the last part finishes.
    if (! clearing.step (values, { Part { left.vibrato, vibratoSize }, Part { left.lines, lineStorage },
                                   Part { right.vibrato, vibratoSize }, Part { right.lines, lineStorage } }))
        return false;
    left.clearState();
    right.clearState();
    return true;
}

template <typename Sample>
void Galactic3::render (const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                        int sampleFrames) noexcept
{
    const auto s = settings();
    Channel* channels[2] = { &left, &right };

    for (int n = 0; n < sampleFrames; ++n)
    {
        const double dryL = dither::guardSilence (inL[n], left.fpd);
        const double dryR = dither::guardSilence (inR[n], right.fpd);

        // The drift draw below reads left.fpd after guardSilence, which does not change it, and
        // before toOutput advances it.
        vibratoPhase += driftFactor * s.drift;

        if (vibratoPhase > twoPi)
        {
            vibratoPhase = 0.0;
            driftFactor = 0.4294967295 + left.fpd * 6.18e-11;
        }

        // Each offset spans 0 to 254; the right channel's sine runs a quarter cycle ahead of the
        // left's.
        const double offsets[2] = { (std::sin (vibratoPhase) + 1.0) * 127.0,
                                    (std::sin (vibratoPhase + halfPi) + 1.0) * 127.0 };
        const double dry[2] = { dryL, dryR };

        cycle += s.derez;

        for (int c = 0; c < 2; ++c)
        {
            auto& ch = *channels[c];
            // Writes and then moves on, so in vibratoRead, offset 0 reads the sample from 256
            // samples ago and offset 254 the one from 2 samples ago.
            ch.vibrato[ch.vibratoCounter] = dry[c] * s.attenuate;
            ++ch.vibratoCounter;

            if (ch.vibratoCounter > vibratoLast || ch.vibratoCounter < 0)
                ch.vibratoCounter = 0;

            const double value = ch.vibratoRead (offsets[c]);
            ch.lowpassIn = ch.lowpassIn * (1.0 - s.lowpass) + value * s.lowpass;
            // Adds the trapezoid of the low-passed input, weighted by derez, so one core step
            // gathers about one period's average.
            ch.accumulated += (ch.lowpassIn + ch.previousInput) * s.derez;
            ch.previousInput = ch.lowpassIn;
        }

        if (cycle > 1.0)
        {
            cycle = 0.0;
            // Each channel's first stage takes the other channel's feedback
            // from the previous step.
            double newLeft[4];
            double newRight[4];
            // Both calls read the old feedback arrays, so the results go to temporaries and are
            // copied in only afterwards.
            left.stepCore (right.feedback, newLeft, s);
            right.stepCore (left.feedback, newRight, s);
            std::copy (newLeft, newLeft + 4, left.feedback);
            std::copy (newRight, newRight + 4, right.feedback);
        }

        double y[2];

        for (int c = 0; c < 2; ++c)
        {
            auto& ch = *channels[c];
            const double t = cycle;
            // Blends linearly between consecutive curve points at t = cycle, which is 0 right
            // after a core step and rises toward 1 before the next one.
            const double u = ch.curveThird * (1.0 - t) + ch.curveSecond * t;
            const double v = ch.curveSecond * (1.0 - t) + ch.curveNewest * t;
            const double curve = (ch.curveSecond + u * (1.0 - t) + v * t) * 0.125;

            ch.lowpassOut = ch.lowpassOut * (1.0 - s.lowpass) + curve * s.lowpass;
            // At a wet value of exactly 1, the dry signal is left out altogether.
            y[c] = s.wet < 1.0 ? ch.lowpassOut * s.wet + dry[c] * (1.0 - s.wet) : ch.lowpassOut;
        }

        outL[n] = dither::toOutput<Sample> (y[0], left.fpd);
        outR[n] = dither::toOutput<Sample> (y[1], right.fpd);
    }
}

// RenderingEffect's inline entry points call these from every unit that uses the effect.
template void Galactic3::render (const float*, const float*, float*, float*, int) noexcept;
template void Galactic3::render (const double*, const double*, double*, double*, int) noexcept;

// Returns a new heap object whose ownership passes to the caller.
AudioEffect* createEffectInstance (audioMasterCallback audioMaster) { return new Galactic3 (audioMaster); }
} // namespace orvane::airwindows::fx_Galactic3
