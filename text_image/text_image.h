// The text screen (mode 3) as an image, the way a VGA card draws it: 9 x 16
// dots a cell from an 8 x 16 font (the ninth column repeats the eighth for
// the line-drawing characters C0h to DFh and is background otherwise),
// colours through the attribute controller's palette registers and the
// colour table. Blinking cells are drawn in their visible phase.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace textmode {

inline constexpr int cell_width = 9;
inline constexpr int cell_height = 16;

// The 8 x 16 glyphs of code page 437, a byte a row, bit 7 leftmost; made at
// build time (tools/text_font_gen.cpp).
extern const std::uint8_t text_font[256][16];

struct text_image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// `cells`: 80 character and attribute pairs a row, `rows` rows; `dac`: the
// 6-bit colour table. Draws every row in use (text_screen.h's rows_in_use),
// and at least one row.
text_image render_text_screen(std::span<const std::uint8_t> cells, int rows,
                              std::span<const std::uint8_t> dac);
// The number of rows render_text_screen draws.
int rows_shown(std::span<const std::uint8_t> cells, int rows);

}  // namespace textmode
