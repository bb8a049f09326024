// Loads the plug-ins in $HOME's ~/.vst3 and ~/.lv2 (where the release archive's install.sh put
// them, or links to the unpacked Debian package's folders) through the framework's hosting
// classes, as a DAW would, and renders audio through each.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{
// The same rate and block size are used to create the instance, to prepare it and to size the
// buffer. The 60 blocks below last 0.64 s at these values.
constexpr double rate = 48000.0;
constexpr int block = 512;
const juce::String product = "Aerolume Nimbus Vocal Effect";

juce::File home()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
}

class InstalledPlugin : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        // The test runs only when NIMBUS_ARCHIVE_HOME matches HOME's full path. An ordinary run,
        // whose HOME is the user's real folder, loads nothing from it.
        if (juce::SystemStats::getEnvironmentVariable ("NIMBUS_ARCHIVE_HOME", {}) != home().getFullPathName())
            GTEST_SKIP() << "run by tests/package/check-archive.sh with HOME set to the temporary install";

        // The message manager is created before any format or instance, since the framework's
        // plug-in hosting expects one to exist.
        juce::MessageManager::getInstance();
        const juce::String name = GetParam();

        if (name == "VST3")
            format = std::make_unique<juce::VST3PluginFormat>();
        else
            format = std::make_unique<juce::LV2PluginFormat>();

        folder = home().getChildFile (name == "VST3" ? ".vst3" : ".lv2");
        // The search is recursive and leaves out plug-ins that need asynchronous instantiation.
        // For LV2 it returns URIs, not file paths.
        const auto found = format->searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), true, false);

        // The LV2 world also lists the system's plug-ins: take only this product's.
        for (const auto& identifier : found)
            if (name == "VST3" || identifier == NIMBUS_LV2_URI)
                format->findAllTypesForFile (descriptions, identifier);
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::File folder;
    juce::OwnedArray<juce::PluginDescription> descriptions;
};

TEST_P (InstalledPlugin, LoadsFromTheUsersFolderAndRenders)
{
    // Exactly one description must be found; a stray second copy in the folder fails here as
    // surely as none.
    ASSERT_EQ (descriptions.size(), 1) << "no single plug-in in " << folder.getFullPathName();
    const auto& description = *descriptions[0];
    EXPECT_EQ (description.name, product);
    EXPECT_EQ (description.manufacturerName, "Orvane");

    if (juce::String (GetParam()) == "VST3")
    {
        // Only VST3 identifiers are file paths, so only they can be checked to lie inside the
        // folder.
        EXPECT_TRUE (juce::File (description.fileOrIdentifier).isAChildOf (folder)) << description.fileOrIdentifier;
    }

    juce::String error;
    auto instance = format->createInstanceFromDescription (description, rate, block, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_EQ (instance->getName(), product);

    // The product's parameters, by name (VST3 hosts also see the MIDI controller parameters).
    juce::StringArray names;

    // Names are requested up to 100 characters, so the comparisons below are not cut short by a
    // smaller limit.
    for (auto* parameter : instance->getParameters())
        names.add (parameter->getName (100));

    for (const auto* expected : { "Space", "Halo", "Echo", "Shimmer", "Sync", "Time", "Mix", "Input", "Output" })
        EXPECT_TRUE (names.contains (expected)) << expected;

    instance->prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    // The seed is printed so a failing run can be repeated with the same noise.
    const juce::int64 seed = 20240601;
    std::cout << "noise seed " << seed << std::endl;
    juce::Random random (seed);
    double energy = 0.0;

    // The first 30 blocks carry uniform noise in -0.5..0.5; the last 30 are silence, so the tail
    // is checked for finite output too.
    for (int b = 0; b < 60; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, b < 30 ? (random.nextFloat() - 0.5f) : 0.0f);

        instance->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                const auto y = buffer.getSample (c, i);
                ASSERT_TRUE (std::isfinite (y));
                energy += (double) y * y;
            }
    }

    // The input noise has a mean square of 1/12, so its 30 × 512 × 2 samples sum to about 2560. A
    // threshold of 1.0 only requires that the output is not close to silent.
    EXPECT_GT (energy, 1.0);
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Archive, InstalledPlugin, ::testing::Values ("VST3", "LV2"));
} // namespace
