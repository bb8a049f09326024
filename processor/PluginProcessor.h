#pragma once

#include "dsp/NimbusEngine.h"
#include "midi/MidiLearnManager.h"
#include "processor/NimbusSettings.h"
#include "state/UndoHistory.h"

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
    nimb::UndoHistory& getUndoHistory() noexcept { return history; }
    MidiLearnManager& getMidiLearn() noexcept { return midiLearn; }

    //==============================================================================
    // Where the current settings came from, and the A/B compare. Message thread,
    // except the two host state calls.
    enum class Slot { A = 0, B = 1 };

    // "user:" + the loaded preset file's name, else "program:" + the program.
    juce::String presetTag() const;
    void applyPresetTag (const juce::String& tag);
    juce::String getUserPresetName() const { return userPresetName; }
    void setUserPresetName (const juce::String& name) { userPresetName = name; }

    // User preset files: the current settings as a preset document (without the
    // MIDI mappings), and a preset document applied as one undo step (never
    // "bypass"). False, with nothing changed, for a document of another kind.
    std::unique_ptr<juce::XmlElement> userPresetXml();
    bool loadUserPresetState (const juce::XmlElement& xml, const juce::String& name);

    Slot getActiveSlot() const;
    void selectCompareSlot (Slot slot);
    void copyAToB();
    nimb::Snapshot getOtherSlot() const;
    juce::ValueTree writeCompare() const;
    void readCompare (const juce::ValueTree& compare);
    void resetToDefaults();

private:
    static BusesProperties stereoBuses();
    void captureTempo();

    void loadProgram (int index);
    void giveEveryParameterAFiniteValue (juce::ValueTree& tree) const;
    void forgetHistoryAndRestoreMappings();
    static float presetFileValue (const juce::RangedAudioParameter& param, const juce::ValueTree& entry);

    juce::String userPresetName;
    juce::AudioProcessorValueTreeState parameters;
    nimb::NimbusEngine engine;
    std::atomic<int> currentProgram { 0 }; // also read by host state calls on other threads
    nimb::UndoHistory history { *this, 128 };
    MidiLearnManager midiLearn { parameters };
    Slot activeSlot = Slot::A;
    nimb::Snapshot otherSlot;
    nimb::UndoHistory::Stacks otherStacks;
    juce::CriticalSection compareLock;
    std::atomic<double> lastBpm { 120.0 };
    std::array<std::atomic<float>*, 10> raw {};

    JUCE_DECLARE_WEAK_REFERENCEABLE (NIMBProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NIMBProcessor)
};
