#include "area_taps.h"

#include <algorithm>
#include <cstddef>

namespace platform::term {

std::vector<std::vector<area_tap>> area_taps(int outputs, int sources) {
    std::vector<std::vector<area_tap>> taps(static_cast<std::size_t>(outputs));
    for (int i = 0; i < outputs; ++i) {
        const int from = i * sources, to = (i + 1) * sources;
        for (int s = from / outputs; s < sources && s * outputs < to; ++s) {
            const int overlap = std::min(to, (s + 1) * outputs) - std::max(from, s * outputs);
            if (overlap > 0)
                taps[static_cast<std::size_t>(i)].push_back(
                    {static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(overlap)});
        }
    }
    return taps;
}

}  // namespace platform::term
