// The scene: a lighthouse on a rocky coast at night, painted at 4x and
// filtered down, and its colours brought onto the palette.
#pragma once

#include <cstdint>
#include <vector>

#include "art.h"

namespace art {

// What a pixel shows most of, which decides the ramps it may use.
enum Mat : uint8_t { M_SKY, M_MOON, M_LAND, M_BUILDING, M_SEA };

// The scene at picture resolution, colours not yet on the palette.
struct Scene {
    std::vector<Col> rgb;  // 320x200
    std::vector<Mat> mat;
};

Scene paint_scene();

// The ordered dither applied before a colour is matched to the palette.
inline constexpr int BAYER4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Each kind of surface picks only from the ramps painted for it, so a dim
// warm glow on the sky never lands on the turf greens.
std::vector<Range> ramps_for(Mat m);
// The nearest palette entry among some ramps (or black).
uint8_t nearest(const Palette& pal, Col c, const std::vector<Range>& ramps);

}  // namespace art
