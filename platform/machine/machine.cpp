/*
 * Runs the emulated PC on a virtual clock and offers it through the free functions of dos.h, which
 * forward to the one installed machine. Video stores, colour port writes and retrace waits go
 * through advance_to, which hands each refresh that ends on the way to the display. Keys come back
 * from the display through a queue, and text reaches the console by comparing the screen with what
 * was last shown. A machine must be installed before any of those functions or run_program is
 * used; run_program ends with finish().
 */
#include "machine.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "vga_tables.h"

namespace platform {

namespace {

// The machine of this process; owned here so that dos.h needs no handle.
std::unique_ptr<machine> current;

// console_output returns a reference, so its empty answer needs an object that outlives the call.
const std::string no_output;

}  // namespace

machine::machine(std::unique_ptr<display> shown_on, machine_options options,
                 std::unique_ptr<console> prints_on)
    : display_(std::move(shown_on)),
      options_(options),
      console_(prints_on ? std::move(prints_on) : std::make_unique<memory_console>()),
      mode_(video_mode_text),
      text_rows_(std::clamp(options.initial_text_rows, 25, max_text_rows)),
      // The program starts just after a retrace, like any moment of a refresh.
      now_(units_in_retrace) {
    dac_ = default_dac(video_mode_text);
    // A cell is a character byte and then its attribute. All max_text_rows rows are filled, not
    // just the visible ones.
    for (std::size_t i = 0; i < text_.size(); i += 2) {
        text_[i] = ' ';
        text_[i + 1] = 0x07;
    }
}

machine::~machine() = default;

void machine::note(trace_op op, std::int64_t value, std::int64_t extra) {
    if (options_.trace) trace_.push_back({op, value, extra});
}

void machine::set_video_mode(int mode) {
    note(trace_op::set_mode, mode);
    // An unsupported mode is still traced but changes nothing.
    if (mode != video_mode_text && mode != video_mode_graphics) return;
    // Setting the current mode again keeps the picture and colours, except that a text screen with
    // a row count other than text_rows is reset to it.
    if (mode == mode_ && (mode != video_mode_text || text_rows_ == text_rows)) return;
    ++mode_sets_;
    mode_ = mode;
    text_rows_ = text_rows;
    video_.fill(0);
    // Clearing counts as a store into every row, first shown by the coming refresh.
    stored_.fill(next_refresh_);
    dac_ = default_dac(mode);
    dac_position_ = 0;
    for (std::size_t i = 0; i < text_.size(); i += 2) {
        text_[i] = ' ';
        text_[i + 1] = 0x07;
    }
    cursor_column_ = 1;
    cursor_row_ = 1;
    display_->mode_changed(*this, mode);
    if (mode == video_mode_text) {
        console_taken_ = true;
        // A shown copy holds at least the two cursor bytes, so an empty one never matches and the
        // next show_text_screen reaches the console.
        console_shown_.clear();
        console_->text_mode_entered();
    }
}

void machine::framebuffer_write(std::size_t offset, std::span<const std::uint8_t> bytes) {
    // A store that starts past the end is dropped, and one that runs over it is cut: 10 bytes at
    // offset 63998 store 2.
    if (offset >= framebuffer_size) return;
    const std::size_t count = std::min(bytes.size(), framebuffer_size - offset);
    note(trace_op::framebuffer_write, static_cast<std::int64_t>(offset), static_cast<std::int64_t>(count));
    // The store lands once the bus has carried it: a refresh that ends while
    // it is under way still shows the old bytes.
    advance_to(now_ + static_cast<std::int64_t>(count) * units_per_video_byte);
    std::memcpy(video_.data() + offset, bytes.data(), count);
    // Marks the rows from the first to the last byte stored: 40 bytes at offset 300 touch rows 0
    // and 1. next_refresh_ is read after the clock has moved, so it names the refresh that will
    // show them. With no bytes, count - 1 could wrap around.
    if (count > 0)
        std::fill(stored_.begin() + static_cast<std::ptrdiff_t>(offset / screen_width),
                  stored_.begin() + static_cast<std::ptrdiff_t>((offset + count - 1) / screen_width) + 1,
                  next_refresh_);
}

void machine::dac_write_index(std::uint8_t index) {
    note(trace_op::dac_index, index);
    advance_to(now_ + units_per_port_write);
    // Selects the entry's red component, even if the entry before was left unfinished: index 10
    // gives position 30.
    dac_position_ = 3 * index;
}

void machine::dac_write_data(std::uint8_t value) {
    note(trace_op::dac_data, value);
    advance_to(now_ + units_per_port_write);
    dac_[static_cast<std::size_t>(dac_position_)] = value & 63;
    // Three writes fill an entry and run on into the next; after position 767 comes 0.
    dac_position_ = (dac_position_ + 1) % static_cast<int>(dac_size);
}

void machine::wait_vertical_retrace() {
    note(trace_op::retrace_wait, static_cast<std::int64_t>(next_refresh_));
    // Retraces start at multiples of units_per_refresh, so the remainder is the time since the
    // last one began. Inside the pulse the wait returns at once, so a second wait straight after
    // the first does not move the clock.
    const std::int64_t into_refresh = now_ % units_per_refresh;
    if (into_refresh < units_in_retrace) return;
    advance_to(now_ - into_refresh + units_per_refresh);
}

void machine::advance_to(std::int64_t when) {
    // With refresh 1 next, moving to 2.5 refreshes hands over 1 and then 2, each with now_ at its
    // own retrace.
    while (static_cast<std::int64_t>(next_refresh_) * units_per_refresh <= when) {
        now_ = static_cast<std::int64_t>(next_refresh_) * units_per_refresh;
        // Counted before the call, so refreshes() already includes this one while the display
        // handles it.
        const std::uint64_t number = next_refresh_++;
        display_->refresh(*this, number, state());
    }
    now_ = when;
}

void machine::run_until_refresh(std::uint64_t number) {
    // A refresh already handed over is ignored, so the clock never runs backwards.
    if (number >= next_refresh_) advance_to(static_cast<std::int64_t>(number) * units_per_refresh);
}

video_state machine::state() const {
    return {
        mode_,
        video_,
        dac_,
        std::span<const std::uint8_t>(text_.data(), static_cast<std::size_t>(text_rows_) * text_columns * 2),
        text_rows_,
        &stored_};
}

// Writes through this span take no machine time and leave no trace; show_text_screen finds them by
// comparison.
std::span<std::uint8_t> machine::text_cells() {
    return {text_.data(), static_cast<std::size_t>(text_rows_) * text_columns * 2};
}

void machine::set_cursor(int column, int row) {
    note(trace_op::set_cursor, column, row);
    cursor_column_ = std::clamp(column, 1, text_columns);
    cursor_row_ = std::clamp(row, 1, text_rows_);
    // This also brings cells written since the last show to the console.
    if (console_taken_) show_text_screen();
}

bool machine::key_waiting() {
    ++key_polls_;
    display_->poll_input(*this);
    // The display is asked about unread host input only when the machine's own queue is empty.
    const bool waiting = !keys_.empty() || display_->input_pending(*this);
    note(trace_op::key_waiting, waiting ? 1 : 0);
    return waiting;
}

std::uint8_t machine::read_key() {
    display_->poll_input(*this);
    while (keys_.empty()) display_->wait_for_input(*this);
    const std::uint8_t byte = keys_.front();
    keys_.pop_front();
    note(trace_op::read_key, byte);
    return byte;
}

void machine::push_keys(std::span<const std::uint8_t> bytes) {
    keys_.insert(keys_.end(), bytes.begin(), bytes.end());
}

void machine::print_text(std::string_view text) { console_->write(text); }

// Throwing instead of exiting unwinds the program's frames and lets run_program call finish().
void machine::exit_program(int status) { throw program_exit{status}; }

const std::string& machine::console_output() const {
    const auto* memory = dynamic_cast<const memory_console*>(console_.get());
    return memory ? memory->output() : no_output;
}

text_screen machine::screen() const {
    return {
        std::span<const std::uint8_t>(text_.data(), static_cast<std::size_t>(text_rows_) * text_columns * 2),
        text_rows_, cursor_column_, cursor_row_, dac_};
}

// The console shows the text screen and cursor whenever they changed since
// it last did.
void machine::show_text_screen() {
    std::vector<std::uint8_t> shown(text_.begin(), text_.begin() + text_rows_ * text_columns * 2);
    // The cursor is part of the copy, so moving it alone counts as a change.
    shown.push_back(static_cast<std::uint8_t>(cursor_column_));
    shown.push_back(static_cast<std::uint8_t>(cursor_row_));
    if (shown == console_shown_) return;
    console_shown_ = shown;
    console_->show(screen());
}

void machine::finish() {
    if (finished_) return;
    // Set before the work, so a nested or repeated call does nothing.
    finished_ = true;
    // Cells written after the last set_cursor would otherwise never be shown.
    if (console_taken_ && mode_ == video_mode_text) show_text_screen();
    display_->shutdown(*this);
    console_->flush();
}

machine& install_machine(std::unique_ptr<display> shown_on, machine_options options,
                         std::unique_ptr<console> prints_on) {
    // The old machine and its display are destroyed before the new machine is built; references to
    // the old one end here.
    current.reset();
    current = std::make_unique<machine>(std::move(shown_on), options, std::move(prints_on));
    return *current;
}

void remove_machine() { current.reset(); }

int run_program(int (*entry)()) {
    machine& m = the_machine();
    int status = 0;
    try {
        status = entry();
    } catch (const program_exit& e) {
        status = e.status;
    }
    m.finish();
    return status;
}

machine& the_machine() {
    if (!current) throw std::logic_error("dos.h was used before a machine was installed");
    return *current;
}

}  // namespace platform

// The operations of dos.h, on the machine of this process.
using platform::the_machine;

void set_video_mode(int mode) { the_machine().set_video_mode(mode); }
std::span<const std::uint8_t, framebuffer_size> framebuffer() { return the_machine().framebuffer(); }
void framebuffer_write(std::size_t offset, std::span<const std::uint8_t> bytes) {
    the_machine().framebuffer_write(offset, bytes);
}
void dac_write_index(std::uint8_t index) { the_machine().dac_write_index(index); }
void dac_write_data(std::uint8_t value) { the_machine().dac_write_data(value); }
void wait_vertical_retrace() { the_machine().wait_vertical_retrace(); }
std::span<std::uint8_t> text_cells() { return the_machine().text_cells(); }
void set_cursor(int column, int row) { the_machine().set_cursor(column, row); }
bool key_waiting() { return the_machine().key_waiting(); }
std::uint8_t read_key() { return the_machine().read_key(); }
void print_text(std::string_view text) { the_machine().print_text(text); }
void exit_program(int status) { the_machine().exit_program(status); }
