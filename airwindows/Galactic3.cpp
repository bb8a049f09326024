#include "airwindows/Galactic3.h"

#include "airwindows/Dither.h"
#include "airwindows/Hosted.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace orvane::airwindows::fx_Galactic3
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double halfPi = 1.5707963267948966;
constexpr int vibratoLast = 256;

int wrapVibrato (int index) noexcept { return index > vibratoLast ? index - (vibratoLast + 1) : index; }

// Each of four values minus the sum of the other three: twice an orthogonal mix.
void mixFour (const double (&in)[4], double (&out)[4]) noexcept
{
    out[0] = in[0] - (in[1] + in[2] + in[3]);
    out[1] = in[1] - (in[0] + in[2] + in[3]);
    out[2] = in[2] - (in[0] + in[1] + in[3]);
    out[3] = in[3] - (in[0] + in[1] + in[2]);
}
} // namespace

Galactic3::Galactic3 (audioMasterCallback audioMaster) noexcept
    : CommonEffect (audioMaster, kNumParameters, effectName)
{
    left.counters.fill (1);
    right.counters.fill (1);
    left.fpd = dither::drawSeed();
    right.fpd = dither::drawSeed();
}

void Galactic3::processReplacing (float** inputs, float** outputs, int sampleFrames)
{
    render (inputs, outputs, sampleFrames);
}

void Galactic3::processDoubleReplacing (double** inputs, double** outputs, int sampleFrames)
{
    render (inputs, outputs, sampleFrames);
}

Galactic3::Settings Galactic3::settings() const noexcept
{
    const double overallscale = static_cast<double> (getSampleRate()) / 44100.0;

    Settings s {};
    s.regen = 0.0625 + (1.0 - A) * 0.0625;
    s.attenuate = (1.0 - s.regen / 0.125) * 1.333;

    const double brightness = B - 1.0 + 1.00001;
    s.lowpass = brightness * brightness / std::sqrt (overallscale);

    const double detune = C;
    s.drift = detune * detune * detune * 0.001;

    // Whole-sample reduction ratios only, so the core steps on a fixed pattern.
    const double derez = std::clamp (D / overallscale, 0.0005, 1.0);
    s.derez = 1.0 / static_cast<int> (1.0 / derez);

    const double size = sizeFor (E);
    for (int i = 0; i < numLines; ++i)
        s.lengths[(std::size_t) i] = std::min (lengthFor (size, baseLengths[(std::size_t) i]), maxLength (i));

    const double dryShare = 1.0 - F;
    s.wet = 1.0 - dryShare * dryShare * dryShare;
    return s;
}

double Galactic3::Channel::vibratoRead (double offset) const noexcept
{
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

    if (counter > length || counter < 0)
        counter = 0;

    const int readIndex = counter > length ? counter - (length + 1) : counter;
    return data[readIndex];
}

void Galactic3::Channel::stepCore (const double (&incoming)[4], double (&outgoing)[4],
                                   const Settings& s) noexcept
{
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
    accumulated = 0.0;
}

template <typename Sample>
void Galactic3::render (Sample** inputs, Sample** outputs, int sampleFrames) noexcept
{
    if (inputs == nullptr || outputs == nullptr || sampleFrames <= 0)
        return;

    const auto* inL = inputs[0];
    const auto* inR = inputs[1];
    auto* outL = outputs[0];
    auto* outR = outputs[1];

    const auto s = settings();
    Channel* channels[2] = { &left, &right };

    for (int n = 0; n < sampleFrames; ++n)
    {
        const double dryL = dither::guardSilence (inL[n], left.fpd);
        const double dryR = dither::guardSilence (inR[n], right.fpd);

        vibratoPhase += driftFactor * s.drift;

        if (vibratoPhase > twoPi)
        {
            vibratoPhase = 0.0;
            driftFactor = 0.4294967295 + left.fpd * 6.18e-11;
        }

        const double offsets[2] = { (std::sin (vibratoPhase) + 1.0) * 127.0,
                                    (std::sin (vibratoPhase + halfPi) + 1.0) * 127.0 };
        const double dry[2] = { dryL, dryR };

        cycle += s.derez;

        for (int c = 0; c < 2; ++c)
        {
            auto& ch = *channels[c];
            ch.vibrato[ch.vibratoCounter] = dry[c] * s.attenuate;
            ++ch.vibratoCounter;

            if (ch.vibratoCounter > vibratoLast || ch.vibratoCounter < 0)
                ch.vibratoCounter = 0;

            const double value = ch.vibratoRead (offsets[c]);
            ch.lowpassIn = ch.lowpassIn * (1.0 - s.lowpass) + value * s.lowpass;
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
            const double u = ch.curveThird * (1.0 - t) + ch.curveSecond * t;
            const double v = ch.curveSecond * (1.0 - t) + ch.curveNewest * t;
            const double curve = (ch.curveSecond + u * (1.0 - t) + v * t) * 0.125;

            ch.lowpassOut = ch.lowpassOut * (1.0 - s.lowpass) + curve * s.lowpass;
            y[c] = s.wet < 1.0 ? ch.lowpassOut * s.wet + dry[c] * (1.0 - s.wet) : ch.lowpassOut;
        }

        if constexpr (std::is_same_v<Sample, float>)
        {
            outL[n] = dither::toFloat (y[0], left.fpd);
            outR[n] = dither::toFloat (y[1], right.fpd);
        }
        else
        {
            outL[n] = y[0];
            outR[n] = y[1];
        }
    }
}

void Galactic3::setParameter (int index, float value)
{
    value = clampUnit (value);

    switch (index)
    {
        case kParamReplace: A = value; break;
        case kParamBrightness: B = value; break;
        case kParamDetune: C = value; break;
        case kParamDerez: D = value; break;
        case kParamBigness: E = value; break;
        case kParamDryWet: F = value; break;
        default: break;
    }
}

float Galactic3::getParameter (int index)
{
    switch (index)
    {
        case kParamReplace: return A;
        case kParamBrightness: return B;
        case kParamDetune: return C;
        case kParamDerez: return D;
        case kParamBigness: return E;
        case kParamDryWet: return F;
        default: return 0.0f;
    }
}

void Galactic3::getParameterName (int index, char* text)
{
    static constexpr const char* names[kNumParameters] = { "Replace", "Brightns", "Detune",
                                                           "Derez",   "Bigness",  "Dry/Wet" };
    copyText (text, index >= 0 && index < kNumParameters ? names[index] : "", kVstMaxParamStrLen);
}

void Galactic3::getParameterDisplay (int index, char* text)
{
    if (index >= 0 && index < kNumParameters)
        printValue (getParameter (index), text);
    else
        copyText (text, "", kVstMaxParamStrLen);
}

AudioEffect* createEffectInstance (audioMasterCallback audioMaster) { return new Galactic3 (audioMaster); }
} // namespace orvane::airwindows::fx_Galactic3

namespace orvane::airwindows::detail
{
void register_Galactic3()
{
    using fx_Galactic3::Galactic3;
    registerEffect (Galactic3::effectName, hostedFactory<Galactic3>());
}
} // namespace orvane::airwindows::detail
