// Presenting from the machine's thread on X11 without a GPU: each refresh is
// scaled straight into an MIT-SHM image and its changed rectangles are put on
// the window, without a round trip and without waking another thread.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <vector>

#include "presenter.h"
#include "window_scaler.h"

namespace platform {

namespace {

// Set by note_attach_error when the X server refuses to attach a shared
// segment (a server on another machine); read by x11_canvas::open. Xlib's
// error handler is the process's, not the connection's: for the two round
// trips it is installed, an error on SDL's connection (the presenting
// thread) would land here too, and only make this connection fall back to
// SDL's surface.
std::atomic<bool> attach_refused = false;

int note_attach_error(Display*, XErrorEvent*) {
    attach_refused = true;
    return 0;
}

// The window's pixels in an X11 shared-memory image, put on the window
// without waiting for the server to read them: each put asks for a
// completion event, and the sequence number it carries tells when the image
// may be written again. The connection is the canvas's own (nothing else
// arrives on it).
class x11_canvas {
public:
    x11_canvas() = default;
    x11_canvas(const x11_canvas&) = delete;
    x11_canvas& operator=(const x11_canvas&) = delete;
    ~x11_canvas() { close(); }

    // A black image of width x height for `window`; false when the server
    // cannot share memory with this process or the visual is not 32-bit.
    bool open(Display* display, ::Window window, int width, int height);
    void close();
    bool ready() const { return image_ != nullptr; }
    std::uint32_t* pixels() const { return reinterpret_cast<std::uint32_t*>(image_->data); }
    int pitch() const { return image_->bytes_per_line / 4; }
    const pixel_layout& layout() const { return layout_; }
    // The server may still be reading the image for the last put.
    bool being_read() const {
        return outstanding_ && static_cast<long>(LastKnownRequestProcessed(display_) - last_put_) < 0;
    }
    // Returns once the server has read the last put (at once, nearly always:
    // a refresh has gone by since).
    void wait_until_read();
    // Puts these rectangles of the image on the window, without waiting.
    void put(const std::vector<pixel_rect>& rects);

private:
    Display* display_ = nullptr;
    ::Window window_ = 0;
    GC gc_ = nullptr;
    XImage* image_ = nullptr;
    XShmSegmentInfo segment_{};
    pixel_layout layout_;
    unsigned long last_put_ = 0;  // request number of the last put
    bool outstanding_ = false;    // a put has been sent since the server was last known to be done
};

bool x11_canvas::open(Display* display, ::Window window, int width, int height) {
    close();
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (!display || width < 1 || height < 1 || !XShmQueryVersion(display, &major, &minor, &pixmaps))
        return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || !attributes.visual) return false;
    const Visual* v = attributes.visual;
    XImage* image =
        XShmCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, nullptr,
                        &segment_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image) return false;
    auto channel_ok = [](unsigned long mask) {
        return mask && std::popcount(mask) == 8 && (mask >> std::countr_zero(mask)) == 0xFF;
    };
    if (image->bits_per_pixel != 32 || !channel_ok(v->red_mask) || !channel_ok(v->green_mask) ||
        !channel_ok(v->blue_mask)) {
        XDestroyImage(image);
        return false;
    }
    segment_.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
    if (segment_.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    segment_.shmaddr = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    if (segment_.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(segment_.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return false;
    }
    segment_.readOnly = True;
    attach_refused = false;
    XSync(display, False);
    auto* previous = XSetErrorHandler(note_attach_error);
    const bool attached = XShmAttach(display, &segment_) && (XSync(display, False), !attach_refused);
    XSetErrorHandler(previous);
    // Gone once both sides have let go.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    if (!attached) {
        shmdt(segment_.shmaddr);
        XDestroyImage(image);
        return false;
    }
    image->data = segment_.shmaddr;
    std::memset(image->data, 0, static_cast<std::size_t>(image->bytes_per_line) * height);
    display_ = display;
    window_ = window;
    image_ = image;
    gc_ = XCreateGC(display, window, 0, nullptr);
    layout_ = {std::countr_zero(v->red_mask), std::countr_zero(v->green_mask),
               std::countr_zero(v->blue_mask)};
    outstanding_ = false;
    return true;
}

void x11_canvas::close() {
    if (!image_) return;
    XShmDetach(display_, &segment_);
    XSync(display_, False);
    shmdt(segment_.shmaddr);
    image_->data = nullptr;
    XDestroyImage(image_);
    XFreeGC(display_, gc_);
    image_ = nullptr;
    gc_ = nullptr;
    outstanding_ = false;
}

void x11_canvas::wait_until_read() {
    if (!being_read()) {
        outstanding_ = false;
        return;
    }
    XEventsQueued(display_, QueuedAfterReading);
    if (being_read()) XSync(display_, False);
    outstanding_ = false;
    // Only completions come on this connection: they have said what they had to.
    XEvent done;
    while (XEventsQueued(display_, QueuedAlready) > 0) XNextEvent(display_, &done);
}

void x11_canvas::put(const std::vector<pixel_rect>& rects) {
    if (rects.empty()) return;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const pixel_rect& r = rects[i];
        const bool last = i + 1 == rects.size();
        if (last) last_put_ = NextRequest(display_);
        XShmPutImage(display_, window_, gc_, image_, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.w),
                     static_cast<unsigned>(r.h), last ? True : False);
    }
    XFlush(display_);
    outstanding_ = true;
}

class x11_shm_presenter final : public x11_presenter {
public:
    explicit x11_shm_presenter(Display* display) : display_(display) {}
    ~x11_shm_presenter() override {
        // The image goes before the connection.
        canvas_.close();
        XCloseDisplay(display_);
    }

    void aim_at(const x11_target& target) override { target_ = target; }
    void let_go() override { canvas_.close(); }

    bool relayout() override {
        if (!canvas_.open(display_, target_.window, target_.width, target_.height)) return false;
        picture_ = picture_rect(target_.width, target_.height);
        scaler_.resize(picture_.w, picture_.h, canvas_.layout());
        whole_window_ = true;  // the new image is black: bars and all go out
        return true;
    }

    bool draw(std::span<const std::uint8_t, framebuffer_size> pixels,
              std::span<const std::uint8_t, dac_size> dac, bool everything) override {
        rects_.clear();
        if (!canvas_.ready() || picture_.empty()) return false;
        everything = everything || whole_window_;
        whole_window_ = false;
        canvas_.wait_until_read();
        std::uint32_t* origin =
            canvas_.pixels() + static_cast<std::ptrdiff_t>(picture_.y) * canvas_.pitch() + picture_.x;
        for (const pixel_rect& c : scaler_.update(pixels, dac, origin, canvas_.pitch(), everything))
            rects_.push_back({picture_.x + c.x, picture_.y + c.y, c.w, c.h});
        if (everything) rects_.assign(1, pixel_rect{0, 0, target_.width, target_.height});  // the bars too
        return true;
    }

    int show() override {
        canvas_.put(rects_);
        return static_cast<int>(rects_.size());
    }

private:
    Display* display_;
    x11_canvas canvas_;
    x11_target target_;
    pixel_rect picture_;
    picture_scaler scaler_;
    std::vector<pixel_rect> rects_;  // what the last draw drew
    bool whole_window_ = false;      // the next draw puts the whole window (a new image)
};

}  // namespace

std::unique_ptr<x11_presenter> open_x11_shm_presenter() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    return std::make_unique<x11_shm_presenter>(display);
}

}  // namespace platform
