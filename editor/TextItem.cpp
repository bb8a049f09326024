#include "editor/TextItem.h"

namespace glint
{
void TextItem::draw (juce::Graphics& g) const
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, area, justification, false);
}
} // namespace glint
