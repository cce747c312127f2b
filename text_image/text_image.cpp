/*
 * Turns character and attribute pairs into an RGB image, one nine-dot cell at a time.
 * render_text_screen checks its inputs, converts the whole colour table once, takes the height
 * from rows_shown and then paints each cell from its font bits and two attribute colours.
 * rows_shown is also open to callers, so a size worked out beforehand agrees with the image.
 */
#include "text_image.h"

#include <algorithm>
#include <stdexcept>

#include "colour.h"
#include "text_screen.h"
#include "vga_tables.h"

namespace textmode {

int rows_shown(std::span<const std::uint8_t> cells, int rows) {
    return std::max(1, platform::rows_in_use(cells, rows));
}

text_image render_text_screen(std::span<const std::uint8_t> cells, int rows,
                              std::span<const std::uint8_t> dac) {
    // This test must come first: first<dac_size>() on a shorter span is undefined behaviour. A row
    // takes 80 pairs, hence 160 bytes.
    if (rows < 1 || cells.size() < static_cast<std::size_t>(rows) * 160 || dac.size() < platform::dac_size)
        throw std::invalid_argument("render_text_screen: too few cells or colours");
    const std::array<std::uint32_t, 256> colours =
        platform::dac_to_pixels(dac.first<platform::dac_size>());  // 0xRRGGBB
    const int shown = rows_shown(cells, rows);
    text_image img;
    img.width = text_columns * cell_width;
    img.height = shown * cell_height;
    img.rgb.resize(static_cast<std::size_t>(img.width) * img.height * 3);
    for (int r = 0; r < shown; ++r)
        for (int c = 0; c < text_columns; ++c) {
            const std::size_t at = platform::cell_offset(r, c);
            const std::uint8_t ch = cells[at];
            const std::uint8_t attr = cells[at + 1];
            const std::uint32_t fg = colours[platform::text_palette_register[attr & 15]];
            const std::uint32_t bg = colours[platform::text_palette_register[(attr >> 4) & 7]];
            const bool line_drawing = ch >= 0xC0 && ch <= 0xDF;
            for (int y = 0; y < cell_height; ++y) {
                const unsigned bits = text_font[ch][y];
                for (int x = 0; x < cell_width; ++x) {
                    const bool on = x < 8 ? (bits >> (7 - x)) & 1 : line_drawing && (bits & 1);
                    const std::uint32_t colour = on ? fg : bg;
                    // Row 1, column 2, y 3, x 4 gives (19 * 720 + 22) * 3 = 41106, the red byte of
                    // that dot.
                    std::uint8_t* px = &img.rgb[((static_cast<std::size_t>(r) * cell_height + y) * img.width +
                                                 c * cell_width + x) *
                                                3];
                    px[0] = static_cast<std::uint8_t>(colour >> 16);
                    px[1] = static_cast<std::uint8_t>(colour >> 8);
                    px[2] = static_cast<std::uint8_t>(colour);
                }
            }
        }
    return img;
}

}  // namespace textmode
