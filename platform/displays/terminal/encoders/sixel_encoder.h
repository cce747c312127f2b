// The picture as sixel graphics: the terminal's own pixels, each the colour
// table's colour of the source pixel nearest it (pixel_place.h).
//
// Binds: DEC sixel graphics (DCS P1 ; P2 ; P3 q ... ST), its raster
// attributes and colour introducers, the cursor position (CSI H). Needs:
// encoder.h, pixel_place.h.
//  [X] the whole picture once, then each refresh an image over each box of
//      the output pixels that read changed source pixels (changed_boxes),
//      placed to the pixel and grown to whole cells (mlterm keeps pictures
//      by cells: an image over part of a cell blanks the rest of it): the
//      image starts at the cell holding the box's top left, pixels before
//      the picture in it left transparent (P2 = 1)
//  [X] each image defines the colour registers of the colours it draws with
//      (a terminal with private registers a picture, xterm's default, starts
//      each image afresh), in whole percent as sixel has them; with fewer
//      registers than colours, the most used colours get one each and the
//      others the nearest of those
//  [X] a changed colour table draws the whole picture again: xterm does not
//      recolour what it has drawn when a register changes (its registers are
//      private to each picture)
//  [X] runs of a sixel as one repeat (!n), no trailing empty sixels
//  [X] where the terminal shares registers among pictures (it answered
//      DECRQM of mode 1070; xterm does) and has 256: the mode reset, the
//      256 registers defined once for each colour table, then images only
//      use them; xterm recolours no drawn picture when they change, so the
//      fade is drawn whole each step either way
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "encoder.h"
#include "pixel_place.h"

namespace platform::term {

struct sixel_options {
    int cell_width = 8;  // the terminal's cell in pixels
    int cell_height = 16;
    int registers = 256;  // the colour registers an image may use
    // The terminal shares its registers among pictures once asked to (CSI ?
    // 1070 l): with 256, they are set once for the colour table and each
    // image only uses them; leaving sets the mode back where it was set.
    bool shared_registers = false;
    bool private_registers_before = false;
};

class sixel_encoder final : public encoder {
public:
    explicit sixel_encoder(const sixel_options& options) : options_(options) {}

    void reset(const layout& at) override;
    void forget_pen() override {}
    bool draw(std::span<const std::uint8_t, framebuffer_size> pixels,
              std::span<const std::uint8_t, dac_size> dac, std::string& out) override;
    std::string on_leaving() const override;

    const pixel_place& place() const { return place_; }

private:
    // `box` grown to the whole cells it touches, within the picture.
    pixel_box whole_cells(const pixel_box& box) const;
    // One image of the picture's output pixels `box` (picture coordinates).
    void write_image(const pixel_box& box, std::span<const std::uint8_t, framebuffer_size> pixels,
                     std::span<const std::uint8_t, dac_size> dac, bool define_all, std::string& out);
    bool shares() const { return options_.shared_registers && options_.registers >= 256; }

    sixel_options options_;
    pixel_place place_;
    std::vector<int> column_source_, row_source_;  // per output column and row
    std::vector<int> columns_from_, columns_to_;   // per source column: the output columns reading it
    std::vector<int> rows_from_, rows_to_;         // per source row
    bool drawn_ = false;
    bool cleared_ = false;
    std::array<std::uint8_t, framebuffer_size> last_pixels_{};
    std::array<std::uint8_t, dac_size> last_dac_{};
    // write_image's: per colour, the sixels of a band; the register of each colour.
    std::vector<pixel_box> boxes_;  // draw's, in the picture's pixels
    std::vector<std::uint8_t> band_;
    std::array<int, 256> slot_{};
};

// A colour-table component (0 to 63) in sixel's whole percent.
constexpr int sixel_percent(int component) { return (component * 100 + 31) / 63; }

}  // namespace platform::term
