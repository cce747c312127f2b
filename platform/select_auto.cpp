// Display selection of bbs-intro: a window where a graphical display is
// available, else the terminal the program runs in, else one line on
// standard error and exit status 2.
#include <cstdio>
#include <cstdlib>

#include "displays.h"

namespace platform {

std::unique_ptr<display> open_display(machine_options& options) {
    if (auto shown_on = open_window_display(options)) return shown_on;
    if (auto shown_on = open_terminal_display(options)) return shown_on;
    std::fprintf(stderr, "bbs-intro: no graphical display and no terminal to play on\n");
    std::exit(2);
}

}  // namespace platform
