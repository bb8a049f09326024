// The LV2 bridge's bookkeeping between the host's control ports and the
// plug-in's own changes, block by block.
#include "plugin/lv2/PortSync.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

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

// The host's port sequence after the window wrote some values, and what each
// block must make of it. The host may merge the window's writes (deliver only
// the last), deliver them one per block, or reorder them; in every case a host
// value that arrives afterwards gets through.
TEST (PortSync, NoEchoOutlivesWhatTheHostDelivered)
{
    struct Case
    {
        const char* name;
        std::vector<float> windowWrites;
        std::vector<std::pair<float, Change>> portBlocks; // port value, expected classification
    };
    const Case cases[] = {
        { "merged back to where the port was",
          { 40, 35 },
          { { 35, Change::none }, { 40, Change::fromHost }, { 35, Change::fromHost } } },
        { "merged to the newest write",
          { 40, 45, 50 },
          { { 50, Change::echo }, { 45, Change::fromHost }, { 40, Change::fromHost } } },
        { "one per block",
          { 40, 45 },
          { { 40, Change::echo }, { 45, Change::echo }, { 40, Change::fromHost } } },
        { "repeated value, merged",
          { 40, 41, 40 },
          { { 40, Change::echo }, { 41, Change::fromHost } } },
        { "repeated value written while the port held it",
          { 35, 40, 35 },
          { { 35, Change::none }, { 40, Change::fromHost } } },
        { "reordered: the newest first",
          { 40, 45 },
          { { 45, Change::echo }, { 40, Change::fromHost } } },
        { "automation in between",
          { 40, 45 },
          { { 70, Change::fromHost }, { 45, Change::fromHost }, { 40, Change::fromHost } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PortSync sync;
        block (sync, 35.0f);
        for (const float v : c.windowWrites)
            pluginMovesTo (sync, v);
        for (size_t n = 0; n < c.portBlocks.size(); ++n)
            EXPECT_EQ (block (sync, c.portBlocks[n].first), c.portBlocks[n].second) << "block " << n;
    }
}

TEST (PortSync, EchoesTheHostNeverDeliversAreDroppedAfterTheirLifetime)
{
    // A host that ignores the window's write: the port stays where it was.
    PortSync sync (1000);
    block (sync, 35.0f);
    pluginMovesTo (sync, 40.0f);
    for (int n = 0; n < 3; ++n)
    {
        EXPECT_EQ (block (sync, 35.0f), Change::none);
        sync.advance (256);
    }
    EXPECT_EQ (block (sync, 40.0f), Change::echo) << "768 samples: still expected";

    pluginMovesTo (sync, 45.0f);
    for (int n = 0; n < 4; ++n)
    {
        EXPECT_EQ (block (sync, 40.0f), Change::none);
        sync.advance (256);
    }
    EXPECT_EQ (block (sync, 45.0f), Change::fromHost) << "1024 samples later the echo is gone";
}

TEST (PortSync, TheEnabledPortIsASlotOfItsOwn)
{
    PortSync sync;
    constexpr int enabled = PortSync::enabledSlot;
    EXPECT_EQ (sync.classify (enabled, 1.0f), Change::none) << "hosts start plug-ins enabled";
    // ENGAGE pressed in the window: the host gets 0 and sends it back.
    sync.pluginChanged (enabled, 0.0f);
    EXPECT_EQ (sync.takeForHost (enabled), 0.0f);
    EXPECT_FALSE (sync.takeForHost (mix).has_value());
    EXPECT_EQ (sync.classify (enabled, 0.0f), Change::echo);
    // The host's own switch.
    EXPECT_EQ (sync.classify (enabled, 1.0f), Change::fromHost);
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
