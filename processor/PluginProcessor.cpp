#include "processor/PluginProcessor.h"

#include "processor/Parameters.h"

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

void NIMBProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& /*midi*/)
{
    juce::ScopedNoDenormals noDenormals;

    // MIDI learn slot: the block's MIDI goes to the learn manager first once it lands.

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
    s.sync = juce::jlimit (0, nimb::freeSyncIndex, static_cast<int> (std::nearbyint (raw[syncRaw]->load())));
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

// Until the factory presets land there is one program.
int NIMBProcessor::getNumPrograms() { return 1; }
int NIMBProcessor::getCurrentProgram() { return currentProgram; }
void NIMBProcessor::setCurrentProgram (int) {}
const juce::String NIMBProcessor::getProgramName (int) { return "Default"; }
void NIMBProcessor::changeProgramName (int, const juce::String&) {}

// Until the full session document lands, the state is the parameter tree.
void NIMBProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void NIMBProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml != nullptr && xml->hasTagName (parameters.state.getType()))
        parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

bool NIMBProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new NIMBProcessor(); }
