// The link to a caller's terminal over a stream that is no terminal device
// of ours: a board's socket to its caller (raw telnet, or already
// unwrapped), or standard input and output when they are a pipe, a socket
// or a pseudo-terminal the board holds. No termios: the terminal's size and
// what it can do are asked of it with escape sequences, and it is given back
// by escape sequences alone.
//
// Binds: poll, read, write and send on two descriptors (one for a socket),
// fstat, getsockname and ioctl (SIOCOUTQ, SIOCOUTQNSD, TIOCOUTQ, FIONREAD)
// to see what is still on its way out. Needs: terminal_link.h,
// telnet_filter.h, terminal_probe.h, and pacer.h of host_services (the
// monotonic clock).
//  [X] telnet commands taken out of what the caller sends (never keys); the
//      window size a telnet client tells (NAWS) taken
//  [X] the terminal asked what it is (terminal_probe.h), the keys typed
//      meanwhile kept
//  [X] output paced to the link: ready only once the last bytes have left
//      (nothing queued in the socket, pipe or terminal) and within the
//      bytes a second the link carries
//  [X] never a byte FFh (a telnet command's first byte): a space in its
//      place, which code page 437 shows alike
//  [X] the caller gone (the stream closed, a write failing, EPIPE, nothing
//      taken for half a minute) told apart from a slow link; SIGPIPE never
//      raised by its writes to a socket
//  [X] the key bytes the caller sent, and what follows within a moment,
//      read and thrown away when it is given back: none reach the board
//  [ ] the descriptors' own modes (blocking, a pty's termios) are left as
//      they are: a write to a blocking pipe can wait for its reader
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "telnet_filter.h"
#include "terminal_link.h"
#include "terminal_probe.h"

namespace platform::term {

struct stream_link_options {
    int input_fd = 0;
    int output_fd = 1;                  // the same as input_fd for a socket
    bool telnet = false;                // the input may hold telnet commands
    std::int64_t bytes_per_second = 0;  // what the link carries (0: not known; only the stream pushes back)
    int columns = 80;                   // the size until the terminal tells another
    int rows = 25;
};

class stream_link final : public terminal_link {
public:
    explicit stream_link(const stream_link_options& options);

    // Asks the terminal what it is (probe_query) and waits up to
    // `timeout_ms` for the answers; a size it answers becomes the link's.
    // False when the caller went away meanwhile.
    bool ask(int timeout_ms, terminal_answers& answers);
    // What the screen is set to when graphics are put up and when they are
    // left (the cursor, autowrap, bright backgrounds).
    void set_screen_sequences(std::string enter, std::string leave);
    // Reads and throws away whatever the caller sends, until nothing more
    // has come for `quiet_ms`, at most `limit_ms` in all.
    void drain_input(int quiet_ms, int limit_ms);
    std::uint64_t bytes_sent() const { return bytes_sent_; }
    bool gone() const { return gone_; }

    bool take() override;
    void give_back() override;
    bool size(int& columns, int& rows) override;
    bool size_changed() override;
    bool continued() override { return false; }
    void show_graphics(bool on) override;
    bool showing_graphics() const override { return graphics_; }
    void also_on_leaving(std::string_view bytes) override { leave_extra_ = bytes; }
    // The door changes no setting of a caller's terminal: nothing to put back.
    void restore_on_way_out(std::string_view, std::string_view) override {}
    bool write_all(std::string_view bytes) override;
    link_state output_ready() override;
    std::int64_t not_ready_until_ns() const override;
    link_state input_ready() override;
    int read(std::span<std::uint8_t> into, int timeout_ms) override;

private:
    // Reads what is there now (waiting up to `timeout_ms`), through the
    // telnet filter into keys_; false once the caller is gone.
    bool pull(int timeout_ms);
    void take_window_size();
    // Bytes written but not yet gone from this end (-1: cannot tell).
    std::int64_t still_queued() const;
    void refill_allowance();

    enum class stream_kind { socket, pipe, terminal, other };
    stream_link_options options_;
    stream_kind out_kind_ = stream_kind::other;
    bool tcp_ = false;
    telnet_filter telnet_;
    std::vector<std::uint8_t> raw_;  // one read's bytes
    std::vector<std::uint8_t> filtered_;
    std::deque<std::uint8_t> keys_;  // key bytes not yet read
    std::string clean_;              // the bytes of a write, FFh made spaces
    std::string enter_ = "\x1b[?25l\x1b[?7l";
    std::string leave_ = "\x1b[0m\x1b[?7h\x1b[?25h";
    std::string leave_extra_;  // the encoder's, before leave_
    bool graphics_ = false;
    bool taken_ = false;
    bool gone_ = false;
    bool size_new_ = false;
    int columns_;
    int rows_;
    double allowance_ = 0;  // bytes the link may still carry now
    std::int64_t allowance_at_ns_ = 0;
    std::uint64_t bytes_sent_ = 0;
};

}  // namespace platform::term
