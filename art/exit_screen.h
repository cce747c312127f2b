// The exit screen: the board's details in a frame of line-drawing
// characters, 80x9 text cells (character, attribute) shown when the intro
// ends.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace art {

// 9 rows of 80 cells.
inline constexpr int ROWS = 9, COLS = 80;
// Attributes, all on black: bright white, dark grey, light grey.
inline constexpr uint8_t A_WHITE = 0x0F, A_DARK = 0x08, A_GREY = 0x07;
// Code page 437: the line-drawing characters of the frame and the middle dot.
inline constexpr uint8_t VLINE = 0xB3, HLINE = 0xC4, CROSS = 0xC5, TR = 0xBF, BL = 0xC0, BR = 0xD9,
                         DOT = 0xFA;

struct Cell {
    uint8_t ch = ' ', at = A_GREY;
};
using Screen = std::array<std::array<Cell, COLS>, ROWS>;

// Aborts unless every cell is where the design puts it.
Screen make_exit_screen();
// The cells as the machine holds them: character, then attribute, row by row.
std::vector<uint8_t> exit_screen_bytes(const Screen& s);

}  // namespace art
