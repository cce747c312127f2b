// The floor of what showing a moving picture on X11 costs: a window, one
// MIT-SHM image, and at every refresh (70.086 a second, on the same pacer as
// the window display) N bytes written into the image and put on the window
// in K rectangles, each put asking for its completion, which is read at the
// next refresh. Nothing is scaled and nothing is compared: what the window
// display spends above this is its own. bench/window_floor_bench.sh runs it
// beside the player, each on its own X server, in the same seconds.
//
//   x11_floor [--size WxH] [--bytes N] [--rects K] [--rect-width W] [--seconds S]
//
// Exit status: 0 after --seconds or at SIGINT/SIGTERM, 1 when the X server
// cannot be reached or will not share memory, 2 for a bad command line.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "pacer.h"
#include "signals.h"

namespace {

constexpr const char* usage =
    "usage: x11_floor [--size WxH] [--bytes N] [--rects K] [--rect-width W] [--seconds S]\n"
    "Puts N bytes (default 53628) of a shared image on a W x H window (default 960x720, at 0,0)\n"
    "in K rectangles (default 1) of W pixels across (default 170, at most the window's width),\n"
    "70.086 times a second, for S seconds (default: until SIGINT or SIGTERM).\n"
    "Exit status: 0 done, 1 no X server or no shared memory, 2 bad arguments.\n";

// Set when the X server refuses a request (it cannot attach the segment).
bool refused = false;
int note_refusal(Display*, XErrorEvent*) {
    refused = true;
    return 0;
}

bool parse_int(std::string_view text, long& value, long least, long most) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value >= least && value <= most;
}

struct settings {
    long width = 960, height = 720;
    long bytes = 53'628;  // 13,407 pixels: what the scroller changes a refresh at 960 x 720
    long rects = 1;
    long rect_width = 170;
    long seconds = 0;  // 0: until a signal
};

// 0: parsed; 1: --help shown; 2: bad arguments (reported).
int parse(int argc, char** argv, settings& s) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 1;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "x11_floor: %s needs a value (see --help)\n", argv[i]);
            return 2;
        }
        const std::string_view value = argv[++i];
        bool ok = false;
        if (arg == "--size") {
            const auto x = value.find('x');
            ok = x != std::string_view::npos && parse_int(value.substr(0, x), s.width, 1, 16384) &&
                 parse_int(value.substr(x + 1), s.height, 1, 16384);
        } else if (arg == "--bytes") {
            ok = parse_int(value, s.bytes, 4, 1L << 30);
        } else if (arg == "--rects") {
            ok = parse_int(value, s.rects, 1, 100'000);
        } else if (arg == "--rect-width") {
            ok = parse_int(value, s.rect_width, 1, 16384);
        } else if (arg == "--seconds") {
            ok = parse_int(value, s.seconds, 0, 86'400);
        } else {
            std::fprintf(stderr, "x11_floor: unknown option %s (see --help)\n", argv[i - 1]);
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "x11_floor: bad value for %s: %s\n", argv[i - 1], argv[i]);
            return 2;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    settings s;
    if (const int parsed = parse(argc, argv, s); parsed != 0) return parsed == 1 ? 0 : 2;
    const int w = static_cast<int>(s.width), h = static_cast<int>(s.height);
    // The rectangles: K of equal area, rw pixels across, side by side in rows.
    const int rw = static_cast<int>(std::min(s.rect_width, s.width));
    const long pixels_each = std::max(1L, s.bytes / 4 / s.rects);
    const int rh = static_cast<int>(std::max(1L, (pixels_each + rw - 1) / rw));
    const int across = std::max(1, w / rw);
    if (static_cast<long>(across) * (h / rh) < s.rects) {
        std::fprintf(stderr, "x11_floor: %ld rectangles of %d x %d do not fit in %d x %d\n", s.rects, rw, rh,
                     w, h);
        return 2;
    }

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11_floor: cannot open the X display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    const ::Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0,
                                                static_cast<unsigned>(w), static_cast<unsigned>(h), 0, 0, 0);
    XStoreName(display, window, "x11_floor");
    XMapWindow(display, window);
    XShmSegmentInfo segment{};
    XImage* image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment,
                                    static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (!image || image->bits_per_pixel != 32) {
        std::fprintf(stderr, "x11_floor: the X server has no 32-bit shared images\n");
        return 1;
    }
    const std::size_t size = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(h);
    segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    segment.shmaddr = segment.shmid < 0 ? nullptr : static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    if (!segment.shmaddr || segment.shmaddr == reinterpret_cast<char*>(-1)) {
        std::fprintf(stderr, "x11_floor: no shared memory segment of %zu bytes\n", size);
        return 1;
    }
    segment.readOnly = True;
    image->data = segment.shmaddr;
    XSetErrorHandler(note_refusal);
    const bool attached = XShmAttach(display, &segment) && (XSync(display, False), !refused);
    if (!attached) {
        std::fprintf(stderr, "x11_floor: the X server will not share memory\n");
        return 1;
    }
    shmctl(segment.shmid, IPC_RMID, nullptr);
    GC gc = XCreateGC(display, window, 0, nullptr);
    std::memset(image->data, 0, size);

    platform::note_interrupts();
    platform::tune_for_deadlines();
    platform::refresh_pacer pacer;
    pacer.anchor(0);
    const int pitch = image->bytes_per_line / 4;
    auto* pixels = reinterpret_cast<std::uint32_t*>(image->data);
    const std::uint64_t last =
        s.seconds > 0 ? static_cast<std::uint64_t>(static_cast<double>(s.seconds) * platform::refresh_hz) : 0;
    for (std::uint64_t n = 1; last == 0 || n <= last; ++n) {
        pacer.wait_for(static_cast<std::int64_t>(n) * platform::units_per_refresh);
        if (platform::interrupt_noted() != 0) break;
        // The completion of the last put (and anything else) read, never waited for.
        XEventsQueued(display, QueuedAfterReading);
        XEvent event;
        while (XEventsQueued(display, QueuedAlready) > 0) XNextEvent(display, &event);
        // Every byte written, a new value each refresh.
        const auto value = static_cast<std::uint32_t>(n * 0x010101u) & 0xFFFFFFu;
        long left = s.bytes / 4;
        for (long k = 0; k < s.rects; ++k) {
            const int x = static_cast<int>(k % across) * rw, y = static_cast<int>(k / across) * rh;
            const long count = k + 1 == s.rects ? left : pixels_each;
            const int rows = static_cast<int>(std::min<long>(rh, (count + rw - 1) / rw));
            for (int r = 0; r < rows; ++r) std::fill_n(pixels + (y + r) * pitch + x, rw, value);
            left -= count;
            XShmPutImage(display, window, gc, image, x, y, x, y, static_cast<unsigned>(rw),
                         static_cast<unsigned>(rows), k + 1 == s.rects ? True : False);
        }
        XFlush(display);
    }
    platform::stop_noting_interrupts();
    XShmDetach(display, &segment);
    XSync(display, False);
    shmdt(segment.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    XFreeGC(display, gc);
    XCloseDisplay(display);
    return 0;
}
