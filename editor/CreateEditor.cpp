#include "editor/GlintEditor.h"

// Defined here rather than beside the processor: the processor's folder cannot
// see the editor's headers.
juce::AudioProcessorEditor* NIMBProcessor::createEditor() { return new GlintEditor (*this); }
