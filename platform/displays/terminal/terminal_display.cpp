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
//  [ ] sixel or kitty graphics for terminals that have them
//  [ ] a slow link's own buffers (sshd's, the network's) are out of sight:
//      only the local terminal device pushes back
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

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

void write_all(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
            return;  // the terminal is gone: nothing more to give back
        }
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
}

// The hooks the signals run (signals.h), and the display's own way out.
// Async-signal-safe: write (and poll while the terminal takes no more) and
// tcsetattr only.
void give_back_terminal() {
    graphics_given_back = in_graphics;
    if (in_graphics)
        write_all(output_fd, leave_graphics.data(), leave_graphics.size());
    else
        write_all(output_fd, leave_text.data(), leave_text.size());
    in_graphics = 0;
    if (modes_taken) tcsetattr(input_fd, TCSANOW, &found_modes);
    modes_taken = 0;
}

// After Ctrl-Z, once continued: the playing modes and the screen the
// program was on; the picture is laid out and drawn again.
void take_terminal_again() {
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

    void refresh(machine&, std::uint64_t number, const video_state& shown) override {
        const refresh_pacer::wake woke =
            pacer_.wait_for(static_cast<std::int64_t>(number) * units_per_refresh);
        if (size_changed_since_asked()) lay_out_again();
        if (!in_graphics || shown.mode != video_mode_graphics) return;
        // Behind: the next refresh is due already, or the terminal is not
        // taking more. Skip this one; the next written one catches up.
        if (woke.woke_ns >= woke.deadline_ns + refresh_ns || !output_ready()) {
            ++dropped_;
            return;
        }
        const bool changed = scaler_.update(shown.pixels, shown.dac);
        if (!changed && drawn_) return;
        frame_.clear();
        frame_ += "\x1b[?2026h";
        encoder_.draw(scaler_.cells(), scaler_.slack(), frame_);
        frame_ += "\x1b[?2026l";
        write_all(output_fd, frame_.data(), frame_.size());
        drawn_ = true;
    }

    bool input_pending(machine&) override {
        if (decoder_.holding()) return true;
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
                throw std::runtime_error("the terminal cannot be read");
            }
            if (ready == 0) {
                decoder_.flush(keys);
                continue;
            }
            std::uint8_t bytes[256];
            const ssize_t n = read(input_fd, bytes, sizeof bytes);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) throw std::runtime_error("the terminal has closed");
            decoder_.feed({bytes, static_cast<std::size_t>(n)}, keys);
        }
        m.push_keys(keys);
        // The machine's clock stood still while it waited: time starts again now.
        pacer_.forget();
    }

    void shutdown(machine&) override {
        std::fflush(stdout);
        give_back_terminal();
        stop_giving_back_on_signals();
    }

private:
    bool output_ready() {
        pollfd p{output_fd, POLLOUT, 0};
        return poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
    }

    void lay_out_again() {
        int columns = 0, rows = 0;
        if (!terminal_size(columns, rows)) return;
        const term::layout at = term::fit_picture(columns, rows);
        if (!at.fits) {
            give_back_terminal();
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
    if (!isatty(input_fd) || !isatty(output_fd)) return nullptr;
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
