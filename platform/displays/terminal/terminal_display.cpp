// Terminal display: the emulated machine on the terminal of standard input
// and output (a console, an SSH session, a terminal window). The host glue
// alone: the cells it draws and the keys it reads are worked out, without
// I/O, in terminal_picture.h and terminal_keys.h.
//
// Binds: POSIX termios, ioctl (TIOCGWINSZ, FIONREAD), poll, read and write
// on standard input and output; escape sequences of ANSI terminals and
// xterm. Needs: machine.h, the library terminal_cells, and pacer.h and
// signals.h of host_services (the real-time pacer, the signal hooks).
//  [X] mode 13h as half-block cells, 4:3, centred, area-averaged, 24-bit
//      colour when COLORTERM announces it, else the xterm 256 colours
//  [X] alternate screen, hidden cursor and no autowrap while in graphics
//  [X] each refresh writes only the cells that changed, in one write; in
//      24-bit colour within each pixel's slack (terminal_picture.h)
//  [X] real time at 70.086 Hz on absolute deadlines; a refresh due while
//      output is behind is dropped, not written late
//  [X] mode 3 goes back to the main screen for the console's text screen
//  [X] keys as typed, unechoed; escape sequences become 0 and a scan code;
//      the key that ends the intro is left for the shell
//  [X] the terminal given back on every way out: the end, SIGINT, SIGTERM,
//      SIGHUP, SIGQUIT, a crash (then the signal goes on); Ctrl-Z gives it
//      back and stops, and on continuing takes it again and redraws
//  [X] a window-size change lays the picture out again; too small: one line
//      on standard error and exit status 1
//  [X] after a stop the intro goes on from where it stopped, not racing
//      through the refreshes it missed
//  [X] a terminal that takes no more output (a stalled link) does not hold
//      up an ending signal: the way out writes what it can within a
//      deadline, then throws away what the terminal has not taken
//  [X] a terminal that is gone (hung up, EIO: SIGHUP ignored) ends the
//      program with status 1
//  [X] TERM unset, empty or dumb: no display (the terminal cannot move its
//      cursor), as without a terminal
//  [ ] sixel or kitty graphics for terminals that have them
//  [ ] a slow link's own buffers (sshd's, the network's) are out of sight:
//      only the local terminal device pushes back
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console.h"
#include "pacer.h"
#include "signals.h"
#include "terminal.h"
#include "terminal_keys.h"
#include "terminal_picture.h"

namespace platform {

namespace {

constexpr int input_fd = STDIN_FILENO;
constexpr int output_fd = STDOUT_FILENO;

// Entering and leaving graphics: the alternate screen, the cursor hidden and
// autowrap off, and back. CAN first ends any sequence a signal cut short.
constexpr std::string_view enter_graphics = "\x1b[?1049h\x1b[?25l\x1b[?7l";
constexpr std::string_view leave_graphics = "\x18\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr std::string_view leave_text = "\x18\x1b[0m\x1b[?25h";

// The terminal's modes as the program found them; written once when the
// display opens, read by shutdown and the signal hooks.
termios found_modes{};
// The modes the display plays in; written when it opens, read on SIGCONT.
termios playing_modes{};
// 1 while playing_modes are in force; written by the display and the hooks.
volatile sig_atomic_t modes_taken = 0;
// 1 while the alternate screen is up; written by the display and the hooks.
volatile sig_atomic_t in_graphics = 0;
// Whether the alternate screen was up when the terminal was last given
// back: a stop comes back to the screen it left.
volatile sig_atomic_t graphics_given_back = 0;
// Set when the program continues after a stop; taken by the next refresh.
volatile sig_atomic_t continued = 0;
constexpr int status_terminal_gone = 1;

// False once the terminal is gone (hung up: EIO and the like).
bool write_all(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
            return false;  // the terminal is gone: nothing more to give back
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

std::int64_t now_ms() { return monotonic_ns() / 1'000'000; }

// Writes on the way out, where a terminal that takes nothing (a stalled
// link) must not hold the program: without blocking, until `deadline_ms`.
// True when everything went out. Async-signal-safe.
bool write_until(int fd, const char* bytes, std::size_t count, std::int64_t deadline_ms) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const std::int64_t left = deadline_ms - now_ms();
        if ((n < 0 && errno != EAGAIN) || left <= 0) break;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(left));
    }
    // The flag belongs to the open file, which the shell shares.
    if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags);
    return count == 0;
}

// What the terminal is to get on the way out: what it can take within half
// a second; when it takes no more, what it has not taken of the output is
// thrown away (a frame, cut short by CAN), and the rest gets one more chance.
void write_on_the_way_out(std::string_view bytes) {
    if (write_until(output_fd, bytes.data(), bytes.size(), now_ms() + 400)) return;
    tcflush(output_fd, TCOFLUSH);
    write_until(output_fd, bytes.data(), bytes.size(), now_ms() + 200);
}

// The hooks the signals run (signals.h), and the display's own way out.
// Async-signal-safe: write, poll, fcntl, clock_gettime, tcflush and
// tcsetattr only. A signal's way out (or a stop's) does not wait for a
// terminal that takes nothing; the program's own end waits, as the console's
// output before it does.
void give_back(bool waiting) {
    graphics_given_back = in_graphics;
    const std::string_view leave = in_graphics ? leave_graphics : leave_text;
    if (waiting)
        write_all(output_fd, leave.data(), leave.size());
    else
        write_on_the_way_out(leave);
    in_graphics = 0;
    if (modes_taken) tcsetattr(input_fd, TCSANOW, &found_modes);
    modes_taken = 0;
}

void give_back_terminal() { give_back(false); }

// After Ctrl-Z, once continued: the playing modes and the screen the
// program was on; the picture is laid out and drawn again.
void take_terminal_again() {
    continued = 1;
    tcsetattr(input_fd, TCSANOW, &playing_modes);
    modes_taken = 1;
    if (graphics_given_back) {
        write_all(output_fd, enter_graphics.data(), enter_graphics.size());
        in_graphics = 1;
    }
}

bool terminal_size(int& columns, int& rows) {
    winsize size{};
    if (ioctl(output_fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

term::colour_depth announced_depth() {
    const char* colorterm = std::getenv("COLORTERM");
    if (colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        return term::colour_depth::direct;
    const char* name = std::getenv("TERM");
    if (name && std::string_view(name).ends_with("-direct")) return term::colour_depth::direct;
    return term::colour_depth::indexed;
}

[[noreturn]] void too_small(const std::string& program_name, int columns, int rows) {
    std::fprintf(stderr, "%s: the terminal is %d x %d; the picture needs at least %d x %d\n",
                 program_name.c_str(), columns, rows, term::min_columns, term::min_rows);
    std::exit(1);
}

class terminal_display final : public display {
public:
    terminal_display(std::string program_name, term::layout at, term::colour_depth depth)
        : program_name_(std::move(program_name)),
          at_(at),
          depth_(depth),
          scaler_(at.width, at.height, depth) {}

    void mode_changed(machine&, int mode) override {
        std::fflush(stdout);
        if (mode == video_mode_graphics && !in_graphics) {
            write_all(output_fd, enter_graphics.data(), enter_graphics.size());
            in_graphics = 1;
            encoder_.reset(at_, depth_);
            drawn_ = false;
        } else if (mode == video_mode_text && in_graphics) {
            write_all(output_fd, leave_graphics.data(), leave_graphics.size());
            in_graphics = 0;
        }
    }

    void refresh(machine& m, std::uint64_t number, const video_state& shown) override {
        if (continued) {
            // Stopped (Ctrl-Z) and continued: from this refresh on, as if
            // no time had passed, not catching up on what the stop missed.
            continued = 0;
            pacer_.forget();
        }
        const refresh_pacer::wake woke =
            pacer_.wait_for(static_cast<std::int64_t>(number) * units_per_refresh);
        if (size_changed_since_asked()) lay_out_again();
        if (!in_graphics || shown.mode != video_mode_graphics) return;
        // Behind: the next refresh is due already, or the terminal is not
        // taking more. Skip this one; the next written one catches up.
        if (woke.woke_ns >= woke.deadline_ns + refresh_ns || !output_ready(m)) {
            ++dropped_;
            return;
        }
        const bool changed = scaler_.update(shown.pixels, shown.dac);
        if (!changed && drawn_) return;
        frame_.clear();
        frame_ += "\x1b[?2026h";
        encoder_.draw(scaler_.cells(), scaler_.slack(), frame_);
        frame_ += "\x1b[?2026l";
        if (!write_all(output_fd, frame_.data(), frame_.size())) terminal_gone(m);
        drawn_ = true;
    }

    bool input_pending(machine& m) override {
        if (decoder_.holding()) return true;
        pollfd p{input_fd, POLLIN, 0};
        if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) terminal_gone(m);
        int count = 0;
        return ioctl(input_fd, FIONREAD, &count) == 0 && count > 0;
    }

    void wait_for_input(machine& m) override {
        std::vector<std::uint8_t> keys;
        while (keys.empty()) {
            pollfd p{input_fd, POLLIN, 0};
            // A held Escape is a key of its own if nothing follows soon.
            const int ready = poll(&p, 1, decoder_.holding() ? 40 : -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                terminal_gone(m);
            }
            if (ready == 0) {
                decoder_.flush(keys);
                continue;
            }
            std::uint8_t bytes[256];
            const ssize_t n = read(input_fd, bytes, sizeof bytes);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) terminal_gone(m);
            decoder_.feed({bytes, static_cast<std::size_t>(n)}, keys);
        }
        m.push_keys(keys);
        // The machine's clock stood still while it waited: time starts again now.
        pacer_.forget();
    }

    void shutdown(machine&) override {
        std::fflush(stdout);
        give_back(true);
        stop_giving_back_on_signals();
    }

private:
    bool output_ready(machine& m) {
        pollfd p{output_fd, POLLOUT, 0};
        if (poll(&p, 1, 0) != 1) return false;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) terminal_gone(m);
        return p.revents & POLLOUT;
    }

    // Hung up (SIGHUP ignored, or not yet come): nothing can be shown or
    // read any more. The line goes to standard error, wherever that is.
    [[noreturn]] void terminal_gone(machine& m) {
        std::fprintf(stderr, "%s: the terminal has gone\n", program_name_.c_str());
        m.exit_program(status_terminal_gone);
    }

    void lay_out_again() {
        int columns = 0, rows = 0;
        if (!terminal_size(columns, rows)) return;
        const term::layout at = term::fit_picture(columns, rows);
        if (!at.fits) {
            give_back(true);
            too_small(program_name_, columns, rows);
        }
        // Everything again: a fresh scaler has seen no frame yet.
        at_ = at;
        scaler_ = term::picture_scaler(at.width, at.height, depth_);
        encoder_.reset(at_, depth_);
        drawn_ = false;
    }

    std::string program_name_;
    term::layout at_;
    term::colour_depth depth_;
    term::picture_scaler scaler_;
    term::cell_encoder encoder_;
    term::key_decoder decoder_;
    // Gives up on no deadline: after a stall the refreshes missed are
    // dropped, not the time, until it has caught up.
    refresh_pacer pacer_{0};
    std::string frame_;          // the bytes of one refresh, written at once
    bool drawn_ = false;         // the current layout has been drawn whole
    std::uint64_t dropped_ = 0;  // refreshes skipped because output was behind
};

}  // namespace

std::unique_ptr<display> open_terminal_display(const terminal_options& options) {
    if (!isatty(input_fd) || !isatty(output_fd) || !terminal_moves_cursor()) return nullptr;
    if (tcgetattr(input_fd, &found_modes) != 0) return nullptr;
    int columns = 0, rows = 0;
    if (!terminal_size(columns, rows)) return nullptr;
    const term::layout at = term::fit_picture(columns, rows);
    if (!at.fits) too_small(options.program_name, columns, rows);

    // Keys one byte at a time, unechoed, as typed (Enter as CR, no flow
    // control); Ctrl-C and Ctrl-Z still signal. Output is left as it is.
    playing_modes = found_modes;
    playing_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    playing_modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    playing_modes.c_cc[VMIN] = 1;
    playing_modes.c_cc[VTIME] = 0;
    give_back_on_signals({.give_back = give_back_terminal, .take_again = take_terminal_again});
    if (tcsetattr(input_fd, TCSANOW, &playing_modes) != 0) {
        stop_giving_back_on_signals();
        return nullptr;
    }
    modes_taken = 1;
    return std::make_unique<terminal_display>(options.program_name, at, announced_depth());
}

}  // namespace platform
