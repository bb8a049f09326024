#include "processor/PluginProcessor.h"

#include "processor/Parameters.h"
#include "state/Presets.h"
#include "state/StoredNumber.h"

#include <cmath>

namespace
{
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
    setLatencySamples (0);
    history.getTag = [this] { return presetTag(); };
    history.setTag = [this] (const juce::String& tag) { applyPresetTag (tag); };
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
    juce::ScopedNoDenormals noDenormals;

    // Learned controllers are only queued here; the learn manager's timer moves
    // the parameters on the message thread.
    midiLearn.processMidi (midi);

    const int numSamples = buffer.getNumSamples();
    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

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

// Until the painted editor lands, hosts get the framework's generic editor.
juce::AudioProcessorEditor* NIMBProcessor::createEditor() { return new juce::GenericAudioProcessorEditor (*this); }
bool NIMBProcessor::hasEditor() const { return true; }

//==============================================================================
int NIMBProcessor::getNumPrograms() { return (int) NIMBPresets::all().size(); }
int NIMBProcessor::getCurrentProgram() { return currentProgram; }

const juce::String NIMBProcessor::getProgramName (int index)
{
    const auto& table = NIMBPresets::all();
    return juce::isPositiveAndBelow (index, (int) table.size()) ? juce::String (table[(size_t) index].name)
                                                                : juce::String();
}

void NIMBProcessor::changeProgramName (int, const juce::String&) {}

void NIMBProcessor::setCurrentProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, getNumPrograms()))
        return;
    // A host switching programs from another thread makes no undo point.
    if (juce::MessageManager::existsAndIsCurrentThread())
        history.checkpoint();
    loadProgram (index);
}

// One preset load is one undo step: the gestures inside take no checkpoint.
void NIMBProcessor::loadProgram (int index)
{
    const nimb::UndoHistory::Suspend suspend (history);
    currentProgram = index;
    userPresetName.clear();
    NIMBPresets::apply (NIMBPresets::all()[(size_t) index], parameters);
}

void NIMBProcessor::resetToDefaults()
{
    history.checkpoint();
    loadProgram (0);
}

//==============================================================================
juce::String NIMBProcessor::presetTag() const
{
    return userPresetName.isNotEmpty() ? "user:" + userPresetName : "program:" + juce::String (currentProgram.load());
}

void NIMBProcessor::applyPresetTag (const juce::String& tag)
{
    if (tag.startsWith ("user:"))
    {
        userPresetName = tag.fromFirstOccurrenceOf ("user:", false, false);
    }
    else if (tag.startsWith ("program:"))
    {
        userPresetName.clear();
        const int program = nimb::storedInt (tag.fromFirstOccurrenceOf ("program:", false, false), 0);
        currentProgram = juce::isPositiveAndBelow (program, getNumPrograms()) ? program : 0;
    }
}

NIMBProcessor::Slot NIMBProcessor::getActiveSlot() const
{
    const juce::ScopedLock lock (compareLock);
    return activeSlot;
}

nimb::Snapshot NIMBProcessor::getOtherSlot() const
{
    const juce::ScopedLock lock (compareLock);
    return otherSlot;
}

void NIMBProcessor::selectCompareSlot (Slot slot)
{
    if (slot == getActiveSlot())
        return;
    auto now = history.capture();
    nimb::Snapshot target;
    {
        const juce::ScopedLock lock (compareLock);
        target = otherSlot.hasValues() ? otherSlot : now;
        otherSlot = std::move (now);
        activeSlot = slot;
    }
    // The history now holds the past of the slot switched to; the slot left
    // keeps its own past for later.
    std::swap (history.stacks, otherStacks);
    const nimb::UndoHistory::Suspend suspend (history);
    history.apply (target);
}

void NIMBProcessor::copyAToB()
{
    auto now = history.capture();
    if (getActiveSlot() == Slot::B)
    {
        const auto a = getOtherSlot();
        if (a.hasValues() && a != now)
        {
            history.checkpoint();
            const nimb::UndoHistory::Suspend suspend (history);
            history.apply (a);
        }
        return;
    }

    nimb::Snapshot previousB;
    {
        const juce::ScopedLock lock (compareLock);
        previousB = std::exchange (otherSlot, now);
    }
    // B's previous settings become one undo step in B's own history.
    if (previousB.hasValues() && previousB != now)
    {
        otherStacks.undoStack.push_back (std::move (previousB));
        if ((int) otherStacks.undoStack.size() > history.depth)
            otherStacks.undoStack.erase (otherStacks.undoStack.begin());
    }
    otherStacks.redoStack.clear();
    otherStacks.lastSnapshot = std::move (now);
}

juce::ValueTree NIMBProcessor::writeCompare() const
{
    const juce::ScopedLock lock (compareLock);
    juce::ValueTree compare ("COMPARE");
    compare.setProperty ("active", activeSlot == Slot::B ? "B" : "A", nullptr);
    if (otherSlot.hasValues())
    {
        juce::ValueTree other ("OTHER");
        other.setProperty ("preset", otherSlot.tag, nullptr);
        const auto& params = getParameters();
        for (size_t j = 0; j < (size_t) params.size() && j < otherSlot.values.size(); ++j)
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[(int) j]))
            {
                juce::ValueTree entry ("P");
                entry.setProperty ("id", withId->getParameterID(), nullptr);
                entry.setProperty ("v", (double) otherSlot.values[j], nullptr);
                other.appendChild (entry, nullptr);
            }
        compare.appendChild (other, nullptr);
    }
    return compare;
}

void NIMBProcessor::readCompare (const juce::ValueTree& compare)
{
    nimb::Snapshot other;
    if (const auto stored = compare.getChildWithName ("OTHER"); stored.isValid())
    {
        other.tag = stored.getProperty ("preset").toString();
        for (auto* param : getParameters())
        {
            float v = param->getDefaultValue();
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (param))
            {
                const auto entry = stored.getChildWithProperty ("id", withId->getParameterID());
                // A value that is not a finite number keeps the default.
                if (const auto read = nimb::storedNumber (entry.getProperty ("v")); read && std::isfinite (*read))
                    v = (float) juce::jlimit (0.0, 1.0, *read);
            }
            other.values.push_back (v);
        }
    }
    const juce::ScopedLock lock (compareLock);
    otherSlot = std::move (other);
    activeSlot = compare.getProperty ("active").toString() == "B" ? Slot::B : Slot::A;
}

//==============================================================================
std::unique_ptr<juce::XmlElement> NIMBProcessor::userPresetXml()
{
    auto state = parameters.copyState();
    state.setProperty ("program", currentProgram.load(), nullptr);
    // Mappings belong to the user's setup, not to a sound.
    if (auto mappings = state.getChildWithName ("MIDI_MAPPINGS"); mappings.isValid())
        state.removeChild (mappings, nullptr);
    return state.createXml();
}

bool NIMBProcessor::loadUserPresetState (const juce::XmlElement& xml, const juce::String& name)
{
    if (! xml.hasTagName (parameters.state.getType()))
        return false;

    const auto tree = juce::ValueTree::fromXml (xml);
    history.checkpoint();
    {
        // One load is one undo step however many parameters move.
        const nimb::UndoHistory::Suspend suspend (history);
        for (auto* param : getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
            if (ranged == nullptr || ranged->getParameterID() == NIMBParams::bypass)
                continue;
            const auto entry = tree.getChildWithProperty ("id", ranged->getParameterID());
            const float target = presetFileValue (*ranged, entry);
            if (std::abs (ranged->getValue() - target) > 1e-7f)
            {
                ranged->beginChangeGesture();
                ranged->setValueNotifyingHost (target);
                ranged->endChangeGesture();
            }
        }
    }
    const int program = nimb::storedInt (tree.getProperty ("program"), 0);
    currentProgram = juce::isPositiveAndBelow (program, getNumPrograms()) ? program : 0;
    userPresetName = name;
    return true;
}

// A stored value in the parameter's units, normalised and clamped to its range;
// the default when it is missing or not a number. Infinities clamp to the ends.
float NIMBProcessor::presetFileValue (const juce::RangedAudioParameter& param, const juce::ValueTree& entry)
{
    const auto stored = nimb::storedNumber (entry.getProperty ("value"));
    if (! stored.has_value() || std::isnan (*stored))
        return param.getDefaultValue();
    const auto& range = param.getNormalisableRange();
    return param.convertTo0to1 ((float) juce::jlimit ((double) range.start, (double) range.end, *stored));
}

//==============================================================================
void NIMBProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty ("program", currentProgram.load(), nullptr);
    state.appendChild (writeCompare(), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void NIMBProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    const int program = nimb::storedInt (tree.getProperty ("program"), 0);
    tree.removeProperty ("program", nullptr);
    const auto compare = tree.getChildWithName ("COMPARE");
    tree.removeChild (compare, nullptr);
    giveEveryParameterAFiniteValue (tree);
    parameters.replaceState (tree);
    currentProgram = juce::isPositiveAndBelow (program, getNumPrograms()) ? program : 0;

    // Let the host see the restored values.
    for (auto* param : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
        {
            const float n = ranged->convertTo0to1 (parameters.getRawParameterValue (ranged->getParameterID())->load());
            if (std::abs (ranged->getValue() - n) > 1e-6f)
                ranged->setValueNotifyingHost (n);
        }

    readCompare (compare);
    // The mappings and both histories belong to the message thread (its timer
    // and the editor's commands use them): a host restoring state from another
    // thread hands that part over instead of racing them.
    if (juce::MessageManager::existsAndIsCurrentThread())
        forgetHistoryAndRestoreMappings();
    else
        juce::MessageManager::callAsync ([weak = juce::WeakReference<NIMBProcessor> (this)]
                                         {
                                             if (auto* self = weak.get())
                                                 self->forgetHistoryAndRestoreMappings();
                                         });
}

void NIMBProcessor::forgetHistoryAndRestoreMappings()
{
    midiLearn.restoreFromState();
    history.clear();
    otherStacks = {};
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

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new NIMBProcessor(); }
