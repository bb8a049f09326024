#include "state/UndoHistory.h"

namespace nimb
{
bool Snapshot::operator== (const Snapshot& other) const noexcept
{
    if (values.size() != other.values.size() || tag != other.tag)
        return false;
    for (size_t i = 0; i < values.size(); ++i)
        if (! (values[i] == other.values[i]))
            return false;
    return true;
}

UndoHistory::UndoHistory (juce::AudioProcessor& processor, int maxDepth) : depth (maxDepth)
{
    for (auto* p : processor.getParameters())
    {
        parameters.push_back (p);
        p->addListener (this);
    }
}

UndoHistory::~UndoHistory()
{
    for (auto* p : parameters)
        p->removeListener (this);
}

Snapshot UndoHistory::capture() const
{
    Snapshot s;
    s.values.reserve (parameters.size());
    for (auto* p : parameters)
        s.values.push_back (p->getValue());
    if (getTag)
        s.tag = getTag();
    return s;
}

void UndoHistory::apply (const Snapshot& snapshot)
{
    const juce::ScopedValueSetter<bool> applyingNow (applying, true);
    for (size_t j = 0; j < parameters.size() && j < snapshot.values.size(); ++j)
    {
        auto* p = parameters[j];
        const float value = snapshot.values[j];
        if (p->getValue() == value)
            continue;
        p->beginChangeGesture();
        p->setValueNotifyingHost (value);
        p->endChangeGesture();
    }
    if (setTag)
        setTag (snapshot.tag);
}

void UndoHistory::parameterGestureChanged (int, bool gestureIsStarting)
{
    if (gestureIsStarting && ! applying && suspendCount == 0 && juce::MessageManager::existsAndIsCurrentThread())
        checkpoint();
}

void UndoHistory::checkpoint()
{
    dropStaleFuture();
    auto now = capture();
    auto& undoStack = stacks.undoStack;
    if (undoStack.empty() || undoStack.back() != now)
    {
        undoStack.push_back (now);
        if ((int) undoStack.size() > depth)
            undoStack.erase (undoStack.begin());
    }
    stacks.lastSnapshot = std::move (now);
}

void UndoHistory::dropStaleFuture()
{
    if (! stacks.redoStack.empty() && capture() != stacks.lastSnapshot)
        stacks.redoStack.clear();
}

int UndoHistory::firstDifferentFromNow() const
{
    const auto now = capture();
    for (int i = (int) stacks.undoStack.size() - 1; i >= 0; --i)
        if (stacks.undoStack[(size_t) i] != now)
            return i;
    return -1;
}

void UndoHistory::undo()
{
    dropStaleFuture();
    const int index = firstDifferentFromNow();
    if (index < 0)
        return;
    stacks.redoStack.push_back (capture());
    const Snapshot target = stacks.undoStack[(size_t) index];
    stacks.undoStack.resize ((size_t) index);
    apply (target);
    stacks.lastSnapshot = target;
}

void UndoHistory::redo()
{
    dropStaleFuture();
    if (stacks.redoStack.empty())
        return;
    stacks.undoStack.push_back (capture());
    const Snapshot target = stacks.redoStack.back();
    stacks.redoStack.pop_back();
    apply (target);
    stacks.lastSnapshot = target;
}

void UndoHistory::clear()
{
    stacks.undoStack.clear();
    stacks.redoStack.clear();
    stacks.lastSnapshot = {};
}
} // namespace nimb
