/*
 * Keeps the session's preset identity (program index, user preset name and a tag built from them),
 * the A/B compare slots and the undo history. changeLock serialises whole operations, and lock
 * guards the fields they read and write. Parameter changes made here take a checkpoint before the
 * edit, and UndoHistory::Suspend stops the gestures inside from adding more, so a preset load
 * counts as one step. The tag hooks let each history snapshot carry which preset it came from.
 * writeState and restoreState carry the program and the compare slot through the host's saved
 * state.
 */
#include "state/SessionState.h"

#include "state/Presets.h"
#include "state/StoredNumber.h"

#include <cmath>

namespace nimb
{
namespace
{
int numPrograms() { return (int) NIMBPresets::all().size(); }

// Any index outside the factory table, including a negative or unreadable stored value, falls back
// to 0, the Init program.
int validProgramOr0 (int program) { return juce::isPositiveAndBelow (program, numPrograms()) ? program : 0; }
} // namespace

SessionState::SessionState (juce::AudioProcessor& p, juce::AudioProcessorValueTreeState& tree)
    : processor (p), parameters (tree), stateType (tree.state.getType()), history (p, undoDepth, lock)
{
    // Each undo snapshot records the preset tag and puts it back when applied, so undo restores
    // the shown preset name along with the values.
    history.setTagHooks ([this] { return presetTag(); },
                         [this] (const juce::String& t) { applyPresetTag (t); });
}

SessionState::~SessionState() = default;

//==============================================================================
juce::String SessionState::presetTag() const
{
    const juce::ScopedLock sl (lock);
    return tag;
}

bool SessionState::setSource (int program, const juce::String& userName)
{
    const juce::ScopedLock sl (lock);
    // The result reports only a change of program index; a change of user name alone returns
    // false, so no program announcement follows.
    const bool changed = currentProgram.exchange (program) != program;
    userPresetName = userName;
    // A user name wins over the program, as in "user:Lead" against "program:3"; applyPresetTag
    // parses this same form back.
    tag = userName.isNotEmpty() ? "user:" + userName : "program:" + juce::String (program);
    return changed;
}

void SessionState::announceProgram()
{
    if (onProgramChanged)
        onProgramChanged();
}

void SessionState::applyPresetTag (const juce::String& newTag)
{
    bool changed = false;
    {
        const juce::ScopedLock sl (lock);
        // A user tag keeps the current program and changes only the name, so it never announces. A
        // program tag clears the name, and "program:99" is out of range and becomes 0. A tag
        // matching neither form changes nothing.
        if (newTag.startsWith ("user:"))
            setSource (currentProgram, newTag.fromFirstOccurrenceOf ("user:", false, false));
        else if (newTag.startsWith ("program:"))
            changed = setSource (validProgramOr0 (storedInt (newTag.fromFirstOccurrenceOf ("program:", false, false), 0)),
                                 {});
    }
    if (changed)
        announceProgram();
}

juce::String SessionState::getUserPresetName() const
{
    const juce::ScopedLock sl (lock);
    return userPresetName;
}

bool SessionState::isUserPreset() const
{
    const juce::ScopedLock sl (lock);
    return userPresetName.isNotEmpty();
}

juce::String SessionState::presetName() const
{
    const juce::ScopedLock sl (lock);
    // A user preset name wins; otherwise the factory name of the current program is shown.
    return userPresetName.isNotEmpty() ? userPresetName : NIMBPresets::nameOf (currentProgram);
}

//==============================================================================
void SessionState::loadProgram (int index)
{
    // An index out of range is ignored entirely and takes no checkpoint.
    if (! juce::isPositiveAndBelow (index, numPrograms()))
        return;
    const juce::ScopedLock one (changeLock);
    // A host switching programs from another thread makes no undo point.
    if (juce::MessageManager::existsAndIsCurrentThread())
        history.checkpoint();
    applyProgramValues (index);
}

void SessionState::resetToDefaults()
{
    const juce::ScopedLock one (changeLock);
    history.checkpoint();
    applyProgramValues (0);
}

// One preset load is one undo step: the gestures inside take no checkpoint.
void SessionState::applyProgramValues (int index)
{
    {
        const UndoHistory::Suspend suspend (history);
        setSource (index, {});
        NIMBPresets::apply (NIMBPresets::all()[(size_t) index], parameters);
    }
    // The announcement comes after the suspension ends, once every parameter holds its new value.
    announceProgram();
}

//==============================================================================
std::unique_ptr<juce::XmlElement> SessionState::userPresetXml() const
{
    // The copy carries the program index, so loading the file restores the program selection as
    // well as the values.
    auto state = parameters.copyState();
    state.setProperty ("program", currentProgram.load(), nullptr);
    // Mappings belong to the user's setup, not to a sound.
    if (auto mappings = state.getChildWithName ("MIDI_MAPPINGS"); mappings.isValid())
        state.removeChild (mappings, nullptr);
    return state.createXml();
}

bool SessionState::loadUserPreset (const juce::XmlElement& xml, const juce::String& name)
{
    // The root must be the processor's own state type, whatever the file's product attributes say.
    if (! xml.hasTagName (stateType))
        return false;

    // The tree is built before changeLock is taken; only the parameter changes run under it.
    const auto tree = juce::ValueTree::fromXml (xml);
    const juce::ScopedLock one (changeLock);
    history.checkpoint();
    {
        // One load is one undo step however many parameters move.
        const UndoHistory::Suspend suspend (history);
        for (auto* param : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
            // Bypass is skipped, so a preset file never switches processing on or off. A parameter
            // with no entry in the file goes to its default through presetFileValue.
            if (ranged == nullptr || param == processor.getBypassParameter())
                continue;
            const auto entry = tree.getChildWithProperty ("id", ranged->getParameterID());
            const float target = presetFileValue (*ranged, entry);
            if (std::abs (ranged->getValue() - target) > 1e-7f)
            {
                ranged->beginChangeGesture();
                ranged->setValueNotifyingHost (target);
                ranged->endChangeGesture();
            }
        }
    }
    // The program stored in the file becomes current, with the file's name as the user preset
    // name; only a different program index is announced.
    if (setSource (validProgramOr0 (storedInt (tree.getProperty ("program"), 0)), name))
        announceProgram();
    return true;
}

// After a save the program stays and only the name changes, so nothing is announced.
void SessionState::userPresetSaved (const juce::String& name) { setSource (currentProgram, name); }

// A stored value in the parameter's units, normalised and clamped to its range;
// the default when it is missing or not a number. Infinities clamp to the ends.
float SessionState::presetFileValue (const juce::RangedAudioParameter& param, const juce::ValueTree& entry) const
{
    const auto stored = storedNumber (entry.getProperty ("value"));
    // An infinity passes this test and is clamped below. For example, a stored 5000 for a range of
    // 0 to 1000 becomes 1000, and 1.0 once normalised.
    if (! stored.has_value() || std::isnan (*stored))
        return param.getDefaultValue();
    const auto& range = param.getNormalisableRange();
    return param.convertTo0to1 ((float) juce::jlimit ((double) range.start, (double) range.end, *stored));
}

//==============================================================================
SessionState::Slot SessionState::getActiveSlot() const
{
    const juce::ScopedLock sl (lock);
    return activeSlot;
}

Snapshot SessionState::getOtherSlot() const
{
    const juce::ScopedLock sl (lock);
    return otherSlot;
}

void SessionState::selectCompareSlot (Slot slot)
{
    const juce::ScopedLock one (changeLock);
    Snapshot target;
    {
        const juce::ScopedLock sl (lock);
        // Selecting the slot that is already active does nothing.
        if (slot == activeSlot)
            return;
        auto now = history.capture();
        // On the first switch the other slot is empty, so the target is the current values and
        // nothing audible changes; after that the two slots trade values.
        target = otherSlot.hasValues() ? otherSlot : now;
        otherSlot = std::move (now);
        activeSlot = slot;
        // The history now holds the past of the slot switched to; the slot
        // left keeps its own past for later.
        history.swapStacks (otherStacks);
    }
    // Switching is not an edit: no checkpoint, and none from the gestures.
    const UndoHistory::Suspend suspend (history);
    // apply runs with lock released but changeLock still held, so no other session operation can
    // interleave.
    history.apply (target);
}

void SessionState::copyAToB()
{
    const juce::ScopedLock one (changeLock);
    // In B, copying A onto B means applying A's stored values to the live parameters as one
    // undoable edit; nothing happens when A is empty or already equal.
    if (getActiveSlot() == Slot::B)
    {
        const auto a = getOtherSlot();
        if (a.hasValues() && a != history.capture())
        {
            history.checkpoint();
            const UndoHistory::Suspend suspend (history);
            history.apply (a);
        }
        return;
    }

    // In A the live values stay as they are, and B's stored values become a copy of them.
    const juce::ScopedLock sl (lock);
    auto now = history.capture();
    auto previousB = std::exchange (otherSlot, now);
    // B's previous settings become one undo step in B's own history.
    if (previousB.hasValues() && previousB != now)
        otherStacks.pushUndo (std::move (previousB), undoDepth);
    // B's history then treats the copied values as its current point, with nothing left to redo.
    otherStacks.redoStack.clear();
    otherStacks.lastSnapshot = std::move (now);
}

//==============================================================================
void SessionState::undo()
{
    const juce::ScopedLock one (changeLock);
    history.undo();
}

void SessionState::redo()
{
    const juce::ScopedLock one (changeLock);
    history.redo();
}

//==============================================================================
void SessionState::writeState (juce::ValueTree& state) const
{
    const juce::ScopedLock sl (lock);
    state.setProperty ("program", currentProgram.load(), nullptr);
    state.appendChild (writeCompare(), nullptr);
}

void SessionState::restoreState (int program, const juce::ValueTree& compare)
{
    const juce::ScopedLock one (changeLock);
    bool changed = false;
    {
        const juce::ScopedLock sl (lock);
        // The preset file name is not part of the session: it stays as it was.
        changed = setSource (validProgramOr0 (program), userPresetName);
        readCompare (compare);
        // After a restore, both slots' histories start empty.
        history.clear();
        otherStacks = {};
    }
    if (changed)
        announceProgram();
}

juce::ValueTree SessionState::writeCompare() const
{
    juce::ValueTree compare ("COMPARE");
    compare.setProperty ("active", activeSlot == Slot::B ? "B" : "A", nullptr);
    if (otherSlot.hasValues())
    {
        juce::ValueTree other ("OTHER");
        other.setProperty ("preset", otherSlot.tag, nullptr);
        const auto& params = processor.getParameters();
        // Values are written by position in the parameter list, stopping at the shorter of the two
        // lists. Each one is stored under its parameter's id, so readCompare matches by id.
        for (size_t j = 0; j < (size_t) params.size() && j < otherSlot.values.size(); ++j)
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[(int) j]))
            {
                juce::ValueTree entry ("P");
                entry.setProperty ("id", withId->getParameterID(), nullptr);
                // These values are normalised to 0..1, unlike a preset file's values in parameter
                // units.
                entry.setProperty ("v", (double) otherSlot.values[j], nullptr);
                other.appendChild (entry, nullptr);
            }
        compare.appendChild (other, nullptr);
    }
    return compare;
}

void SessionState::readCompare (const juce::ValueTree& compare)
{
    Snapshot other;
    // With no OTHER child the slot stays empty, matching writeCompare, which leaves it out when
    // the slot is empty.
    if (const auto stored = compare.getChildWithName ("OTHER"); stored.isValid())
    {
        other.tag = stored.getProperty ("preset").toString();
        // One value is stored per parameter, in list order, with the default where the saved state
        // lacks that id. The snapshot's size therefore always matches the parameter list.
        for (auto* param : processor.getParameters())
        {
            float v = param->getDefaultValue();
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (param))
            {
                const auto entry = stored.getChildWithProperty ("id", withId->getParameterID());
                // A value that is not a finite number keeps the default.
                if (const auto read = storedNumber (entry.getProperty ("v")); read && std::isfinite (*read))
                    v = (float) juce::jlimit (0.0, 1.0, *read);
            }
            other.values.push_back (v);
        }
    }
    otherSlot = std::move (other);
    // Anything other than "B", a missing property included, selects A.
    activeSlot = compare.getProperty ("active").toString() == "B" ? Slot::B : Slot::A;
}
} // namespace nimb
