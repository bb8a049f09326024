#pragma once

#include "editor/GlintEditor.h"
#include "editor/WindowSize.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Helpers for driving the window as a user and a host do. Every editor test
// executable runs with HOME and XDG_CONFIG_HOME in a fresh temporary folder
// (EditorEnvironment.cpp), so no test reads or writes the user's settings.
namespace nimbtest
{
// The window-size file the editor uses, inside the temporary settings folder.
inline juce::File windowSizeFile() { return windowsize::settingsFile (GlintEditor::productId); }

inline void storeWindowScale (const juce::String& text)
{
    auto file = windowSizeFile();
    file.getParentDirectory().createDirectory();
    juce::PropertiesFile props (file, windowsize::options (GlintEditor::productId));
    props.setValue (windowsize::key, text);
    ASSERT_TRUE (props.saveIfNeeded());
}

inline juce::String storedWindowScale()
{
    if (! windowSizeFile().existsAsFile())
        return {};
    juce::PropertiesFile props (windowSizeFile(), windowsize::options (GlintEditor::productId));
    return props.getValue (windowsize::key);
}

// A knob turn as the window makes it: one gesture, one undo step.
inline void turn (NIMBProcessor& processor, const char* id, float normalised)
{
    auto* p = processor.getValueTree().getParameter (id);
    ASSERT_NE (p, nullptr) << id;
    p->beginChangeGesture();
    p->setValueNotifyingHost (normalised);
    p->endChangeGesture();
}

// A mouse event on a component at a position in its own coordinates.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position,
                                 juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1,
                                 juce::Time time = juce::Time::getCurrentTime(),
                                 std::optional<juce::Point<float>> downAt = {})
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, position, mods, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, time,
                             downAt.value_or (position), time, clicks, false);
}

// A left click: press and release at the same point.
inline void click (juce::Component& c, juce::Point<float> at,
                   juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    c.mouseDown (mouseAt (c, at, mods));
    c.mouseUp (mouseAt (c, at, mods.withoutMouseButtons()));
}

inline juce::MouseWheelDetails wheelUp()
{
    juce::MouseWheelDetails wheel;
    wheel.deltaX = 0.0f;
    wheel.deltaY = 0.25f;
    wheel.isReversed = false;
    wheel.isSmooth = false;
    wheel.isInertial = false;
    return wheel;
}

// Counts gestures and value changes of one parameter, in order.
class GestureLog : public juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureLog (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureLog() override { parameter.removeListener (this); }

    juce::String events; // "b" begin, "v" value, "e" end

    void parameterValueChanged (int, float) override { events << "v"; }
    void parameterGestureChanged (int, bool starting) override { events << (starting ? "b" : "e"); }

private:
    juce::AudioProcessorParameter& parameter;
};

// Pumps the message loop for a while (timers, async updates).
inline void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace nimbtest
