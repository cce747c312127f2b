// Window display: the machine in a window on the desktop, through SDL2.
//
// Binds: the emulated machine to an SDL2 window (X11 or Wayland) and its
// events. Needs: libsdl2, libx11 and libxext (the -dev packages to build);
// presenter.h (the ways a refresh gets onto the window), window_keys.h,
// window_timing.h, and the host's pacer.h and signals.h.
//  [X] opens when the program sets mode 13h, closes on mode 3 so the console
//      shows the text screen on the terminal
//  [X] 4:3 picture, sharp whole-factor scaling then one smoothing step,
//      letterboxed in black, resizable; 960 x 720 or the largest whole
//      step below that fits the desktop
//  [X] Alt+Enter and F11 toggle desktop full screen; pointer hidden there
//  [X] sharp pixels or the monitor's look (crt_look.h, --look crt): Alt+C
//      switches at the next refresh, the intro never sees the key
//  [X] refreshes in real time at 70.086 Hz, without drift
//  [X] with a GPU, at the monitor's vertical sync; without one, only what
//      changed is sent to the window server
//  [X] keys as DOS keyboard bytes (window_keys.h); the window's own keys and
//      modifiers alone reach no program
//  [X] Ctrl-C, Ctrl-Break, SIGINT: status 130; SIGTERM: 143; close button: 0
//  [X] the X server going away or the window killed (xkill): one line on
//      standard error and status 1, once the program has stopped drawing
//  [X] a window resized beyond the desktop is drawn no larger than the
//      desktop (it is shrunk back): a resize never costs more than that
//  [X] no X11 or Wayland display: no window, and the host as it was
//  [X] a timing log for the bench and the tests (window_options)
//  [ ] on Wayland the window looks for events every 10 ms while idle
//  [ ] text mode is never shown in the window (the console shows it)
//
// Two threads. The machine's thread runs the program; at every refresh it
// sleeps until that refresh's deadline, then hands the refresh over. The
// presenting thread owns SDL: it opens and closes the window when asked,
// handles its events and presents what it is handed, with the newest refresh
// that changed anything. Without a GPU on X11 the machine's thread draws the
// window itself instead (present_x11_shm.cpp): the presenting thread then only
// handles events, and tells it the window's size and when it was exposed.
//
// A broken X connection (the server went away, or the window was killed and
// SDL's connection with it) reaches Xlib's I/O error handler, which is the
// process's and would exit() from whichever thread found it while the other
// still draws. Ours never returns into Xlib: on the presenting thread it
// parks the thread for good, and the machine's thread, at its next refresh
// or key wait, writes the one line and ends the process with _exit; found
// on the machine's thread (its own connection), it ends there at once. An
// error event on the machine's connection saying the window is gone counts
// the same. Either way the program's code runs no further, and nothing is
// torn down under a thread that still uses it.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

#include "pacer.h"
#include "presenter.h"
#include "signals.h"
#include "window.h"
#include "window_keys.h"
#include "window_scaler.h"
#include "window_timing.h"

namespace platform {

namespace {

// A refresh later than this is not caught up on: the clock starts again from it
// (the process was stopped, or the host stalled).
constexpr std::int64_t give_up_catching_up_ns = 250'000'000;
constexpr int status_interrupt = 130;
constexpr int status_terminated = 143;
constexpr int status_closed = 0;
constexpr int status_display_lost = 1;

// The desktop's extent: the bounding box of its displays (0 x 0 when SDL
// cannot say).
pixel_rect desktop_extent() {
    int right = 0, bottom = 0;
    for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
        SDL_Rect r{};
        if (SDL_GetDisplayBounds(i, &r) != 0) continue;
        right = std::max(right, r.x + r.w);
        bottom = std::max(bottom, r.y + r.h);
    }
    return {0, 0, right, bottom};
}

// ---- A lost X connection (see the top of this file) ----

// Set once a connection to the X server broke or the window was found gone.
std::atomic<bool> x_lost{false};
// The line written when it is; composed when the display starts.
char lost_line[256] = "the connection to the X server was lost\n";
// SDL's connection, once a window is open (errors on it are SDL's to judge).
std::atomic<Display*> sdl_display{nullptr};
std::atomic<XErrorHandler> errors_before{nullptr};
thread_local bool on_presenting_thread = false;

// On the machine's thread, once the program's code runs no further.
[[noreturn]] void end_for_lost_display() {
    std::fflush(stdout);
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, lost_line, std::strlen(lost_line));
    _exit(status_display_lost);
}

int on_x_io_error(Display*) {
    x_lost = true;
    if (!on_presenting_thread) end_for_lost_display();
    // The machine's thread ends the process within a refresh.
    for (;;) pause();
}

int on_x_error(Display* d, XErrorEvent* e) {
    // The machine's own connection draws only into the window: the window is gone.
    if (d != sdl_display.load() && (e->error_code == BadWindow || e->error_code == BadDrawable)) {
        x_lost = true;
        return 0;
    }
    const XErrorHandler before = errors_before.load();
    return before ? before(d, e) : 0;
}

// Ours, over whatever was there (SDL sets its own as it starts); an error
// event not ours to judge goes on to the handler found.
void handle_x_errors() {
    XSetIOErrorHandler(on_x_io_error);
    if (const XErrorHandler previous = XSetErrorHandler(on_x_error); previous != on_x_error)
        errors_before = previous;
}

// A write to a broken X connection raises SIGPIPE; the I/O error handler is
// to see it instead. Held back on the machine's thread while the window is
// open (its writes to standard output stay as they are), and any that came
// is taken before letting go.
void hold_back_sigpipe(bool hold) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    if (hold) {
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        return;
    }
    const timespec none{0, 0};
    while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
    }
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}

// One refresh for the presenting thread: written by the machine's thread, taken
// by the presenting thread (under window_display::lock_).
struct handed_frame {
    std::uint64_t number = 0;
    std::array<std::uint8_t, framebuffer_size> pixels{};
    std::array<std::uint8_t, dac_size> dac{};
};

class window_display final : public display {
public:
    explicit window_display(const window_options& options)
        : options_(options), log_(options.timing_log), crt_(options.crt) {}
    ~window_display() override { stop(); }

    bool start();
    void mode_changed(machine& m, int mode) override;
    void refresh(machine& m, std::uint64_t number, const video_state& shown) override;
    void poll_input(machine& m) override;
    void wait_for_input(machine& m) override;
    void shutdown(machine&) override { stop(); }

private:
    // show, hide: open or close the window; draw_here: the machine's thread
    // cannot draw the window itself, the presenting thread is to draw it after all.
    enum class request { none, show, hide, draw_here };

    void stop();
    void wake_presenting_thread() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = write(wake_fd_, &one, sizeof one);
    }
    void check_ending(machine& m);
    void ask(request r);
    void show_in_machine_thread(machine& m);
    bool draw_directly(const video_state& shown, std::uint64_t number);
    void close_direct();

    // The presenting thread and what only it touches.
    void presenting_thread(std::promise<bool> started);
    bool init_sdl();
    void open_window();
    void close_window();
    void handle_event(const SDL_Event& e);
    void relayout();
    void draw(bool everything, std::unique_lock<std::mutex>& hold);
    void toggle_fullscreen();
    void toggle_look();

    // Shared between the two threads, under lock_.
    std::mutex lock_;
    std::condition_variable wake_machine_;
    int wake_fd_ = -1;  // eventfd: the machine's thread has work for the presenting thread
    bool quit_presenting_thread_ = false;
    request request_ = request::none;  // a window change the machine waits for
    bool frame_waiting_ = false;       // handed_ holds a refresh not yet presented
    handed_frame handed_;              // the newest refresh, written by refresh()
    bool handed_any_ = false;          // handed_ has held a refresh since the window opened
    // Drawing by the machine's thread (set by the presenting thread when the
    // window opens without a renderer on X11; cleared on request::draw_here),
    // and what it needs: the window and its size, and counters the
    // presenting thread steps on a new layout and on exposure.
    bool direct_ = false;
    x11_target direct_target_;
    std::uint64_t direct_layouts_ = 0, direct_exposures_ = 0;
    std::deque<std::uint8_t> keys_;  // keyboard bytes from the window, for poll_input
    std::atomic<int> ending_{-1};    // exit status the window asked for (-1: none)
    std::thread thread_;
    std::atomic<bool> presenting_finished_{false};  // the presenting thread has returned
    bool stopped_ = false;

    const window_options options_;
    // Wake-ups are noted by the machine's thread, presentations by whichever
    // thread draws (the hand-over of drawing goes through lock_).
    timing_log log_;
    // The monitor's look: switched by the presenting thread, read by whichever draws.
    std::atomic<bool> crt_;

    // The machine's thread only.
    bool window_up_ = false;  // the window is showing
    refresh_pacer pacer_{give_up_catching_up_ns};
    // Drawing directly: on its own X connection (opened at the first layout,
    // kept until the display stops), and the direct_layouts_ and
    // direct_exposures_ it has drawn for.
    std::unique_ptr<x11_presenter> direct_presenter_;
    std::uint64_t seen_layouts_ = 0, seen_exposures_ = 0;

    // The presenting thread only.
    SDL_Window* window_ = nullptr;
    std::unique_ptr<presenter> presenter_;  // null while the machine's thread draws
    bool renderer_decided_ = false;         // use_renderer_ is chosen once, at the first window
    bool use_renderer_ = false;             // a real GPU with vertical sync
    bool fullscreen_ = false;
    int x_fd_ = -1;                 // the X server connection, watched for events (-1: none)
    Display* x_display_ = nullptr;  // SDL's X connection (null: not X11)
    bool have_frame_ = false;       // the presenter has drawn a refresh since it laid the picture out
    bool look_switched_ = false;    // under lock_: redraw with the other look
};

bool window_display::start() {
    wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) return false;
    std::snprintf(lost_line, sizeof lost_line,
                  "%s: the window's X server went away or the window was killed\n",
                  options_.program_name.c_str());
    std::promise<bool> started;
    auto answer = started.get_future();
    thread_ = std::thread(&window_display::presenting_thread, this, std::move(started));
    while (answer.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        if (x_lost) end_for_lost_display();
    if (!answer.get()) {
        thread_.join();
        close(wake_fd_);
        stopped_ = true;
        return false;
    }
    note_interrupts();
    tune_for_deadlines();
    pacer_.anchor(units_in_retrace);  // where a new machine's clock starts
    return true;
}

void window_display::stop() {
    if (stopped_) return;
    stopped_ = true;
    hold_back_sigpipe(true);
    close_direct();
    direct_presenter_.reset();
    {
        std::lock_guard<std::mutex> hold(lock_);
        quit_presenting_thread_ = true;
    }
    wake_presenting_thread();
    // A presenting thread parked by a lost connection never finishes.
    while (!presenting_finished_)
        if (x_lost)
            end_for_lost_display();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (thread_.joinable()) thread_.join();
    hold_back_sigpipe(false);
    close(wake_fd_);
    stop_noting_interrupts();
    log_.write();
}

// Ends the program when a signal came or the window asked for it.
void window_display::check_ending(machine& m) {
    if (x_lost) end_for_lost_display();
    int status = ending_.load();
    const int noted = interrupt_noted();
    if (noted == SIGINT)
        status = status_interrupt;
    else if (noted == SIGTERM)
        status = status_terminated;
    if (status >= 0) m.exit_program(status);
}

void window_display::ask(request r) {
    std::unique_lock<std::mutex> hold(lock_);
    request_ = r;
    wake_presenting_thread();
    // Not for good: a presenting thread parked by a lost connection never answers.
    while (!wake_machine_.wait_for(hold, std::chrono::milliseconds(20),
                                   [&] { return request_ == request::none || quit_presenting_thread_; }))
        if (x_lost) end_for_lost_display();
}

void window_display::show_in_machine_thread(machine& m) {
    hold_back_sigpipe(true);
    ask(request::show);
    {
        std::lock_guard<std::mutex> hold(lock_);
        handed_any_ = false;
    }
    window_up_ = true;
    // The first refresh in the window is a whole one from now.
    pacer_.anchor(m.now());
}

void window_display::close_direct() {
    // Before the window goes: a put into a window that is gone is a fatal X error.
    if (direct_presenter_) direct_presenter_->let_go();
    seen_layouts_ = seen_exposures_ = 0;
}

// Draws a refresh into the window from this (the machine's) thread; false
// when the presenting thread draws instead.
bool window_display::draw_directly(const video_state& shown, std::uint64_t number) {
    x11_target target;
    std::uint64_t layouts = 0, exposures = 0;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!direct_) return false;
        target = direct_target_;
        layouts = direct_layouts_;
        exposures = direct_exposures_;
    }
    const bool everything = exposures != seen_exposures_;
    seen_exposures_ = exposures;
    if (layouts != seen_layouts_) {
        seen_layouts_ = layouts;
        if (!direct_presenter_) direct_presenter_ = open_x11_shm_presenter();
        if (direct_presenter_) direct_presenter_->aim_at(target);
        if (!direct_presenter_ || !direct_presenter_->relayout()) {
            // No shared memory with this server: the presenting thread draws through SDL.
            close_direct();
            ask(request::draw_here);
            return false;
        }
    }
    if (!direct_presenter_) return true;
    direct_presenter_->set_look(crt_);
    direct_presenter_->next_refresh(number, shown.stored);
    if (!direct_presenter_->draw(shown.pixels, shown.dac, everything)) return true;
    // Called at every refresh and while waiting for a key: only what was put is noted.
    if (const int sent = direct_presenter_->show(); sent > 0) log_.note_present(number, sent);
    return true;
}

void window_display::mode_changed(machine& m, int mode) {
    if (mode == video_mode_graphics && !window_up_) show_in_machine_thread(m);
    if (mode == video_mode_text && window_up_) {
        close_direct();
        ask(request::hide);
        window_up_ = false;
        hold_back_sigpipe(false);
    }
}

void window_display::refresh(machine& m, std::uint64_t number, const video_state& shown) {
    check_ending(m);
    if (shown.mode == video_mode_graphics && !window_up_) show_in_machine_thread(m);

    const refresh_pacer::wake woke =
        pacer_.wait_for(static_cast<std::int64_t>(number) * units_per_refresh, [&] { check_ending(m); });
    log_.note_wake(number, woke.deadline_ns, woke.woke_ns);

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
        if (changed) wake_presenting_thread();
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
    // The screensaver is left alone: inhibiting it costs a D-Bus round trip at start.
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
    handle_x_errors();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    handle_x_errors();
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
        SDL_Quit();
        return false;
    }
    return true;
}

void window_display::presenting_thread(std::promise<bool> started) {
    // Signals belong to the machine's thread, whose sleep they interrupt;
    // a write to a broken X connection is an error, not a signal.
    on_presenting_thread = true;
    block_interrupts_in_this_thread();
    hold_back_sigpipe(true);

    if (!init_sdl()) {
        presenting_finished_ = true;
        started.set_value(false);
        return;
    }
    started.set_value(true);

    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        // Sleep until the machine hands something over or the window server
        // sends an event. On X11 its connection is watched (the thread sleeps
        // on it and the eventfd, no polling); elsewhere events are looked at
        // every 10 ms.
        bool look_at_events = x_fd_ < 0;
        if (!quit_presenting_thread_ && !frame_waiting_ && request_ == request::none &&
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
        if (quit_presenting_thread_) break;
        if (request_ != request::none) {
            const request r = request_;
            hold.unlock();
            if (r == request::show) {
                open_window();
            } else if (r == request::hide) {
                close_window();
            } else if (window_) {
                {
                    std::lock_guard<std::mutex> own(lock_);
                    direct_ = false;
                }
                presenter_ = open_surface_presenter(window_);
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

        // Read what the X server sent, without waiting: SDL looks only when
        // there is something (handing SDL an empty connection costs a wake-up).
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
        if (look_switched_ && !direct_) redraw_all = true;
        look_switched_ = false;
        if (direct_) {
            // The machine's thread draws: it redraws everything at its next refresh.
            if (redraw_all) ++direct_exposures_;
        } else if (window_ && (fresh || (redraw_all && have_frame_))) {
            have_frame_ = true;
            draw(redraw_all, hold);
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
    sdl_display = nullptr;
    SDL_Quit();
    presenting_finished_ = true;
}

void window_display::open_window() {
    if (window_) return;
    SDL_Rect usable{0, 0, 960, 720};
    SDL_GetDisplayUsableBounds(0, &usable);
    const int k = default_window_factor(usable.w, usable.h);
    if (!renderer_decided_) {
        // Without DRI the X server has no GPU to hand out (Xvfb, a remote
        // display): skip GL entirely, its software rasteriser costs more
        // than writing the window directly.
        renderer_decided_ = true;
        use_renderer_ = gpu_may_render();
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
    if (const pixel_rect desktop = desktop_extent(); !desktop.empty())
        SDL_SetWindowMaximumSize(window_, desktop.w, desktop.h);
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    const bool x11 = SDL_GetWindowWMInfo(window_, &wm) && wm.subsystem == SDL_SYSWM_X11;
    x_display_ = x11 ? wm.info.x11.display : nullptr;
    x_fd_ = x11 ? ConnectionNumber(x_display_) : -1;
    if (x11) {
        sdl_display = x_display_;
        handle_x_errors();
    }
    if (use_renderer_) {
        presenter_ = open_renderer_presenter(window_);
        if (!presenter_) use_renderer_ = false;
    }
    bool direct = false;
    {
        // Without a renderer on X11 the machine's thread draws the window itself.
        std::lock_guard<std::mutex> hold(lock_);
        direct = direct_ = !presenter_ && x11;
        direct_target_.window = x11 ? wm.info.x11.window : 0;
    }
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
    SDL_StartTextInput();
    // Black until the first refresh arrives (the machine's thread: as soon as
    // it lays the picture out).
    if (direct)
        relayout();
    else if (!presenter_)
        presenter_ = open_surface_presenter(window_);
    have_frame_ = false;
}

void window_display::close_window() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        direct_ = false;
    }
    presenter_.reset();
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    x_fd_ = -1;
    x_display_ = nullptr;
    SDL_PumpEvents();
}

void window_display::relayout() {
    // A window made larger than the desktop (by a window manager that lets
    // it, or a program) is shrunk back to it, and laid out no larger
    // meanwhile: its picture and SDL's surface are sized by the window.
    const pixel_rect desktop = desktop_extent();
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    if (!desktop.empty() && !fullscreen_ && (w > desktop.w || h > desktop.h))
        SDL_SetWindowSize(window_, std::min(w, desktop.w), std::min(h, desktop.h));
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    const pixel_rect used = drawable_in_use(w, h, desktop.w, desktop.h);
    w = used.w;
    h = used.h;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (direct_) {
            // The machine's thread lays the picture out at its next refresh.
            direct_target_.width = w;
            direct_target_.height = h;
            ++direct_layouts_;
            return;
        }
    }
    if (presenter_) presenter_->relayout();
}

void window_display::toggle_fullscreen() {
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
}

void window_display::toggle_look() {
    crt_ = !crt_;
    // Drawn again at once: by the machine's thread at its next refresh (it
    // asks the look then), or here as after an exposure.
    std::lock_guard<std::mutex> hold(lock_);
    look_switched_ = true;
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
            else if (k.action == key_action::toggle_look)
                toggle_look();
            else if (k.action == key_action::interrupt)
                end_with(status_interrupt);
            break;
        }
        case SDL_TEXTINPUT:
            // Alt+Enter's and Alt+C's text, if any, was the window's.
            if (!(SDL_GetModState() & KMOD_ALT) ||
                (std::strcmp(e.text.text, "\r") != 0 && std::strcmp(e.text.text, "c") != 0 &&
                 std::strcmp(e.text.text, "C") != 0))
                queue(map_text(e.text.text));
            break;
        default:
            break;
    }
}

// Scales the handed refresh under the lock (it is not copied), then shows it
// without: a renderer's presentation waits for the monitor's vertical sync.
void window_display::draw(bool everything, std::unique_lock<std::mutex>& hold) {
    if (presenter_) presenter_->set_look(crt_);
    if (!presenter_ || !presenter_->draw(handed_.pixels, handed_.dac, everything)) return;
    const std::uint64_t number = handed_.number;
    hold.unlock();
    log_.note_present(number, presenter_->show());
    hold.lock();
}

}  // namespace

std::unique_ptr<display> open_window_display(const window_options& options) {
    auto shown_on = std::make_unique<window_display>(options);
    if (!shown_on->start()) return nullptr;
    return shown_on;
}

}  // namespace platform
