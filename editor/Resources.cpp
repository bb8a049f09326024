#include "editor/Resources.h"

#if NIMBUS_HAS_RESOURCES
 #include <BinaryData.h>
#endif

#include <cstring>

namespace glint
{
const char* resource (const char* fileName, int& size)
{
    size = 0;
#if NIMBUS_HAS_RESOURCES
    // The generated table stores each file's original name next to its
    // variable name; look the file name up, then ask by variable name.
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (std::strcmp (BinaryData::originalFilenames[i], fileName) == 0)
            return BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
#else
    (void) fileName;
#endif
    return nullptr;
}
} // namespace glint
