// The plug-in window as an LV2 UI: the framework's UI inside, given the
// framework's own instance (the host only knows the bridge's), and on every
// idle call it writes the parameter changes the plug-in made to the host's
// control ports, so that the host shows and records what the window did.

#include "plugin/lv2/PortBridge.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>

#include <cstring>
#include <new>
#include <vector>

// The framework's own UI descriptor, exported under another name; the bridge wraps its entry 0.
extern "C" const LV2UI_Descriptor* nimbus_juce_lv2ui_descriptor (uint32_t index);

namespace nimblv2
{
namespace
{
const LV2UI_Descriptor& frameworkUi() { return *nimbus_juce_lv2ui_descriptor (0); }

// Null when the framework's UI does not offer the extension.
template <typename Interface>
const Interface* frameworkExtension (const char* uri)
{
    return static_cast<const Interface*> (frameworkUi().extension_data (uri));
}

class UiBridge
{
public:
    UiBridge (LV2UI_Handle innerIn, PortBridge& pluginIn, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn) :
        inner (innerIn), plugin (pluginIn), write (writeIn), controller (controllerIn)
    {
    }

    // Destroying the bridge also destroys the framework's UI instance, so the cleanup callback
    // only has to delete the bridge.
    ~UiBridge() { frameworkUi().cleanup (inner); }

    LV2UI_Handle innerHandle() const noexcept { return inner; }

    // takeForHost gives a value only when the plug-in published one the host has not yet been
    // told, so an idle call with nothing new writes nothing. Format 0 is the plain float port
    // protocol, and the enabled slot goes to its own port index.
    void tellHost() const
    {
        for (int i = 0; i < numControlPorts; ++i)
            if (const auto value = plugin.sync().takeForHost (i))
                write (controller, firstControlPort + (uint32_t) i, sizeof (float), 0, &*value);
        if (const auto value = plugin.sync().takeForHost (PortSync::enabledSlot))
            write (controller, enabledPort, sizeof (float), 0, &*value);
    }

    // Copies the host's features so that the instance-access entry can point at the framework's
    // instance instead of the bridge's without touching the host's array.
    static LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char* pluginUri, const char* bundle,
                                     LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                                     const LV2_Feature* const* features)
    {
        PortBridge* plugin = nullptr;
        std::vector<LV2_Feature> own;
        for (auto f = features; f != nullptr && *f != nullptr; ++f)
        {
            own.push_back (**f);
            if (std::strcmp ((*f)->URI, LV2_INSTANCE_ACCESS_URI) == 0 && (*f)->data != nullptr)
            {
                plugin = static_cast<PortBridge*> ((*f)->data);
                own.back().data = plugin->innerHandle();
            }
        }
        // Without instance access there is no PortSync to read, and without write there is no way
        // to send values back, so the UI is refused.
        if (plugin == nullptr || write == nullptr)
            return nullptr;

        std::vector<const LV2_Feature*> pointers;
        for (auto& f : own)
            pointers.push_back (&f);
        // LV2 feature arrays end with a null pointer.
        pointers.push_back (nullptr);

        const auto& ui = frameworkUi();
        auto* inner = ui.instantiate (&ui, pluginUri, bundle, write, controller, widget, pointers.data());
        if (inner == nullptr)
            return nullptr;
        // If the allocation fails, the framework UI that was already created is cleaned up so that
        // it does not leak.
        auto* created = new (std::nothrow) UiBridge (inner, *plugin, write, controller);
        if (created == nullptr)
            ui.cleanup (inner);
        return created;
    }

private:
    // Owned by the bridge and released in the destructor.
    const LV2UI_Handle inner;
    PortBridge& plugin;
    const LV2UI_Write_Function write;
    const LV2UI_Controller controller;
};

// Every handle the host passes in is a UiBridge created by instantiate.
UiBridge& ui (LV2UI_Handle handle) { return *static_cast<UiBridge*> (handle); }

const void* extensionData (const char* uri)
{
    // Each idle call first writes the plug-in's changes, then lets the framework UI run with its
    // own handle.
    static const LV2UI_Idle_Interface idle { [] (LV2UI_Handle h)
                                             {
                                                 ui (h).tellHost();
                                                 const auto* framework = frameworkExtension<LV2UI_Idle_Interface> (
                                                     LV2_UI__idleInterface);
                                                 return framework != nullptr ? framework->idle (ui (h).innerHandle())
                                                                             : 0;
                                             } };
    // The host calls ui_resize with the UI's handle, which is the bridge's, so it is swapped for
    // the framework's before forwarding; 1 reports failure.
    static const LV2UI_Resize resize { nullptr, [] (LV2UI_Feature_Handle h, int width, int height)
                                       {
                                           const auto* framework = frameworkExtension<LV2UI_Resize> (LV2_UI__resize);
                                           return framework != nullptr
                                                      ? framework->ui_resize (ui (h).innerHandle(), width, height)
                                                      : 1;
                                       } };
    // Both calls swap the bridge's handle for the framework's; with no framework interface they
    // answer LV2_OPTIONS_ERR_UNKNOWN.
    static const LV2_Options_Interface options {
        [] (LV2_Handle h, LV2_Options_Option* o)
        {
            const auto* framework = frameworkExtension<LV2_Options_Interface> (LV2_OPTIONS__interface);
            return framework != nullptr ? framework->get (ui (h).innerHandle(), o) : (uint32_t) LV2_OPTIONS_ERR_UNKNOWN;
        },
        [] (LV2_Handle h, const LV2_Options_Option* o)
        {
            const auto* framework = frameworkExtension<LV2_Options_Interface> (LV2_OPTIONS__interface);
            return framework != nullptr ? framework->set (ui (h).innerHandle(), o) : (uint32_t) LV2_OPTIONS_ERR_UNKNOWN;
        }
    };

    // Every interface that receives the UI's handle goes through the bridge;
    // anything else (flags such as ui:noUserResize) is the framework's answer.
    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return frameworkExtension<void> (uri) != nullptr ? &idle : nullptr;
    // Each wrapper is offered only when the framework offers the interface, so the host sees the
    // same set either way; the static tables serve every instance because each call carries its
    // own handle.
    if (std::strcmp (uri, LV2_UI__resize) == 0)
        return frameworkExtension<void> (uri) != nullptr ? &resize : nullptr;
    if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
        return frameworkExtension<void> (uri) != nullptr ? &options : nullptr;
    return frameworkUi().extension_data (uri);
}
} // namespace
} // namespace nimblv2

// Only entry 0 exists.
LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    using namespace nimblv2;
    if (index != 0)
        return nullptr;
    // It keeps the framework UI's URI so the host pairs it with the plug-in as before; port events
    // are forwarded unchanged to the inner instance.
    static const LV2UI_Descriptor d {
        frameworkUi().URI,
        UiBridge::instantiate,
        [] (LV2UI_Handle h) { delete &ui (h); },
        [] (LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
        { frameworkUi().port_event (ui (h).innerHandle(), port, size, format, buffer); },
        extensionData,
    };
    return &d;
}
