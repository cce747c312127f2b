// The text screen as a board sends its own screens: code page 437 ANSI text
// in the 16 colours, row by row from the top left of a cleared screen, the
// cursor left where the program put it. The door's exit screen, and the
// terminal display's where the terminal has only the 16 colours.
//
// Binds: CSI H (cursor position), ED, SGR 0, 1, 5, 30 to 37, 40 to 47.
// Needs: text_screen.h of the machine, ansi_cells.h.
//  [X] each cell's colours by its attribute (the VGA's order made ANSI's),
//      bright foregrounds by bold, blinking cells blinking
//  [X] the characters as code page 437 bytes, as UTF-8, or as the nearest
//      ASCII (box lines as - | +, blocks and shades as #)
//  [X] each row placed by a cursor move, its trailing blanks left out, cut
//      at the terminal's width: a terminal that wraps at once after the
//      last column never scrolls
//  [X] never a byte FFh (it shows blank: a space)
#pragma once

#include <string>

#include "ansi_cells.h"
#include "text_screen.h"

namespace platform::term {

// The ANSI colour (0 to 15) of a VGA text colour (0 to 15).
constexpr int ansi_of_vga(int vga) {
    constexpr int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return order[vga & 7] | (vga & 8);
}

// The ASCII character (20h to 7Eh) nearest a code page 437 character.
char ascii_of_cp437(std::uint8_t c);

// The screen's rows in use, from a cleared screen, each cut at `width`
// columns (0: not cut), then the cursor moved into place.
std::string ansi_text_rows(const text_screen& screen, charset glyphs, int width = 0);

}  // namespace platform::term
