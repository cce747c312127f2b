#include "record_text.h"

#include <algorithm>
#include <stdexcept>

#include "colour.h"
#include "vga_tables.h"

namespace record {

namespace {

bool blank(std::uint8_t character, std::uint8_t attribute) {
    return (character == ' ' || character == 0 || character == 0xFF) && (attribute & 0x70) == 0;
}

}  // namespace

int rows_shown(std::span<const std::uint8_t> cells, int rows) {
    int last = 1;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 80; ++c) {
            const std::size_t at = (static_cast<std::size_t>(r) * 80 + c) * 2;
            if (!blank(cells[at], cells[at + 1])) last = r + 1;
        }
    return last;
}

text_image render_text_screen(std::span<const std::uint8_t> cells, int rows,
                              std::span<const std::uint8_t> dac) {
    if (rows < 1 || cells.size() < static_cast<std::size_t>(rows) * 160 || dac.size() < 768)
        throw std::invalid_argument("render_text_screen: too few cells or colours");
    const int shown = rows_shown(cells, rows);
    text_image img;
    img.width = 80 * cell_width;
    img.height = shown * cell_height;
    img.rgb.resize(static_cast<std::size_t>(img.width) * img.height * 3);
    for (int r = 0; r < shown; ++r)
        for (int c = 0; c < 80; ++c) {
            const std::size_t at = (static_cast<std::size_t>(r) * 80 + c) * 2;
            const std::uint8_t ch = cells[at];
            const std::uint8_t attr = cells[at + 1];
            const std::uint8_t* fg = &dac[3u * platform::text_palette_register[attr & 15]];
            const std::uint8_t* bg = &dac[3u * platform::text_palette_register[(attr >> 4) & 7]];
            const bool line_drawing = ch >= 0xC0 && ch <= 0xDF;
            for (int y = 0; y < cell_height; ++y) {
                const unsigned bits = text_font[ch][y];
                for (int x = 0; x < cell_width; ++x) {
                    const bool on = x < 8 ? (bits >> (7 - x)) & 1 : line_drawing && (bits & 1);
                    const std::uint8_t* colour = on ? fg : bg;
                    std::uint8_t* px = &img.rgb[((static_cast<std::size_t>(r) * cell_height + y) * img.width +
                                                 c * cell_width + x) *
                                                3];
                    for (int k = 0; k < 3; ++k) px[k] = platform::expand6(colour[k]);
                }
            }
        }
    return img;
}

}  // namespace record
