// The built LV2 bundle's data as any LV2 host reads it, through lilv (the
// copy compiled into the framework's hosting classes): the control ports with
// their ranges, defaults, units and choices, and the factory presets with the
// port values a host applies.
#include "host/ExpectedPresets.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Port classes, properties and unit URIs are built by appending a local name to one of these
// prefixes, so lv2Core plus "ControlPort" names the control port class.
constexpr auto lv2Core = "http://lv2plug.in/ns/lv2core#";
constexpr auto units = "http://lv2plug.in/ns/extensions/units#";

// One row per control port the bundle must declare, kept in the order of nimbtest::presetIds; the
// preset test asserts that order symbol by symbol before it pairs values by index.
struct ExpectedPort
{
    const char* symbol;
    const char* name;
    float minimum, maximum, defaultValue;
    const char* unit; // units: local name, or nullptr
    // A preset holds the parameter's own value and the port carries that value times scale, so a
    // Space fraction of 0.7 must appear as 70 while Sync and Time pass through unchanged.
    float scale;      // port value per unit of the parameter's own value
};

// Fractions travel as percent (0 to 100), SYNC as its index, TIME in ms,
// INPUT and OUTPUT in dB; "bypass" is the host's own enabled port.
const ExpectedPort expectedPorts[] = {
    { "space", "Space", 0, 100, 70, "pc", 100 },    { "halo", "Halo", 0, 100, 50, "pc", 100 },
    { "echo", "Echo", 0, 100, 40, "pc", 100 },      { "shimmer", "Shimmer", 0, 100, 20, "pc", 100 },
    { "sync", "Sync", 0, 5, 2, nullptr, 1 },        { "time", "Time", 300, 800, 500, "ms", 1 },
    { "mix", "Mix", 0, 100, 35, "pc", 100 },        { "input", "Input", -24, 24, 0, "db", 1 },
    { "output", "Output", -24, 24, 0, "db", 1 },
};

// A URID map for reading presets: URIs numbered in the order first seen.
struct UridMap
{
    // Each URI string is kept with its number, so asking for the same URI again returns the number
    // it got the first time.
    std::map<std::string, LV2_URID> ids;
    // The handle is this, and the captureless lambda turns it back into the map, so a UridMap must
    // stay where it was built: a copy or move would leave the feature pointing at the old object.
    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle h, const char* uri)
                           {
                               auto& known = static_cast<UridMap*> (h)->ids;
                               // size() + 1 is read before the insert, so the first URI gets 1 and
                               // the second gets 2, keeping clear of 0, which LV2 reserves for no
                               // URID; emplace leaves an existing entry alone and returns its
                               // number.
                               return known.emplace (uri, (LV2_URID) known.size() + 1).first->second;
                           } };
};

// Each test gets a fresh lilv world holding only the built bundle; TearDown frees the world, and
// with it every plugin and port pointer taken from it.
class Lv2Data : public ::testing::Test
{
protected:
    void SetUp() override
    {
        world = lilv_world_new();
        // Only this bundle is loaded, not the system's LV2 path, so the tests read the freshly
        // built data and never an installed copy.
        const std::string bundlePath = std::string (NIMBUS_LV2_DIR) + "/Aerolume Nimbus Vocal Effect.lv2/";
        auto* bundle = lilv_new_file_uri (world, nullptr, bundlePath.c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        auto* uri = node (NIMBUS_LV2_URI);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        // A fatal failure in SetUp keeps the test body from running, so no test reaches plugin
        // while it is null.
        ASSERT_NE (plugin, nullptr) << "no plug-in " << NIMBUS_LV2_URI << " in " << bundlePath;
    }

    void TearDown() override { lilv_world_free (world); }

    // Returns a new node that the caller must free with lilv_node_free, as every caller here does.
    LilvNode* node (const std::string& uri) const { return lilv_new_uri (world, uri.c_str()); }

    // Gives nullptr when the plugin has no port with that symbol; the port belongs to the plugin
    // and is not freed here.
    const LilvPort* port (const char* symbol) const
    {
        auto* s = lilv_new_string (world, symbol);
        const auto* p = lilv_plugin_get_port_by_symbol (plugin, s);
        lilv_node_free (s);
        return p;
    }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
};

TEST_F (Lv2Data, EveryParameterIsAControlPortWithItsRangeDefaultAndUnit)
{
    auto* controlPort = node (std::string (lv2Core) + "ControlPort");
    auto* inputPort = node (std::string (lv2Core) + "InputPort");
    auto* unitPredicate = node (std::string (units) + "unit");
    for (const auto& expected : expectedPorts)
    {
        SCOPED_TRACE (expected.symbol);
        const auto* p = port (expected.symbol);
        ASSERT_NE (p, nullptr);
        EXPECT_TRUE (lilv_port_is_a (plugin, p, controlPort));
        EXPECT_TRUE (lilv_port_is_a (plugin, p, inputPort));

        LilvNode* name = lilv_port_get_name (plugin, p);
        EXPECT_STREQ (lilv_node_as_string (name), expected.name);
        lilv_node_free (name);

        // Each of the three values is returned as a new node or left null when the port does not
        // declare it; all three are freed below.
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (plugin, p, &def, &min, &max);
        // Stops this port's checks before a missing bound or default would be read as a float.
        ASSERT_TRUE (def != nullptr && min != nullptr && max != nullptr);
        // Decimal literals: hosts that read only floats (Ardour) must see them.
        EXPECT_TRUE (lilv_node_is_float (def) && lilv_node_is_float (min) && lilv_node_is_float (max));
        EXPECT_FLOAT_EQ (lilv_node_as_float (def), expected.defaultValue);
        EXPECT_FLOAT_EQ (lilv_node_as_float (min), expected.minimum);
        EXPECT_FLOAT_EQ (lilv_node_as_float (max), expected.maximum);
        lilv_node_free (def), lilv_node_free (min), lilv_node_free (max);

        LilvNodes* unit = lilv_port_get_value (plugin, p, unitPredicate);
        if (expected.unit == nullptr)
        {
            EXPECT_EQ (lilv_nodes_size (unit), 0u);
        }
        else
        {
            ASSERT_EQ (lilv_nodes_size (unit), 1u);
            // The unit must be the full URI, so the row's "pc" is checked as the units prefix
            // followed by pc.
            EXPECT_EQ (std::string (lilv_node_as_uri (lilv_nodes_get_first (unit))), std::string (units) + expected.unit);
        }
        lilv_nodes_free (unit);
    }
    lilv_node_free (controlPort), lilv_node_free (inputPort), lilv_node_free (unitPredicate);

    // Nothing but the ports: no patch properties (which hosts such as Ardour
    // show without ever reading them back), no port for the bypass.
    auto* writable = node ("http://lv2plug.in/ns/ext/patch#writable");
    // Any triple with the plugin as subject and patch:writable as predicate would count, whatever
    // its object.
    LilvNodes* properties = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), writable, nullptr);
    EXPECT_EQ (lilv_nodes_size (properties), 0u);
    lilv_nodes_free (properties);
    lilv_node_free (writable);
    // The host's own bypass is found by its lv2:enabled designation, not by a port whose symbol is
    // "bypass".
    EXPECT_EQ (port ("bypass"), nullptr);
    auto* enabled = node (std::string (lv2Core) + "enabled");
    EXPECT_NE (lilv_plugin_get_port_by_designation (plugin, nullptr, enabled), nullptr);
    lilv_node_free (enabled);
}

TEST_F (Lv2Data, SyncNamesItsSixChoicesAtTheirIndices)
{
    const auto* sync = port ("sync");
    ASSERT_NE (sync, nullptr);
    for (const auto* property : { "enumeration", "integer" })
    {
        auto* n = node (std::string (lv2Core) + property);
        EXPECT_TRUE (lilv_port_has_property (plugin, sync, n)) << property;
        lilv_node_free (n);
    }

    // Keyed by value, so the order of the scale points in the bundle does not matter; a repeated
    // value would overwrite its label and fail the comparison.
    std::map<float, std::string> points;
    LilvScalePoints* scalePoints = lilv_port_get_scale_points (plugin, sync);
    LILV_FOREACH (scale_points, i, scalePoints)
    {
        const auto* point = lilv_scale_points_get (scalePoints, i);
        points[lilv_node_as_float (lilv_scale_point_get_value (point))] =
            lilv_node_as_string (lilv_scale_point_get_label (point));
    }
    lilv_scale_points_free (scalePoints);
    const std::map<float, std::string> expected { { 0.0f, "1/8" }, { 1.0f, "1/8D" }, { 2.0f, "1/4" },
                                                  { 3.0f, "1/4D" }, { 4.0f, "1/2" }, { 5.0f, "FREE" } };
    EXPECT_EQ (points, expected);
}

TEST_F (Lv2Data, EveryFactoryPresetSetsThePortsToItsValues)
{
    UridMap map;
    // atom:Float is mapped first and so gets 1; lilv_state uses the same feature when it reads the
    // presets, which makes a port value typed Float carry this number.
    const auto floatType = map.feature.map (map.feature.handle, LV2_ATOM__Float);
    auto* presetClass = node ("http://lv2plug.in/ns/ext/presets#Preset");
    LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass);
    lilv_node_free (presetClass);
    // Only EXPECT: a wrong count still lets the checks below name the preset that is missing.
    EXPECT_EQ (lilv_nodes_size (presets), nimbtest::expectedPresets.size());

    std::map<std::string, std::map<std::string, float>> found; // label -> symbol -> value
    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        // Loads the preset's own resource into the world, so its port values are there before the
        // state is built from it.
        lilv_world_load_resource (world, preset);
        LilvState* state = lilv_state_new_from_world (world, &map.feature, preset);
        ASSERT_NE (state, nullptr);
        struct Collect
        {
            std::map<std::string, float>* values;
            LV2_URID floatType;
        } collect { &found[lilv_state_get_label (state)], floatType };
        lilv_state_emit_port_values (
            state,
            [] (const char* symbol, void* data, const void* value, uint32_t size, uint32_t type)
            {
                auto& c = *static_cast<Collect*> (data);
                (*c.values)[symbol] = (type == c.floatType && size == sizeof (float))
                                          ? *static_cast<const float*> (value)
                                          : std::numeric_limits<float>::quiet_NaN();
            },
            &collect);
        lilv_state_free (state);
    }
    lilv_nodes_free (presets);

    for (const auto& preset : nimbtest::expectedPresets)
    {
        SCOPED_TRACE (preset.name);
        ASSERT_EQ (found.count (preset.name), 1u);
        const auto& values = found[preset.name];
        // With each expected symbol present, a size equal to the nine rows means the preset sets
        // exactly these ports and no other.
        EXPECT_EQ (values.size(), std::size (expectedPorts));
        for (size_t p = 0; p < nimbtest::presetIds.size(); ++p)
        {
            const auto& expected = expectedPorts[p];
            // Pins expectedPorts to the order of nimbtest::presetIds, so index p names the same
            // parameter in both tables.
            ASSERT_STREQ (expected.symbol, nimbtest::presetIds[p]);
            ASSERT_EQ (values.count (expected.symbol), 1u) << expected.symbol;
            EXPECT_FLOAT_EQ (values.at (expected.symbol), preset.values[p] * expected.scale) << expected.symbol;
        }
    }
}
} // namespace
