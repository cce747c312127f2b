// Where the picture goes in a terminal that draws pixels (sixel, kitty
// graphics, inline images): 4:3, centred, as large as whole steps of
// 320 x 240 allow, as the window's default size is; each of its pixels the
// source pixel nearest to its centre (nearest neighbour), so that it shows
// only the colour table's colours. And the source pixels that changed from
// one refresh to the next, as one box.
//
// Binds: nothing of the host. Needs: layout.h, machine.h.
//  [X] 320k x 240k pixels for the largest whole k that fits the terminal
//      above its last row (a picture that reaches the last row scrolls the
//      screen in some terminals); smaller terminals the largest 4:3 that fits
//  [X] a picture laid out in whole cells (kitty's and iTerm2's placements
//      cover whole cells): 4:3 as near as whole cells allow
//  [X] the changed source pixels of a refresh as a few boxes: runs of
//      changed rows apart by more than a few unchanged ones are boxes of
//      their own, each as wide as its rows' changes
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "layout.h"
#include "machine.h"

namespace platform::term {

struct pixel_box {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    friend bool operator==(const pixel_box&, const pixel_box&) = default;
};

struct pixel_place {
    int cell_width = 8;  // the terminal's cell in pixels
    int cell_height = 16;
    pixel_box picture;  // in the terminal's pixels, from its top left
    int factor = 0;     // the picture is 320 factor x 240 factor (0: not whole)
    friend bool operator==(const pixel_place&, const pixel_place&) = default;
};

// The picture in a terminal of `at.columns` x `at.rows` cells of
// `cell_width` x `cell_height` pixels, in whole pixel steps; or (`whole_cells`)
// starting and ending on cells.
pixel_place fit_pixel_picture(const layout& at, int cell_width, int cell_height, bool whole_cells = false);

// Per output pixel of `outputs`, the source pixel of `sources` nearest to its
// centre.
std::vector<int> nearest_sources(int outputs, int sources);

// The box of the source pixels that differ between `a` and `b` (empty: none).
pixel_box changed_box(std::span<const std::uint8_t, framebuffer_size> a,
                      std::span<const std::uint8_t, framebuffer_size> b);
// The same as boxes from top to bottom, apart from each other, covering
// every differing pixel: a run of changed rows ends where more than
// `row_gap` unchanged rows follow; at most `most` boxes (the last takes in
// what is left).
std::vector<pixel_box> changed_boxes(std::span<const std::uint8_t, framebuffer_size> a,
                                     std::span<const std::uint8_t, framebuffer_size> b, int row_gap = 4,
                                     std::size_t most = 8);

}  // namespace platform::term
