// Terminal display: the emulated machine on a terminal (a console, an SSH
// session, a terminal window). It ties the parts together: a link to the
// terminal (link/), an encoder that turns refreshes into the terminal's
// bytes (encoders/), the key decoder (keys/) and the real-time pacer; which
// encoder and which link is chosen in terminal_choice.h.
//
// Binds: standard output's stdio buffer (flushed before the screen
// changes). Needs: machine.h, terminal_choice.h, the libraries
// terminal_encoders, terminal_keys and terminal_link, and pacer.h of
// host_services.
//  [X] mode 13h as half-block cells, 4:3, centred, area-averaged, 24-bit
//      colour when the terminal announces it, else the xterm 256 colours
//  [X] alternate screen, hidden cursor and no autowrap while in graphics
//  [X] each refresh writes only the cells that changed, in one write; in
//      24-bit colour within each pixel's slack (direct_cells.h)
//  [X] real time at 70.086 Hz on absolute deadlines; a refresh due while
//      output is behind is dropped, not written late
//  [X] mode 3 goes back to the main screen for the console's text screen
//  [X] keys as typed, unechoed; escape sequences become 0 and a scan code;
//      the key that ends the intro is left for the shell
//  [X] the terminal given back on every way out (tty_link.h); after Ctrl-Z
//      and continuing the picture is laid out and drawn again
//  [X] a window-size change lays the picture out again; too small: one line
//      on standard error and exit status 1
//  [X] after a stop the intro goes on from where it stopped, not racing
//      through the refreshes it missed
//  [X] a terminal that is gone ends the program with status 1
//  [X] TERM unset, empty or dumb: no display (the terminal cannot move its
//      cursor), as without a terminal
//  [X] a caller's terminal (the door, open_caller_display): a link and
//      encoder chosen by the caller, no signals of its own but SIGINT and
//      SIGTERM noted, the caller's time limit as a key, a hang-up as its
//      own status; refreshes the link cannot take yet go by without a
//      wake each (never more than four ahead of the clock)
//  [X] sixel, kitty graphics or iTerm2's inline images for terminals that
//      answer that they have them (or as --output asks): the terminal asked
//      with a short timeout before the picture is put up, the keys typed
//      meanwhile kept
//  [X] a terminal's answer that comes after the timeout is no key (the key
//      decoder knows the answers)
//  [X] what asking changed (xterm's sixel colour registers raised) set back
//      on every way out: by the link once it is taken, before that (no
//      display, a terminal too small) at once
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ansi_text.h"
#include "console.h"
#include "encoder.h"
#include "layout.h"
#include "pacer.h"
#include "signals.h"
#include "terminal.h"
#include "terminal_choice.h"
#include "terminal_keys.h"
#include "terminal_link.h"

namespace platform {

namespace {

constexpr int status_terminal_gone = 1;
// The bytes of a refresh go between these: terminals that know them show
// the refresh all at once.
constexpr std::string_view begin_update = "\x1b[?2026h";
constexpr std::string_view end_update = "\x1b[?2026l";

[[noreturn]] void too_small(const std::string& program_name, int columns, int rows) {
    std::fprintf(stderr, "%s: the terminal is %d x %d; the picture needs at least %d x %d\n",
                 program_name.c_str(), columns, rows, term::min_columns, term::min_rows);
    std::exit(1);
}

// What the display is set to do, beyond its link and encoder.
struct display_setup {
    bool caller = false;  // a caller's terminal (the door): see caller_terminal
    std::optional<std::int64_t> ends_at_ns;
    int gone_status = status_terminal_gone;
    bool synchronized_updates = true;
    terminal_stats* stats = nullptr;
    std::function<void(const std::string&)> report;
};

class terminal_display final : public display {
public:
    terminal_display(std::string program_name, std::shared_ptr<term::terminal_link> link,
                     std::unique_ptr<term::encoder> encoder, term::layout at, display_setup setup)
        : program_name_(std::move(program_name)),
          link_(std::move(link)),
          encoder_(std::move(encoder)),
          at_(at),
          setup_(std::move(setup)) {
        link_->also_on_leaving(encoder_->on_leaving());
    }

    void mode_changed(machine&, int mode) override {
        std::fflush(stdout);
        if (mode == video_mode_graphics && !link_->showing_graphics()) {
            link_->show_graphics(true);
            encoder_->reset(at_);
        } else if (mode == video_mode_text) {
            link_->show_graphics(false);
        }
    }

    void refresh(machine& m, std::uint64_t number, const video_state& shown) override {
        if (setup_.caller && skip_wake(shown)) return;
        if (link_->continued()) {
            // Stopped (Ctrl-Z) and continued: from this refresh on, as if
            // no time had passed, not catching up on what the stop missed.
            pacer_.forget();
        }
        const refresh_pacer::wake woke =
            pacer_.wait_for(static_cast<std::int64_t>(number) * units_per_refresh);
        check_interrupts(m);
        if (link_->size_changed()) lay_out_again();
        if (!link_->showing_graphics() || shown.mode != video_mode_graphics) return;
        if (setup_.stats) ++setup_.stats->refreshes;
        // Behind: the next refresh is due already, or the terminal is not
        // taking more. Skip this one; the next written one catches up.
        if (woke.woke_ns >= woke.deadline_ns + refresh_ns || !output_ready(m)) return;
        frame_.clear();
        if (setup_.synchronized_updates) frame_ += begin_update;
        if (!encoder_->draw(shown.pixels, shown.dac, frame_)) return;
        if (setup_.synchronized_updates) frame_ += end_update;
        if (!link_->write_all(frame_)) terminal_gone(m);
        if (setup_.stats) ++setup_.stats->shown;
    }

    bool input_pending(machine& m) override {
        check_interrupts(m);
        if (setup_.ends_at_ns && monotonic_ns() >= *setup_.ends_at_ns) {
            // Time is up: as if the caller had pressed a key.
            m.push_key(' ');
            return true;
        }
        if (decoder_.holding()) return true;
        const term::link_state state = link_->input_ready();
        if (state == term::link_state::gone) terminal_gone(m);
        return state == term::link_state::ready;
    }

    void wait_for_input(machine& m) override {
        std::vector<std::uint8_t> keys;
        while (keys.empty()) {
            check_interrupts(m);
            std::uint8_t bytes[256];
            // A held Escape is a key of its own if nothing follows soon.
            const int n = link_->read(bytes, decoder_.holding() ? 40 : -1);
            if (n < 0) terminal_gone(m);
            if (n == 0) {
                decoder_.flush(keys);
                continue;
            }
            decoder_.feed({bytes, static_cast<std::size_t>(n)}, keys);
        }
        m.push_keys(keys);
        // The machine's clock stood still while it waited: time starts again now.
        pacer_.forget();
    }

    void shutdown(machine&) override {
        std::fflush(stdout);
        link_->give_back();
    }

private:
    bool output_ready(machine& m) {
        const term::link_state state = link_->output_ready();
        if (state == term::link_state::gone) terminal_gone(m);
        return state == term::link_state::ready;
    }

    // A caller's link that cannot take a refresh for a while yet: the
    // refreshes until then go by without waking for each (they would be
    // dropped anyway), a few at most, so that the intro is never more than
    // that far ahead of its clock and a key is seen as soon as it would be.
    bool skip_wake(const video_state& shown) {
        if (ahead_ >= max_refreshes_ahead || !link_->showing_graphics() ||
            shown.mode != video_mode_graphics) {
            ahead_ = 0;
            return false;
        }
        const std::int64_t until = link_->not_ready_until_ns();
        if (until <= monotonic_ns() + (ahead_ + 1) * refresh_ns) {
            ahead_ = 0;
            return false;
        }
        ++ahead_;
        if (setup_.stats) ++setup_.stats->refreshes;
        return true;
    }

    void report(const std::string& line) {
        if (setup_.report)
            setup_.report(line);
        else
            std::fprintf(stderr, "%s: %s\n", program_name_.c_str(), line.c_str());
    }

    // Hung up (SIGHUP ignored, or not yet come): nothing can be shown or
    // read any more. The line goes to standard error, wherever that is.
    [[noreturn]] void terminal_gone(machine& m) {
        report(setup_.caller ? "the caller has hung up" : "the terminal has gone");
        m.exit_program(setup_.gone_status);
    }

    // A caller's door ends on SIGINT and SIGTERM (a terminal device's link
    // gives the terminal back on them itself).
    void check_interrupts(machine& m) {
        if (!setup_.caller) return;
        if (const int signal = interrupt_noted()) {
            report(signal == SIGTERM ? "ended by SIGTERM" : "ended by SIGINT");
            m.exit_program(128 + signal);
        }
    }

    void lay_out_again() {
        int columns = 0, rows = 0;
        if (!link_->size(columns, rows)) return;
        const term::layout at = term::fit_picture(columns, rows);
        if (!at.fits && setup_.caller) return;  // the caller's screen keeps its layout
        if (!at.fits) {
            link_->give_back();
            too_small(program_name_, columns, rows);
        }
        // Everything again.
        at_ = at;
        encoder_->reset(at_);
    }

    std::string program_name_;
    std::shared_ptr<term::terminal_link> link_;
    std::unique_ptr<term::encoder> encoder_;
    term::layout at_;
    display_setup setup_;
    term::key_decoder decoder_;
    // Gives up on no deadline: after a stall the refreshes missed are
    // dropped, not the time, until it has caught up.
    refresh_pacer pacer_{0};
    std::string frame_;  // the bytes of one refresh, written at once
    static constexpr int max_refreshes_ahead = 4;
    int ahead_ = 0;  // refreshes gone by without a wait (skip_wake)
};

}  // namespace

std::string probe_terminal(term::output_choice output) {
    term::terminal_says says = term::ask_terminal();
    std::vector<std::uint8_t> typed;
    // Standard output may be a file or a pipe: then the controlling terminal
    // is asked, and the output chosen is the one it would get.
    int fd = -1;
    if (!says.standard_streams_are_terminals) {
        fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        winsize size{};
        if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &size) == 0) {
            says.standard_streams_are_terminals = true;
            says.columns = size.ws_col;
            says.rows = size.ws_row;
        }
    }
    if (says.standard_streams_are_terminals && says.moves_cursor && output != term::output_choice::cells) {
        term::ask_pixels(says, typed, term::pixel_ask_timeout_ms, fd);
        term::put_back_terminal(says, typed, fd);
    }
    if (fd >= 0) close(fd);
    return term::describe_terminal(says, term::choose_terminal(says, output));
}

std::unique_ptr<display> open_terminal_display(const terminal_options& options) {
    term::terminal_says says = term::ask_terminal();
    std::vector<std::uint8_t> typed;
    if (says.standard_streams_are_terminals && says.moves_cursor &&
        options.output != term::output_choice::cells)
        term::ask_pixels(says, typed);
    // Until the link is taken, a way that plays nothing sets back what
    // asking changed.
    const auto nothing = [&]() -> std::unique_ptr<display> {
        term::put_back_terminal(says, typed);
        return nullptr;
    };
    const std::optional<term::terminal_choice> choice = term::choose_terminal(says, options.output);
    if (!choice) return nothing();
    std::unique_ptr<term::terminal_link> link = term::open_link(choice->link, typed);
    if (!link) return nothing();
    int columns = 0, rows = 0;
    if (!link->size(columns, rows)) return nothing();
    const term::layout at = term::fit_picture(columns, rows);
    if (!at.fits) {
        nothing();
        too_small(options.program_name, columns, rows);
    }
    if (const auto setting = term::terminal_setting(says))
        link->restore_on_way_out(setting->first, setting->second);
    if (!link->take()) {
        link->restore_on_way_out({}, {});
        return nothing();
    }
    return std::make_unique<terminal_display>(options.program_name, std::move(link),
                                              term::open_encoder(*choice), at,
                                              display_setup{.caller = false,
                                                            .ends_at_ns = std::nullopt,
                                                            .gone_status = status_terminal_gone,
                                                            .synchronized_updates = true,
                                                            .stats = nullptr,
                                                            .report = options.report});
}

std::unique_ptr<display> open_caller_display(caller_terminal terminal, const terminal_options& options) {
    int columns = 0, rows = 0;
    if (!terminal.link || !terminal.encoder || !terminal.link->size(columns, rows)) return nullptr;
    const term::layout at = term::fit_picture(columns, rows);
    if (!at.fits) return nullptr;
    return std::make_unique<terminal_display>(
        options.program_name, std::move(terminal.link), std::move(terminal.encoder), at,
        display_setup{.caller = true,
                      .ends_at_ns = terminal.ends_at_ns,
                      .gone_status = terminal.gone_status,
                      .synchronized_updates = terminal.synchronized_updates,
                      .stats = terminal.stats,
                      .report = options.report});
}

std::unique_ptr<console> open_terminal_console() {
    const std::optional<term::terminal_choice> choice = term::choose_terminal(term::ask_terminal());
    if (!choice || choice->encoder != term::encoder_kind::ansi_cells) return open_stdout_console();
    const term::charset glyphs = choice->ansi.glyphs;
    return open_stdout_console([glyphs](const text_screen& screen, int width) {
        return term::ansi_text_rows(screen, glyphs, width);
    });
}

}  // namespace platform
