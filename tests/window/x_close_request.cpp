// What a window manager's close button sends: WM_DELETE_WINDOW. Kept apart
// from the tests because Xlib's macros clash with googletest's names.
#include "x_close_request.h"

#include <X11/Xlib.h>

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
    const bool sent = XSendEvent(x, window, False, NoEventMask, &e) != 0;
    XFlush(x);
    XCloseDisplay(x);
    return sent;
}
