// The terminal display: the machine on the terminal of standard input and
// output. What it shows and does is listed in terminal_display.cpp.
#pragma once

#include <memory>
#include <string>

#include "machine.h"

namespace platform {

struct terminal_options {
    std::string program_name;  // leads the display's messages on standard error
};

// A terminal display, or nullptr (leaving the terminal as it was) when
// standard input and output are not both a terminal, or the terminal says
// it cannot move its cursor (TERM unset, empty or dumb: console.h).
std::unique_ptr<display> open_terminal_display(const terminal_options& options);

}  // namespace platform
