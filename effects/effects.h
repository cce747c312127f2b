// The stages the intro runs in graphics mode: palette upload and fade, the
// picture reveal and the wave scroller. Plain functions on the caller's bytes.
#pragma once

#include <cstdint>
#include <span>

inline constexpr std::size_t strip_buffer_size = 16000;

// Copies `count` palette entries from `first` on into the colour table.
void set_palette_range(std::span<const std::uint8_t> palette, std::int16_t first, std::int16_t count);

// Takes the range to black: `steps` times darken it by one level in memory,
// wait for the retrace, upload it.
void fade_palette_out(std::span<std::uint8_t> palette, std::int16_t steps, std::int16_t first,
                      std::int16_t count);

// Builds the picture up from the bottom of the screen in 199 steps.
void reveal_picture(std::span<const std::uint8_t, 64000> picture);

// Top-left corner of a character's 30 x 30 cell in the font sheet.
struct cell_origin {
    std::int16_t x;
    std::int16_t y;
    friend bool operator==(cell_origin, cell_origin) = default;
};
// An area of the sheet with no pixels: every character without a glyph.
inline constexpr cell_origin BLANK_CELL = {100, 100};
cell_origin glyph_cell_origin(std::uint8_t character);

// Scrolls `message` (NUL-terminated) through the lower right of the screen
// until a key is waiting; the key is left queued.
void run_scroller(std::int16_t rows, std::int16_t width, std::int16_t speed, const char* message,
                  std::span<std::uint8_t, strip_buffer_size> buffer);

// The pieces of one scroller frame, for the scroller itself and its
// measurements. Strip row r holds glyph row r - 1; rows + 1 and rows + 2 stay 0.
inline constexpr int scroller_window_left = 150;
inline constexpr int scroller_window_width = 170;
// Moves strip rows 1 to `rows` left by `speed` columns.
void shift_strip(std::span<std::uint8_t, strip_buffer_size> strip, int rows, int speed);
// Copies `speed` sheet bytes a glyph row, from `sheet_offset` on, into the
// rightmost columns of strip rows 1 to `rows`.
void feed_strip(std::span<std::uint8_t, strip_buffer_size> strip, int rows, int speed, int sheet_offset);
// Strip rows 1 to rows + 2 to framebuffer rows 121 - wave to 122 + rows - wave.
void draw_band(std::span<const std::uint8_t, strip_buffer_size> strip, int rows, int wave);
// Every second strip row from rows + 1 upwards, darkened, to framebuffer rows
// 160 + wave on.
void draw_mirror(std::span<const std::uint8_t, strip_buffer_size> strip, int rows, int wave);
