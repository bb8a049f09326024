#pragma once

#include "airwindows/Dither.h"
#include "airwindows/Random.h"

#include <cstddef>

// A minimal VST2-style effect base: just enough for the hosted effects to be
// written as plain effect classes. Nothing here talks to a real host; the
// adapter in Hosted.h drives the effects directly.
namespace orvane::airwindows
{
struct AEffect; // opaque: never defined, the effects ignore their host callback

using audioMasterCallback = long (*) (AEffect*, int, int, long, void*, float);

// Text limits of the VST2 conventions the effects follow (terminator excluded).
constexpr int kVstMaxParamStrLen = 8;
constexpr int kVstMaxProgNameLen = 24;
constexpr int kVstMaxEffectNameLen = 32;
constexpr int kVstMaxProductStrLen = 64;
constexpr int kVstMaxVendorStrLen = 64;

class AudioEffect
{
public:
    AudioEffect (audioMasterCallback audioMaster, int numPrograms, int numParams) noexcept;
    virtual ~AudioEffect() = default; // instances are deleted through AudioEffect*

    float getSampleRate() const noexcept { return sampleRate; }
    void setSampleRate (float newRate) noexcept { sampleRate = newRate; }
    int getNumParams() const noexcept { return numParams; }
    int getNumPrograms() const noexcept { return numPrograms; }

protected:
    float sampleRate = 44100.0f;
    int numPrograms = 0;
    int numParams = 0;
};

class AudioEffectX : public AudioEffect
{
public:
    using AudioEffect::AudioEffect;

    ~AudioEffectX() override = default;
    virtual void processReplacing (float** inputs, float** outputs, int sampleFrames) = 0;
    virtual void processDoubleReplacing (double** inputs, double** outputs, int sampleFrames) = 0;
    virtual void setParameter (int index, float value) = 0;
    virtual float getParameter (int index) = 0;
    virtual void getParameterName (int index, char* text) = 0;
    virtual void getParameterDisplay (int index, char* text) = 0;
    virtual void getParameterLabel (int index, char* text) = 0;
    virtual bool getEffectName (char* name) = 0;
    virtual int getPlugCategory() = 0;
    virtual bool getProductString (char* text) = 0;
    virtual bool getVendorString (char* text) = 0;
    virtual int getVendorVersion() = 0;
    virtual void getProgramName (char* name) = 0;
    virtual void setProgramName (char* name) = 0;
    virtual int getChunk (void** data, bool isPreset) = 0;
    virtual int setChunk (void* data, int byteSize, bool isPreset) = 0;
    virtual int canDo (char* text) = 0;
};

// One parameter as an effect declares it: its name (at most kVstMaxParamStrLen
// characters) and its value after construction.
struct ParameterSpec
{
    const char* name;
    float defaultValue;
};

// The operations that behave the same in every hosted effect: parameter
// storage, names and display, labels, vendor, program name, chunks and
// capabilities. Each effect derives from this, passes its parameter table and
// supplies processing.
class CommonEffect : public AudioEffectX
{
public:
    static constexpr int maxParameters = 8;

    template <std::size_t numParameters>
    CommonEffect (audioMasterCallback audioMaster, const char* name,
                  const ParameterSpec (&parameters)[numParameters]) noexcept
        : CommonEffect (audioMaster, name, parameters, static_cast<int> (numParameters))
    {
        static_assert (numParameters <= maxParameters);
    }

    // Stores the value clamped to 0..1; an index outside 0..numParams - 1 is ignored.
    void setParameter (int index, float value) override;

    // The stored value; 0 outside 0..numParams - 1.
    float getParameter (int index) override;

    // The name from the table; empty text outside 0..numParams - 1.
    void getParameterName (int index, char* text) override;

    // "%.2f" of the value; empty text outside 0..numParams - 1.
    void getParameterDisplay (int index, char* text) override;

    void getParameterLabel (int index, char* text) override;
    bool getEffectName (char* name) override;
    int getPlugCategory() override { return 1; }
    bool getProductString (char* text) override;
    bool getVendorString (char* text) override;
    int getVendorVersion() override { return 1000; }
    void getProgramName (char* name) override;
    void setProgramName (char* name) override;

    // Hands out a calloc'ed array of the parameters as floats (the caller
    // frees it) and returns its size in bytes; 0 and null when out of memory.
    int getChunk (void** data, bool isPreset) override;

    // Reads one float per parameter, as many as byteSize holds, each clamped to 0..1.
    int setChunk (void* data, int byteSize, bool isPreset) override;

    int canDo (char* text) override;

protected:
    // The stored value of a valid index, for the effects' processing.
    float parameter (int index) const noexcept { return values[index]; }

    bool isParameter (int index) const noexcept { return index >= 0 && index < numParams; }

    // Parameter values arrive from hosts and chunks: keep them in 0..1 so that
    // no setting can index past the effects' fixed buffers. NaN becomes 0.
    static float clampUnit (float value) noexcept;

    // Writes "%.2f" of value, at most kVstMaxParamStrLen characters.
    static void printValue (double value, char* text) noexcept;

    // Copies at most maxLength characters and terminates.
    static void copyText (char* destination, const char* source, int maxLength) noexcept;

private:
    CommonEffect (audioMasterCallback audioMaster, const char* name, const ParameterSpec* parameters,
                  int numParameters) noexcept;

    static constexpr int numCapabilities = 3;

    const char* effectName;
    const ParameterSpec* specs;
    float values[maxParameters] {};
    char programName[kVstMaxProgNameLen + 1] {};
    const char* capabilities[numCapabilities] {};
};

// Routes both processing entry points to the effect's one templated
// render (const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
// int sampleFrames), which the effect declares private and makes visible to
// this class with a friend line. Outputs may alias inputs.
template <typename EffectType>
class RenderingEffect : public CommonEffect
{
public:
    using CommonEffect::CommonEffect;

    void processReplacing (float** inputs, float** outputs, int sampleFrames) override
    {
        renderStereo (inputs, outputs, sampleFrames);
    }

    void processDoubleReplacing (double** inputs, double** outputs, int sampleFrames) override
    {
        renderStereo (inputs, outputs, sampleFrames);
    }

    // Draws both channels' dither states (left, then right) from a generator.
    void seedDither (detail::Random& random) noexcept
    {
        auto& self = *static_cast<EffectType*> (this);
        self.left.fpd = dither::drawSeed (random);
        self.right.fpd = dither::drawSeed (random);
    }

private:
    // Missing buffers or an empty block leave the effect untouched.
    template <typename Sample>
    void renderStereo (Sample** inputs, Sample** outputs, int sampleFrames) noexcept
    {
        if (inputs == nullptr || outputs == nullptr || sampleFrames <= 0)
            return;

        static_cast<EffectType*> (this)->render (inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames);
    }
};
} // namespace orvane::airwindows
