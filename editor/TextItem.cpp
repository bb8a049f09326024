#include "editor/TextItem.h"

namespace glint
{
void TextItem::draw (juce::Graphics& g) const
{
    g.setFont (font);
    if (halo)
    {
        // Five offset copies make a cheap one-unit halo (a little more below).
        static constexpr float offsets[5][2] = { { 0.0f, 1.0f }, { 1.0f, 0.0f }, { -1.0f, 0.0f }, { 0.0f, -1.0f },
                                                 { 0.0f, 1.6f } };
        g.setColour (haloColour);
        for (const auto& o : offsets)
            g.drawText (text, area.translated (o[0], o[1]), justification, false);
    }
    g.setColour (colour);
    g.drawText (text, area, justification, false);
}
} // namespace glint
