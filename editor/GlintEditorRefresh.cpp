/*
 * Drives the editor's periodic refresh. A timer calls tick, which folds the processor's meter
 * peaks into held peaks and decaying envelopes, decides whether the output has gone quiet, and
 * alternates between feeding the level meters and animating sprite views. The timer slows when the
 * window covers many device pixels, slows further while idle, and stops while hidden. The file
 * also syncs header keys, the preset field, the sync selection and knob repaints with the session,
 * handles the undo and redo shortcuts, and follows the MIDI learn states.
 */
#include "editor/GlintEditor.h"

#include "processor/Parameters.h"

namespace
{
// About -70 dBFS: below this the output counts as silence.
constexpr float quietThreshold = 3.16e-4f;

// Converts a linear level to decibels, floored at -100 dB; zero or a negative level gives -100
// instead of the log of zero.
float toDb (float level) { return level > 0.0f ? std::max (20.0f * std::log10 (level), -100.0f) : -100.0f; }

// Exponential fall with time constant seconds: after dt equals seconds, about 37 % of the envelope
// remains.
float decayed (float envelope, double dt, double seconds) { return envelope * (float) std::exp (-dt / seconds); }
} // namespace

void GlintEditor::updateTimerRate()
{
    if (! isShowing())
    {
        stopTimer();
        return;
    }
    // Fewer ticks when the window covers many device pixels, fewest in silence.
    const float pixelScale = juce::Component::getApproximateScaleFactorForComponent (this) * getScale();
    // For example, 30 ticks per second gives 1000 / 30 = 33 ms, and idle gives 250 ms.
    const int rate = idle ? 4 : (pixelScale > 1.5f ? 15 : 30);
    const int interval = 1000 / rate;
    // Restarting only on a change avoids resetting the countdown on every call.
    if (getTimerInterval() != interval)
        startTimer (interval);
}

void GlintEditor::setScaleFactor (float newScale)
{
    juce::AudioProcessorEditor::setScaleFactor (newScale);
    updateTimerRate();
}

void GlintEditor::timerCallback() { tick (juce::Time::getMillisecondCounterHiRes()); }

void GlintEditor::tick (double nowMs) { tick (nowMs, processor.takeMeters()); }

void GlintEditor::tick (double nowMs, const nimb::MeterPeaks& peaks)
{
    // Elapsed seconds are clamped to 0..0.25, so a stalled timer cannot drop the envelopes in one
    // step; the first tick assumes 1/30 s.
    const double dt = lastTickMs > 0.0 ? juce::jlimit (0.0, 0.25, (nowMs - lastTickMs) / 1000.0) : 1.0 / 30.0;
    lastTickMs = nowMs;

    // The wet peak is taken with the others but nothing shows it.
    inPeakL = std::max (inPeakL, peaks.inL);
    // Peaks build up across ticks until pushMeters hands them on and zeroes them.
    inPeakR = std::max (inPeakR, peaks.inR);
    outPeakL = std::max (outPeakL, peaks.outL);
    outPeakR = std::max (outPeakR, peaks.outR);
    meterSeconds += dt;

    const float output = std::max (peaks.outL, peaks.outR);
    // Each envelope jumps up to a new peak at once, then falls with its own time constant.
    outputEnvelope = std::max (decayed (outputEnvelope, dt, 0.3), output);
    wispEnvelope = std::max (decayed (wispEnvelope, dt, 0.35), peaks.halo);
    crownEnvelope = std::max (decayed (crownEnvelope, dt, 0.18), peaks.echo);

    bool nowIdle = false;
    if (output > quietThreshold)
    {
        quietSeconds = 0.0;
    }
    else
    {
        quietSeconds += dt;
        // Idle needs more than a second of quiet output and all three envelopes below the
        // threshold, so the tails finish animating before the rate drops.
        nowIdle = quietSeconds > 1.0 && outputEnvelope < quietThreshold && wispEnvelope < quietThreshold
                  && crownEnvelope < quietThreshold;
    }
    // The timer is only reconfigured when the idle state flips.
    if (nowIdle != idle)
    {
        idle = nowIdle;
        updateTimerRate();
    }

    // Even ticks feed the meters; odd ticks drive one sprite group each.
    const int n = tickCounter++;
    // For example, ticks 1, 3, 5 and 7 drive groups 1, 2, 3 and 0, so each group updates every
    // eighth tick.
    if (n % 2 == 0)
        pushMeters();
    else
        driveSprites (((n + 1) / 2) % 4);

    refreshAll();
}

void GlintEditor::pushMeters()
{
    inMeter.push (inPeakL, inPeakR, meterSeconds);
    outMeter.push (outPeakL, outPeakR, meterSeconds);
    inPeakL = inPeakR = outPeakL = outPeakR = 0.0f;
    meterSeconds = 0.0;
}

void GlintEditor::driveSprites (int group)
{
    switch (group)
    {
        case 0:
        {
            // Maps -54..-14 dB onto 0..1; for example, -34 dB gives 0.5.
            const float level = (toDb (wispEnvelope) + 54.0f) / 40.0f;
            spriteViews[(size_t) SceneArt::Sprite::wispLeft]->setLevel (level);
            spriteViews[(size_t) SceneArt::Sprite::wispRight]->setLevel (level);
            break;
        }
        case 1:
            spriteViews[(size_t) SceneArt::Sprite::crown]->setLevel ((toDb (crownEnvelope) + 54.0f) / 36.0f);
            break;
        case 2:
            // Maps -42..-6 dB onto 0..1.
            spriteViews[(size_t) SceneArt::Sprite::plume]->setLevel ((toDb (outputEnvelope) + 42.0f) / 36.0f);
            break;
        default:
            logoView.setLevel ((toDb (outputEnvelope) + 42.0f) / 36.0f);
            break;
    }
}

void GlintEditor::refreshAll()
{
    // Reading and clearing in one step keeps a change flagged by a parameter listener on another
    // thread for the next tick.
    if (knobsDirty.exchange (false))
        for (auto& knob : knobs)
            knob->repaint();
    refreshKeys();
    refreshLearnHighlights();
}

void GlintEditor::refreshLearnHighlights()
{
    const bool learned = processor.getMidiLearn().getState() == MidiLearnManager::State::Learned;
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i]->setLearning (! learned && pendingLearnId.isNotEmpty() && pendingLearnId == knobIds[i]);
}

void GlintEditor::refreshKeys()
{
    auto& session = processor.getSession();
    const bool onB = session.getActiveSlot() == nimb::SessionState::Slot::B;
    getHeaderKey ("A")->setLit (! onB);
    getHeaderKey ("B")->setLit (onB);

    const auto enable = [] (juce::Component& c, bool shouldBeEnabled)
    {
        // Calls setEnabled only when the state differs, so refreshes that repeat every tick cause
        // no extra work.
        if (c.isEnabled() != shouldBeEnabled)
            c.setEnabled (shouldBeEnabled);
    };
    // Undo is available when firstDifferentFromNow returns an index of 0 or more.
    enable (*getHeaderKey ("Undo"), session.firstDifferentFromNow() >= 0);
    enable (*getHeaderKey ("Redo"), session.canRedo());

    presetField.setTexts (presetName(), session.isUserPreset() ? "USER" : "FACTORY");
    // Shown as engaged when there is no bypass parameter or its value is below one half.
    engageKey.setEngaged (bypass == nullptr || bypass->getValue() < 0.5f);

    const int sync = processor.readSettings().sync;
    // Clamped, so an out-of-range sync index still selects an existing segment.
    syncKeys->setSelected (juce::jlimit (0, syncKeys->getNumSegments() - 1, sync));
    // The time knob is editable only in the free sync mode.
    enable (*knobs[timeKnob], sync == nimb::freeSyncIndex);
}

void GlintEditor::parameterValueChanged (int, float) { knobsDirty.exchange (true); }

bool GlintEditor::keyPressed (const juce::KeyPress& key)
{
    // Escape is consumed only while a learn is pending; otherwise it falls through.
    if (key == juce::KeyPress::escapeKey && pendingLearnId.isNotEmpty())
    {
        cancelLearn();
        return true;
    }
    if (key.getModifiers().isCommandDown())
    {
        // Upper-casing lets both letter cases of the key code match.
        const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
        auto& session = processor.getSession();
        // Cmd+Y or Cmd+Shift+Z redo, and plain Cmd+Z undo; any other command shortcut returns
        // false so others can handle it.
        if (letter == 'Y' || (letter == 'Z' && key.getModifiers().isShiftDown()))
            session.redo();
        else if (letter == 'Z')
            session.undo();
        else
            return false;
        refreshKeys();
        return true;
    }
    return false;
}

void GlintEditor::learnStateChanged()
{
    auto& learn = processor.getMidiLearn();
    switch (learn.getState())
    {
        case MidiLearnManager::State::Idle:
        case MidiLearnManager::State::Learned:
            pendingLearnId.clear();
            break;
        case MidiLearnManager::State::Listening:
            break;
        case MidiLearnManager::State::Captured:
            // A captured controller is bound to the pending knob; with none pending, the capture
            // is discarded.
            if (pendingLearnId.isNotEmpty())
                learn.completeLearn (pendingLearnId);
            else
                learn.cancel();
            break;
    }
}

void GlintEditor::cancelLearn()
{
    pendingLearnId.clear();
    auto& learn = processor.getMidiLearn();
    // Cancels only when a learn is running, so an idle manager is left untouched.
    if (learn.getState() != MidiLearnManager::State::Idle)
        learn.cancel();
}
