#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test executable runs with the framework initialised, as a host would
// have it (message manager, timers), without running a message loop.
namespace
{
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce::MessageManager::getInstance(); }
    void TearDown() override { juce::DeletedAtShutdown::deleteAll(); juce::MessageManager::deleteInstance(); }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
} // namespace
