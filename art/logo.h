// The logo: the board's name in shaded lettering, cobalt chrome over gold,
// with a drop shadow and two glints.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "art.h"

namespace art {

// The logo as layers over the 320x200 scene.
struct Logo {
    std::vector<uint8_t> idx;   // palette index or 0 where the logo leaves the scene
    std::vector<float> shadow;  // darkening of the scene behind it, 0..1
    std::vector<std::pair<int, int>> glints;
};

// The box on the picture the logo and its shadow were drawn in.
struct LogoPlacement {
    int x0, x1, y0, y1;
};

Logo make_logo(const std::string& font_file, LogoPlacement& box);

}  // namespace art
