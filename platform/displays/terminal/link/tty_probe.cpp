#include "tty_probe.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "pacer.h"

namespace platform::term {

namespace {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::optional<terminal_answers> ask_tty(std::string_view query, int timeout_ms,
                                        std::vector<std::uint8_t>& keys, int input_fd, int output_fd) {
    if (!isatty(input_fd) || !isatty(output_fd)) return std::nullopt;
    termios found{};
    if (tcgetattr(input_fd, &found) != 0) return std::nullopt;
    // The signals that end or stop the program wait until the modes are back.
    sigset_t held, before;
    sigemptyset(&held);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &before);
    termios asking = found;
    asking.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    asking.c_cc[VMIN] = 0;
    asking.c_cc[VTIME] = 0;
    std::optional<terminal_answers> answers;
    if (tcsetattr(input_fd, TCSANOW, &asking) == 0) {
        answer_reader reader;
        if (write_all(output_fd, query)) {
            const std::int64_t deadline = monotonic_ns() + static_cast<std::int64_t>(timeout_ms) * 1'000'000;
            while (!reader.complete()) {
                const std::int64_t left_ns = deadline - monotonic_ns();
                if (left_ns <= 0) break;
                pollfd p{input_fd, POLLIN, 0};
                const int ready = poll(&p, 1, static_cast<int>((left_ns + 999'999) / 1'000'000));
                if (ready < 0 && errno == EINTR) continue;
                if (ready <= 0) break;
                std::uint8_t bytes[512];
                const ssize_t n = read(input_fd, bytes, sizeof bytes);
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                if (n <= 0) break;
                reader.feed({bytes, static_cast<std::size_t>(n)}, keys);
            }
        }
        reader.flush(keys);
        answers = reader.answers();
        tcsetattr(input_fd, TCSANOW, &found);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return answers;
}

}  // namespace platform::term
