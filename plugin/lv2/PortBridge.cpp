/*
 * Exports an LV2 descriptor whose entry points wrap the framework's plug-in instance in a
 * PortBridge. The bridge keeps the atom ports, the enabled port and the control ports, and every
 * other port goes straight to the framework. Each block it settles the framework's enabled value,
 * builds the framework's atom input from port changes and host events, runs the framework, filters
 * its atom output to the host and ages PortSync's echoes. State and the build's data-writing
 * extension are wrapped, and other extension queries go to the framework.
 */
#include "plugin/lv2/PortBridge.h"

#include "plugin/lv2/TurtleData.h"
#include "processor/CancellationHold.h"
#include "processor/PluginProcessor.h"

#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <new>

namespace nimblv2
{
namespace
{
const LV2_Descriptor& frameworkDescriptor() { return *nimbus_juce_lv2_descriptor (0); }

PortBridge& bridge (LV2_Handle handle) { return *static_cast<PortBridge*> (handle); }

// Scans the null-terminated feature list for the URID map. A null list gives null, and instantiate
// then refuses to create an instance.
const LV2_URID_Map* findMap (const LV2_Feature* const* features)
{
    for (auto f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, LV2_URID__map) == 0)
            return static_cast<const LV2_URID_Map*> ((*f)->data);
    return nullptr;
}

LV2_URID map (const LV2_URID_Map& m, const char* uri) { return m.map (m.handle, uri); }

// The build runs the framework's data writer through this extension; the
// bridge rewrites what it wrote so that the data describes the ports.
constexpr auto turtleRecallUri = "https://lv2-extensions.juce.com/turtle_recall";

struct RecallFeature
{
    int (*doRecall) (const char*);
};

// Returns 0 only when the framework's writer returned 0 and describePorts then succeeded. Any
// failure gives 1, and describePorts' message goes to stderr.
int recall (const char* libraryPath)
{
    const auto* framework = static_cast<const RecallFeature*> (frameworkDescriptor().extension_data (turtleRecallUri));
    if (framework == nullptr || framework->doRecall == nullptr || framework->doRecall (libraryPath) != 0)
        return 1;
    const auto result = describePorts (libraryPath);
    if (result.failed())
        std::cerr << result.getErrorMessage() << '\n';
    return result.wasOk() ? 0 : 1;
}

const LV2_State_Interface& frameworkState()
{
    return *static_cast<const LV2_State_Interface*> (frameworkDescriptor().extension_data (LV2_STATE__interface));
}
} // namespace

// The sample rate becomes PortSync's echo lifetime in samples, so an unanswered echo is dropped
// after about one second of audio: 48000 samples at 48 kHz, and at least 1 when the rate is zero.
// Each buffer holds 65536 bytes as 8192 uint64_t values.
PortBridge::PortBridge (const LV2_Descriptor& frameworkIn, LV2_Handle innerIn, const LV2_URID_Map& m,
                        juce::AudioProcessorParameter* bypassIn, double sampleRate) :
    framework (frameworkIn),
    inner (innerIn),
    portSync ((uint32_t) std::max (1.0, sampleRate)),
    bypass (bypassIn),
    mergedIn (new uint64_t[bufferBytes / sizeof (uint64_t)]),
    frameworkOut (new uint64_t[bufferBytes / sizeof (uint64_t)])
{
    lv2_atom_forge_init (&forge, const_cast<LV2_URID_Map*> (&m));
    const juce::String pluginUri (JucePlugin_LV2URI);
    // These URIDs are how mergePortChanges addresses a port's parameter and how
    // takeParameterChange recognises it.
    for (size_t i = 0; i < controlPorts.size(); ++i)
        propertyUrids[i] = map (m, (pluginUri + ":" + controlPorts[i].symbol).toRawUTF8());
    patchSet = map (m, LV2_PATCH__Set);
    patchProperty = map (m, LV2_PATCH__property);
    patchValue = map (m, LV2_PATCH__value);
    atomFloat = map (m, LV2_ATOM__Float);
    atomObject = map (m, LV2_ATOM__Object);
    atomSequence = map (m, LV2_ATOM__Sequence);
    atomChunk = map (m, LV2_ATOM__Chunk);
    atomURID = map (m, LV2_ATOM__URID);

    // The framework always writes into the bridge's buffer and reads the
    // bridge's "enabled" value.
    framework.connect_port (inner, sequenceOutPort, frameworkOut.get());
    // connect never passes these two ports on, so the host cannot replace these buffers.
    framework.connect_port (inner, enabledPort, &frameworkEnabled);
}

PortBridge::~PortBridge() { framework.cleanup (inner); }

LV2_Handle PortBridge::instantiate (const LV2_Descriptor*, double rate, const char* bundle,
                                    const LV2_Feature* const* features)
{
    const auto& framework = frameworkDescriptor();
    const auto* m = findMap (features);
    if (m == nullptr)
        return nullptr;
    // Discards whatever an earlier instantiation on this thread left, so the second take returns
    // only the processor made by this framework.instantiate.
    NIMBProcessor::takeCreatedOnThisThread(); // never an earlier instance's
    auto* inner = framework.instantiate (&framework, rate, bundle, features);
    if (inner == nullptr)
        return nullptr;
    auto* processor = NIMBProcessor::takeCreatedOnThisThread();
    auto* created = new (std::nothrow)
        PortBridge (framework, inner, *m, processor != nullptr ? processor->getBypassParameter() : nullptr, rate);
    // On allocation failure the inner instance is cleaned up and the host gets null.
    if (created == nullptr)
        framework.cleanup (inner);
    return created;
}

void PortBridge::connect (uint32_t port, void* data) noexcept
{
    // With the layout in ControlPorts.h, the control ports are 9 to 17, enabled is 8 and the atom
    // ports are 4 and 5. Audio, latency and free-wheeling ports go to the framework.
    if (port >= firstControlPort && port < firstControlPort + (uint32_t) numControlPorts)
        ports[port - firstControlPort] = static_cast<const float*> (data);
    else if (port == enabledPort)
        hostEnabled = static_cast<const float*> (data);
    else if (port == sequenceInPort)
        hostIn = static_cast<const LV2_Atom_Sequence*> (data);
    else if (port == sequenceOutPort)
        hostOut = static_cast<LV2_Atom_Sequence*> (data);
    else
        framework.connect_port (inner, port, data);
}

void PortBridge::run (uint32_t numSamples) noexcept
{
    syncEnabled();
    const bool merged = mergePortChanges();
    // The framework's input is reconnected every block because it alternates between the merged
    // buffer and the host's sequence.
    framework.connect_port (inner, sequenceInPort,
                            merged ? static_cast<void*> (mergedIn.get()) : const_cast<LV2_Atom_Sequence*> (hostIn));

    auto* out = reinterpret_cast<LV2_Atom*> (frameworkOut.get());
    // The output is reset each block to an empty chunk that announces its full capacity, which is
    // the space an LV2 atom output may fill.
    out->type = atomChunk;
    out->size = (uint32_t) bufferBytes;
    framework.run (inner, numSamples);
    copyOutputToHost();
    portSync.advance (numSamples);
}

// The host's switch wins when the host moved it; otherwise a bypass the
// plug-in set since the last block stays, and the window tells the host.
void PortBridge::syncEnabled() noexcept
{
    constexpr auto slot = PortSync::enabledSlot;
    if (hostEnabled != nullptr && portSync.classify (slot, *hostEnabled) == PortSync::Change::fromHost)
    {
        frameworkEnabled = *hostEnabled > 0.5f ? 1.0f : 0.0f;
        portSync.forwarded (slot, *hostEnabled);
        return;
    }
    if (bypass == nullptr)
        return;
    // A bypass value below 0.5 means processing, so enabled is 1. A bypass of 1.0 gives 0, which
    // is published for the window to write to the host's port.
    const float wanted = bypass->getValue() < 0.5f ? 1.0f : 0.0f;
    if (wanted != frameworkEnabled)
    {
        frameworkEnabled = wanted;
        portSync.pluginChanged (slot, wanted);
    }
}

bool PortBridge::mergePortChanges() noexcept
{
    int count = 0;
    // Only ports the host itself moved are collected. Echoes of the window's writes and unchanged
    // ports are left out.
    for (int i = 0; i < numControlPorts; ++i)
        if (ports[(size_t) i] != nullptr
            && portSync.classify (i, *ports[(size_t) i]) == PortSync::Change::fromHost)
            toForward[(size_t) count++] = i;
    if (count == 0)
        return false;

    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (mergedIn.get()), bufferBytes);
    LV2_Atom_Forge_Frame sequence;
    // The merged sequence takes the host's time unit so that the copied event times keep their
    // meaning. With no host input the unit is 0.
    bool fits = lv2_atom_forge_sequence_head (&forge, &sequence, hostIn != nullptr ? hostIn->body.unit : 0) != 0;

    // The port values first, at the block's start, then the host's events.
    for (int n = 0; n < count && fits; ++n)
    {
        const auto i = (size_t) toForward[(size_t) n];
        LV2_Atom_Forge_Frame object;
        // Port values become parameter values by dividing by the scale, so a space port at 50
        // sends 0.5. Frame time 0 puts them before every host event.
        fits = lv2_atom_forge_frame_time (&forge, 0) && lv2_atom_forge_object (&forge, &object, 0, patchSet)
               && lv2_atom_forge_key (&forge, patchProperty) && lv2_atom_forge_urid (&forge, propertyUrids[i])
               && lv2_atom_forge_key (&forge, patchValue)
               && lv2_atom_forge_float (&forge, *ports[i] / controlPorts[i].scale);
        if (fits)
            lv2_atom_forge_pop (&forge, &object);
    }
    if (hostIn != nullptr && hostIn->atom.type == atomSequence)
        LV2_ATOM_SEQUENCE_FOREACH (hostIn, event)
        {
            if (! fits)
                break;
            fits = lv2_atom_forge_frame_time (&forge, event->time.frames)
                   && lv2_atom_forge_write (&forge, &event->body, (uint32_t) sizeof (LV2_Atom) + event->body.size);
        }
    // When the 64 KiB buffer overflows, nothing is marked forwarded. Classify then reports the
    // same ports again next block, and the host's sequence passes through unchanged meanwhile.
    if (! fits)
        return false;
    lv2_atom_forge_pop (&forge, &sequence);

    // Recorded only after the whole sequence fit, so lastSeen never runs ahead of what the
    // framework received.
    for (int n = 0; n < count; ++n)
    {
        const auto i = toForward[(size_t) n];
        portSync.forwarded (i, *ports[(size_t) i]);
    }
    return true;
}

void PortBridge::copyOutputToHost() noexcept
{
    LV2_Atom_Forge_Frame sequence;
    bool started = false;
    if (hostOut != nullptr)
    {
        // On entry the host's sequence size is its capacity, and the new sequence overwrites it.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (hostOut), hostOut->atom.size);
        started = lv2_atom_forge_sequence_head (&forge, &sequence, 0) != 0;
    }

    // Walked even without a host output, so parameter changes still reach PortSync.
    const auto* produced = reinterpret_cast<const LV2_Atom_Sequence*> (frameworkOut.get());
    if (produced->atom.type == atomSequence)
        LV2_ATOM_SEQUENCE_FOREACH (produced, event)
        {
            // The host hears about parameters through its ports, not as patch properties.
            if (takeParameterChange (event->body))
                continue;
            // Whole events only: one that does not fit is dropped, not cut.
            const auto bytes = (uint32_t) sizeof (LV2_Atom_Event) + lv2_atom_pad_size (event->body.size);
            // A 12-byte body pads to 16 and needs 32 bytes with the 16-byte event header.
            if (started && forge.offset + bytes <= forge.size)
            {
                lv2_atom_forge_frame_time (&forge, event->time.frames);
                lv2_atom_forge_write (&forge, &event->body, (uint32_t) sizeof (LV2_Atom) + event->body.size);
            }
        }
    if (started)
        lv2_atom_forge_pop (&forge, &sequence);
}

bool PortBridge::takeParameterChange (const LV2_Atom& atom) noexcept
{
    // Every patch:Set is withheld from the host, whatever its property. Only float values for a
    // port's property are published, multiplied by the scale, so a mix of 0.5 becomes 50.
    if (atom.type != atomObject)
        return false;
    const auto& object = reinterpret_cast<const LV2_Atom_Object&> (atom);
    if (object.body.otype != patchSet)
        return false;

    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get (&object, patchProperty, &property, patchValue, &value, 0);
    if (property != nullptr && property->type == atomURID && value != nullptr && value->type == atomFloat)
        if (const int port = portForProperty (reinterpret_cast<const LV2_Atom_URID*> (property)->body); port >= 0)
            portSync.pluginChanged (port, reinterpret_cast<const LV2_Atom_Float*> (value)->body
                                              * controlPorts[(size_t) port].scale);
    return true;
}

// Linear search over the port URIDs. Any other property gives -1.
int PortBridge::portForProperty (LV2_URID property) const noexcept
{
    for (size_t i = 0; i < propertyUrids.size(); ++i)
        if (propertyUrids[i] == property)
            return (int) i;
    return -1;
}

const void* PortBridge::extensionData (const char* uri)
{
    // Statics keep these pointers valid after the call returns. The host passes the bridge's
    // handle to save and restore, so the wrappers hand the framework its inner handle.
    static const RecallFeature recallFeature { recall };
    static const LV2_State_Interface state {
        [] (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t flags,
            const LV2_Feature* const* features)
        { return frameworkState().save (bridge (h).innerHandle(), store, handle, flags, features); },
        [] (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t flags,
            const LV2_Feature* const* features)
        { return frameworkState().restore (bridge (h).innerHandle(), retrieve, handle, flags, features); }
    };

    if (std::strcmp (uri, turtleRecallUri) == 0)
        return &recallFeature;
    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return &state;
    return frameworkDescriptor().extension_data (uri);
}

const LV2_Descriptor* PortBridge::descriptor()
{
    // Same URI as the framework's descriptor. Each entry point recovers the bridge from the handle
    // and forwards to the inner instance.
    static const LV2_Descriptor d {
        frameworkDescriptor().URI,
        instantiate,
        [] (LV2_Handle h, uint32_t port, void* data) { bridge (h).connect (port, data); },
        [] (LV2_Handle h)
        {
            auto& b = bridge (h);
            b.framework.activate (b.inner);
        },
        [] (LV2_Handle h, uint32_t numSamples)
        { nimb::withCancellationHeld ([&] { bridge (h).run (numSamples); }); },
        [] (LV2_Handle h)
        {
            auto& b = bridge (h);
            b.framework.deactivate (b.inner);
        },
        [] (LV2_Handle h) { delete &bridge (h); },
        extensionData,
    };
    return &d;
}
} // namespace nimblv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    // The library offers one plug-in, the bridge, and any other index gives null.
    return index == 0 ? nimblv2::PortBridge::descriptor() : nullptr;
}
