#pragma once

namespace glint
{
// The bytes of the embedded resource with this file name (and their count),
// or null and 0 when no embedded file has that name.
const char* resource (const char* fileName, int& size);
} // namespace glint
