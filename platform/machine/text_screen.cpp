#include "text_screen.h"

#include <algorithm>

#include "cp437.h"

namespace platform {

int rows_in_use(std::span<const std::uint8_t> cells, int rows) {
    for (int row = rows; row > 0; --row)
        if (columns_in_use(cells, row - 1) > 0) return row;
    return 0;
}

int columns_in_use(std::span<const std::uint8_t> cells, int row) {
    for (int column = text_columns; column > 0; --column) {
        const std::size_t at = cell_offset(row, column - 1);
        if (at + 1 < cells.size() && !blank_cell(cells[at], cells[at + 1])) return column;
    }
    return 0;
}

std::string plain_rows(const text_screen& screen) {
    std::string out;
    const int rows = std::max(rows_in_use(screen.cells, screen.rows), screen.cursor_row - 1);
    for (int row = 0; row < rows; ++row) {
        std::string line;
        for (int column = 0; column < text_columns; ++column)
            line += cp437_to_utf8(screen.cells[cell_offset(row, column)]);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line;
        out += '\n';
    }
    out.append(static_cast<std::size_t>(std::max(0, screen.cursor_column - 1)), ' ');
    return out;
}

}  // namespace platform
