// Presenting from the machine's thread on X11 without a GPU: each refresh is
// scaled straight into an MIT-SHM image (image_count of them, used in turn),
// and its changed rectangles are put on the window, without a round trip and without
// waking another thread.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <vector>

#include "picture_painter.h"
#include "presenter.h"
#include "window_scaler.h"

namespace platform {

namespace {

// How many shared images are drawn and put in turn: one, so the lines the
// scroller rewrites are those it wrote a refresh before, still near in the
// caches (docs/performance.md has the two compared). A put's completion is
// needed only a refresh after it, when the image is written again.
constexpr int image_count = 1;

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

// The window's pixels in X11 shared-memory images, written and put on the
// window in turn, without waiting for the server to read them: the last put
// of each asks for a completion event, and the sequence number of what the
// server has processed tells when that image may be written again. That is
// asked only when an image comes round again, at least a refresh after its
// put, when the answer has nearly always arrived: the connection is read
// then, and only when what is known already does not tell. The connection is
// the canvas's own (nothing but completions arrives on it).
class x11_canvas {
public:
    x11_canvas() = default;
    x11_canvas(const x11_canvas&) = delete;
    x11_canvas& operator=(const x11_canvas&) = delete;
    ~x11_canvas() { close(); }

    // image_count black images of width x height for `window`; false when the server
    // cannot share memory with this process or the visual is not 32-bit.
    bool open(Display* display, ::Window window, int width, int height);
    void close();
    bool ready() const { return images_[0].image != nullptr; }
    // Returns once the server has read the last put of the image to draw
    // into next (at once, nearly always: a refresh has gone by since).
    void wait_until_writable();
    // The image to draw into next (each put moves on to the next image): only
    // rectangles put from it are drawn into it, each whole, so what it held
    // before never shows.
    std::uint32_t* pixels() const { return reinterpret_cast<std::uint32_t*>(images_[taken_].image->data); }
    int pitch() const { return images_[taken_].image->bytes_per_line / 4; }
    const pixel_layout& layout() const { return layout_; }
    // Puts these rectangles of the image on the window, without waiting.
    void put(const std::vector<pixel_rect>& rects);

private:
    struct shared_image {
        XImage* image = nullptr;
        XShmSegmentInfo segment{};
        unsigned long last_put = 0;  // request number of its last put
        bool outstanding = false;    // the server may not have read that put yet
    };
    bool open_image(shared_image& s, const XWindowAttributes& attributes, int width, int height);
    void close_image(shared_image& s);
    bool read_by_server(const shared_image& s) const {
        return static_cast<long>(LastKnownRequestProcessed(display_) - s.last_put) >= 0;
    }

    Display* display_ = nullptr;
    ::Window window_ = 0;
    GC gc_ = nullptr;
    shared_image images_[image_count];
    int taken_ = 0;
    pixel_layout layout_;
};

bool x11_canvas::open_image(shared_image& s, const XWindowAttributes& attributes, int width, int height) {
    const Visual* v = attributes.visual;
    XImage* image =
        XShmCreateImage(display_, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap,
                        nullptr, &s.segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image) return false;
    auto channel_ok = [](unsigned long mask) {
        return mask && std::popcount(mask) == 8 && (mask >> std::countr_zero(mask)) == 0xFF;
    };
    if (image->bits_per_pixel != 32 || !channel_ok(v->red_mask) || !channel_ok(v->green_mask) ||
        !channel_ok(v->blue_mask)) {
        XDestroyImage(image);
        return false;
    }
    const std::size_t size =
        static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
    s.segment.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (s.segment.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    s.segment.shmaddr = static_cast<char*>(shmat(s.segment.shmid, nullptr, 0));
    if (s.segment.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(s.segment.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return false;
    }
    s.segment.readOnly = True;
    attach_refused = false;
    XSync(display_, False);
    auto* previous = XSetErrorHandler(note_attach_error);
    const bool attached = XShmAttach(display_, &s.segment) && (XSync(display_, False), !attach_refused);
    XSetErrorHandler(previous);
    // Gone once both sides have let go.
    shmctl(s.segment.shmid, IPC_RMID, nullptr);
    if (!attached) {
        shmdt(s.segment.shmaddr);
        XDestroyImage(image);
        return false;
    }
    image->data = s.segment.shmaddr;
    std::memset(image->data, 0, size);
    s.image = image;
    s.outstanding = false;
    return true;
}

bool x11_canvas::open(Display* display, ::Window window, int width, int height) {
    close();
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (!display || width < 1 || height < 1 || !XShmQueryVersion(display, &major, &minor, &pixmaps))
        return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || !attributes.visual) return false;
    display_ = display;
    window_ = window;
    for (shared_image& s : images_)
        if (!open_image(s, attributes, width, height)) {
            for (shared_image& opened : images_) close_image(opened);
            return false;
        }
    gc_ = XCreateGC(display, window, 0, nullptr);
    const Visual* v = attributes.visual;
    layout_ = {std::countr_zero(v->red_mask), std::countr_zero(v->green_mask),
               std::countr_zero(v->blue_mask)};
    taken_ = 0;
    return true;
}

void x11_canvas::close_image(shared_image& s) {
    if (!s.image) return;
    XShmDetach(display_, &s.segment);
    XSync(display_, False);
    shmdt(s.segment.shmaddr);
    s.image->data = nullptr;
    XDestroyImage(s.image);
    s.image = nullptr;
    s.outstanding = false;
}

void x11_canvas::close() {
    if (!ready()) return;
    for (shared_image& s : images_) close_image(s);
    XFreeGC(display_, gc_);
    gc_ = nullptr;
}

void x11_canvas::wait_until_writable() {
    shared_image& s = images_[taken_];
    if (!s.outstanding) return;
    s.outstanding = false;
    if (read_by_server(s)) return;
    // What the server has sent since the connection was last read (its
    // completions: no round trip), and only if that does not tell, a wait.
    XEventsQueued(display_, QueuedAfterReading);
    if (!read_by_server(s)) XSync(display_, False);
    XEvent done;
    while (XEventsQueued(display_, QueuedAlready) > 0) XNextEvent(display_, &done);
}

void x11_canvas::put(const std::vector<pixel_rect>& rects) {
    if (rects.empty()) return;
    shared_image& s = images_[taken_];
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const pixel_rect& r = rects[i];
        const bool last = i + 1 == rects.size();
        if (last) s.last_put = NextRequest(display_);
        XShmPutImage(display_, window_, gc_, s.image, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.w),
                     static_cast<unsigned>(r.h), last ? True : False);
    }
    XFlush(display_);
    s.outstanding = true;
    taken_ = (taken_ + 1) % image_count;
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
    void next_refresh(std::uint64_t number, const row_stores* stored) override {
        number_ = number;
        stored_ = stored;
    }

    bool relayout() override {
        if (!canvas_.open(display_, target_.window, target_.width, target_.height)) return false;
        picture_ = picture_rect(target_.width, target_.height);
        scaler_.resize(picture_.w, picture_.h, canvas_.layout());
        whole_window_ = true;  // the new image is black: bars and all go out
        drawn_refresh_ = 0;
        return true;
    }

    bool draw(std::span<const std::uint8_t, framebuffer_size> pixels,
              std::span<const std::uint8_t, dac_size> dac, bool everything) override {
        rects_.clear();
        if (!canvas_.ready() || picture_.empty()) return false;
        everything = everything || whole_window_;
        whole_window_ = false;
        canvas_.wait_until_writable();
        std::uint32_t* origin =
            canvas_.pixels() + static_cast<std::ptrdiff_t>(picture_.y) * canvas_.pitch() + picture_.x;
        // The rows stored into since the refresh drawn last.
        picture_scaler::source_rows rows{};
        const bool known = stored_ && drawn_refresh_ > 0 && number_ >= drawn_refresh_;
        if (known)
            for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = (*stored_)[r] > drawn_refresh_;
        for (const pixel_rect& c : scaler_.update(pixels, dac, write_only_pixels(origin, canvas_.pitch()),
                                                  everything, known ? &rows : nullptr))
            rects_.push_back({picture_.x + c.x, picture_.y + c.y, c.w, c.h});
        drawn_refresh_ = stored_ ? number_ : 0;
        stored_ = nullptr;
        if (everything) rects_.assign(1, pixel_rect{0, 0, target_.width, target_.height});  // the bars too
        return true;
    }

    int show() override {
        canvas_.put(rects_);
        return static_cast<int>(rects_.size());
    }

    void set_look(bool crt) override { scaler_.set_look(crt); }

private:
    Display* display_;
    x11_canvas canvas_;
    x11_target target_;
    pixel_rect picture_;
    picture_painter scaler_;
    std::vector<pixel_rect> rects_;  // what the last draw drew
    bool whole_window_ = false;      // the next draw puts the whole window (a new image)
    std::uint64_t number_ = 0;       // the refresh the next draw is of
    const row_stores* stored_ = nullptr;
    std::uint64_t drawn_refresh_ = 0;  // the refresh the scaler drew last (0: not known)
};

}  // namespace

std::unique_ptr<x11_presenter> open_x11_shm_presenter() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    return std::make_unique<x11_shm_presenter>(display);
}

}  // namespace platform
