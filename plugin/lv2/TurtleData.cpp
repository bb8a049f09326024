/*
 * Rewrites the LV2 bundle's Turtle files from a live processor instance. describePorts builds the
 * processor, checkLayout confirms its buses and parameters still match the bridge's port table,
 * rewriteDsp swaps each parameter's patch property in dsp.ttl for a control-port description built
 * by portDescription, and rewriteManifest appends every factory preset's port values to
 * manifest.ttl. Every number goes through number() and every string through quoted(), so the
 * Turtle parses and floats read back unchanged. The steps must run in this order, because the
 * rewrites look parameters up by port symbol and rely on the layout check having found each one.
 */
#include "plugin/lv2/TurtleData.h"

#include "plugin/lv2/ControlPorts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace nimblv2
{
namespace
{
// Part of each preset's state key in manifest.ttl, so the text searched for must match the
// framework's output exactly.
const juce::String pluginUri (JucePlugin_LV2URI);

// A Turtle decimal or double literal that reads back as the same float.
juce::String number (float value)
{
    // Nine significant digits are enough for any float to read back as the same value.
    auto text = juce::String::formatted ("%.9g", (double) value);
    // A plain integer such as "100" would be an xsd:integer in Turtle, so ".0" makes it "100.0";
    // exponent forms and "nan" or "inf" (both contain an n) are left alone.
    if (! text.containsAnyOf (".eEn"))
        text << ".0";
    return text;
}

juce::String quoted (const juce::String& text)
{
    // Backslashes are doubled before quotes are escaped; in the other order the backslash added
    // before each quote would be doubled as well.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// Returns nullptr when no ranged parameter has the id; the rewrites only call it after checkLayout
// has matched every port symbol.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
            return ranged;
    return nullptr;
}

float portValue (const juce::RangedAudioParameter& p, size_t port, float normalised)
{
    // Parameter units times the port's scale: normalised 0.5 on a 0..1 percent parameter gives
    // 0.5, then 50 on the port.
    return p.convertFrom0to1 (normalised) * controlPorts[port].scale;
}

// The processor's parameters must be the ports (in order) plus its bypass
// parameter, percent parameters scaled by 100 and nothing else scaled.
juce::Result checkLayout (juce::AudioProcessor& processor)
{
    // The audio ports are numbered first, so a changed channel count would shift every control
    // port's index.
    if (processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels() != (int) numAudioPorts)
        return juce::Result::fail ("LV2 data: the processor's buses no longer match the bridge's port numbers");

    auto* bypass = processor.getBypassParameter();
    size_t next = 0;
    for (auto* p : processor.getParameters())
    {
        // The bypass parameter may sit anywhere in the list; it becomes the "enabled" port, not a
        // control port.
        if (p == bypass)
            continue;
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr || next >= controlPorts.size() || ranged->getParameterID() != controlPorts[next].symbol)
            return juce::Result::fail ("LV2 data: the parameters no longer match the bridge's control ports");
        // A "%" label and a scale of 100 must go together; either one without the other fails.
        if ((ranged->getLabel() == "%") != (controlPorts[next].scale == 100.0f))
            return juce::Result::fail ("LV2 data: port scale of " + ranged->getParameterID()
                                       + " does not match its unit");
        // Compared exactly as floats, so the port default written to dsp.ttl is the parameter's
        // own default.
        if (portValue (*ranged, next, ranged->getDefaultValue()) != controlPorts[next].defaultValue)
            return juce::Result::fail ("LV2 data: port default of " + ranged->getParameterID()
                                       + " does not match the parameter's");
        ++next;
    }
    // Also fails when the processor has fewer parameters than ports, or has no bypass parameter.
    if (next != controlPorts.size() || bypass == nullptr)
        return juce::Result::fail ("LV2 data: the parameters no longer match the bridge's control ports");
    return juce::Result::ok();
}

juce::String unitFor (const juce::String& label)
{
    if (label == "%")
        return "units:pc";
    if (label == "ms")
        return "units:ms";
    if (label == "dB")
        return "units:db";
    // Other labels give an empty string, and no units:unit line is written.
    return {};
}

juce::String portDescription (const juce::RangedAudioParameter& p, size_t port)
{
    const auto& range = p.getNormalisableRange();
    const auto scale = controlPorts[port].scale;
    juce::String ttl;
    ttl << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << (int) (firstControlPort + port) << " ;\n"
        << "\t\tlv2:symbol " << quoted (controlPorts[port].symbol) << " ;\n"
        << "\t\tlv2:name " << quoted (p.getName (1024)) << " ;\n"
        << "\t\tlv2:default " << number (portValue (p, port, p.getDefaultValue())) << " ;\n"
        << "\t\tlv2:minimum " << number (range.start * scale) << " ;\n"
        << "\t\tlv2:maximum " << number (range.end * scale) << " ;\n";
    if (const auto unit = unitFor (p.getLabel()); unit.isNotEmpty())
        ttl << "\t\tunits:unit " << unit << " ;\n";

    // Choices are whole numbers, one per entry, named as the plug-in names them.
    if (const auto choices = p.getAllValueStrings(); p.isDiscrete() && ! p.isBoolean() && choices.size() > 1)
    {
        // Scale points are spaced evenly in normalised terms: with SYNC's six choices, entry 2 is
        // 2/5 = 0.4, which the choice parameter's 0..5 range maps to 2, then times the port's
        // scale.
        ttl << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n"
            << "\t\tlv2:scalePoint ";
        for (int i = 0; i < choices.size(); ++i)
        {
            const auto value = portValue (p, port, (float) i / (float) (choices.size() - 1));
            ttl << (i > 0 ? " , " : "") << "[\n\t\t\trdfs:label " << quoted (choices[i]) << " ;\n\t\t\trdf:value "
                << number (value) << " ;\n\t\t]";
        }
        ttl << " ;\n";
    }
    return ttl;
}

// Cuts text from the first occurrence of start up to and including the first
// occurrence of end after it; fails when either is missing.
juce::Result cut (juce::String& text, const juce::String& start, const juce::String& end)
{
    const int from = text.indexOf (start);
    // The search for end starts where start was found, so only an end after it counts.
    const int to = from < 0 ? -1 : text.indexOf (from, end);
    if (to < 0)
        return juce::Result::fail ("LV2 data: dsp.ttl no longer holds " + start.trim());
    // Both markers are removed along with the text between them.
    text = text.substring (0, from) + text.substring (to + end.length());
    return juce::Result::ok();
}

juce::Result rewriteDsp (const juce::File& file, juce::AudioProcessor& processor)
{
    auto ttl = file.loadFileAsString();

    // The patch properties make way for the ports.
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (auto r = cut (ttl, "plug:" + ranged->getParameterID() + "\n\ta lv2:Parameter ;", " .\n\n"); r.failed())
                return r;
    // Each list runs from its heading to the first " ;\n" after it and goes completely.
    for (const auto* list : { "\tpatch:writable\n", "\tpatch:readable\n" })
        if (auto r = cut (ttl, list, " ;\n"); r.failed())
            return r;
    // No maintainer address is published; an empty IRI would name the file itself.
    ttl = ttl.replace ("\t\tfoaf:mbox <> ;\n", "");

    const juce::String lastPortEnd ("\t] ;\n\topts:supportedOption");
    // The marker must occur exactly once, or the ports could not be placed unambiguously.
    if (ttl.indexOf (lastPortEnd) < 0 || ttl.indexOf (lastPortEnd) != ttl.lastIndexOf (lastPortEnd))
        return juce::Result::fail ("LV2 data: dsp.ttl's port list no longer ends as expected");
    juce::String ports;
    for (size_t i = 0; i < controlPorts.size(); ++i)
        ports << "\t] , [\n" << portDescription (*findParameter (processor, controlPorts[i].symbol), i);
    ttl = ttl.replace (lastPortEnd, ports + lastPortEnd);

    return file.replaceWithText (ttl, false, false, "\n") ? juce::Result::ok()
                                                          : juce::Result::fail ("LV2 data: cannot write " + file.getFullPathName());
}

// Each preset also sets the host's ports, so a host that applies it shows the
// values the plug-in takes from it.
juce::Result rewriteManifest (const juce::File& file, juce::AudioProcessor& processor)
{
    // Every program the processor reports must already have its preset entry in the file.
    auto ttl = file.loadFileAsString();
    for (int program = 0; program < processor.getNumPrograms(); ++program)
    {
        const auto state = "\tstate:state [ <" + pluginUri + ":Program> \"" + juce::String (program)
                           + "\"^^xsd:int ; ] ";
        if (! ttl.contains (state + ".\n"))
            return juce::Result::fail ("LV2 data: manifest.ttl no longer holds preset " + juce::String (program));

        // Loads the program into this instance so that the values read below are that preset's.
        processor.setCurrentProgram (program);
        juce::String ports;
        for (size_t i = 0; i < controlPorts.size(); ++i)
        {
            const auto& p = *findParameter (processor, controlPorts[i].symbol);
            ports << (i == 0 ? "\tlv2:port [\n" : "\t] , [\n") << "\t\tlv2:symbol " << quoted (controlPorts[i].symbol)
                  << " ;\n\t\tpset:value " << number (portValue (p, i, p.getValue())) << " ;\n";
        }
        // The preset's closing "." becomes ";" so that its lv2:port list can follow, and the list
        // ends the statement with "] .".
        ttl = ttl.replace (state + ".\n", state + ";\n" + ports + "\t] .\n");
    }
    return file.replaceWithText (ttl, false, false, "\n") ? juce::Result::ok()
                                                          : juce::Result::fail ("LV2 data: cannot write " + file.getFullPathName());
}
} // namespace

juce::Result describePorts (const char* libraryPath)
{
    // Declared first, so the framework stays initialised until after the processor has been
    // destroyed.
    const juce::ScopedJuceInitialiser_GUI framework;
    // The processor is built as the LV2 wrapper would build it, and the type is reset straight
    // afterwards.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    const std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    if (auto r = checkLayout (*processor); r.failed())
        return r;
    // A relative library path is resolved against the working directory; both Turtle files sit
    // beside the library.
    const auto library = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (libraryPath));
    if (auto r = rewriteDsp (library.getSiblingFile ("dsp.ttl"), *processor); r.failed())
        return r;
    return rewriteManifest (library.getSiblingFile ("manifest.ttl"), *processor);
}
} // namespace nimblv2
