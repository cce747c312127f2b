// The emulated PC behind platform/dos.h: video mode, video memory, colour
// table, text screen, cursor, keyboard queue, console and the clock. It does
// no host I/O of its own: a display shows it and feeds it keys, a console
// takes what it prints, and exit_program unwinds to the program's main.
//
// The machine keeps virtual time in units of 1/200 of a VGA dot (25.175 MHz):
// a mode 13h frame is 800 x 449 dots, so a refresh lasts exactly 71,840,000
// units, and one byte over the video bus (about 5 MB/s) costs 1007 units.
// Only three things move the clock: stores into video memory, writes to the
// colour table's ports and waits for the retrace. Every time the clock passes the start of a vertical retrace
// the machine hands the refresh that just ended to its display, which presents it (a window sleeps until that
// refresh's real deadline first; the headless display only records it). Displays queue keystrokes back into
// the machine.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "colour.h"
#include "dos.h"
#include "text_screen.h"

namespace platform {

inline constexpr std::int64_t units_per_dot = 200;
inline constexpr std::int64_t dots_per_refresh = 800 * 449;
inline constexpr std::int64_t units_per_refresh = dots_per_refresh * units_per_dot;
// Vertical retrace (the sync pulse) lasts two of the 449 lines.
inline constexpr std::int64_t units_in_retrace = 2 * 800 * units_per_dot;
// 25.175 MHz / 5 MB/s = 5.035 dots a byte.
inline constexpr std::int64_t units_per_video_byte = 1007;
// An OUT to the colour table's ports over the ISA bus: about 1 us, so that a
// whole palette upload (768 components) outlasts the retrace, as it did.
inline constexpr std::int64_t units_per_port_write = 25 * units_per_dot;
inline constexpr double dot_clock_hz = 25'175'000.0;
inline constexpr double refresh_hz = dot_clock_hz / dots_per_refresh;  // 70.086
inline constexpr double refresh_seconds = 1.0 / refresh_hz;            // 14.268 ms

// Machine time to host nanoseconds, rounded down: a unit is
// 1 / (200 * 25.175 MHz) s, 200/1007 ns (exact for whole refreshes).
constexpr std::int64_t units_to_ns(std::int64_t units) {
    return units / 1007 * 200 + units % 1007 * 200 / 1007;
}
inline constexpr std::int64_t refresh_ns = units_to_ns(units_per_refresh);

inline constexpr int max_text_rows = 50;

// For each row of video memory, the number of the first refresh that shows
// the last store into it (0: none since the machine started). A display
// that drew refresh n (or the machine as it was after it) knows that the
// rows numbered n or lower have not changed since.
using row_stores = std::array<std::uint64_t, screen_height>;

// What the display is showing: the mode, video memory, the colour table and,
// in text mode, the text screen.
struct video_state {
    int mode;
    std::span<const std::uint8_t, framebuffer_size> pixels;
    std::span<const std::uint8_t, dac_size> dac;
    std::span<const std::uint8_t> text;
    int text_rows;
    const row_stores* stored = nullptr;  // when each row last changed (null: not known)
};

class machine;

// A display presents the machine and feeds it keystrokes.
//
// The contract, for every display:
//  - Thread: every call below comes on the machine's thread, the one running
//    the program (run_program), from inside the dos.h operation named with
//    it. A display may run threads of its own (the window's presenting
//    thread), but only the machine's thread calls the machine: keys found
//    elsewhere wait in the display's own queue until poll_input or
//    wait_for_input moves them in.
//  - Order: mode_changed, then refreshes numbered 1, 2, 3, ... each once,
//    never two at a time; shutdown once, last (from finish()).
//  - Lifetime: what a call is handed (video_state's spans and `stored`, the
//    machine's state read through the machine&) is valid only until the
//    call returns. A display that shows a refresh later copies it.
//  - Calls back: push_key and push_keys from any call but shutdown (the
//    headless display queues a scripted key from refresh); the
//    machine's accessors (mode(), dac(), framebuffer(), refreshes(), ...);
//    exit_program, to end the program (it throws program_exit, which unwinds
//    through the dos.h operation and the program to run_program). Only
//    wait_for_input may move the clock (run_until_refresh, which hands it
//    the refreshes on the way, as the headless display skips virtual time);
//    nothing calls the other dos.h operations.
//  - Throws: every call but shutdown may throw program_exit (by
//    exit_program: the window closed, the terminal gone) or an exception of
//    its own (headless_stalled); it leaves through the program, and only
//    program_exit is caught by run_program, which then calls finish(). Any
//    other reaches the program's main without shutdown. shutdown does not
//    throw.
class display {
public:
    virtual ~display() = default;
    // The mode has just been set (graphics or text), during set_video_mode:
    // video memory, the colour table and the text screen are already those
    // of the new mode.
    virtual void mode_changed(machine&, int /*mode*/) {}
    // Refresh `number` (counted from 1) has ended; `shown` is what it showed.
    // Comes from the operation that moved the clock past the retrace
    // (framebuffer_write, dac_write_index, dac_write_data,
    // wait_vertical_retrace, run_until_refresh). A display in real time
    // sleeps here until the refresh's deadline.
    virtual void refresh(machine&, std::uint64_t number, const video_state& shown) = 0;
    // Called by key_waiting and read_key: a display with an event queue of
    // its own (a window, the headless script) moves keystrokes into the
    // machine's queue here.
    virtual void poll_input(machine&) {}
    // A display whose keystrokes stay with the host until they are read (a
    // terminal) tells key_waiting, after poll_input, whether one is there,
    // without reading it.
    virtual bool input_pending(machine&) { return false; }
    // read_key found the machine's queue empty: block until at least one byte
    // is queued (push_key); called again while the queue stays empty. A
    // display that can never deliver another key throws.
    virtual void wait_for_input(machine&) = 0;
    // The program is ending (finish(), once): give the host back what the
    // display took. Also reached when the program ended by exit_program.
    virtual void shutdown(machine&) {}
};

// Where standard output goes, and the text screen once the program has set
// mode 3 (on a PC both are the same screen). The programs' console prints on
// the host's terminal; the memory console keeps everything for tests.
class console {
public:
    virtual ~console() = default;
    // print_text's bytes, newlines as they are.
    virtual void write(std::string_view bytes) = 0;
    // Mode 3 has just been set: the screen is the text screen from now on.
    virtual void text_mode_entered() {}
    // The text screen or the cursor changed (shown once they have settled).
    virtual void show(const text_screen& screen) = 0;
    // The program is ending: push out what is buffered.
    virtual void flush() {}
};

// Keeps what a program printed and, after each change, the text screen as
// plain rows (text_screen.h), all in one string.
class memory_console final : public console {
public:
    void write(std::string_view bytes) override { output_.append(bytes); }
    void show(const text_screen& screen) override { output_ += plain_rows(screen); }
    const std::string& output() const { return output_; }

private:
    std::string output_;
};

enum class trace_op : std::uint8_t {
    set_mode,
    dac_index,
    dac_data,
    retrace_wait,
    framebuffer_write,
    key_waiting,
    read_key,
    set_cursor,
};

struct trace_entry {
    trace_op op;
    std::int64_t value;  // mode, index, component, offset, answer, ...
    std::int64_t extra;  // byte count, row, ...
};

struct machine_options {
    int initial_text_rows = 25;  // the text mode the program starts in (25, 43 or 50 lines)
    bool trace = false;          // keep a log of every operation
};

// Thrown by exit_program; the program's main catches it, finishes the
// machine and returns the status.
struct program_exit {
    int status;
};

class machine {
public:
    // Without a console, output goes to a memory_console.
    machine(std::unique_ptr<display> shown_on, machine_options options,
            std::unique_ptr<console> prints_on = {});
    ~machine();
    machine(const machine&) = delete;
    machine& operator=(const machine&) = delete;

    // The operations of dos.h.
    void set_video_mode(int mode);
    std::span<const std::uint8_t, framebuffer_size> framebuffer() const { return video_; }
    void framebuffer_write(std::size_t offset, std::span<const std::uint8_t> bytes);
    void dac_write_index(std::uint8_t index);
    void dac_write_data(std::uint8_t value);
    void wait_vertical_retrace();
    std::span<std::uint8_t> text_cells();
    void set_cursor(int column, int row);
    bool key_waiting();
    std::uint8_t read_key();
    void print_text(std::string_view text);
    [[noreturn]] void exit_program(int status);

    // For displays and tests.
    void push_key(std::uint8_t byte) { keys_.push_back(byte); }
    void push_keys(std::span<const std::uint8_t> bytes);
    const std::deque<std::uint8_t>& key_queue() const { return keys_; }
    int mode() const { return mode_; }
    int text_row_count() const { return text_rows_; }
    std::span<const std::uint8_t, dac_size> dac() const { return dac_; }
    std::pair<int, int> cursor() const { return {cursor_column_, cursor_row_}; }
    video_state state() const;
    display& shown_on() { return *display_; }

    std::int64_t now() const { return now_; }
    std::uint64_t refreshes() const { return next_refresh_ - 1; }
    // Advances the clock to the start of refresh `number`'s retrace, handing
    // every refresh on the way to the display.
    void run_until_refresh(std::uint64_t number);
    std::uint64_t key_polls() const { return key_polls_; }
    int mode_sets() const { return mode_sets_; }
    const std::vector<trace_entry>& trace() const { return trace_; }
    // What a memory console holds (empty with any other console).
    const std::string& console_output() const;
    text_screen screen() const;

    // Shows the text screen on the console if it changed, lets the display
    // give back the host and flushes the console. Safe to call more than once.
    void finish();

private:
    void advance_to(std::int64_t when);
    void note(trace_op op, std::int64_t value, std::int64_t extra = 0);
    void show_text_screen();
    void load_default_dac(int mode);

    std::unique_ptr<display> display_;
    machine_options options_;
    std::unique_ptr<console> console_;
    bool console_is_terminal_ = false;

    int mode_;
    int text_rows_;
    std::array<std::uint8_t, framebuffer_size> video_{};
    row_stores stored_{};  // the refresh that first shows each row's last store
    std::array<std::uint8_t, dac_size> dac_{};
    int dac_position_ = 0;  // byte position of the next component, 0 to 767
    std::array<std::uint8_t, max_text_rows * text_columns * 2> text_{};
    int cursor_column_ = 1;
    int cursor_row_ = 1;
    std::deque<std::uint8_t> keys_;

    std::int64_t now_;
    std::uint64_t next_refresh_ = 1;
    std::uint64_t key_polls_ = 0;
    int mode_sets_ = 0;

    bool console_taken_ = false;               // mode 3 has been set: the console shows text_cells
    std::vector<std::uint8_t> console_shown_;  // text screen and cursor as last shown
    std::vector<trace_entry> trace_;
    bool finished_ = false;
};

// The one machine of the process, behind the functions of dos.h: installed
// by the program's main (or a test) before the intro runs.
machine& the_machine();
machine& install_machine(std::unique_ptr<display> shown_on, machine_options options = {},
                         std::unique_ptr<console> prints_on = {});
void remove_machine();
// Runs a program's entry on the installed machine, then finish(): the status
// it returned, or the one it gave exit_program.
int run_program(int (*entry)());

}  // namespace platform
