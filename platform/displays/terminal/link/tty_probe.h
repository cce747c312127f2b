// The terminal of standard input and output asked what it can show
// (terminal_probe.h's questions), before the program takes it: for the
// while, keys unechoed and as typed, and the signals that would end or stop
// the program held back until the terminal's modes are as they were.
//
// Binds: termios, poll, read and write on standard input and output,
// sigprocmask. Needs: terminal_probe.h, pacer.h of host_services.
//  [X] waits for the answers only until the device attributes come (every
//      terminal answers them), and never beyond the timeout: a terminal
//      that answers nothing costs the timeout once
//  [X] the keys typed meanwhile are kept, for the link to read first
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "terminal_probe.h"

namespace platform::term {

// Writes `query` to the terminal and reads what it answers for up to
// `timeout_ms`; the bytes that are no answer go to `keys`. Nothing when
// `input_fd` and `output_fd` (standard input and output) are not both a
// terminal, or its modes cannot be set.
std::optional<terminal_answers> ask_tty(std::string_view query, int timeout_ms,
                                        std::vector<std::uint8_t>& keys, int input_fd = 0, int output_fd = 1);

}  // namespace platform::term
