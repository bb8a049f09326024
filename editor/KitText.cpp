/*
 * Returns the kit's eight-entry ink table. The table is built once, as a function-local static on
 * the first call, and every caller gets a reference to it.
 */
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
} // namespace glintkit
