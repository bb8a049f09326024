#pragma once

#include "airwindows/AudioEffectX.h"

#include <cstdint>

// Tape flutter: a short delay line read at a position that wanders with a
// sine whose speed is re-drawn from the dither state on every cycle.
namespace orvane::airwindows::fx_Flutter2
{
class Flutter2 final : public CommonEffect
{
public:
    static constexpr const char* effectName = "Flutter2";

    enum
    {
        kParamFlutter,
        kParamSpeed,
        kParamDryWet,
        kNumParameters
    };

    explicit Flutter2 (audioMasterCallback audioMaster) noexcept;

    void processReplacing (float** inputs, float** outputs, int sampleFrames) override;
    void processDoubleReplacing (double** inputs, double** outputs, int sampleFrames) override;
    void setParameter (int index, float value) override;
    float getParameter (int index) override;
    void getParameterName (int index, char* text) override;
    void getParameterDisplay (int index, char* text) override;

private:
    static constexpr int lineSize = 1001;

    struct Channel
    {
        double line[lineSize] {};
        double sweep = 0.0;
        double nextMax = 0.5;
        std::uint32_t fpd = 0;

        double read (int counter, double depth, double speed) noexcept;
    };

    template <typename Sample>
    void render (Sample** inputs, Sample** outputs, int sampleFrames) noexcept;

    float A = 0.5f;
    float B = 0.5f;
    float C = 1.0f;

    int counter = 0;
    Channel left, right;
};

AudioEffect* createEffectInstance (audioMasterCallback audioMaster);
} // namespace orvane::airwindows::fx_Flutter2
