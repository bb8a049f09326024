#pragma once

#include "plugin/lv2/ControlPorts.h"
#include "plugin/lv2/PortSync.h"

#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <array>
#include <memory>

namespace juce
{
class AudioProcessorParameter;
}

// The framework's own LV2 entry points, renamed at compile time so that the
// bridge's can take their place (cmake/NimbusPlugin.cmake).
extern "C" const LV2_Descriptor* nimbus_juce_lv2_descriptor (uint32_t index);

namespace nimblv2
{
// One plug-in instance as the host sees it: the framework's instance inside,
// with the control ports in front of it.
//
// Each block, ports whose value the host changed are handed to the framework
// as patch:Set messages ahead of the host's own events on the atom input. The
// framework's atom output goes to a buffer of the bridge's: patch:Set messages
// for the ports' parameters are taken out and offered to the window through
// PortSync, everything else is copied on to the host. run() neither allocates
// nor locks; both buffers are sized at instantiation.
//
// The framework turns its "enabled" port into the plug-in's bypass parameter
// on every block, so a bypass set inside the plug-in (ENGAGE in the window,
// MIDI learn, undo) would last one block. The bridge owns that port instead:
// the framework reads the bridge's value, which follows the host's port when
// the host changes it and the plug-in's bypass when the plug-in changes it;
// the window then writes the plug-in's choice to the host's port.
class PortBridge
{
public:
    static const LV2_Descriptor* descriptor();

    LV2_Handle innerHandle() const noexcept { return inner; }
    PortSync& sync() noexcept { return portSync; }

    ~PortBridge();

private:
    PortBridge (const LV2_Descriptor& framework, LV2_Handle inner, const LV2_URID_Map& map,
                juce::AudioProcessorParameter* bypass, double sampleRate);

    void connect (uint32_t port, void* data) noexcept;
    void run (uint32_t numSamples) noexcept;
    void syncEnabled() noexcept;

    // Builds the framework's input for this block; false when nothing needs
    // merging (or it did not fit, in which case the ports are tried again on
    // the next block) and the host's own sequence can be passed through.
    bool mergePortChanges() noexcept;
    void copyOutputToHost() noexcept;
    // A patch:Set from the framework: offered to the window when it is one of
    // the ports' parameters. True when the event was a patch:Set at all.
    bool takeParameterChange (const LV2_Atom& atom) noexcept;
    int portForProperty (LV2_URID property) const noexcept;

    static LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundle,
                                   const LV2_Feature* const* features);
    static const void* extensionData (const char* uri);

    const LV2_Descriptor& framework;
    const LV2_Handle inner;
    PortSync portSync;

    std::array<const float*, numControlPorts> ports {};
    const float* hostEnabled = nullptr;
    float frameworkEnabled = 1.0f; // what the framework reads as its "enabled" port
    juce::AudioProcessorParameter* const bypass;
    const LV2_Atom_Sequence* hostIn = nullptr;
    LV2_Atom_Sequence* hostOut = nullptr;

    // Atom buffers, 64-bit aligned as atoms must be.
    static constexpr size_t bufferBytes = 1 << 16;
    std::unique_ptr<uint64_t[]> mergedIn;
    std::unique_ptr<uint64_t[]> frameworkOut;
    std::array<int, numControlPorts> toForward {};

    LV2_Atom_Forge forge;
    std::array<LV2_URID, numControlPorts> propertyUrids {};
    LV2_URID patchSet = 0, patchProperty = 0, patchValue = 0;
    LV2_URID atomFloat = 0, atomObject = 0, atomSequence = 0, atomChunk = 0, atomURID = 0;
};
} // namespace nimblv2
