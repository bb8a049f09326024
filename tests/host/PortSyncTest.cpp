// The LV2 bridge's bookkeeping between the host's control ports and the
// plug-in's own changes, block by block.
#include "plugin/lv2/PortSync.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using nimblv2::PortSync;
using Change = PortSync::Change;

constexpr int mix = 6;

// The bridge's block: classify, and hand over what came from the host.
Change block (PortSync& sync, float portValue)
{
    const auto change = sync.classify (mix, portValue);
    if (change == Change::fromHost)
        sync.forwarded (mix, portValue);
    return change;
}

// The plug-in moves the parameter, the window writes it to the host.
float pluginMovesTo (PortSync& sync, float value)
{
    sync.pluginChanged (mix, value);
    const auto written = sync.takeForHost (mix);
    EXPECT_TRUE (written.has_value());
    return written.value_or (std::numeric_limits<float>::quiet_NaN());
}

TEST (PortSync, HandsTheHostsValuesOverOnceEach)
{
    PortSync sync;
    EXPECT_EQ (block (sync, 35.0f), Change::none) << "MIX's default: the plug-in starts there";
    EXPECT_EQ (block (sync, 80.0f), Change::fromHost);
    EXPECT_EQ (block (sync, 80.0f), Change::none);
    // Back to an earlier value is a change like any other.
    EXPECT_EQ (block (sync, 35.0f), Change::fromHost);
}

TEST (PortSync, OnlyPortsAwayFromTheirDefaultsAreNewsInTheFirstBlock)
{
    // A host that restored a session sets its ports before the first block;
    // a port it leaves at the default must not undo what the plug-in's own
    // restored state holds.
    PortSync sync;
    for (int port = 0; port < nimblv2::numControlPorts; ++port)
    {
        const float defaultValue = nimblv2::controlPorts[(size_t) port].defaultValue;
        EXPECT_EQ (sync.classify (port, defaultValue), Change::none) << nimblv2::controlPorts[(size_t) port].symbol;
        EXPECT_EQ (sync.classify (port, defaultValue + 1.0f), Change::fromHost);
    }
}

TEST (PortSync, NeverHandsOverANonFiniteValue)
{
    PortSync sync;
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() })
        EXPECT_EQ (block (sync, bad), Change::none);
    EXPECT_EQ (block (sync, 36.0f), Change::fromHost);
    EXPECT_EQ (block (sync, std::numeric_limits<float>::quiet_NaN()), Change::none);
}

TEST (PortSync, TheWindowsOwnValuesComingBackAreNotNews)
{
    PortSync sync;
    block (sync, 35.0f);
    // A knob dragged in the window: the plug-in moves through three values
    // and the window writes each; the host's ports deliver them afterwards,
    // when the plug-in is already further on. None may pull it back.
    const float a = pluginMovesTo (sync, 40.0f);
    const float b = pluginMovesTo (sync, 45.0f);
    const float c = pluginMovesTo (sync, 50.0f);
    EXPECT_EQ (block (sync, a), Change::echo);
    EXPECT_EQ (block (sync, c), Change::echo) << "a later echo retires the ones before it";
    EXPECT_EQ (block (sync, b), Change::fromHost) << "an echo already passed is no longer expected";
    // The host's own values still get through.
    EXPECT_EQ (block (sync, 20.0f), Change::fromHost);
}

TEST (PortSync, AHostChangeDropsTheEchoesStillWaiting)
{
    PortSync sync;
    block (sync, 35.0f);
    const float fromWindow = pluginMovesTo (sync, 60.0f);
    EXPECT_EQ (block (sync, 70.0f), Change::fromHost) << "automation wrote over the window's value";
    EXPECT_EQ (block (sync, fromWindow), Change::fromHost);
}

TEST (PortSync, TellsTheWindowOnlyWhatTheHostHasNotGot)
{
    PortSync sync;
    EXPECT_FALSE (sync.takeForHost (mix).has_value());

    // The newest of several plug-in changes, once.
    sync.pluginChanged (mix, 40.0f);
    sync.pluginChanged (mix, 45.0f);
    EXPECT_EQ (sync.takeForHost (mix), 45.0f);
    EXPECT_FALSE (sync.takeForHost (mix).has_value());

    // A host value handed over after the plug-in's change is newer than it.
    sync.pluginChanged (mix, 50.0f);
    EXPECT_EQ (block (sync, 20.0f), Change::fromHost);
    EXPECT_FALSE (sync.takeForHost (mix).has_value());

    // Ports are independent.
    sync.pluginChanged (0, 90.0f);
    EXPECT_FALSE (sync.takeForHost (mix).has_value());
    EXPECT_EQ (sync.takeForHost (0), 90.0f);
}

TEST (PortSync, BeyondItsCapacityEchoesAreHandedOverLikeHostValues)
{
    PortSync sync;
    for (uint32_t i = 1; i <= PortSync::echoCapacity + 1; ++i)
        pluginMovesTo (sync, (float) i);
    EXPECT_EQ (block (sync, (float) PortSync::echoCapacity), Change::echo);
    EXPECT_EQ (block (sync, (float) PortSync::echoCapacity + 1), Change::fromHost) << "was never remembered";
}
} // namespace
