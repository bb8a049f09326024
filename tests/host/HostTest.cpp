#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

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

enum class Format { vst3, lv2 };

std::unique_ptr<juce::AudioPluginFormat> makeFormat (Format format)
{
    if (format == Format::vst3)
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

class HostedPlugin : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        juce::MessageManager::getInstance();
        format = makeFormat (GetParam());
        juce::String identifier = NIMBUS_VST3_PATH;
        if (GetParam() == Format::lv2)
        {
            format->searchPathsForPlugins (juce::FileSearchPath (NIMBUS_LV2_DIR), true, false);
            identifier = NIMBUS_LV2_URI;
        }
        format->findAllTypesForFile (descriptions, identifier);
        ASSERT_EQ (descriptions.size(), 1) << "the plug-in binary was not found: " << identifier;
    }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (*descriptions[0], rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    static juce::Array<juce::AudioProcessorParameter*> productParameters (juce::AudioPluginInstance& instance)
    {
        return instance.getParameters();
    }

    // VST3 parameter ids are hashes of the string ids; LV2 ids end in them.
    juce::AudioProcessorParameter* findParameter (const juce::Array<juce::AudioProcessorParameter*>& params,
                                                  const char* id) const
    {
        const auto vst3Id = juce::String ((int) (juce::String (id).hashCode() & 0x7fffffff));
        for (auto* p : params)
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
        instance.prepareToPlay (rate, block);
        juce::AudioBuffer<float> buffer (2, block);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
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

TEST_P (HostedPlugin, ExposesTheTenParameters)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    const auto params = productParameters (*instance);
    for (int i = 0; i < 10; ++i)
    {
        const auto& expected = expectedParameters[i];
        auto* p = findParameter (params, expected.id);
        ASSERT_NE (p, nullptr) << expected.id;
        if (GetParam() == Format::vst3) // VST3 keeps the plug-in's own order
        {
            EXPECT_EQ (p, params[i]) << expected.id;
        }
        EXPECT_EQ (p->getName (100), expected.name);
        EXPECT_NEAR (p->getDefaultValue(), expected.defaultValue, 1e-6f) << expected.id;
        EXPECT_NEAR (p->getValue(), expected.defaultValue, 1e-6f) << expected.id;
        if (GetParam() == Format::vst3) // LV2 hosts show plain numbers, not the plug-in's texts
        {
            EXPECT_EQ (p->getText (expected.defaultValue, 100), expected.defaultText) << expected.id;
        }
    }
    if (GetParam() == Format::vst3)
    {
        EXPECT_EQ (findParameter (params, "mix")->getText (0.5f, 100), "50 %");
        EXPECT_EQ (findParameter (params, "input")->getText (0.75f, 100), "+12.0 dB");
    }
}

TEST_P (HostedPlugin, OffersMonoAndStereoOnly)
{
    auto instance = load();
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
    const auto params = productParameters (*first);
    const float values[] = { 0.25f, 0.8f, 0.0f, 1.0f, 1.0f, 0.9f, 0.6f, 0.3f, 0.7f, 0.0f };
    for (int i = 0; i < 10; ++i)
        findParameter (params, expectedParameters[i].id)->setValue (values[i]);

    // LV2 hands parameter values to the plug-in while it runs, so run a block
    // as a host would before saving and after restoring.
    runOneBlock (*first);
    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    runOneBlock (*second);
    const auto restored = productParameters (*second);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (findParameter (restored, expectedParameters[i].id)->getValue(), values[i], 1e-5f)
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

    // Switching: the host asks for a program and the instance reports it. (The
    // values a program loads are checked on the processor itself; JUCE's
    // hosting layer does not refresh its parameter mirror after a switch.)
    const int echoPreset = offered.indexOf ("Space / Ambient Long Echo");
    instance->setCurrentProgram (echoPreset);
    runOneBlock (*instance);
    EXPECT_EQ (instance->getCurrentProgram(), echoPreset);
}

TEST_P (HostedPlugin, StateRoundTripsByteForByte)
{
    auto first = load();
    ASSERT_NE (first, nullptr);
    first->setCurrentProgram (4);
    findParameter (productParameters (*first), "mix")->setValue (0.61f);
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

TEST_P (HostedPlugin, SurvivesWhatHostsDo)
{
    // Re-prepares at new rates, block sizes that change every call, every
    // parameter automated every block, bypass flipping, state saved and
    // restored between blocks.
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    const auto params = productParameters (*instance);
    auto* bypass = findParameter (params, "bypass");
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
                if (auto* p = findParameter (params, expectedParameters[i].id); p != bypass)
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
                          [] (const auto& test) { return test.param == Format::vst3 ? "VST3" : "LV2"; });
} // namespace
