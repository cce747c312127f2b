// Asks a window to close, as a window manager's close button does.
#pragma once

#include <string>

bool send_close_request(const std::string& display, unsigned long window);
