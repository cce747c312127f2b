// The console on the host: what the program prints and its text screen, on
// standard output.
//
// Binds: standard output (stdio) and isatty. Needs: the machine's console.
//  [X] on a terminal: the text screen in the adapter's exact colours (24-bit
//      SGR), blinking cells blinking, each row's trailing blanks left out,
//      and the cursor where the program put it
//  [X] each row clipped at the terminal's width: a narrow terminal never
//      wraps one, so rows 1 to 9 stay the screen and the cursor row 10
//  [X] anywhere else (a pipe, a file, a terminal whose TERM says it cannot
//      move the cursor): plain UTF-8 rows (text_screen.h)
//  [X] newlines as they are: the terminal's own output processing makes
//      them CR LF, as DOS did
//  [ ] the 16 text colours are not mapped to the terminal's own palette
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "machine.h"

namespace platform {

enum class console_style {
    automatic,  // colours and cursor moves when standard output is a terminal, else plain rows
    plain,      // always plain rows
};

std::unique_ptr<console> open_stdout_console(console_style style = console_style::automatic);
// The same, the text screen on a terminal drawn by `rows` (the screen, the
// terminal's width or 0) in place of terminal_rows: a terminal with fewer
// colours or another character set.
using text_rows_writer = std::function<std::string(const text_screen&, int)>;
std::unique_ptr<console> open_stdout_console(text_rows_writer rows);

// Flushes standard output at the end of a program and answers the status to
// end with: `status`, or 1 in place of 0, after one line on standard error
// ("PROGRAM: cannot write to standard output: reason"), when anything written
// there was lost (a full disk, a pipe nobody reads).
int stdout_checked(const char* program, int status);

// False when the environment's TERM is unset, empty or "dumb": a terminal
// that says it cannot move its cursor (no terminfo is consulted; those are
// the names that say so) gets neither colours nor cursor moves.
bool terminal_moves_cursor();

// The screen drawn for a terminal: from its top left, every row in use in
// 24-bit colour through the colour table, each cut at `width` columns (0:
// not cut), then the cursor moved into place.
std::string terminal_rows(const text_screen& screen, int width = 0);

}  // namespace platform
