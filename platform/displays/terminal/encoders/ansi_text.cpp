#include "ansi_text.h"

#include "cp437.h"

namespace platform::term {

char ascii_of_cp437(std::uint8_t c) {
    if (c >= 0x20 && c < 0x7F) return static_cast<char>(c);
    switch (c) {
        case 0xB3:
        case 0xBA:
        case 0xB4:
        case 0xB9:
        case 0xC3:
        case 0xCC:
            return '|';
        case 0xC4:
        case 0xCD:
            return '-';
        case 0xB0:
        case 0xB1:
        case 0xB2:
        case 0xDB:
        case 0xDC:
        case 0xDD:
        case 0xDE:
        case 0xDF:
        case 0xFE:
            return '#';
        case 0xF9:
        case 0xFA:
        case 0x07:
            return '.';
        default:
            break;
    }
    // The rest of the box lines and corners.
    if (c >= 0xB5 && c <= 0xDA) return '+';
    return c == 0 || c == 0xFF || c < 0x20 ? ' ' : '?';
}

std::string ansi_text_rows(const text_screen& screen, charset glyphs, int width) {
    std::string out = "\x1b[0m\x1b[2J\x1b[H";
    pen p;  // not known: the first cell sets every colour
    bool blinking = false;
    const int rows = rows_in_use(screen.cells, screen.rows);
    for (int row = 0; row < rows; ++row) {
        int end = columns_in_use(screen.cells, row);
        if (width > 0 && end > width) end = width;
        if (end == 0) continue;
        if (row > 0) {
            out += "\x1b[";
            append_number(out, static_cast<std::uint32_t>(row + 1));
            out += 'H';
        }
        for (int column = 0; column < end; ++column) {
            const std::size_t at = cell_offset(row, column);
            const std::uint8_t c = screen.cells[at];
            const int a = screen.cells[at + 1];
            const pen to{ansi_of_vga(a & 15), ansi_of_vga((a >> 4) & 7)};
            // A blank cell shows its background only: the foreground and
            // blinking stay as they are.
            const bool blank = c == ' ' || c == 0 || c == 0xFF;
            const pen wanted = blank && p.fg >= 0 ? pen{p.fg, to.bg} : to;
            const bool blink = blank ? blinking : (a & 0x80) != 0;
            append_ansi_pen(out, p, wanted, bright_backgrounds::none, blinking, blink);
            p = wanted;
            blinking = blink;
            if (glyphs == charset::utf8)
                out += cp437_to_utf8(c == 0xFF ? ' ' : c);
            else if (glyphs == charset::ascii)
                out += ascii_of_cp437(c);
            else
                out += static_cast<char>(c == 0xFF || c == 0 ? ' ' : c);
        }
    }
    out += "\x1b[0m\x1b[";
    append_number(out, static_cast<std::uint32_t>(screen.cursor_row));
    out += ';';
    append_number(out, static_cast<std::uint32_t>(screen.cursor_column));
    out += 'H';
    return out;
}

}  // namespace platform::term
