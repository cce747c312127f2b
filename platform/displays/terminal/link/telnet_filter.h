// The caller's bytes on a telnet connection, telnet's commands taken out:
// what is left are the keys. A board may hand the door the raw telnet
// stream or one it has already unwrapped; the filter passes the latter
// through unchanged (save CR LF and CR NUL, below). The door itself never
// sends a telnet command, nor any byte FFh.
//
// Binds: the telnet commands of RFC 854 and NAWS (RFC 1073). Needs: nothing.
//  [X] IAC WILL/WONT/DO/DONT option, IAC SB ... IAC SE (IAC IAC inside as
//      data) and the two-byte commands (NOP, GA, AYT, ...) taken out; IAC
//      IAC is the key byte FFh
//  [X] CR NUL and CR LF are CR: one Enter
//  [X] a command split across feeds at any byte
//  [X] the window size NAWS tells, once per new size; sizes of 0 ignored
//  [X] a hostile stream holds no memory: a subnegotiation longer than
//      longest_subnegotiation bytes is dropped whole (the filter still
//      waits for its IAC SE); an IAC and a command inside one ends it
//  [ ] the commands are not answered: the door offers and agrees to
//      nothing, so the client keeps its own defaults (echo, line mode)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace platform::term {

class telnet_filter {
public:
    // The longest subnegotiation (its option byte and data) that is read.
    static constexpr std::size_t longest_subnegotiation = 64;

    // Appends the key bytes among `bytes` to `keys`; the commands are
    // taken out, and one cut short at the end is finished by the next call.
    void feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& keys);
    // The size (columns, rows) the client last told, where it is not the
    // one this last answered; nothing otherwise.
    std::optional<std::pair<int, int>> take_window_size();
    // Whether any telnet command was seen (the stream is raw telnet).
    bool saw_commands() const { return saw_commands_; }

private:
    enum class state { data, command, option, subnegotiation, subnegotiation_command };
    void command(std::uint8_t byte, std::vector<std::uint8_t>& keys);
    void end_subnegotiation();

    state state_ = state::data;
    bool after_cr_ = false;
    bool saw_commands_ = false;
    std::array<std::uint8_t, longest_subnegotiation> sub_{};
    std::size_t sub_size_ = 0;
    bool sub_too_long_ = false;
    std::optional<std::pair<int, int>> told_size_, answered_size_;
};

}  // namespace platform::term
