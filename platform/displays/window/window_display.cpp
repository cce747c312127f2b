// Window display: the machine in a window on the desktop, through SDL2.
//
// Binds: the emulated machine to an SDL2 window (X11 or Wayland), X11
// shared-memory images (MIT-SHM), the host's monotonic clock and
// SIGINT/SIGTERM. Needs: libsdl2, libx11 and libxext (the -dev packages to build).
//  [X] opens when the machine enters mode 13h (or on the first graphics
//      refresh), closes on mode 3 so the console takes over the terminal
//  [X] 4:3 picture, whole-factor nearest neighbour then one linear step,
//      letterboxed in black, resizable, 960 x 720 shrunk by whole steps
//  [X] Alt+Enter and F11 toggle desktop full screen; pointer hidden there
//  [X] refreshes on absolute 70.086 Hz deadlines, by sleeping (1 ns timer
//      slack, a short scheduler slice)
//  [X] a presenting thread shows the newest refresh that changed anything:
//      with a GPU at the monitor's vertical sync; without one where memory
//      cannot be shared (remote X, Wayland) just the changed rectangles,
//      through SDL's window surface
//  [X] without a GPU on X11 the machine's thread itself scales each refresh
//      into a shared image on a connection of its own and puts the changed
//      rectangles on the window, without a round trip or another thread's
//      wake-up; the presenter then only handles the window's events
//  [X] the presenter sleeps on the X connection and an eventfd (no polling),
//      and hands events to SDL only when the server sent some
//  [X] keys as DOS keyboard bytes (window_keys.h); window keys never queue
//  [X] Ctrl-C, Ctrl-Break, SIGINT: status 130; SIGTERM: 143; close button: 0
//  [X] no X11 or Wayland display: answers nullptr and leaves nothing behind
//  [X] a timing log (window_options): every refresh's deadline, wake-up and
//      presentation times, written at exit (for the bench and the tests)
//  [ ] on Wayland the presenter looks for events every 10 ms instead
//  [ ] text mode is never shown in the window (the console shows it)
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "window.h"
#include "window_keys.h"
#include "window_scaler.h"

namespace platform {

namespace {

// A refresh later than this is not caught up on: the clock starts again from it
// (the process was stopped, or the host stalled).
constexpr std::int64_t give_up_catching_up_ns = 250'000'000;
constexpr int status_interrupt = 130;
constexpr int status_terminated = 143;
constexpr int status_closed = 0;

std::int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t realtime_ns() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Machine time to nanoseconds: a unit is 1 / (200 * 25.175 MHz) s = 200/1007 ns.
std::int64_t units_to_ns(std::int64_t units) { return units / 1007 * 200 + units % 1007 * 200 / 1007; }

// The number of the last SIGINT or SIGTERM received (0: none). Written by
// the handler, read by the machine's thread at every refresh and key poll.
volatile std::sig_atomic_t signal_received = 0;

void on_signal(int number) { signal_received = number; }

// True unless an X server lacks both DRI extensions (no GPU behind it).
bool server_may_have_gpu() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return true;
    Display* x = XOpenDisplay(nullptr);
    if (!x) return false;
    int opcode = 0, event = 0, error = 0;
    const bool dri = XQueryExtension(x, "DRI3", &opcode, &event, &error) ||
                     XQueryExtension(x, "DRI2", &opcode, &event, &error);
    XCloseDisplay(x);
    return dri;
}

// True when an SDL renderer draws with a real GPU (not a GL software rasteriser).
bool renders_on_gpu(SDL_Renderer* r) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(r, &info) != 0 || !(info.flags & SDL_RENDERER_ACCELERATED)) return false;
    if (std::strncmp(info.name, "opengl", 6) != 0) return true;  // Direct3D-like back ends are GPUs
    using get_string = const unsigned char* (*)(unsigned);
    auto gl_get_string = reinterpret_cast<get_string>(SDL_GL_GetProcAddress("glGetString"));
    const char* name =
        gl_get_string ? reinterpret_cast<const char*>(gl_get_string(0x1F01 /* GL_RENDERER */)) : nullptr;
    return name && !std::strstr(name, "llvmpipe") && !std::strstr(name, "softpipe") &&
           !std::strstr(name, "Software") && !std::strstr(name, "swrast");
}

// Set by note_attach_error when the X server refuses to attach a shared
// segment (a server on another machine); read by x11_canvas::open, both on
// the presenting thread.
bool attach_refused = false;

int note_attach_error(Display*, XErrorEvent*) {
    attach_refused = true;
    return 0;
}

// The window's pixels in an X11 shared-memory image, put on the window
// without waiting for the server to read them: each put asks for a
// completion event, and the sequence number it carries tells when the image
// may be written again. The connection is the canvas's own (nothing else
// arrives on it). Machine's thread only.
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
    void put(const std::vector<SDL_Rect>& rects);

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

void x11_canvas::put(const std::vector<SDL_Rect>& rects) {
    if (rects.empty()) return;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const SDL_Rect& r = rects[i];
        const bool last = i + 1 == rects.size();
        if (last) last_put_ = NextRequest(display_);
        XShmPutImage(display_, window_, gc_, image_, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.w),
                     static_cast<unsigned>(r.h), last ? True : False);
    }
    XFlush(display_);
    outstanding_ = true;
}

// One refresh for the presenter: written by the machine's thread, taken by
// the presenting thread (under window_display::lock_).
struct handed_frame {
    std::uint64_t number = 0;
    std::array<std::uint8_t, framebuffer_size> pixels{};
    std::array<std::uint8_t, dac_size> dac{};
};

struct wake_record {
    std::uint64_t refresh;
    std::int64_t deadline_ns, woke_ns;
};
struct present_record {
    std::uint64_t refresh;
    std::int64_t presented_ns;
    int rectangles;  // how many were sent; 0: nothing changed, the window already shows it
};

class window_display final : public display {
public:
    explicit window_display(const window_options& options) : options_(options) {}
    ~window_display() override { stop(); }

    bool start();
    void mode_changed(machine& m, int mode) override;
    void refresh(machine& m, std::uint64_t number, const video_state& shown) override;
    void poll_input(machine& m) override;
    void wait_for_input(machine& m) override;
    void shutdown(machine&) override { stop(); }

private:
    // show, hide: open or close the window; draw_here: the machine's thread
    // cannot draw the window itself, the presenter is to draw it after all.
    enum class request { none, show, hide, draw_here };

    void stop();
    void wake_presenter() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = write(wake_fd_, &one, sizeof one);
    }
    void check_ending(machine& m);
    void ask(request r);
    void show_in_machine_thread(machine& m);
    bool draw_directly(const video_state& shown, std::uint64_t number);
    void close_direct();

    // The presenting thread and what only it touches.
    void presenter(std::promise<bool> started);
    bool init_sdl();
    void open_window();
    void close_window();
    void handle_event(const SDL_Event& e);
    void relayout();
    void draw(const handed_frame& f, bool everything, std::unique_lock<std::mutex>& hold);
    void toggle_fullscreen();
    void note_present(std::uint64_t number, int rectangles) {
        if (log_path_ && presents_.size() < presents_.capacity())
            presents_.push_back({number, monotonic_ns(), rectangles});
    }

    // Shared between the two threads, under lock_.
    std::mutex lock_;
    std::condition_variable wake_machine_;
    int wake_fd_ = -1;  // eventfd: the machine's thread has work for the presenter
    bool quit_presenter_ = false;
    request request_ = request::none;  // a window change the machine waits for
    bool frame_waiting_ = false;       // handed_ holds a refresh not yet presented
    handed_frame handed_;              // the newest refresh, written by refresh()
    bool handed_any_ = false;          // handed_ has held a refresh since the window opened
    // Drawing by the machine's thread (set by the presenter when the window
    // opens without a renderer on X11; cleared on request::draw_here), and
    // what it needs: the window, its size in pixels, where the picture sits,
    // and counters the presenter steps on a new layout and on exposure.
    bool direct_ = false;
    ::Window direct_window_ = 0;
    int direct_width_ = 0, direct_height_ = 0;
    pixel_rect direct_picture_;
    std::uint64_t direct_layouts_ = 0, direct_exposures_ = 0;
    std::deque<std::uint8_t> keys_;  // keyboard bytes from the window, for poll_input
    std::atomic<int> ending_{-1};    // exit status the window asked for (-1: none)
    std::thread thread_;
    bool stopped_ = false;

    // The machine's thread only.
    bool window_up_ = false;      // the window is showing
    std::int64_t anchor_ns_ = 0;  // host time of machine time anchor_units_
    std::int64_t anchor_units_ = 0;
    struct sigaction old_int_ {
    }, old_term_{};
    std::vector<wake_record> wakes_;
    const char* log_path_ = nullptr;  // the timing log, or null
    Display* put_display_ = nullptr;  // own X connection for drawing directly (null: not opened)
    x11_canvas direct_canvas_;        // the window's pixels when drawn directly
    picture_scaler direct_scaler_;
    std::uint64_t seen_layouts_ = 0, seen_exposures_ = 0;  // direct_layouts_/_exposures_ drawn for

    const window_options options_;

    // The presenting thread only.
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;  // null: the window's own surface is drawn directly
    SDL_Texture* texture_ = nullptr;    // the picture, picture_ size, with a renderer
    bool use_renderer_ = false;         // decided once: a real GPU with vertical sync
    bool fullscreen_ = false;
    int x_fd_ = -1;                 // the X server connection, watched for events (-1: none)
    Display* x_display_ = nullptr;  // SDL's X connection (null: not X11)
    pixel_rect picture_;            // where the picture sits in the window
    picture_scaler scaler_;
    std::vector<std::uint32_t> canvas_;  // the scaled picture (texture upload source)
    bool have_frame_ = false;
    std::vector<present_record> presents_;
};

bool window_display::start() {
    log_path_ = options_.timing_log;
    if (log_path_ && !*log_path_) log_path_ = nullptr;
    if (log_path_) {
        wakes_.reserve(1 << 16);
        presents_.reserve(1 << 16);
    }
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) return false;
    std::promise<bool> started;
    auto answer = started.get_future();
    thread_ = std::thread(&window_display::presenter, this, std::move(started));
    if (!answer.get()) {
        thread_.join();
        close(wake_fd_);
        stopped_ = true;
        return false;
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &old_int_);
    sigaction(SIGTERM, &sa, &old_term_);
    // Wake-ups as close to the deadlines as the kernel can (the default
    // slack adds up to 50 us to every sleep of this thread).
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // A short time slice (0.1 ms; the default is 3 ms): the scheduler then
    // lets this thread run sooner when its timer wakes it on a busy CPU.
    // Ordinary priority, no privilege needed; kernels before 6.12 ignore it.
    struct {  // the kernel's struct sched_attr, first version (glibc has no wrapper)
        std::uint32_t size, policy;
        std::uint64_t flags;
        std::int32_t nice;
        std::uint32_t priority;
        std::uint64_t runtime, deadline, period;
    } slice{48, SCHED_OTHER, 0, 0, 0, 100'000, 0, 0};
    static_assert(sizeof slice == 48);
    syscall(SYS_sched_setattr, 0, &slice, 0U);
    anchor_ns_ = monotonic_ns();
    anchor_units_ = units_in_retrace;  // where a new machine's clock starts
    return true;
}

void window_display::stop() {
    if (stopped_) return;
    stopped_ = true;
    close_direct();
    if (put_display_) XCloseDisplay(put_display_);
    put_display_ = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        quit_presenter_ = true;
    }
    wake_presenter();
    if (thread_.joinable()) thread_.join();
    close(wake_fd_);
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
    if (log_path_) {
        if (std::FILE* f = std::fopen(log_path_, "w")) {
            std::fprintf(f, "clocks %lld %lld\n", static_cast<long long>(monotonic_ns()),
                         static_cast<long long>(realtime_ns()));
            for (const wake_record& w : wakes_)
                std::fprintf(f, "wake %llu %lld %lld\n", static_cast<unsigned long long>(w.refresh),
                             static_cast<long long>(w.deadline_ns), static_cast<long long>(w.woke_ns));
            for (const present_record& p : presents_)
                std::fprintf(f, "present %llu %lld %d\n", static_cast<unsigned long long>(p.refresh),
                             static_cast<long long>(p.presented_ns), p.rectangles);
            std::fclose(f);
        }
    }
}

// Ends the program when a signal came or the window asked for it.
void window_display::check_ending(machine& m) {
    int status = ending_.load();
    if (signal_received == SIGINT)
        status = status_interrupt;
    else if (signal_received == SIGTERM)
        status = status_terminated;
    if (status >= 0) m.exit_program(status);
}

void window_display::ask(request r) {
    std::unique_lock<std::mutex> hold(lock_);
    request_ = r;
    wake_presenter();
    wake_machine_.wait(hold, [&] { return request_ == request::none || quit_presenter_; });
}

void window_display::show_in_machine_thread(machine& m) {
    ask(request::show);
    {
        std::lock_guard<std::mutex> hold(lock_);
        handed_any_ = false;
    }
    window_up_ = true;
    // The first refresh in the window is a whole one from now.
    anchor_ns_ = monotonic_ns();
    anchor_units_ = m.now();
}

void window_display::close_direct() {
    // Before the window goes: a put into a window that is gone is a fatal X error.
    direct_canvas_.close();
    seen_layouts_ = seen_exposures_ = 0;
}

// Draws a refresh into the window from this (the machine's) thread; false
// when the presenter draws instead.
bool window_display::draw_directly(const video_state& shown, std::uint64_t number) {
    ::Window window = 0;
    int width = 0, height = 0;
    pixel_rect picture;
    std::uint64_t layouts = 0, exposures = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!direct_) return false;
        window = direct_window_;
        width = direct_width_;
        height = direct_height_;
        picture = direct_picture_;
        layouts = direct_layouts_;
        exposures = direct_exposures_;
    }
    bool everything = exposures != seen_exposures_;
    seen_exposures_ = exposures;
    if (layouts != seen_layouts_) {
        seen_layouts_ = layouts;
        if (!put_display_) put_display_ = XOpenDisplay(nullptr);
        if (!put_display_ || !direct_canvas_.open(put_display_, window, width, height)) {
            // No shared memory with this server: the presenter draws through SDL.
            close_direct();
            ask(request::draw_here);
            return false;
        }
        direct_scaler_.resize(picture.w, picture.h, direct_canvas_.layout());
        everything = true;
    }
    if (!direct_canvas_.ready() || picture.empty()) return true;
    direct_canvas_.wait_until_read();
    std::vector<SDL_Rect> rects;
    std::uint32_t* origin =
        direct_canvas_.pixels() + static_cast<std::ptrdiff_t>(picture.y) * direct_canvas_.pitch() + picture.x;
    for (const pixel_rect& c :
         direct_scaler_.update(shown.pixels, shown.dac, origin, direct_canvas_.pitch(), everything))
        rects.push_back({picture.x + c.x, picture.y + c.y, c.w, c.h});
    if (everything) rects.assign(1, SDL_Rect{0, 0, width, height});  // the black bars too
    if (rects.empty()) return true;
    direct_canvas_.put(rects);
    if (log_path_ && presents_.size() < presents_.capacity())
        presents_.push_back({number, monotonic_ns(), static_cast<int>(rects.size())});
    return true;
}

void window_display::mode_changed(machine& m, int mode) {
    if (mode == video_mode_graphics && !window_up_) show_in_machine_thread(m);
    if (mode == video_mode_text && window_up_) {
        close_direct();
        ask(request::hide);
        window_up_ = false;
    }
}

void window_display::refresh(machine& m, std::uint64_t number, const video_state& shown) {
    check_ending(m);
    if (shown.mode == video_mode_graphics && !window_up_) show_in_machine_thread(m);

    const std::int64_t end_units = static_cast<std::int64_t>(number) * units_per_refresh;
    std::int64_t deadline = anchor_ns_ + units_to_ns(end_units - anchor_units_);
    std::int64_t now = monotonic_ns();
    if (now - deadline > give_up_catching_up_ns) {
        anchor_ns_ = now;
        anchor_units_ = end_units;
        deadline = now;
    }
    timespec until{static_cast<time_t>(deadline / 1'000'000'000),
                   static_cast<long>(deadline % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) check_ending(m);
    if (log_path_ && wakes_.size() < wakes_.capacity()) wakes_.push_back({number, deadline, monotonic_ns()});

    if (shown.mode == video_mode_graphics && !draw_directly(shown, number)) {
        bool changed = false;
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Only the rows that changed: most of the picture stands still,
            // and a refresh that changed nothing needs no presenting.
            for (std::size_t at = 0; at < framebuffer_size; at += screen_width)
                if (std::memcmp(handed_.pixels.data() + at, shown.pixels.data() + at, screen_width) != 0) {
                    std::memcpy(handed_.pixels.data() + at, shown.pixels.data() + at, screen_width);
                    changed = true;
                }
            if (!std::equal(shown.dac.begin(), shown.dac.end(), handed_.dac.begin())) {
                std::copy(shown.dac.begin(), shown.dac.end(), handed_.dac.begin());
                changed = true;
            }
            if (changed || !handed_any_) {
                handed_.number = number;
                frame_waiting_ = true;
                handed_any_ = true;
                changed = true;
            }
        }
        if (changed) wake_presenter();
    }
    check_ending(m);
}

void window_display::poll_input(machine& m) {
    check_ending(m);
    std::lock_guard<std::mutex> hold(lock_);
    while (!keys_.empty()) {
        m.push_key(keys_.front());
        keys_.pop_front();
    }
}

void window_display::wait_for_input(machine& m) {
    if (!window_up_) throw std::runtime_error("read_key: the window is closed, no key can come");
    for (;;) {
        check_ending(m);
        // A window drawn from this thread is redrawn here when exposed or resized.
        if (m.mode() == video_mode_graphics) draw_directly(m.state(), m.refreshes());
        std::unique_lock<std::mutex> hold(lock_);
        wake_machine_.wait_for(hold, std::chrono::milliseconds(20),
                               [&] { return !keys_.empty() || ending_ >= 0; });
        if (!keys_.empty()) break;
    }
    poll_input(m);
}

// ---- The presenting thread ----

bool window_display::init_sdl() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's surface goes straight to the X server, not through a GL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A minute of intro needs no screensaver inhibition (a D-Bus round trip at start).
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Only the desktop the environment names: no probing of others (the
    // Wayland client library complains on stderr when there is none).
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    const char* x_display = std::getenv("DISPLAY");
    const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
    if (!chosen || !*chosen) {
        if (x_display && *x_display)
            chosen = "x11";
        else if (wayland_display && *wayland_display)
            chosen = "wayland";
        else
            return false;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, chosen);
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
        SDL_Quit();
        return false;
    }
    return true;
}

void window_display::presenter(std::promise<bool> started) {
    // Signals belong to the machine's thread, whose sleep they interrupt.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);

    if (!init_sdl()) {
        started.set_value(false);
        return;
    }
    started.set_value(true);

    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        // Sleep until the machine hands something over or the window server
        // sends an event (on X11 its connection is watched; elsewhere events
        // are looked at every 10 ms).
        bool look_at_events = x_fd_ < 0;
        if (!quit_presenter_ && !frame_waiting_ && request_ == request::none &&
            !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) &&
            !(x_display_ && XEventsQueued(x_display_, QueuedAlready) > 0)) {
            hold.unlock();
            pollfd watched[2] = {{wake_fd_, POLLIN, 0}, {x_fd_, POLLIN, 0}};
            if (poll(watched, x_fd_ >= 0 ? 2 : 1, x_fd_ >= 0 ? 500 : 10) == 0) look_at_events = true;
            if (watched[0].revents & POLLIN) {
                std::uint64_t count;
                [[maybe_unused]] const ssize_t ignored = read(wake_fd_, &count, sizeof count);
            }
            hold.lock();
        }
        if (quit_presenter_) break;
        if (request_ != request::none) {
            const request r = request_;
            hold.unlock();
            if (r == request::show)
                open_window();
            else if (r == request::hide)
                close_window();
            else if (window_) {
                {
                    std::lock_guard<std::mutex> own(lock_);
                    direct_ = false;
                }
                relayout();
                have_frame_ = false;
            }
            hold.lock();
            request_ = request::none;
            wake_machine_.notify_all();
            look_at_events = true;
        }
        const bool fresh = frame_waiting_;
        frame_waiting_ = false;
        hold.unlock();

        // Read what the X server sent, without waiting: SDL looks only when there is something.
        if (x_display_ && XEventsQueued(x_display_, QueuedAfterReading) > 0) look_at_events = true;
        if (look_at_events) SDL_PumpEvents();
        SDL_Event e;
        bool redraw_all = false;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
            handle_event(e);
            if (e.type == SDL_WINDOWEVENT &&
                (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
                 e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                 e.window.event == SDL_WINDOWEVENT_RESTORED))
                redraw_all = true;
        }
        hold.lock();
        if (direct_) {
            // The machine's thread draws: it redraws everything at its next refresh.
            if (redraw_all) ++direct_exposures_;
        } else if (window_ && (fresh || (redraw_all && have_frame_))) {
            have_frame_ = true;
            // Scaled straight from the handed refresh, then shown without the lock.
            draw(handed_, redraw_all, hold);
            // Presenting through SDL reads the server's replies, and with
            // them any events: move those into SDL's queue, so the
            // connection's silence means none.
            hold.unlock();
            SDL_PumpEvents();
            hold.lock();
        }
    }
    hold.unlock();
    close_window();
    SDL_Quit();
}

void window_display::open_window() {
    if (window_) return;
    SDL_Rect usable{0, 0, 960, 720};
    SDL_GetDisplayUsableBounds(0, &usable);
    const int k = default_window_factor(usable.w, usable.h);
    static bool decided = false;  // use_renderer_ has been chosen (once a process)
    if (!decided) {
        // Without DRI the X server has no GPU to hand out (Xvfb, a remote
        // display): skip GL entirely, its software rasteriser costs more
        // than writing the window directly.
        decided = true;
        use_renderer_ = server_may_have_gpu();
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | (fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (use_renderer_) flags |= SDL_WINDOW_OPENGL;
    window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               320 * k, 240 * k, flags);
    if (!window_) {
        std::fprintf(stderr, "%s: cannot open a window: %s\n", options_.program_name.c_str(), SDL_GetError());
        ending_ = 1;
        return;
    }
    SDL_SetWindowMinimumSize(window_, 160, 120);
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    const bool x11 = SDL_GetWindowWMInfo(window_, &wm) && wm.subsystem == SDL_SYSWM_X11;
    x_display_ = x11 ? wm.info.x11.display : nullptr;
    x_fd_ = x11 ? ConnectionNumber(x_display_) : -1;
    if (use_renderer_) {
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (renderer_ && !renders_on_gpu(renderer_)) {
            SDL_DestroyRenderer(renderer_);
            renderer_ = nullptr;
        }
        if (!renderer_) use_renderer_ = false;
    }
    {
        // Without a renderer on X11 the machine's thread draws the window itself.
        std::lock_guard<std::mutex> hold(lock_);
        direct_ = !renderer_ && x11;
        direct_window_ = x11 ? wm.info.x11.window : 0;
    }
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    SDL_StartTextInput();
    relayout();
    have_frame_ = false;
    // Black until the first refresh arrives.
    if (renderer_) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
    } else if (direct_) {
        // Black as soon as the machine's thread opens its image.
    } else if (SDL_Surface* s = SDL_GetWindowSurface(window_)) {
        SDL_FillRect(s, nullptr, 0);
        SDL_UpdateWindowSurface(window_);
    }
}

void window_display::close_window() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        direct_ = false;
    }
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    x_fd_ = -1;
    x_display_ = nullptr;
    picture_ = {};
    SDL_PumpEvents();
}

void window_display::relayout() {
    int w = 0, h = 0;
    if (renderer_)
        SDL_GetRendererOutputSize(renderer_, &w, &h);
    else
        SDL_GetWindowSizeInPixels(window_, &w, &h);
    picture_ = picture_rect(w, h);
    pixel_layout layout;
    bool direct = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        direct = direct_;
        if (direct) {
            // The machine's thread opens an image of the new size at its next refresh.
            direct_width_ = w;
            direct_height_ = h;
            direct_picture_ = picture_;
            ++direct_layouts_;
        }
    }
    if (direct) return;
    if (!renderer_) {
        if (SDL_Surface* s = SDL_GetWindowSurface(window_); s && s->format->BytesPerPixel == 4) {
            layout.red_shift = s->format->Rshift;
            layout.green_shift = s->format->Gshift;
            layout.blue_shift = s->format->Bshift;
            SDL_FillRect(s, nullptr, 0);
        }
    } else {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     picture_.w, picture_.h);
        canvas_.assign(static_cast<std::size_t>(picture_.w) * picture_.h, 0);
    }
    scaler_.resize(picture_.w, picture_.h, layout);
}

void window_display::toggle_fullscreen() {
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
}

void window_display::handle_event(const SDL_Event& e) {
    auto queue = [&](const std::vector<std::uint8_t>& bytes) {
        if (bytes.empty()) return;
        {
            std::lock_guard<std::mutex> hold(lock_);
            keys_.insert(keys_.end(), bytes.begin(), bytes.end());
        }
        wake_machine_.notify_all();
    };
    auto end_with = [&](int status) {
        int none = -1;
        ending_.compare_exchange_strong(none, status);
        wake_machine_.notify_all();
    };
    switch (e.type) {
        case SDL_QUIT:
            end_with(status_closed);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) end_with(status_closed);
            if (window_ &&
                (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED))
                relayout();
            break;
        case SDL_KEYDOWN: {
            const key_meaning k = map_key(e.key.keysym.sym, e.key.keysym.mod, e.key.repeat != 0);
            if (k.action == key_action::bytes)
                queue(k.bytes);
            else if (k.action == key_action::toggle_fullscreen && window_)
                toggle_fullscreen();
            else if (k.action == key_action::interrupt)
                end_with(status_interrupt);
            break;
        }
        case SDL_TEXTINPUT:
            // Alt+Enter's text, if any, was the window's.
            if (!(SDL_GetModState() & KMOD_ALT) || std::strcmp(e.text.text, "\r") != 0)
                queue(map_text(e.text.text));
            break;
        default:
            break;
    }
}

void window_display::draw(const handed_frame& f, bool everything, std::unique_lock<std::mutex>& hold) {
    if (picture_.empty()) return;
    std::vector<SDL_Rect> rects;
    if (renderer_) {
        for (const pixel_rect& c : scaler_.update(f.pixels, f.dac, canvas_.data(), picture_.w, everything)) {
            const SDL_Rect r{c.x, c.y, c.w, c.h};
            SDL_UpdateTexture(texture_, &r, canvas_.data() + static_cast<std::size_t>(c.y) * picture_.w + c.x,
                              picture_.w * 4);
            rects.push_back(r);
        }
        const std::uint64_t number = f.number;
        hold.unlock();
        if (rects.empty() && !everything) {
            note_present(number, 0);
            hold.lock();
            return;
        }
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        const SDL_Rect to{picture_.x, picture_.y, picture_.w, picture_.h};
        SDL_RenderCopy(renderer_, texture_, nullptr, &to);
        SDL_RenderPresent(renderer_);  // waits for the monitor's vertical sync
        note_present(number, static_cast<int>(std::max<std::size_t>(rects.size(), 1)));
    } else {
        SDL_Surface* s = SDL_GetWindowSurface(window_);
        if (!s || s->format->BytesPerPixel != 4) return;
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        const int pitch = s->pitch / 4;
        auto* origin = static_cast<std::uint32_t*>(s->pixels) +
                       static_cast<std::ptrdiff_t>(picture_.y) * pitch + picture_.x;
        for (const pixel_rect& c : scaler_.update(f.pixels, f.dac, origin, pitch, everything))
            rects.push_back({picture_.x + c.x, picture_.y + c.y, c.w, c.h});
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        const std::uint64_t number = f.number;
        hold.unlock();
        if (everything)
            SDL_UpdateWindowSurface(window_);
        else if (!rects.empty())
            SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
        note_present(number, everything ? 1 : static_cast<int>(rects.size()));
    }
    hold.lock();
}

}  // namespace

std::unique_ptr<display> open_window_display(const window_options& options) {
    auto shown_on = std::make_unique<window_display>(options);
    if (!shown_on->start()) return nullptr;
    return shown_on;
}

}  // namespace platform
