#include "editor/KitText.h"

namespace glintkit
{
const Inks& inks()
{
    static const Inks table { juce::Colour (0xFFF4F4F5), juce::Colour (0xFFA7A9B0), juce::Colour (0xFF6C6E76),
                              juce::Colour (0xFF0C0D0F), juce::Colour (0xFF1B1C20), juce::Colour (0xFF2A2C31),
                              juce::Colour (0x24FFFFFF), juce::Colour (0xFF0B0B0D) };
    return table;
}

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
} // namespace glintkit
