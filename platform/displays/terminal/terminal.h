// The terminal display: the machine on the terminal of standard input and
// output. What it shows and does is listed in terminal_display.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "encoder.h"
#include "machine.h"
#include "terminal_choice.h"
#include "terminal_link.h"

namespace platform {

struct terminal_options {
    std::string program_name;  // leads the display's messages on standard error
    // Where the display's one-line messages go instead (the door's log).
    std::function<void(const std::string&)> report;
    // The output asked for (--output); automatic: the terminal is asked what
    // it can show (ask_pixels), cells: it is not asked.
    term::output_choice output = term::output_choice::automatic;
};

// A terminal display, or nullptr (leaving the terminal as it was) when
// standard input and output are not both a terminal, or the terminal says
// it cannot move its cursor (TERM unset, empty or dumb: console.h).
std::unique_ptr<display> open_terminal_display(const terminal_options& options);
// What the terminal of standard input and output says it can show and the
// output chosen for it, as --probe prints it (describe_terminal).
std::string probe_terminal(term::output_choice output);
// The console for the programs played on that terminal: the text screen in
// the colours and characters the terminal display chose (console.h).
std::unique_ptr<console> open_terminal_console();

// How a play on a caller's terminal went, for the door's log.
struct terminal_stats {
    std::uint64_t refreshes = 0;  // of graphics
    std::uint64_t shown = 0;      // of those, the ones sent
};

// A caller's terminal (a board's door): played through a link and an
// encoder the caller chose, with no signals or terminal modes of its own.
struct caller_terminal {
    std::shared_ptr<term::terminal_link> link;  // taken already
    std::unique_ptr<term::encoder> encoder;
    // Monotonic time (pacer.h) from which on a key is as good as pressed:
    // the caller's time is up.
    std::optional<std::int64_t> ends_at_ns;
    int gone_status = 3;                // the program's status when the caller hangs up
    bool synchronized_updates = false;  // each refresh between CSI ?2026h and l
    terminal_stats* stats = nullptr;    // filled in as it plays, when given
};
// The display on it; SIGINT and SIGTERM (note_interrupts) end the program
// with status 128 + the signal. Nothing when it does not fit.
std::unique_ptr<display> open_caller_display(caller_terminal terminal, const terminal_options& options);

}  // namespace platform
