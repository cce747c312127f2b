// The window display: the machine in a window on the graphical desktop (X11
// or Wayland). What the window shows and does is listed in window_display.cpp.
#pragma once

#include <memory>
#include <string>

#include "machine.h"

namespace platform {

struct window_options {
    std::string title;         // the window's title
    std::string program_name;  // leads the display's messages on standard error
    // When set: every refresh's deadline, wake-up and presentation time is
    // written to this file as the display closes (for the bench and tests).
    const char* timing_log = nullptr;
    // The monitor's look (crt_look.h) from the start, not sharp pixels; Alt+C
    // switches while playing.
    bool crt = false;
};

// A window display, or nullptr (leaving the host as it was) when there is no
// desktop to open one on.
std::unique_ptr<display> open_window_display(const window_options& options);

}  // namespace platform
