// The text screen as the console, the recorder and the art tools read it:
// 80 cells a row, each a code page 437 character and an attribute, and the
// rule for which cells show nothing (so that a screen's trailing rows and
// columns can be left out wherever it is shown).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "dos.h"

namespace platform {

// What the text screen shows: its cells, its rows, the cursor (from 1) and
// the colour table its attributes go through.
struct text_screen {
    std::span<const std::uint8_t> cells;  // rows * 80 character and attribute pairs
    int rows = text_rows;
    int cursor_column = 1;
    int cursor_row = 1;
    std::span<const std::uint8_t> dac;  // 768 6-bit components
};

// A cell shows nothing: a space, NUL or FFh (all drawn blank) on a black
// background (the foreground and blink then show nothing either).
constexpr bool blank_cell(std::uint8_t character, std::uint8_t attribute) {
    return (character == ' ' || character == 0 || character == 0xFF) && (attribute & 0x70) == 0;
}

// The cell at a row and column counted from 0: its character, then attribute.
inline std::size_t cell_offset(int row, int column) {
    return (static_cast<std::size_t>(row) * text_columns + static_cast<std::size_t>(column)) * 2;
}

// The number of rows up to and including the last one holding a cell that
// shows something (0 for a blank screen).
int rows_in_use(std::span<const std::uint8_t> cells, int rows);
// The number of columns of row `row` (from 0) up to and including its last
// cell that shows something.
int columns_in_use(std::span<const std::uint8_t> cells, int row);

// The screen as plain UTF-8 lines without trailing spaces: every row in use,
// and blank lines down to the cursor's row, then spaces up to its column, so
// that whatever is written next lands where the cursor is.
std::string plain_rows(const text_screen& screen);

}  // namespace platform
