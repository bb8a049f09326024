/*
 * One palette, built on first use and shared by every caller.
 */
#include "editor/Palette.h"

namespace glint
{
const Palette& palette()
{
    static const Palette p;
    return p;
}
} // namespace glint
