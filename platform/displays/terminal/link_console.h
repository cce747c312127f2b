// The console on a caller's terminal (the door): what the program prints,
// and the text screen once it has set mode 3, as code page 437 ANSI text
// sent through the link, the way a board sends its own screens.
//
// Binds: nothing of the host. Needs: machine.h, terminal_link.h,
// ansi_text.h.
//  [X] the text screen in its 16 colours from the top left of a cleared
//      screen, the cursor where the program put it (ansi_text.h)
//  [X] printed newlines as CR LF: no terminal device makes them so
#pragma once

#include <memory>

#include "ansi_text.h"
#include "machine.h"
#include "terminal_link.h"

namespace platform {

std::unique_ptr<console> open_link_console(std::shared_ptr<term::terminal_link> link, term::charset glyphs,
                                           int width);

}  // namespace platform
