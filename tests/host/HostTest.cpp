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

    // Parameters as the host lists them, minus any the format adds itself.
    static juce::Array<juce::AudioProcessorParameter*> productParameters (juce::AudioPluginInstance& instance)
    {
        juce::Array<juce::AudioProcessorParameter*> result;
        for (auto* p : instance.getParameters())
            if (p->getName (100) != "Program")
                result.add (p);
        return result;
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
    EXPECT_EQ (d.version, "1.0.0");

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Aerolume Nimbus Vocal Effect");
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    if (GetParam() == Format::vst3) // LV2 has no tail-length query
        EXPECT_EQ (instance->getTailLengthSeconds(), 12.0);
}

TEST_P (HostedPlugin, ExposesTheTenParameters)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    const auto params = productParameters (*instance);
    ASSERT_EQ (params.size(), 10);
    for (int i = 0; i < 10; ++i)
    {
        const auto& expected = expectedParameters[i];
        auto* p = params[i];
        EXPECT_EQ (p->getName (100), expected.name);
        EXPECT_NEAR (p->getDefaultValue(), expected.defaultValue, 1e-6f) << expected.id;
        EXPECT_NEAR (p->getValue(), expected.defaultValue, 1e-6f) << expected.id;
        EXPECT_EQ (p->getText (expected.defaultValue, 100), expected.defaultText) << expected.id;

        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        ASSERT_NE (hosted, nullptr);
        const auto id = hosted->getParameterID();
        if (GetParam() == Format::vst3) // VST3 parameter ids are hashes of the string ids
            EXPECT_EQ (id, juce::String ((int) (juce::String (expected.id).hashCode() & 0x7fffffff))) << expected.id;
        else
            EXPECT_TRUE (id.endsWith (expected.id)) << id;
    }
    EXPECT_EQ (params[6]->getText (0.5f, 100), "50 %");
    EXPECT_EQ (params[7]->getText (0.75f, 100), "+12.0 dB");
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
    auto params = productParameters (*first);
    const float values[] = { 0.25f, 0.8f, 0.0f, 1.0f, 1.0f, 0.9f, 0.6f, 0.3f, 0.7f, 0.0f };
    for (int i = 0; i < 10; ++i)
        params[i]->setValue (values[i]);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    auto restored = productParameters (*second);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (restored[i]->getValue(), values[i], 1e-5f) << expectedParameters[i].id;
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& info) { return info.param == Format::vst3 ? "VST3" : "LV2"; });
} // namespace
