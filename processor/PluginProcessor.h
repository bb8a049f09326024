#pragma once

#include "dsp/NimbusEngine.h"
#include "midi/MidiLearnManager.h"
#include "dsp/NimbusSettings.h"
#include "state/SessionState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The object the host creates for each plug-in instance: declares the buses,
// owns the parameters and the engine, and turns each block's parameter values
// into one settings record for the engine.
class NIMBProcessor : public juce::AudioProcessor
{
public:
    NIMBProcessor();
    ~NIMBProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The current parameter values as one record; a fixed number of atomic
    // loads, callable from any thread.
    nimb::NimbusSettings readSettings() const;

    juce::AudioProcessorValueTreeState& getValueTree() noexcept { return parameters; }
    nimb::NimbusEngine& getEngine() noexcept { return engine; }

    // The session beyond the parameter values: presets, A/B compare, undo.
    nimb::SessionState& getSession() noexcept { return session; }
    const nimb::SessionState& getSession() const noexcept { return session; }
    MidiLearnManager& getMidiLearn() noexcept { return midiLearn; }

    // The processor createPluginFilter() made on the calling thread since the
    // last call, or null; the call forgets it. The LV2 bridge wraps the
    // framework's instance, which makes its processor inside the bridge's own
    // call, and needs that processor's bypass.
    static NIMBProcessor* takeCreatedOnThisThread() noexcept;

    // The seven peak meters since the last call (the window's timer takes them).
    nimb::MeterPeaks takeMeters() noexcept { return engine.takeMeters(); }

private:
    static BusesProperties stereoBuses();
    void renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void captureTempo();
    void giveEveryParameterAFiniteValue (juce::ValueTree& tree) const;
    void tellHostTheValues();
    void programChanged();
    void tellHostTheProgramChanged();
    void reassertRestoredValues();
    void reassert();

    juce::AudioProcessorValueTreeState parameters;
    nimb::NimbusEngine engine;
    nimb::SessionState session { *this, parameters };
    MidiLearnManager midiLearn { parameters };
    std::atomic<double> lastBpm { 120.0 };
    // A program change the host makes off the message thread announces its
    // values later: the VST3 wrapper sends them to the host after the next
    // block, and the host may apply the edits it gets from the message thread
    // after a restore that follows (Ardour restores a VST3 by program, then
    // state). A restore in that window says its own values again, after them:
    // from the next block and from the message thread.
    std::atomic<bool> programValuesInFlight { false };
    std::atomic<bool> reassertFromNextBlock { false };
    std::array<std::atomic<float>, 10> restoredValues {};
    std::array<std::atomic<float>*, 10> raw {};

    JUCE_DECLARE_WEAK_REFERENCEABLE (NIMBProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NIMBProcessor)
};
