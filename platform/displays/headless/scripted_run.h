// A whole program played on the headless display, as tests, benches and the
// recorder play it: a fresh machine, the program's built-in state as built,
// a key at a chosen moment (by default once its message has scrolled by
// once), refreshes recorded or handed to a callback, and its exit caught.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "headless.h"

namespace platform {

// What the headless display needs to know of a program: its entry point,
// what puts its built-in state back as built (a run may change it: the
// intro's fade darkens its palette in place) and how long its scroll
// message is.
struct headless_program {
    int (*entry)() = nullptr;
    void (*reset)() = nullptr;
    std::size_t message_length = 0;
};

// The key_waiting call (counted from 1) that comes once a message of
// `length` characters has gone by: the scroller looks once to empty the
// queue, once before the first glyph and once after each.
constexpr std::uint64_t poll_after_one_pass(std::size_t length) { return length + 2; }

struct headless_script {
    // When the key is pressed: at the end of this refresh, else during this
    // key_waiting call, else after one pass of the message.
    std::optional<std::uint64_t> key_at_refresh;
    std::optional<std::uint64_t> key_at_poll;
    std::vector<std::uint8_t> key{' '};
    machine_options options{};
    // Where the program prints; a memory console when empty.
    std::unique_ptr<console> prints_on;
    // The refreshes to keep as frames (none when empty).
    std::function<bool(std::uint64_t)> record;
    // Every refresh, before that refresh's keys go in.
    std::function<void(machine&, std::uint64_t, const video_state&)> on_refresh;
    std::uint64_t refresh_limit = 2'000'000;
};

// How the run ended.
struct headless_result {
    int status = 0;
    std::vector<frame> frames;
    std::string console;  // what a memory console held
    int mode = 0;
    int text_rows = 0;
    std::vector<std::uint8_t> text_cells;  // text_rows * 80 cells
    std::array<std::uint8_t, dac_size> dac{};
    std::pair<int, int> cursor;
};

// Plays `program` once on a fresh machine and removes the machine again,
// whatever ends the run: the status it returned or gave exit_program comes
// back; anything else it or a callback throws goes on to the caller.
headless_result run_headless(const headless_program& program, headless_script script);

}  // namespace platform
