// The picture as half-block cells: 320 x 200 pixels scaled by area averaging
// to width x 2 * height pixels, two to a cell, in 24-bit colour with each
// pixel's slack, or in the xterm 256 or the 16 ANSI colours. No I/O: the encoders
// (encoders/) turn its cells into escape sequences, the tests and the
// benches drive it directly.
//
// Binds: nothing of the host. Needs: machine.h, colour.h, and cells.h,
// area_taps.h, xterm_colours.h beside it.
//  [X] each pixel of a cell the mean of the source area it covers, so no
//      source pixel is lost at any size
//  [X] 24-bit colour, or the xterm 256 colours or the 16 ANSI colours
//      chosen by perceived difference, ordered-dithered where none is near
//  [X] only the cells whose source pixels changed are scaled again (of each
//      changed row, its columns from the first change to the last)
//  [ ] pixels for terminals that draw them (sixel, kitty): a scaler of its
//      own to pixel boxes beside this one
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "area_taps.h"
#include "cells.h"
#include "dos.h"
#include "layout.h"
#include "machine.h"

namespace platform::term {

// Scales refreshes down (or up) to width x 2 * height pixels by area
// averaging: every output pixel is the mean of the source area it covers,
// partly covered source pixels weighed by the part covered. In direct
// colour it also tells each pixel's slack (pixel_slack of the largest
// per-channel difference among the source pixels it covers); indexed
// colours are exact (slack 0). Remembers the last frame it saw and redoes
// only the cell rows whose source rows changed.
class picture_scaler {
public:
    picture_scaler(int width, int height, colour_depth depth);

    // Brings cells() up to `pixels` through `dac`; answers whether any cell
    // may have changed.
    bool update(std::span<const std::uint8_t, framebuffer_size> pixels,
                std::span<const std::uint8_t, dac_size> dac);
    const std::vector<cell>& cells() const { return cells_; }
    // Per cell, the slack of its upper and lower pixel (in place of colours).
    const std::vector<cell>& slack() const { return slack_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    // Scales cells [x_from, x_to) of cell row `row`.
    // `packed`: the colours with their channels 21 bits apart.
    void scale_cell_row(int row, const std::array<std::uint32_t, 256>& colours,
                        const std::array<std::uint64_t, 256>& packed,
                        std::span<const std::uint8_t, framebuffer_size> pixels, int x_from, int x_to);
    // The largest difference in any channel among the source pixels of the
    // given row and column taps.
    static int spread(const std::vector<area_tap>& rows, const std::vector<area_tap>& columns,
                      const std::array<std::uint32_t, 256>& colours,
                      std::span<const std::uint8_t, framebuffer_size> pixels);

    int width_;
    int height_;
    colour_depth depth_;
    std::vector<std::vector<area_tap>> column_taps_;  // per output column
    std::vector<std::vector<area_tap>> row_taps_;     // per output pixel row
    std::vector<cell> cells_;
    std::vector<cell> slack_;
    std::vector<std::uint32_t> sums_;  // scale_cell_row's, kept between rows
    bool have_last_ = false;
    std::array<std::uint8_t, framebuffer_size> last_pixels_{};
    std::array<std::uint8_t, dac_size> last_dac_{};
};

// The picture's cells for one frame at one layout (what a terminal of that
// size ends up showing for it).
std::vector<cell> frame_cells(std::span<const std::uint8_t, framebuffer_size> pixels,
                              std::span<const std::uint8_t, dac_size> dac, const layout& at,
                              colour_depth depth);
// The same with each cell's slack: what a terminal may show for the frame.
struct frame_picture {
    std::vector<cell> cells;
    std::vector<cell> slack;
};
frame_picture frame_cells_and_slack(std::span<const std::uint8_t, framebuffer_size> pixels,
                                    std::span<const std::uint8_t, dac_size> dac, const layout& at,
                                    colour_depth depth);

}  // namespace platform::term
