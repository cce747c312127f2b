#include "tty_link.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "pacer.h"
#include "signals.h"

namespace platform::term {

namespace {

constexpr int input_fd = STDIN_FILENO;
constexpr int output_fd = STDOUT_FILENO;

// The terminal's modes as the program found them; written once when the
// link opens, read by give_back and the signal hooks.
termios found_modes{};
// The modes the program plays in; written when the link is taken, read on
// SIGCONT.
termios playing_modes{};
// 1 while playing_modes are in force; written by the link and the hooks.
volatile sig_atomic_t modes_taken = 0;
// 1 while the alternate screen is up; written by the link and the hooks.
volatile sig_atomic_t in_graphics = 0;
// Whether the alternate screen was up when the terminal was last given
// back: a stop comes back to the screen it left.
volatile sig_atomic_t graphics_given_back = 0;
// Set when the program continues after a stop; taken by continued().
volatile sig_atomic_t continued_flag = 0;
// What leaving graphics writes: leave_graphics with the encoder's own bytes
// after its CAN; written before the link is taken, read by the hooks.
char leaving[320];
std::size_t leaving_size = 0;
// What puts back a setting the probe changed (restore_on_way_out), and what
// changes it again after a stop; written before the link is taken.
char set_back[128], set_again[128];
std::size_t set_back_size = 0, set_again_size = 0;
// 1 while the terminal holds the changed setting; written by the link and
// the hooks.
volatile sig_atomic_t setting_changed = 0;
// Whether it did when the terminal was last given back: a stop changes it
// again on continuing.
volatile sig_atomic_t setting_given_back = 0;

std::string_view leaving_graphics() {
    return leaving_size ? std::string_view(leaving, leaving_size) : leave_graphics;
}

// False once the terminal is gone (hung up: EIO and the like).
bool write_all_to(int fd, const char* bytes, std::size_t count) {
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
// True when it all went out.
bool write_on_the_way_out(std::string_view bytes) {
    if (write_until(output_fd, bytes.data(), bytes.size(), now_ms() + 400)) return true;
    tcflush(output_fd, TCOFLUSH);
    return write_until(output_fd, bytes.data(), bytes.size(), now_ms() + 200);
}

// How long the way out waits for the terminal's answers to the leaving bytes.
constexpr int leaving_answer_ms = 250;

// Reads the terminal's input up to the end of an answer to CSI c (CSI ?
// ... c), for at most `ms`: what the terminal answered a setting's bytes,
// read while its modes are still the playing ones (no echo), so that the
// shell gets none of it. What is read goes to `kept` when given (the
// program goes on: its key decoder knows the answers), else is dropped.
// Async-signal-safe without `kept`.
void read_answers(int ms, std::vector<std::uint8_t>* kept) {
    const std::int64_t deadline = now_ms() + ms;
    enum { ground, escape, csi, attributes } state = ground;
    for (;;) {
        const std::int64_t left = deadline - now_ms();
        if (left <= 0) return;
        pollfd p{input_fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !(p.revents & POLLIN)) return;
        std::uint8_t bytes[256];
        const ssize_t n = ::read(input_fd, bytes, sizeof bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) {
            const std::uint8_t b = bytes[i];
            if (kept) kept->push_back(b);
            if (b == 0x1b) {
                state = escape;
            } else if (state == escape) {
                state = b == '[' ? csi : ground;
            } else if (state == csi) {
                state = b == '?' ? attributes : ground;
            } else if (state == attributes) {
                if (b == 'c') {
                    // Anything after the answer stays for whoever reads next.
                    if (kept) {
                        kept->insert(kept->end(), bytes + i + 1, bytes + n);
                    }
                    return;
                }
                if (!((b >= '0' && b <= '9') || b == ';')) state = ground;
            }
        }
    }
}

// The hooks the signals run (signals.h), and the link's own way out.
// Async-signal-safe: write, read, poll, fcntl, clock_gettime, tcflush and
// tcsetattr only. A signal's way out (or a stop's) does not wait for a
// terminal that takes nothing; the program's own end waits, as the console's
// output before it does.
void give_back_modes(bool waiting) {
    graphics_given_back = in_graphics;
    setting_given_back = setting_changed;
    const std::string_view leave = in_graphics ? leaving_graphics() : leave_text;
    bool written =
        waiting ? write_all_to(output_fd, leave.data(), leave.size()) : write_on_the_way_out(leave);
    if (setting_changed && written) {
        const std::string_view back(set_back, set_back_size);
        written = waiting ? write_all_to(output_fd, back.data(), back.size()) : write_on_the_way_out(back);
        if (written && modes_taken) read_answers(leaving_answer_ms, nullptr);
    }
    setting_changed = 0;
    in_graphics = 0;
    if (modes_taken) tcsetattr(input_fd, TCSANOW, &found_modes);
    modes_taken = 0;
}

void give_back_on_signal() { give_back_modes(false); }

// After Ctrl-Z, once continued: the playing modes and the screen the
// program was on.
void take_terminal_again() {
    continued_flag = 1;
    tcsetattr(input_fd, TCSANOW, &playing_modes);
    modes_taken = 1;
    if (setting_given_back && write_all_to(output_fd, set_again, set_again_size)) {
        read_answers(leaving_answer_ms, nullptr);
        setting_changed = 1;
    }
    if (graphics_given_back) {
        write_all_to(output_fd, enter_graphics.data(), enter_graphics.size());
        in_graphics = 1;
    }
}

class tty_link final : public terminal_link {
public:
    explicit tty_link(std::vector<std::uint8_t> typed) : typed_(std::move(typed)) {}

    bool take() override {
        // Keys one byte at a time, unechoed, as typed (Enter as CR, no flow
        // control); Ctrl-C and Ctrl-Z still signal. Output is left as it is.
        playing_modes = found_modes;
        playing_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
        playing_modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
        playing_modes.c_cc[VMIN] = 1;
        playing_modes.c_cc[VTIME] = 0;
        give_back_on_signals({.give_back = give_back_on_signal, .take_again = take_terminal_again});
        if (tcsetattr(input_fd, TCSANOW, &playing_modes) != 0) {
            stop_giving_back_on_signals();
            return false;
        }
        modes_taken = 1;
        return true;
    }

    void give_back() override {
        give_back_modes(true);
        stop_giving_back_on_signals();
    }

    bool size(int& columns, int& rows) override {
        winsize size{};
        if (ioctl(output_fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
        columns = size.ws_col;
        rows = size.ws_row;
        return true;
    }

    bool size_changed() override { return size_changed_since_asked(); }

    bool continued() override {
        if (!continued_flag) return false;
        continued_flag = 0;
        return true;
    }

    void show_graphics(bool on) override {
        if (on && !in_graphics) {
            write_all_to(output_fd, enter_graphics.data(), enter_graphics.size());
            in_graphics = 1;
        } else if (!on && in_graphics) {
            const std::string_view leave = leaving_graphics();
            write_all_to(output_fd, leave.data(), leave.size());
            in_graphics = 0;
            // The text screen is the terminal given back as far as its
            // settings go.
            if (setting_changed && write_all_to(output_fd, set_back, set_back_size))
                read_answers(leaving_answer_ms, &typed_);
            setting_changed = 0;
        }
    }

    bool showing_graphics() const override { return in_graphics; }

    void restore_on_way_out(std::string_view back, std::string_view again) override {
        if (back.size() > sizeof set_back || again.size() > sizeof set_again) return;
        std::copy(back.begin(), back.end(), set_back);
        std::copy(again.begin(), again.end(), set_again);
        set_back_size = back.size();
        set_again_size = again.size();
        setting_changed = !back.empty();
    }

    void also_on_leaving(std::string_view bytes) override {
        if (bytes.size() > 240) bytes = {};
        leaving_size = 0;
        if (bytes.empty()) return;
        std::string_view rest = leave_graphics;
        leaving[leaving_size++] = rest.front();  // CAN
        rest.remove_prefix(1);
        for (const char c : bytes) leaving[leaving_size++] = c;
        for (const char c : rest) leaving[leaving_size++] = c;
    }

    bool write_all(std::string_view bytes) override {
        return write_all_to(output_fd, bytes.data(), bytes.size());
    }

    link_state output_ready() override {
        pollfd p{output_fd, POLLOUT, 0};
        if (poll(&p, 1, 0) != 1) return link_state::not_yet;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return link_state::gone;
        return p.revents & POLLOUT ? link_state::ready : link_state::not_yet;
    }

    link_state input_ready() override {
        if (!typed_.empty()) return link_state::ready;
        pollfd p{input_fd, POLLIN, 0};
        if (poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return link_state::gone;
        int count = 0;
        return ioctl(input_fd, FIONREAD, &count) == 0 && count > 0 ? link_state::ready : link_state::not_yet;
    }

    int read(std::span<std::uint8_t> into, int timeout_ms) override {
        if (!typed_.empty() && !into.empty()) {
            const std::size_t n = std::min(into.size(), typed_.size());
            std::copy_n(typed_.begin(), n, into.begin());
            typed_.erase(typed_.begin(), typed_.begin() + static_cast<std::ptrdiff_t>(n));
            return static_cast<int>(n);
        }
        for (;;) {
            pollfd p{input_fd, POLLIN, 0};
            const int ready = poll(&p, 1, timeout_ms);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (ready == 0) return 0;
            const ssize_t n = ::read(input_fd, into.data(), into.size());
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return -1;
            return static_cast<int>(n);
        }
    }

private:
    std::vector<std::uint8_t> typed_;  // keys read before the link was opened
};

}  // namespace

std::unique_ptr<terminal_link> open_tty_link(std::vector<std::uint8_t> typed) {
    if (!isatty(input_fd) || !isatty(output_fd)) return nullptr;
    if (tcgetattr(input_fd, &found_modes) != 0) return nullptr;
    return std::make_unique<tty_link>(std::move(typed));
}

}  // namespace platform::term
