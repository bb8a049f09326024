#include "host/ExpectedPresets.h"
#include "host/HostSupport.h"
#include "support/AllocationCounter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

struct ExpectedParameter
{
    const char* id;
    const char* name;
    float defaultValue; // normalised
    const char* defaultText;
};

const ExpectedParameter expectedParameters[] = {
    { "space", "Space", 0.7f, "70 %" },       { "halo", "Halo", 0.5f, "50 %" },
    { "echo", "Echo", 0.4f, "40 %" },         { "shimmer", "Shimmer", 0.2f, "20 %" },
    { "sync", "Sync", 0.4f, "1/4" },          { "time", "Time", 0.4f, "500 ms" },
    { "mix", "Mix", 0.35f, "35 %" },          { "input", "Input", 0.5f, "0.0 dB" },
    { "output", "Output", 0.5f, "0.0 dB" },   { "bypass", "Bypass", 0.0f, "Off" },
};

using hosttest::Format;
using hosttest::makeFormat;

class HostedPlugin : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        hosttest::prepareTheProcessLikeAHost();
        format = makeFormat (GetParam());
        descriptions = hosttest::findPlugin (*format, GetParam());
        ASSERT_EQ (descriptions.size(), 1) << "the plug-in binary was not found in " << hosttest::nameOf (GetParam());
    }

    // Loaded and prepared once, as a host does before it runs a plug-in. (The
    // hosting classes rebuild an LV2 instance on every prepareToPlay and lose
    // parameter values set since the last block, so tests prepare only where
    // a host would.)
    std::unique_ptr<juce::AudioPluginInstance> load (bool prepared = true)
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (*descriptions[0], rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        if (instance != nullptr && prepared)
            instance->prepareToPlay (rate, block);
        return instance;
    }

    // VST3 parameter ids are hashes of the string ids; LV2 ids end in them
    // (a control port's symbol). LV2 hosts reach "bypass" through the
    // plug-in's "enabled" port, which the hosting classes offer as the
    // instance's bypass parameter.
    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const char* id) const
    {
        if (GetParam() == Format::lv2 && juce::String (id) == "bypass")
            return instance.getBypassParameter();
        const auto vst3Id = juce::String ((int) (juce::String (id).hashCode() & 0x7fffffff));
        for (auto* p : instance.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            {
                const auto hostedId = hosted->getParameterID();
                if (GetParam() == Format::vst3 ? hostedId == vst3Id : hostedId.endsWith (juce::String ("/") + id)
                                                                          || hostedId.endsWith (juce::String (":") + id))
                    return p;
            }
        return nullptr;
    }

    static void runOneBlock (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> buffer (2, block);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
    }

    // What a host does between two user actions: its message loop runs (the
    // plug-in's notifications arrive there) and audio blocks go through.
    static void letTheHostRun (juce::AudioPluginInstance& instance, int milliseconds = 100)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int elapsed = 0; elapsed < milliseconds; elapsed += 10)
        {
            buffer.clear();
            instance.processBlock (buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
    }

    // The host's own parameter values against a factory preset ("bypass" is
    // not part of presets and keeps whatever it had).
    void expectHostShows (juce::AudioPluginInstance& instance, const nimbtest::ExpectedPreset& preset)
    {
        for (size_t i = 0; i < nimbtest::presetIds.size(); ++i)
        {
            const auto* id = nimbtest::presetIds[i];
            auto* p = findParameter (instance, id);
            ASSERT_NE (p, nullptr) << id;
            EXPECT_NEAR (p->getValue(), nimbtest::normalised (id, preset.values[i]), 1e-5f)
                << preset.name << ": " << id << " reads " << p->getText (p->getValue(), 100);
        }
    }


    // The plug-in's own state (its XML document) inside what the host saves:
    // the VST3 hosting classes keep the component's state (the plug-in's blob,
    // the framework's data after it) as "IComponent" in a document of their
    // own; LV2 hosts keep a Turtle text with the port values and the blob as
    // the "StateString" property.
    std::unique_ptr<juce::XmlElement> pluginState (juce::AudioPluginInstance& instance) const
    {
        juce::MemoryBlock saved, blob;
        instance.getStateInformation (saved);
        if (GetParam() == Format::vst3)
        {
            const auto host = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            auto* component = host != nullptr ? host->getChildByName ("IComponent") : nullptr;
            if (component == nullptr || ! blob.fromBase64Encoding (component->getAllSubText()))
                return nullptr;
        }
        else if (! blob.fromBase64Encoding (stateStringLiteral (saved.toString())))
        {
            return nullptr;
        }
        return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    }

    // Hands the plug-in a state of its own (LV2: with the port values the
    // host has now, so only the plug-in's values change).
    void setPluginState (juce::AudioPluginInstance& instance, const juce::XmlElement& xml) const
    {
        juce::MemoryBlock blob, saved;
        juce::AudioProcessor::copyXmlToBinary (xml, blob);
        instance.getStateInformation (saved);
        if (GetParam() == Format::vst3)
        {
            auto host = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
            ASSERT_NE (host, nullptr);
            host->deleteAllChildElementsWithTagName ("IComponent");
            host->createNewChildElement ("IComponent")->addTextElement (blob.toBase64Encoding());
            juce::AudioProcessor::copyXmlToBinary (*host, blob);
        }
        else
        {
            const auto text = saved.toString();
            const auto replaced = text.replace ("\"" + stateStringLiteral (text) + "\"",
                                                "\"" + blob.toBase64Encoding() + "\"");
            blob = juce::MemoryBlock (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
        }
        instance.setStateInformation (blob.getData(), (int) blob.getSize());
    }

    static juce::String stateStringLiteral (const juce::String& hostState)
    {
        return hostState.fromFirstOccurrenceOf (juce::String (NIMBUS_LV2_URI) + ":StateString>", false, false)
            .fromFirstOccurrenceOf ("\"", false, false)
            .upToFirstOccurrenceOf ("\"", false, false);
    }

    static int programIndex (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (int i = 0; i < instance.getNumPrograms(); ++i)
            if (instance.getProgramName (i) == name)
                return i;
        return -1;
    }

    // A value of the plug-in's state (in its own units) as the host's
    // normalised value.
    static double normalisedIn (const juce::XmlElement& state, const char* id)
    {
        return nimbtest::normalised (id, (float) pluginValue (state, id));
    }

    static double pluginValue (const juce::XmlElement& state, const char* id)
    {
        for (auto* param : state.getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id)
                return param->getDoubleAttribute ("value");
        return std::numeric_limits<double>::quiet_NaN();
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
};

TEST_P (HostedPlugin, DescribesItselfAsTheProduct)
{
    const auto& d = *descriptions[0];
    EXPECT_EQ (d.name, "Aerolume Nimbus Vocal Effect");
    EXPECT_EQ (d.manufacturerName, "Orvane");
    EXPECT_FALSE (d.isInstrument);
    if (GetParam() == Format::vst3) // LV2 descriptions carry no version text
    {
        EXPECT_EQ (d.version, "1.0.0");
    }

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Aerolume Nimbus Vocal Effect");
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    if (GetParam() == Format::vst3) // LV2 has no tail-length query
    {
        EXPECT_EQ (instance->getTailLengthSeconds(), 12.0);
    }
}

// Every defined symbol in an ELF binary's dynamic symbol table that another module can bind to
// (what `nm -D --defined-only` lists), sorted; empty with a failure when the file is no 64-bit ELF.
std::vector<std::string> exportedSymbols (const juce::File& binary)
{
    juce::MemoryBlock bytes;
    if (! binary.loadFileAsData (bytes) || bytes.getSize() < sizeof (Elf64_Ehdr))
    {
        ADD_FAILURE() << "cannot read " << binary.getFullPathName();
        return {};
    }
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    const auto& header = *reinterpret_cast<const Elf64_Ehdr*> (data);
    if (std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
        || header.e_shoff + (size_t) header.e_shnum * sizeof (Elf64_Shdr) > size)
    {
        ADD_FAILURE() << binary.getFullPathName() << " is no 64-bit ELF file";
        return {};
    }
    const auto* sections = reinterpret_cast<const Elf64_Shdr*> (data + header.e_shoff);
    std::vector<std::string> names;
    for (int i = 0; i < header.e_shnum; ++i)
    {
        const auto& table = sections[i];
        if (table.sh_type != SHT_DYNSYM || table.sh_link >= header.e_shnum)
            continue;
        const auto& strings = sections[table.sh_link];
        if (table.sh_offset + table.sh_size > size || strings.sh_offset + strings.sh_size > size)
            break;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*> (data + table.sh_offset);
        for (size_t s = 0; s < table.sh_size / sizeof (Elf64_Sym); ++s)
            if (symbols[s].st_shndx != SHN_UNDEF && ELF64_ST_BIND (symbols[s].st_info) != STB_LOCAL
                && symbols[s].st_name < strings.sh_size)
                names.emplace_back (data + strings.sh_offset + symbols[s].st_name);
    }
    std::sort (names.begin(), names.end());
    return names;
}

TEST_P (HostedPlugin, ExportsOnlyItsEntryPoints)
{
    // A plug-in shares the host's process with the host's own code and other
    // plug-ins; whatever it exports, the dynamic linker may bind another
    // module's calls to (the host's std::vector code into the plug-in's
    // operator delete, say). The whole table is checked, weak template code
    // included, and the module must still load and offer its entry points.
    const auto binary = GetParam() == Format::vst3
                            ? juce::String (NIMBUS_VST3_PATH) + "/Contents/x86_64-linux/Aerolume Nimbus Vocal Effect.so"
                            : juce::String (NIMBUS_LV2_DIR) + "/Aerolume Nimbus Vocal Effect.lv2/libAerolume Nimbus Vocal Effect.so";
    const auto expected = GetParam() == Format::vst3
                              ? std::vector<std::string> { "GetPluginFactory", "ModuleEntry", "ModuleExit" }
                              : std::vector<std::string> { "lv2_descriptor", "lv2ui_descriptor" };
    EXPECT_EQ (exportedSymbols (juce::File (binary)), expected);

    auto* module = dlopen (binary.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();
    for (const auto& entry : expected)
        EXPECT_NE (dlsym (module, entry.c_str()), nullptr) << entry;
    dlclose (module);
}

TEST_P (HostedPlugin, ExposesTheTenParameters)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    const auto params = instance->getParameters();
    for (int i = 0; i < 10; ++i)
    {
        const auto& expected = expectedParameters[i];
        auto* p = findParameter (*instance, expected.id);
        ASSERT_NE (p, nullptr) << expected.id;
        if (GetParam() == Format::vst3) // VST3 keeps the plug-in's own order
        {
            EXPECT_EQ (p, params[i]) << expected.id;
        }
        if (GetParam() == Format::vst3 || i < 9) // LV2 hosts name the bypass "Enabled" after its port
        {
            EXPECT_EQ (p->getName (100), expected.name);
        }
        EXPECT_NEAR (p->getDefaultValue(), expected.defaultValue, 1e-6f) << expected.id;
        EXPECT_NEAR (p->getValue(), expected.defaultValue, 1e-6f) << expected.id;
        // LV2 hosts write numbers themselves; only SYNC's choices are named.
        if (GetParam() == Format::vst3 || juce::String (expected.id) == "sync")
        {
            EXPECT_EQ (p->getText (expected.defaultValue, 100), expected.defaultText) << expected.id;
        }
    }
    if (GetParam() == Format::vst3)
    {
        EXPECT_EQ (findParameter (*instance, "mix")->getText (0.5f, 100), "50 %");
        EXPECT_EQ (findParameter (*instance, "input")->getText (0.75f, 100), "+12.0 dB");
    }
    else
    {
        // Nine control ports and the "enabled" port, nothing else.
        EXPECT_EQ (params.size(), 10);
        EXPECT_EQ (findParameter (*instance, "sync")->getAllValueStrings(),
                   juce::StringArray ({ "1/8", "1/8D", "1/4", "1/4D", "1/2", "FREE" }));
    }
}

TEST_P (HostedPlugin, OffersMonoAndStereoOnly)
{
    auto instance = load (false); // layouts are negotiated before a host activates the plug-in
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);
    if (GetParam() == Format::lv2) // LV2 ports are fixed: stereo in, stereo out
        return;
    using Set = juce::AudioChannelSet;
    auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
}

TEST_P (HostedPlugin, RendersAudio)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random random (1234);
    double energy = 0;
    for (int b = 0; b < 100; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, b < 50 ? (random.nextFloat() - 0.5f) * 1.6f : 0.0f);
        instance->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                const float y = buffer.getSample (c, i);
                ASSERT_TRUE (std::isfinite (y));
                ASSERT_LE (std::abs (y), 0.8912509f);
                energy += y * y;
            }
    }
    EXPECT_GT (energy, 1.0);
    instance->releaseResources();
}

TEST_P (HostedPlugin, SavesAndRestoresState)
{
    auto first = load();
    ASSERT_NE (first, nullptr);
    const float values[] = { 0.25f, 0.8f, 0.0f, 1.0f, 1.0f, 0.9f, 0.6f, 0.3f, 0.7f, 0.0f };
    for (int i = 0; i < 10; ++i)
        findParameter (*first, expectedParameters[i].id)->setValue (values[i]);

    // LV2 hands port values to the plug-in while it runs, so run a block as a
    // host would before saving and after restoring.
    runOneBlock (*first);
    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    runOneBlock (*second);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (findParameter (*second, expectedParameters[i].id)->getValue(), values[i], 1e-5f)
            << expectedParameters[i].id;
}

TEST_P (HostedPlugin, OffersTheFactoryPresetsAsPrograms)
{
    const juce::StringArray names { "Init", "Delay Verb / Morning Phase", "Delay Verb / Kestrel Aux",
                                    "Delay Verb / Bridge Bloom", "Layers / Choir of One", "Layers / Cabin Falsetto",
                                    "Layers / Wide Halo", "Shimmer / Octave Heaven", "Space / Hazy Dream Pop",
                                    "Space / Ambient Long Echo", "Space / Eight Second Hall",
                                    "Space / Three Second Hall" };
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getNumPrograms(), 12);
    juce::StringArray offered;
    for (int i = 0; i < 12; ++i)
        offered.add (instance->getProgramName (i));
    if (GetParam() == Format::vst3) // VST3 keeps the table order; LV2 hosts list presets their own way
    {
        EXPECT_EQ (offered, names);
    }
    else
    {
        auto sorted = names;
        sorted.sort (false);
        offered.sort (false);
        EXPECT_EQ (offered, sorted);
    }

    // Switching: the host asks for a program and the instance reports it.
    const int echoPreset = offered.indexOf ("Space / Ambient Long Echo");
    instance->setCurrentProgram (echoPreset);
    runOneBlock (*instance);
    EXPECT_EQ (instance->getCurrentProgram(), echoPreset);
}

TEST_P (HostedPlugin, HostShowsTheValuesOfTheProgramItSwitchedTo)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    letTheHostRun (*instance);
    expectHostShows (*instance, nimbtest::expectedPresets[0]);

    // Every program, in an order where each switch changes something (8 then
    // 0 brings OUTPUT back to 0 dB), and the first one again at the end.
    for (const int program : { 8, 0, 9, 4, 11, 1, 2, 10, 3, 5, 6, 7, 8 })
    {
        const auto& preset = nimbtest::expectedPresets[(size_t) program];
        int index = -1;
        for (int i = 0; i < instance->getNumPrograms(); ++i)
            if (instance->getProgramName (i) == preset.name)
                index = i;
        ASSERT_GE (index, 0) << preset.name;
        instance->setCurrentProgram (index);
        letTheHostRun (*instance);
        expectHostShows (*instance, preset);
    }
}

// Ardour restores a VST3 session that names a factory program as its last
// preset by setting that program first (through the edit controller, on its
// own thread), then the state: edits made on top of the program must come
// back, in what the plug-in plays and in what the host shows.
TEST_P (HostedPlugin, EditsOnAProgramComeBackWhenTheHostSetsTheProgramFirst)
{
    struct Case
    {
        const char* program;
        const char* id;
        float edited; // normalised
    };
    const Case cases[] = {
        { "Space / Hazy Dream Pop", "mix", 0.33f },
        { "Space / Eight Second Hall", "space", 0.6f },
        { "Space / Hazy Dream Pop", "output", 0.3f },
        { "Space / Ambient Long Echo", "time", 0.3f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.program) + " then " + c.id);
        auto first = load();
        ASSERT_NE (first, nullptr);
        const int program = programIndex (*first, c.program);
        ASSERT_GE (program, 0);
        first->setCurrentProgram (program);
        letTheHostRun (*first);
        findParameter (*first, c.id)->setValue (c.edited);
        letTheHostRun (*first);
        juce::MemoryBlock saved;
        first->getStateInformation (saved);

        auto second = load();
        ASSERT_NE (second, nullptr);
        second->setCurrentProgram (program);
        second->setStateInformation (saved.getData(), (int) saved.getSize());
        letTheHostRun (*second, 500);
        EXPECT_NEAR (findParameter (*second, c.id)->getValue(), c.edited, 1e-5f) << "what the host shows";
        const auto state = pluginState (*second);
        ASSERT_NE (state, nullptr);
        auto* param = findParameter (*second, c.id);
        EXPECT_EQ (param->getText ((float) normalisedIn (*state, c.id), 100), param->getText (c.edited, 100))
            << "what the plug-in holds";
    }
}

TEST_P (HostedPlugin, StateRoundTripsByteForByte)
{
    auto first = load();
    ASSERT_NE (first, nullptr);
    first->setCurrentProgram (4);
    findParameter (*first, "mix")->setValue (0.61f);
    runOneBlock (*first);
    juce::MemoryBlock saved, again;
    first->getStateInformation (saved);

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    runOneBlock (*second);
    second->getStateInformation (again);
    EXPECT_EQ (saved, again);
}

TEST_P (HostedPlugin, BlocksAllocateNothingButTheVst3WrappersOwnCopy)
{
    // Audio blocks with a parameter moving every block (through a control
    // port in LV2). JUCE 7.0.5's VST3 wrapper copies the input bus's channel
    // mapping, a std::vector, on every block (juce_VST3Common.h, "const auto
    // mapping = map[busIndex]"): one allocation per block that no bus layout
    // avoids. Nothing else may allocate, the hosting side included.
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random random (5); // seeded: the same run every time
    auto* mix = findParameter (*instance, "mix");
    letTheHostRun (*instance);

    constexpr int blocks = 200;
    std::size_t allocations = 0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, (random.nextFloat() - 0.5f) * 0.5f);
        mix->setValue (random.nextFloat());
        const nimbtest::AllocationScope scope;
        instance->processBlock (buffer, midi);
        allocations += scope.allocations();
    }
    const std::size_t allowed = GetParam() == Format::vst3 ? blocks : 0;
    EXPECT_LE (allocations, allowed);
}

TEST_P (HostedPlugin, MidiControllersReachMidiLearn)
{
    // A controller learned for MIX (CC 21 on channel 1, stored with the
    // session) moves it from the host's MIDI. VST3 has no controller events:
    // the host turns them into the framework's hidden controller parameters
    // (through IMidiMapping), and the wrapper turns those back into MIDI.
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    letTheHostRun (*instance);
    auto xml = pluginState (*instance);
    ASSERT_NE (xml, nullptr);
    auto* mappings = xml->createNewChildElement ("MIDI_MAPPINGS");
    auto* map = mappings->createNewChildElement ("MAP");
    map->setAttribute ("cc", 21);
    map->setAttribute ("ch", 1);
    map->setAttribute ("param", "mix");
    setPluginState (*instance, *xml);
    letTheHostRun (*instance);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    double mix = 0;
    for (int attempt = 0; attempt < 40 && mix != 1.0; ++attempt)
    {
        buffer.clear();
        midi.clear();
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 127), 0);
        instance->processBlock (buffer, midi);
        letTheHostRun (*instance, 50);
        if (const auto state = pluginState (*instance))
            mix = pluginValue (*state, "mix");
    }
    EXPECT_EQ (mix, 1.0);

    if (GetParam() == Format::vst3)
    {
        // Those parameters are there for MIDI only: hosts may not automate them.
        int controllers = 0;
        for (auto* p : instance->getParameters())
            if (p->getName (100).startsWith ("MIDI CC "))
            {
                ++controllers;
                EXPECT_FALSE (p->isAutomatable()) << p->getName (100);
            }
        EXPECT_EQ (controllers, 16 * 130);
    }
}

TEST_P (HostedPlugin, SurvivesWhatHostsDo)
{
    // Re-prepares at new rates, block sizes that change every call, every
    // parameter automated every block, bypass flipping, state saved and
    // restored between blocks.
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    auto* bypass = findParameter (*instance, "bypass");
    ASSERT_NE (bypass, nullptr);
    juce::Random random (2026); // seeded: the same run every time
    juce::MidiBuffer midi;
    juce::MemoryBlock state;

    for (const double sampleRate : { 44100.0, 96000.0, 22050.0, 48000.0 })
    {
        instance->releaseResources();
        instance->prepareToPlay (sampleRate, 2048);
        for (int b = 0; b < 120; ++b)
        {
            const int n = 1 + random.nextInt (2048);
            juce::AudioBuffer<float> buffer (2, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, (random.nextFloat() - 0.5f) * 1.6f);
            for (int i = 0; i < 10; ++i)
                if (auto* p = findParameter (*instance, expectedParameters[i].id); p != bypass)
                    p->setValue (b % 9 == 0 ? (float) (b % 2) : random.nextFloat());
            bypass->setValue (b % 7 == 0 ? 1.0f : 0.0f);
            if (b % 40 == 5)
                instance->getStateInformation (state);
            if (b % 40 == 25)
                instance->setStateInformation (state.getData(), (int) state.getSize());
            instance->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const float y = buffer.getSample (c, i);
                    ASSERT_TRUE (std::isfinite (y) && std::abs (y) <= 1.0f) << sampleRate << " Hz, block " << b;
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& test) { return hosttest::nameOf (test.param); });

//==============================================================================
// LV2 only: the plug-in's control ports and what travels through them.
class HostedLv2 : public HostedPlugin
{
};

TEST_P (HostedLv2, ControlPortsReachThePlugin)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    letTheHostRun (*instance);

    // Values in the parameters' own units, away from every default.
    const std::array<float, 9> values { 0.25f, 0.8f, 0.1f, 0.9f, 3, 650, 0.6f, -6, 4.5f };
    for (size_t i = 0; i < values.size(); ++i)
        findParameter (*instance, nimbtest::presetIds[i])->setValue (nimbtest::normalised (nimbtest::presetIds[i], values[i]));
    letTheHostRun (*instance);

    const auto state = pluginState (*instance);
    ASSERT_NE (state, nullptr);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR (pluginValue (*state, nimbtest::presetIds[i]), values[i], 1e-4 * std::max (1.0f, std::abs (values[i])))
            << nimbtest::presetIds[i];
}

TEST_P (HostedLv2, WindowTellsTheHostWhatThePluginChangedByItself)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> window (instance->createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    letTheHostRun (*instance);

    // A change the plug-in makes on its own, as MIDI learn or its window's
    // preset menu would: a state whose blob moves MIX and OUTPUT while the
    // host's ports keep their values.
    auto xml = pluginState (*instance);
    ASSERT_NE (xml, nullptr);
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        if (param->getStringAttribute ("id") == "mix")
            param->setAttribute ("value", 0.8);
        if (param->getStringAttribute ("id") == "output")
            param->setAttribute ("value", -6.0);
    }
    setPluginState (*instance, *xml);
    letTheHostRun (*instance, 500);

    auto expected = nimbtest::expectedPresets[0];
    expected.values[6] = 0.8f;
    expected.values[8] = -6.0f;
    expectHostShows (*instance, expected);

    // And the plug-in keeps them: the host's echo is not handed back as news.
    const auto state = pluginState (*instance);
    ASSERT_NE (state, nullptr);
    EXPECT_NEAR (pluginValue (*state, "mix"), 0.8, 1e-6);
    EXPECT_NEAR (pluginValue (*state, "output"), -6.0, 1e-6);
    window.reset();
}

// LV2 hosts own the "enabled" port, which the framework turns into the
// plug-in's bypass on every block. A bypass set inside the plug-in (ENGAGE in
// its window, MIDI learn, undo) must last, and reach the host's switch the way
// the other controls reach their ports; the host's own switch still rules.
TEST_P (HostedLv2, BypassSetInsideThePluginLastsAndReachesTheHostsSwitch)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> window (instance->createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    letTheHostRun (*instance);
    auto* hostSwitch = instance->getBypassParameter();
    ASSERT_NE (hostSwitch, nullptr);
    EXPECT_LT (hostSwitch->getValue(), 0.5f);

    // The plug-in bypasses itself (here through a restored state).
    auto xml = pluginState (*instance);
    ASSERT_NE (xml, nullptr);
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == "bypass")
            param->setAttribute ("value", 1.0);
    setPluginState (*instance, *xml);
    letTheHostRun (*instance, 500);
    EXPECT_GT (hostSwitch->getValue(), 0.5f) << "the window wrote the host's switch";
    auto state = pluginState (*instance);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (pluginValue (*state, "bypass"), 1.0) << "the bypass lasted";

    // The host switches the plug-in on again.
    hostSwitch->setValue (0.0f);
    letTheHostRun (*instance, 300);
    state = pluginState (*instance);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (pluginValue (*state, "bypass"), 0.0);
    window.reset();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedLv2, ::testing::Values (Format::lv2),
                          [] (const auto&) { return "LV2"; });
} // namespace
