#include "stream_link.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "pacer.h"

namespace platform::term {

namespace {

// A caller that takes nothing for this long is gone, whatever the socket says.
constexpr std::int64_t stall_limit_ns = 30'000'000'000;
// The most the link's allowance saves up while nothing is sent: a quarter
// of a second of its bytes, and never less than a refresh's worth.
constexpr double saved_seconds = 0.25;
constexpr double least_saved = 4096;

std::int64_t ms_left(std::int64_t deadline_ns) {
    const std::int64_t left = deadline_ns - monotonic_ns();
    return left <= 0 ? 0 : (left + 999'999) / 1'000'000;
}

}  // namespace

stream_link::stream_link(const stream_link_options& options)
    : options_(options), columns_(options.columns), rows_(options.rows) {
    struct stat st {};
    if (fstat(options_.output_fd, &st) == 0) {
        if (S_ISSOCK(st.st_mode)) {
            out_kind_ = stream_kind::socket;
            sockaddr_storage address{};
            socklen_t length = sizeof address;
            if (getsockname(options_.output_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
                tcp_ = address.ss_family == AF_INET || address.ss_family == AF_INET6;
        } else if (S_ISFIFO(st.st_mode)) {
            out_kind_ = stream_kind::pipe;
        } else if (S_ISCHR(st.st_mode) && isatty(options_.output_fd)) {
            out_kind_ = stream_kind::terminal;
        }
    }
    allowance_ = std::max(least_saved, static_cast<double>(options_.bytes_per_second) * saved_seconds);
    allowance_at_ns_ = monotonic_ns();
}

bool stream_link::ask(int timeout_ms, terminal_answers& answers) {
    if (!write_all(probe_query())) return false;
    answer_reader reader;
    const std::int64_t deadline = monotonic_ns() + static_cast<std::int64_t>(timeout_ms) * 1'000'000;
    std::vector<std::uint8_t> keys;
    std::deque<std::uint8_t> held;
    held.swap(keys_);  // keys typed before asking stay first
    while (!reader.complete()) {
        const std::int64_t left = ms_left(deadline);
        if (left == 0) break;
        if (!pull(static_cast<int>(left))) return false;
        std::vector<std::uint8_t> bytes(keys_.begin(), keys_.end());
        keys_.clear();
        reader.feed(bytes, keys);
    }
    reader.flush(keys);
    held.insert(held.end(), keys.begin(), keys.end());
    keys_.swap(held);
    answers = reader.answers();
    if (answers.size) {
        columns_ = answers.size->first;
        rows_ = answers.size->second;
    }
    take_window_size();  // a telnet client's own word comes last and counts most
    size_new_ = false;
    return true;
}

void stream_link::set_screen_sequences(std::string enter, std::string leave) {
    enter_ = std::move(enter);
    leave_ = std::move(leave);
}

void stream_link::drain_input(int quiet_ms, int limit_ms) {
    const std::int64_t deadline = monotonic_ns() + static_cast<std::int64_t>(limit_ms) * 1'000'000;
    keys_.clear();
    while (!gone_) {
        const std::int64_t left = ms_left(deadline);
        if (left == 0) break;
        pollfd p{options_.input_fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, quiet_ms)));
        if (ready <= 0) break;
        if (!pull(0)) break;
        keys_.clear();
    }
}

bool stream_link::take() {
    taken_ = true;
    return !gone_;
}

void stream_link::give_back() {
    if (!taken_) return;
    taken_ = false;
    if (graphics_ && !gone_) {
        graphics_ = false;
        write_all(leave_extra_ + leave_);
    }
    // What the caller sent (the key that ended the intro among it) is the
    // door's: none of it goes back to the board.
    drain_input(50, 250);
}

bool stream_link::size(int& columns, int& rows) {
    take_window_size();
    columns = columns_;
    rows = rows_;
    return columns > 0 && rows > 0;
}

bool stream_link::size_changed() {
    take_window_size();
    const bool changed = size_new_;
    size_new_ = false;
    return changed;
}

void stream_link::take_window_size() {
    if (const auto told = telnet_.take_window_size()) {
        if (told->first != columns_ || told->second != rows_) size_new_ = true;
        columns_ = told->first;
        rows_ = told->second;
    }
}

void stream_link::show_graphics(bool on) {
    if (on == graphics_) return;
    graphics_ = on;
    write_all(on ? enter_ : leave_extra_ + leave_);
}

bool stream_link::write_all(std::string_view bytes) {
    if (gone_) return false;
    // FFh starts a telnet command: code page 437 shows it blank, as a space.
    if (bytes.find('\xFF') != std::string_view::npos) {
        clean_.assign(bytes);
        std::replace(clean_.begin(), clean_.end(), '\xFF', ' ');
        bytes = clean_;
    }
    std::int64_t stalled_since = -1;
    while (!bytes.empty()) {
        const ssize_t n =
            out_kind_ == stream_kind::socket
                ? send(options_.output_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                : write(options_.output_fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            bytes_sent_ += static_cast<std::uint64_t>(n);
            allowance_ -= static_cast<double>(n);
            stalled_since = -1;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const std::int64_t now = monotonic_ns();
            if (stalled_since < 0) stalled_since = now;
            if (now - stalled_since > stall_limit_ns) break;
            pollfd p{options_.output_fd, POLLOUT, 0};
            poll(&p, 1, 100);
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) break;
            continue;
        }
        break;  // EPIPE, ECONNRESET, EIO: the caller is gone
    }
    if (!bytes.empty()) gone_ = true;
    return !gone_;
}

std::int64_t stream_link::still_queued() const {
    int queued = 0;
    switch (out_kind_) {
        case stream_kind::socket:
            // TCP: what has not been sent yet (what is in flight is the
            // network's); a local socket: what its reader has not read.
            if (tcp_ && ioctl(options_.output_fd, SIOCOUTQNSD, &queued) == 0) return queued;
            if (ioctl(options_.output_fd, SIOCOUTQ, &queued) == 0) return queued;
            return -1;
        case stream_kind::pipe:
            return ioctl(options_.output_fd, FIONREAD, &queued) == 0 ? queued : -1;
        case stream_kind::terminal:
            return ioctl(options_.output_fd, TIOCOUTQ, &queued) == 0 ? queued : -1;
        case stream_kind::other:
            break;
    }
    return -1;
}

void stream_link::refill_allowance() {
    const std::int64_t now = monotonic_ns();
    if (options_.bytes_per_second > 0) {
        const double rate = static_cast<double>(options_.bytes_per_second);
        allowance_ += rate * static_cast<double>(now - allowance_at_ns_) / 1e9;
        allowance_ = std::min(allowance_, std::max(least_saved, rate * saved_seconds));
    }
    allowance_at_ns_ = now;
}

std::int64_t stream_link::not_ready_until_ns() const {
    if (options_.bytes_per_second <= 0 || allowance_ >= 0) return 0;
    return allowance_at_ns_ +
           static_cast<std::int64_t>(-allowance_ * 1e9 / static_cast<double>(options_.bytes_per_second));
}

link_state stream_link::output_ready() {
    if (gone_) return link_state::gone;
    refill_allowance();
    if (options_.bytes_per_second > 0 && allowance_ < 0) return link_state::not_yet;
    const std::int64_t queued = still_queued();
    if (queued > 0) return link_state::not_yet;
    pollfd p{options_.output_fd, POLLOUT, 0};
    if (poll(&p, 1, 0) != 1) return link_state::not_yet;
    if (p.revents & (POLLERR | POLLNVAL)) {
        gone_ = true;
        return link_state::gone;
    }
    return (p.revents & POLLOUT) ? link_state::ready : link_state::not_yet;
}

bool stream_link::pull(int timeout_ms) {
    if (gone_) return false;
    pollfd p{options_.input_fd, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return true;
    if (p.revents & POLLNVAL) {
        gone_ = true;
        return false;
    }
    raw_.resize(4096);
    const ssize_t n = ::read(options_.input_fd, raw_.data(), raw_.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) {
        gone_ = true;  // the end of the stream: hung up
        return false;
    }
    raw_.resize(static_cast<std::size_t>(n));
    if (options_.telnet) {
        filtered_.clear();
        telnet_.feed(raw_, filtered_);
        keys_.insert(keys_.end(), filtered_.begin(), filtered_.end());
    } else {
        keys_.insert(keys_.end(), raw_.begin(), raw_.end());
    }
    return true;
}

link_state stream_link::input_ready() {
    if (!keys_.empty()) return link_state::ready;
    if (!pull(0)) return link_state::gone;
    return keys_.empty() ? link_state::not_yet : link_state::ready;
}

int stream_link::read(std::span<std::uint8_t> into, int timeout_ms) {
    const std::int64_t deadline =
        timeout_ms < 0 ? -1 : monotonic_ns() + static_cast<std::int64_t>(timeout_ms) * 1'000'000;
    while (keys_.empty()) {
        const std::int64_t left = deadline < 0 ? -1 : ms_left(deadline);
        if (deadline >= 0 && left == 0) return 0;
        if (!pull(static_cast<int>(deadline < 0 ? 1000 : std::min<std::int64_t>(left, 1000)))) return -1;
    }
    const std::size_t n = std::min(into.size(), keys_.size());
    std::copy_n(keys_.begin(), n, into.begin());
    keys_.erase(keys_.begin(), keys_.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(n);
}

}  // namespace platform::term
