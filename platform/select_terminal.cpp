// Display selection of bbs-intro-term: always the terminal, even on a desktop.
#include <cstdio>
#include <cstdlib>

#include "displays.h"

namespace platform {

std::unique_ptr<display> open_display(machine_options& options) {
    if (auto shown_on = open_terminal_display(options)) return shown_on;
    std::fprintf(stderr, "bbs-intro-term: standard input and output are not a terminal\n");
    std::exit(2);
}

}  // namespace platform
