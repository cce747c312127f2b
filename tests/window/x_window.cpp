/*
 * Drives an X window from outside its own client: asks it to close, cuts off the client that owns
 * it, or reads its pixels as RGB bytes. Each function opens its own connection and closes it
 * before returning; a display that can't be opened gives false or an empty vector.
 */
#include "x_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>

namespace {

// A window that has gone (or is not on the screen) is an X error, which
// would end the test program: here it only means no pixels.
int ignore_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool send_close_request(const std::string& display, unsigned long window) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty mask and no propagation, the server delivers this to the client that created
    // the window.
    const bool sent = XSendEvent(x, window, False, NoEventMask, &e) != 0;
    XFlush(x);
    XCloseDisplay(x);
    return sent;
}

bool kill_client(const std::string& display, unsigned long window) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    XKillClient(x, window);
    XSync(x, False);
    XCloseDisplay(x);
    return true;
}

std::vector<std::uint8_t> window_pixels(const std::string& display, unsigned long window, int width,
                                        int height) {
    std::vector<std::uint8_t> rgb;
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return rgb;
    // Xlib keeps one handler for the whole process, so the caller's is put back after the capture.
    auto* previous = XSetErrorHandler(ignore_error);
    XImage* image = XGetImage(x, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    XSync(x, False);
    XSetErrorHandler(previous);
    if (image) {
        // An 8-bit channel per mask (a true-colour visual, as Xvfb's 24-bit screen).
        const auto channel = [](unsigned long pixel, unsigned long mask) {
            // For mask 0xff00 the shift is 8, so pixel 0x123456 gives 0x34.
            return static_cast<std::uint8_t>((pixel & mask) >> std::countr_zero(mask));
        };
        // Rows run top to bottom, three bytes a pixel: pixel (x, y) starts at (y * width + x) * 3.
        rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
        for (int y = 0; y < height; ++y)
            for (int x_at = 0; x_at < width; ++x_at) {
                const unsigned long p = XGetPixel(image, x_at, y);
                rgb.push_back(channel(p, image->red_mask));
                rgb.push_back(channel(p, image->green_mask));
                rgb.push_back(channel(p, image->blue_mask));
            }
        XDestroyImage(image);
    }
    XCloseDisplay(x);
    return rgb;
}
