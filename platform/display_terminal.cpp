// Terminal display: not written yet.
#include "displays.h"

namespace platform {

std::unique_ptr<display> open_terminal_display(machine_options&) { return nullptr; }

}  // namespace platform
