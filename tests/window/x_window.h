// What the window tests ask of the X server directly. Kept apart from the
// tests because Xlib's macros clash with googletest's names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Asks a window to close, as a window manager's close button does.
bool send_close_request(const std::string& display, unsigned long window);

// Has the server close the connection of the client that made `window`,
// as xkill does.
bool kill_client(const std::string& display, unsigned long window);

// The top-left `width` x `height` pixels of a window as it is on the screen,
// as red, green, blue bytes; empty when they cannot be read.
std::vector<std::uint8_t> window_pixels(const std::string& display, unsigned long window, int width,
                                        int height);
