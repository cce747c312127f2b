#include "telnet_filter.h"

namespace platform::term {

namespace {

constexpr std::uint8_t iac = 255, dont = 254, will = 251, sb = 250, se = 240;
constexpr std::uint8_t naws = 31;

}  // namespace

void telnet_filter::feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& keys) {
    for (std::uint8_t b : bytes) {
        switch (state_) {
            case state::data:
                if (b == iac) {
                    state_ = state::command;
                } else if (after_cr_ && (b == '\n' || b == 0)) {
                    after_cr_ = false;  // CR LF and CR NUL are the CR already passed on
                } else {
                    after_cr_ = b == '\r';
                    keys.push_back(b);
                }
                break;
            case state::command:
                command(b, keys);
                break;
            case state::option:
                state_ = state::data;  // the option WILL, WONT, DO or DONT named
                break;
            case state::subnegotiation:
                if (b == iac) {
                    state_ = state::subnegotiation_command;
                } else if (sub_size_ < sub_.size()) {
                    sub_[sub_size_++] = b;
                } else {
                    sub_too_long_ = true;
                }
                break;
            case state::subnegotiation_command:
                if (b == iac) {  // IAC IAC: the data byte FFh
                    if (sub_size_ < sub_.size()) {
                        sub_[sub_size_++] = b;
                    } else {
                        sub_too_long_ = true;
                    }
                    state_ = state::subnegotiation;
                } else if (b == se) {
                    end_subnegotiation();
                    state_ = state::data;
                } else {
                    // A command where IAC SE was due: the subnegotiation is
                    // dropped, the command taken as one.
                    command(b, keys);
                }
                break;
        }
    }
}

void telnet_filter::command(std::uint8_t byte, std::vector<std::uint8_t>& keys) {
    saw_commands_ = true;
    if (byte == iac) {
        keys.push_back(iac);
        after_cr_ = false;
        state_ = state::data;
    } else if (byte >= will && byte <= dont) {
        state_ = state::option;
    } else if (byte == sb) {
        sub_size_ = 0;
        sub_too_long_ = false;
        state_ = state::subnegotiation;
    } else {
        state_ = state::data;  // NOP, GA, AYT, a stray SE, ...: two bytes in all
    }
}

void telnet_filter::end_subnegotiation() {
    if (sub_too_long_ || sub_size_ != 5 || sub_[0] != naws) return;
    const int columns = sub_[1] << 8 | sub_[2], rows = sub_[3] << 8 | sub_[4];
    if (columns > 0 && rows > 0) told_size_ = std::pair{columns, rows};
}

std::optional<std::pair<int, int>> telnet_filter::take_window_size() {
    if (!told_size_ || told_size_ == answered_size_) return std::nullopt;
    answered_size_ = told_size_;
    return told_size_;
}

}  // namespace platform::term
