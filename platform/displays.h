// The displays that present the machine on a host, for the selections that
// choose among them. Each answers nullptr when it cannot be opened here, and
// then leaves the host as it found it.
#pragma once

#include <memory>

#include "machine.h"

namespace platform {

// A window on the graphical desktop (X11 or Wayland).
std::unique_ptr<display> open_window_display(machine_options& options);
// The terminal on standard input and output.
std::unique_ptr<display> open_terminal_display(machine_options& options);

}  // namespace platform
