#pragma once

#include <algorithm>
#include <initializer_list>

namespace orvane::airwindows
{
// Clears a list of arrays a part at a time: each step clears up to `values`
// more elements, in order, and says whether all of them are clear (the next
// step then starts again from the first). For effects whose memory is too
// large to clear inside one audio block. Real-time safe.
class ClearInParts
{
public:
    template <typename Sample>
    struct Part
    {
        Sample* data;
        int size;
    };

    template <typename Sample>
    bool step (int values, std::initializer_list<Part<Sample>> parts) noexcept
    {
        int start = 0;
        for (const auto& part : parts)
        {
            const int from = std::max (cursor - start, 0);
            const int to = std::min (cursor + values - start, part.size);
            if (from < to)
                std::fill (part.data + from, part.data + to, Sample {});
            start += part.size;
        }
        cursor = std::min (cursor + std::max (values, 0), start);
        if (cursor < start)
            return false;
        cursor = 0;
        return true;
    }

private:
    int cursor = 0;
};
} // namespace orvane::airwindows
