// A refresh's picture as the PNG outputs keep it: the part of the screen
// chosen (--crop), each pixel enlarged to a square (--scale), still indices
// into that refresh's colour table.
#pragma once

#include <cstdint>
#include <vector>

#include "output.h"

namespace record {

struct frame_geometry {
    int x = 0, y = 0;
    int width = screen_width, height = screen_height;
    int scale = 1;

    int picture_width() const { return width * scale; }
    int picture_height() const { return height * scale; }
};

struct picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Fills `out` (its buffer is reused) with the part of `screen` that `g` keeps.
void shape(const frame_geometry& g, screen_pixels screen, picture& out);
// Marks the indices the part of `screen` that `g` keeps uses.
void used_indices(const frame_geometry& g, screen_pixels screen, bool (&used)[256]);

}  // namespace record
