#include "machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "vga_tables.h"

namespace platform {

namespace {

// The machine of this process; owned here so that dos.h needs no handle.
std::unique_ptr<machine> current;

void finish_at_exit() {
    if (current) current->finish();
}

bool blank_cell(std::uint8_t character, std::uint8_t attribute) {
    return (character == ' ' || character == 0 || character == 0xFF) && (attribute & 0x70) == 0;
}

}  // namespace

machine::machine(std::unique_ptr<display> shown_on, machine_options options)
    : display_(std::move(shown_on)),
      options_(options),
      mode_(video_mode_text),
      text_rows_(std::clamp(options.initial_text_rows, 25, max_text_rows)),
      // The program starts just after a retrace, like any moment of a refresh.
      now_(units_in_retrace) {
    console_is_terminal_ = options_.console == console_kind::automatic && isatty(STDOUT_FILENO);
    dac_ = default_dac(video_mode_text);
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
    if (mode != video_mode_text && mode != video_mode_graphics) return;
    if (mode == mode_ && (mode != video_mode_text || text_rows_ == text_rows)) return;
    ++mode_sets_;
    mode_ = mode;
    text_rows_ = text_rows;
    video_.fill(0);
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
        console_shown_.clear();
        if (console_is_terminal_) write_console("\x1b[0m\x1b[H\x1b[2J");
    }
}

void machine::framebuffer_write(std::size_t offset, std::span<const std::uint8_t> bytes) {
    if (offset >= framebuffer_size) return;
    const std::size_t count = std::min(bytes.size(), framebuffer_size - offset);
    note(trace_op::framebuffer_write, static_cast<std::int64_t>(offset),
         static_cast<std::int64_t>(count));
    // The store lands once the bus has carried it: a refresh that ends while
    // it is under way still shows the old bytes.
    advance_to(now_ + static_cast<std::int64_t>(count) * units_per_video_byte);
    std::memcpy(video_.data() + offset, bytes.data(), count);
}

void machine::dac_write_index(std::uint8_t index) {
    note(trace_op::dac_index, index);
    advance_to(now_ + units_per_port_write);
    dac_position_ = 3 * index;
}

void machine::dac_write_data(std::uint8_t value) {
    note(trace_op::dac_data, value);
    advance_to(now_ + units_per_port_write);
    dac_[static_cast<std::size_t>(dac_position_)] = value & 63;
    dac_position_ = (dac_position_ + 1) % static_cast<int>(dac_size);
}

void machine::wait_vertical_retrace() {
    note(trace_op::retrace_wait, static_cast<std::int64_t>(next_refresh_));
    const std::int64_t into_refresh = now_ % units_per_refresh;
    if (into_refresh < units_in_retrace) return;
    advance_to(now_ - into_refresh + units_per_refresh);
}

void machine::advance_to(std::int64_t when) {
    while (static_cast<std::int64_t>(next_refresh_) * units_per_refresh <= when) {
        now_ = static_cast<std::int64_t>(next_refresh_) * units_per_refresh;
        const std::uint64_t number = next_refresh_++;
        display_->refresh(*this, number, state());
    }
    now_ = when;
}

void machine::run_until_refresh(std::uint64_t number) {
    if (number >= next_refresh_) advance_to(static_cast<std::int64_t>(number) * units_per_refresh);
}

video_state machine::state() const {
    return {mode_, video_, dac_,
            std::span<const std::uint8_t>(text_.data(),
                                          static_cast<std::size_t>(text_rows_) * text_columns * 2),
            text_rows_};
}

std::span<std::uint8_t> machine::text_cells() {
    return {text_.data(), static_cast<std::size_t>(text_rows_) * text_columns * 2};
}

void machine::set_cursor(int column, int row) {
    note(trace_op::set_cursor, column, row);
    cursor_column_ = std::clamp(column, 1, text_columns);
    cursor_row_ = std::clamp(row, 1, text_rows_);
    if (console_taken_) render_text_screen();
}

bool machine::key_waiting() {
    ++key_polls_;
    display_->poll_input(*this);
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

void machine::print_text(std::string_view text) { write_console(text); }

void machine::exit_program(int status) {
    if (options_.exit_throws) throw program_exit{status};
    finish();
    std::fflush(stdout);
    std::exit(status);
}

void machine::write_console(std::string_view bytes) {
    if (options_.console == console_kind::capture) {
        console_text_.append(bytes);
        return;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

// The text screen on the console. A terminal gets every cell up to the last
// one that shows anything, in the adapter's colours, and the cursor where the
// program put it; anything else gets the rows as plain UTF-8 lines, enough of
// them to leave the output where the cursor is.
void machine::render_text_screen() {
    std::vector<std::uint8_t> shown(text_.begin(), text_.begin() + text_rows_ * text_columns * 2);
    shown.push_back(static_cast<std::uint8_t>(cursor_column_));
    shown.push_back(static_cast<std::uint8_t>(cursor_row_));
    if (shown == console_shown_) return;
    console_shown_ = shown;

    int last_row = 0;   // last row, from 1, holding a visible cell
    for (int row = 1; row <= text_rows_; ++row)
        for (int column = 0; column < text_columns; ++column) {
            const std::size_t at = static_cast<std::size_t>(((row - 1) * text_columns + column) * 2);
            if (!blank_cell(text_[at], text_[at + 1])) last_row = row;
        }

    std::string out;
    if (console_is_terminal_) {
        out += "\x1b[0m\x1b[H";
        int attribute = -1;
        for (int row = 1; row <= last_row; ++row) {
            int end = text_columns;
            while (end > 0) {
                const std::size_t at = static_cast<std::size_t>(((row - 1) * text_columns + end - 1) * 2);
                if (!blank_cell(text_[at], text_[at + 1])) break;
                --end;
            }
            for (int column = 0; column < end; ++column) {
                const std::size_t at = static_cast<std::size_t>(((row - 1) * text_columns + column) * 2);
                const int a = text_[at + 1];
                if (a != attribute) {
                    attribute = a;
                    const std::uint8_t* fg = &dac_[3u * text_palette_register[a & 15]];
                    const std::uint8_t* bg = &dac_[3u * text_palette_register[(a >> 4) & 7]];
                    char sgr[80];
                    std::snprintf(sgr, sizeof sgr, "\x1b[0;%s38;2;%d;%d;%d;48;2;%d;%d;%dm",
                                  (a & 0x80) ? "5;" : "", expand6(fg[0]), expand6(fg[1]),
                                  expand6(fg[2]), expand6(bg[0]), expand6(bg[1]), expand6(bg[2]));
                    out += sgr;
                }
                out += cp437_to_utf8(text_[at]);
            }
            out += "\x1b[0m\x1b[K";
            attribute = -1;
            if (row < last_row) out += "\r\n";
        }
        char move[32];
        std::snprintf(move, sizeof move, "\x1b[%d;%dH", cursor_row_, cursor_column_);
        out += move;
    } else {
        const int rows = std::max(last_row, cursor_row_ - 1);
        for (int row = 1; row <= rows; ++row) {
            std::string line;
            for (int column = 0; column < text_columns; ++column)
                line += cp437_to_utf8(text_[static_cast<std::size_t>(((row - 1) * text_columns + column) * 2)]);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out += line;
            out += '\n';
        }
        out.append(static_cast<std::size_t>(std::max(0, cursor_column_ - 1)), ' ');
    }
    write_console(out);
}

void machine::finish() {
    if (finished_) return;
    finished_ = true;
    if (console_taken_ && mode_ == video_mode_text) render_text_screen();
    display_->shutdown(*this);
    if (options_.console != console_kind::capture) std::fflush(stdout);
}

machine& install_machine(std::unique_ptr<display> shown_on, machine_options options) {
    static bool registered = false;
    if (!registered) {
        std::atexit(finish_at_exit);
        registered = true;
    }
    current = std::make_unique<machine>(std::move(shown_on), options);
    return *current;
}

void remove_machine() { current.reset(); }

machine& the_machine() {
    if (!current) {
        machine_options options;
        options.console = console_kind::automatic;
        auto shown_on = open_display(options);
        install_machine(std::move(shown_on), options);
    }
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
