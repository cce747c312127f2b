// Window display: not written yet.
#include "displays.h"

namespace platform {

std::unique_ptr<display> open_window_display(machine_options&) { return nullptr; }

}  // namespace platform
