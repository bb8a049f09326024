#include "processor/PluginProcessor.h"

#include "processor/CancellationHold.h"
#include "processor/Parameters.h"
#include "state/Presets.h"
#include "state/StoredNumber.h"

#include <cmath>
#include <utility>

namespace
{
thread_local NIMBProcessor* createdOnThisThread = nullptr;

enum RawIndex { spaceRaw, haloRaw, echoRaw, shimmerRaw, syncRaw, timeRaw, mixRaw, inputRaw, outputRaw, bypassRaw };
} // namespace

juce::AudioProcessor::BusesProperties NIMBProcessor::stereoBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

NIMBProcessor::NIMBProcessor()
    : juce::AudioProcessor (stereoBuses()),
      parameters (*this, nullptr, "NimbusVocals", NIMBParams::createLayout())
{
    for (size_t i = 0; i < NIMBParams::ids.size(); ++i)
    {
        raw[i] = parameters.getRawParameterValue (NIMBParams::ids[i]);
        jassert (raw[i] != nullptr);
    }
    jassert (getParameters().size() == (int) restoredValues.size());
    setLatencySamples (0);
    // Weak references are made from host threads (program changes); the first
    // one sets up shared state, so it is made here, before any host call.
    juce::WeakReference<NIMBProcessor> { this };
    session.onProgramChanged = [this] { programChanged(); };
}

NIMBProcessor::~NIMBProcessor() = default;

const juce::String NIMBProcessor::getName() const { return "Aerolume Nimbus Vocal Effect"; }

void NIMBProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock, std::max (1, getTotalNumOutputChannels()),
                    readSettings());
    setLatencySamples (0);
}

void NIMBProcessor::releaseResources() { engine.reset(); }

void NIMBProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    nimb::withCancellationHeld ([&] { renderBlock (buffer, midi); });
}

void NIMBProcessor::renderBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    // Learned controllers are only queued here; the learn manager's timer moves
    // the parameters on the message thread.
    midiLearn.processMidi (midi);

    const int numSamples = buffer.getNumSamples();
    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    if (reassertFromNextBlock.exchange (false))
        reassert();
    programValuesInFlight.store (false);

    captureTempo();
    engine.process (buffer, readSettings());
}

void NIMBProcessor::captureTempo()
{
    auto* head = getPlayHead();
    if (head == nullptr)
        return;
    const auto position = head->getPosition();
    if (! position.hasValue())
        return;
    if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 1.0 && *bpm < 1000.0)
        lastBpm.store (*bpm);
}

nimb::NimbusSettings NIMBProcessor::readSettings() const
{
    nimb::NimbusSettings s;
    s.space = raw[spaceRaw]->load();
    s.halo = raw[haloRaw]->load();
    s.echo = raw[echoRaw]->load();
    s.shimmer = raw[shimmerRaw]->load();
    // Limited before the conversion so that no float value can overflow the int.
    const float sync = raw[syncRaw]->load();
    s.sync = std::isfinite (sync) ? static_cast<int> (std::nearbyint (juce::jlimit (0.0f, 5.0f, sync)))
                                  : nimb::voicing::defaultSync;
    s.timeMs = raw[timeRaw]->load();
    s.mix = raw[mixRaw]->load();
    s.inputDb = raw[inputRaw]->load();
    s.outputDb = raw[outputRaw]->load();
    s.bypass = raw[bypassRaw]->load() > 0.5f;
    s.bpm = lastBpm.load();
    return s;
}

double NIMBProcessor::getTailLengthSeconds() const { return 12.0; }
bool NIMBProcessor::acceptsMidi() const { return true; }
bool NIMBProcessor::producesMidi() const { return false; }
bool NIMBProcessor::isMidiEffect() const { return false; }
juce::AudioProcessorParameter* NIMBProcessor::getBypassParameter() const
{
    return parameters.getParameter (NIMBParams::bypass);
}

// createEditor() is defined with the editor (editor/CreateEditor.cpp).
bool NIMBProcessor::hasEditor() const { return true; }

//==============================================================================
int NIMBProcessor::getNumPrograms() { return (int) NIMBPresets::all().size(); }
int NIMBProcessor::getCurrentProgram() { return session.getCurrentProgram(); }
const juce::String NIMBProcessor::getProgramName (int index) { return NIMBPresets::nameOf (index); }
void NIMBProcessor::changeProgramName (int, const juce::String&) {}

void NIMBProcessor::setCurrentProgram (int index)
{
    session.loadProgram (index);
    if (! juce::MessageManager::existsAndIsCurrentThread())
        programValuesInFlight.store (true);
}

void NIMBProcessor::programChanged()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        tellHostTheProgramChanged();
    else
        juce::MessageManager::callAsync ([weak = juce::WeakReference<NIMBProcessor> (this)]
                                         {
                                             if (auto* self = weak.get())
                                                 self->tellHostTheProgramChanged();
                                         });
}

// A program change made off the message thread (a VST3 host switching through
// the controller) leaves the values only in the wrapper's output parameter
// changes, which not every host shows. From the message thread every value
// reaches the controller and the host as an edit, and only then is the host
// asked to re-read them all: asked earlier, it would read the old ones.
void NIMBProcessor::tellHostTheProgramChanged()
{
    for (auto* param : getParameters())
        param->sendValueChangedMessageToListeners (param->getValue());
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

// After a restore that followed a program change made off the message
// thread: the restored values go to the host again once the program's own
// announcements are out, from the next block (ahead of the wrapper's changes
// sent after it) and from the message thread (after the program's edits).
void NIMBProcessor::reassertRestoredValues()
{
    const auto& params = getParameters();
    for (size_t i = 0; i < restoredValues.size(); ++i)
        restoredValues[i].store (params[(int) i]->getValue());
    reassertFromNextBlock.store (true);
    juce::MessageManager::callAsync ([weak = juce::WeakReference<NIMBProcessor> (this)]
                                     {
                                         if (auto* self = weak.get())
                                             self->session.asOneChange ([self] { self->reassert(); });
                                     });
}

// Sets each parameter to its restored value, or says the value again where it
// already has it: ten notifications through the framework's own path (the
// one host automation takes), once per such restore.
void NIMBProcessor::reassert()
{
    const auto& params = getParameters();
    for (size_t i = 0; i < restoredValues.size(); ++i)
    {
        const float value = restoredValues[i].load();
        if (params[(int) i]->getValue() != value)
            params[(int) i]->setValueNotifyingHost (value);
        else
            params[(int) i]->sendValueChangedMessageToListeners (value);
    }
}

//==============================================================================
void NIMBProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    if (auto mappings = midiLearn.getSavedState(); mappings.isValid())
        state.appendChild (mappings, nullptr);
    session.writeState (state);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

// Safe on any thread: the parameter tree, the session and the MIDI mappings
// each guard their own part, and the whole restore is one session change, so
// no command of the window (undo, A/B, a preset) can interleave with it.
void NIMBProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (session.getStateType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    const int program = nimb::storedInt (tree.getProperty ("program"), 0);
    tree.removeProperty ("program", nullptr);
    const auto compare = tree.getChildWithName ("COMPARE");
    tree.removeChild (compare, nullptr);
    const auto mappings = tree.getChildWithName ("MIDI_MAPPINGS");
    tree.removeChild (mappings, nullptr);
    giveEveryParameterAFiniteValue (tree);
    session.asOneChange ([&]
                         {
                             parameters.replaceState (tree);
                             session.restoreState (program, compare);
                             tellHostTheValues();
                             midiLearn.restoreFromState (mappings);
                         });
    if (programValuesInFlight.exchange (false))
        reassertRestoredValues();
}

void NIMBProcessor::tellHostTheValues()
{
    for (auto* param : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
        {
            const float n = ranged->convertTo0to1 (parameters.getRawParameterValue (ranged->getParameterID())->load());
            if (std::abs (ranged->getValue() - n) > 1e-6f)
                ranged->setValueNotifyingHost (n);
        }
}

// Every parameter gets one finite number: a stored entry that is missing or not
// a finite number falls back to the parameter's default, so a damaged session
// can never put NaN in a parameter. The number is stored back as a number so
// the parameter tree never parses the text itself.
void NIMBProcessor::giveEveryParameterAFiniteValue (juce::ValueTree& tree) const
{
    for (auto* param : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        if (ranged == nullptr)
            continue;
        const auto fallback = (double) ranged->convertFrom0to1 (ranged->getDefaultValue());
        bool found = false;
        for (auto entry : tree) // every entry for the id, duplicates included
            if (entry.getProperty ("id").toString() == ranged->getParameterID())
            {
                const auto stored = nimb::storedNumber (entry.getProperty ("value"));
                entry.setProperty ("value", stored && std::isfinite (*stored) ? *stored : fallback, nullptr);
                found = true;
            }
        if (! found)
        {
            juce::ValueTree entry ("PARAM");
            entry.setProperty ("id", ranged->getParameterID(), nullptr);
            entry.setProperty ("value", fallback, nullptr);
            tree.appendChild (entry, nullptr);
        }
    }
}

bool NIMBProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

NIMBProcessor* NIMBProcessor::takeCreatedOnThisThread() noexcept { return std::exchange (createdOnThisThread, nullptr); }

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return createdOnThisThread = new NIMBProcessor(); }
