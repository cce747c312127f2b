// Area averaging in one direction: which source pixels (columns or rows)
// each output pixel covers, and how much of each. The picture's scalers
// weigh their sums by these, so no source pixel is lost at any size.
//
// Binds: nothing of the host. Needs: nothing.
//  [X] any number of outputs for any number of sources, down or up
#pragma once

#include <cstdint>
#include <vector>

namespace platform::term {

struct area_tap {
    std::uint16_t source;  // source pixel (column or row)
    std::uint16_t weight;  // covered part, in units where a whole output pixel is the source count
};

// Per output pixel, the source pixels it covers: output pixel i covers
// [i * sources, (i + 1) * sources) and source pixel s covers
// [s * outputs, (s + 1) * outputs), both in units of 1 / (outputs * sources)
// of the picture's extent, so the overlaps are whole numbers and each output
// pixel's weights sum to `sources`.
std::vector<std::vector<area_tap>> area_taps(int outputs, int sources);

}  // namespace platform::term
