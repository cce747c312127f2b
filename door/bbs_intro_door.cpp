// bbs-intro-door: the intro played to a board's caller, as a door. The board
// starts it with the drop file it wrote for the caller (DOOR32.SYS, or
// DOOR.SYS); the door plays on the caller's socket (or on standard input and
// output), in code page 437 ANSI, paced to the caller's link, and leaves the
// board's details on the caller's screen. Exit statuses: see `help`.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "ad_option.h"
#include "ansi_cells.h"
#include "ansi_text.h"
#include "build_version.h"
#include "direct_cells.h"
#include "drop_file.h"
#include "indexed_cells.h"
#include "intro.h"
#include "intro_program.h"
#include "link_console.h"
#include "machine.h"
#include "pacer.h"
#include "program_options.h"
#include "signals.h"
#include "sixel_encoder.h"
#include "stream_link.h"
#include "terminal.h"

namespace {

constexpr const char* program = "bbs-intro-door";

constexpr const char* help =
    "usage: bbs-intro-door [OPTION ...] DROPFILE\n"
    "       bbs-intro-door [OPTION ...] --stdio [DROPFILE]\n"
    "\n"
    "Plays a BBS intro, its ad built in (Cobalt Lighthouse) or the one --ad\n"
    "names, to a board's caller, as a door: the picture in code page 437 half\n"
    "blocks in the 16 ANSI colours, or in sixel graphics where the caller's\n"
    "terminal has them (SyncTERM), paced to the caller's link; any key fades it\n"
    "and leaves the board's details on the caller's screen. DROPFILE is the DOOR32.SYS (or DOOR.SYS) the "
    "board wrote\n"
    "for the caller: with comm type 2 the door plays on the socket it names,\n"
    "with comm type 0 on standard input and output. The caller's terminal is\n"
    "asked its size and what it shows (80 x 25, 16 colours and code page 437\n"
    "when it does not answer). The caller's minutes left end the intro; with\n"
    "none left only the board's details are shown.\n"
    "\n"
    "Options:\n"
    "  --ad DIR|FILE       play this ad: an ad folder or a packed ad file, checked\n"
    "                      first as bbs-intro-ad check does (its lines on standard\n"
    "                      error)\n"
    "  --stdio             play on standard input and output (a pipe, a socket or\n"
    "                      a pty), the time and emulation from DROPFILE if given\n"
    "  --log FILE          add the door's lines to FILE (default: standard error)\n"
    "  --colours N         16, 256 or 24bit: the colours the caller's terminal\n"
    "                      takes (more than 16 only with UTF-8; default 16)\n"
    "  --utf8              the caller's terminal takes UTF-8 (default: asked)\n"
    "  --cells             the picture in cells even where the caller's terminal\n"
    "                      has sixel graphics\n"
    "  --help              this text\n"
    "  --version           the version\n"
    "\n"
    "Exit status: 0 the intro (or the board's details) was shown; 1 a bad ad, no\n"
    "memory, or the log cannot be written; 2 bad usage, or a drop file that is missing,\n"
    "unreadable or malformed, or names a socket that is not open; 3 the caller\n"
    "hung up; 130 and 143 ended by SIGINT and SIGTERM.\n";

constexpr int status_fault = 1;
constexpr int status_usage = 2;
constexpr int status_hung_up = 3;
// How long the caller's terminal has to answer what it is.
constexpr int ask_timeout_ms = 300;
// Of the link's bits a second, the share the picture may take (the rest for
// the caller's keys and the link's own framing); ten bits a byte.
constexpr std::int64_t link_share_percent = 90;

enum class colours { sixteen, indexed, direct };

struct door_options {
    bool use_stdio = false;
    std::string drop_file;
    std::string log_file;
    std::optional<colours> colour_choice;
    bool utf8 = false;
    bool cells = false;  // never sixel
};

// The door's lines: on standard error, or added to the log file, each with
// the time and the process (a board keeps a door's standard error as a log).
FILE* log_stream = stderr;

void log_line(const std::string& text) {
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(log_stream, "%s %s[%ld]: %s\n", when, program, static_cast<long>(getpid()), text.c_str());
    std::fflush(log_stream);
}

const platform::program_about about{program, help, platform::build_version()};

std::optional<int> read_options(int argc, char** argv, door_options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) {
                platform::say_bad_usage(about, arg + " needs a value");
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") return platform::print_help(about);
        if (arg == "--version") return platform::print_version(about);
        if (arg == "--stdio") {
            options.use_stdio = true;
        } else if (arg == "--utf8") {
            options.utf8 = true;
        } else if (arg == "--cells") {
            options.cells = true;
        } else if (arg == "--log") {
            const auto v = value();
            if (!v) return status_usage;
            if (v->empty()) {
                platform::say_bad_usage(about, "--log needs a file name");
                return status_usage;
            }
            options.log_file = *v;
        } else if (arg == "--colours" || arg == "--colors") {
            const auto v = value();
            if (!v) return status_usage;
            if (*v == "16")
                options.colour_choice = colours::sixteen;
            else if (*v == "256")
                options.colour_choice = colours::indexed;
            else if (*v == "24bit")
                options.colour_choice = colours::direct;
            else {
                platform::say_bad_usage(about, "--colours wants 16, 256 or 24bit, not '" + *v + "'");
                return status_usage;
            }
        } else if (arg.starts_with("-") && arg != "-") {
            platform::say_bad_usage(about, "unknown option " + arg);
            return status_usage;
        } else if (options.drop_file.empty()) {
            options.drop_file = arg;
        } else {
            platform::say_bad_usage(about, "one drop file only, not also '" + arg + "'");
            return status_usage;
        }
    }
    if (options.drop_file.empty() && !options.use_stdio) {
        platform::say_bad_usage(about, "give the drop file the board wrote, or --stdio");
        return status_usage;
    }
    return std::nullopt;
}

// The board's details as the intro leaves them, without playing it: the
// intro on the headless machine (in virtual time), its key at the first
// look the scroller takes after emptying the keyboard queue.
platform::headless_result exit_screen_only() {
    platform::headless_script script;
    script.key_at_poll = 2;
    return platform::run_headless(intro_program(), std::move(script));
}

std::string exit_screen_text(const platform::headless_result& run, platform::term::charset glyphs,
                             int width) {
    const platform::text_screen screen{.cells = run.text_cells,
                                       .rows = run.text_rows,
                                       .cursor_column = run.cursor.first,
                                       .cursor_row = run.cursor.second,
                                       .dac = run.dac};
    return platform::term::ansi_text_rows(screen, glyphs, width);
}

// The same for a terminal that takes no escape sequences (ASCII emulation):
// the rows as plain lines, CR LF between.
std::string exit_screen_plain(const platform::headless_result& run) {
    std::string out;
    int rows = platform::rows_in_use(run.text_cells, run.text_rows);
    for (int row = 0; row < rows; ++row) {
        const int end = platform::columns_in_use(run.text_cells, row);
        for (int column = 0; column < end; ++column)
            out += platform::term::ascii_of_cp437(run.text_cells[platform::cell_offset(row, column)]);
        out += "\r\n";
    }
    return out;
}

// The board's details alone (`bytes`), then what the caller typed thrown
// away: status 0 with `why` in the log, or 3 when the caller has gone.
int send_details_only(platform::term::stream_link& link, const std::string& bytes, const std::string& why) {
    const bool sent = link.write_all(bytes);
    link.drain_input(50, 250);
    if (!sent) {
        log_line("the caller has hung up");
        return status_hung_up;
    }
    log_line(why);
    return 0;
}

std::string describe(long baud) { return baud > 0 ? std::to_string(baud) + " bps" : "no baud rate"; }

int play_door(const door_options& options) {
    door::drop_file drop;
    if (!options.drop_file.empty()) {
        const door::drop_file_read read = door::read_drop_file(options.drop_file);
        if (!read.file) {
            log_line(options.drop_file + ": " + read.error);
            return status_usage;
        }
        drop = *read.file;
    }
    int input_fd = STDIN_FILENO, output_fd = STDOUT_FILENO;
    const bool on_socket = !options.use_stdio && drop.comm == door::comm_type::telnet;
    if (on_socket) {
        struct stat st {};
        if (fcntl(drop.handle, F_GETFD) < 0 || fstat(drop.handle, &st) != 0) {
            log_line("the drop file's socket handle " + std::to_string(drop.handle) + " is not open");
            return status_usage;
        }
        if (!S_ISSOCK(st.st_mode)) {
            log_line("the drop file's socket handle " + std::to_string(drop.handle) + " is not a socket");
            return status_usage;
        }
        input_fd = output_fd = drop.handle;
    }
    const std::int64_t bytes_per_second = drop.baud > 0 ? drop.baud * link_share_percent / 1000 : 0;
    const auto link = std::make_shared<platform::term::stream_link>(
        platform::term::stream_link_options{.input_fd = input_fd,
                                            .output_fd = output_fd,
                                            .telnet = on_socket,
                                            .bytes_per_second = bytes_per_second});
    log_line("playing to " + (drop.user_name.empty() ? std::string("a caller") : drop.user_name) +
             (drop.node.empty() ? "" : " on node " + drop.node) + ", " + describe(drop.baud) + ", " +
             std::to_string(drop.minutes_left) + " minutes left");

    if (drop.emu == door::emulation::ascii) {
        // No escape sequences at all: the board's details as plain lines.
        return send_details_only(*link, exit_screen_plain(exit_screen_only()),
                                 "an ASCII terminal: the board's details sent as plain text");
    }

    platform::term::terminal_answers answers;
    const std::int64_t asked_at = platform::monotonic_ns();
    if (!link->ask(ask_timeout_ms, answers)) {
        log_line("the caller has hung up");
        return status_hung_up;
    }
    int columns = 80, rows = 25;
    link->size(columns, rows);
    using platform::term::bright_backgrounds;
    using platform::term::charset;
    const charset glyphs = options.utf8 || answers.utf8.value_or(false) ? charset::utf8 : charset::cp437;
    const bright_backgrounds bright = answers.cterm        ? bright_backgrounds::ice
                                      : answers.xterm_like ? bright_backgrounds::aixterm
                                                           : bright_backgrounds::none;
    colours depth = options.colour_choice.value_or(colours::sixteen);
    if (depth != colours::sixteen && glyphs != charset::utf8) {
        log_line("more than 16 colours only on a terminal that takes UTF-8: playing in 16");
        depth = colours::sixteen;
    }
    // Sixel where the terminal says it has it (its device attributes, or
    // CTerm's own), in its cells' pixels as it tells them, else CTerm's
    // 8 x 16.
    const bool sixel = answers.pixels.sixel && !options.cells;
    int cell_width = 8, cell_height = 16;
    if (const auto& cell = answers.pixels.cell_pixels) {
        cell_width = cell->first;
        cell_height = cell->second;
    } else if (const auto& text = answers.pixels.text_pixels;
               text && text->first / columns >= 1 && text->second / rows >= 1) {
        cell_width = text->first / columns;
        cell_height = text->second / rows;
    }
    log_line("the caller's terminal: " + std::to_string(columns) + " x " + std::to_string(rows) + ", " +
             (glyphs == charset::utf8 ? "UTF-8" : "code page 437") + ", " +
             (sixel ? "sixel in cells of " + std::to_string(cell_width) + " x " +
                          std::to_string(cell_height) + " pixels"
              : depth == colours::sixteen ? "16 colours"
              : depth == colours::indexed ? "256 colours"
                                          : "24-bit colour") +
             (!sixel && depth == colours::sixteen && bright == bright_backgrounds::ice ? " with iCE colour"
              : !sixel && depth == colours::sixteen && bright == bright_backgrounds::aixterm
                  ? " with bright backgrounds"
                  : "") +
             (answers.pixels.sixel && options.cells ? " (sixel, but --cells)" : "") +
             (answers.device_attributes ? "" : " (it did not answer: assumed)") + ", asked in " +
             std::to_string((platform::monotonic_ns() - asked_at) / 1'000'000) + " ms");

    const platform::term::layout at = platform::term::fit_picture(columns, rows);
    if ((drop.minutes_left <= 0 && !options.drop_file.empty()) || !at.fits)
        return send_details_only(*link, exit_screen_text(exit_screen_only(), glyphs, columns),
                                 at.fits ? "no minutes left: only the board's details shown"
                                         : "the caller's terminal is too small for the picture: only the "
                                           "board's details shown");

    std::unique_ptr<platform::term::encoder> encoder;
    if (sixel)
        encoder = std::make_unique<platform::term::sixel_encoder>(
            platform::term::sixel_options{.cell_width = cell_width,
                                          .cell_height = cell_height,
                                          .registers = 256,
                                          .shared_registers = false,
                                          .private_registers_before = false});
    else if (depth == colours::direct)
        encoder = std::make_unique<platform::term::direct_cells>();
    else if (depth == colours::indexed)
        encoder = std::make_unique<platform::term::indexed_cells>();
    else
        encoder = std::make_unique<platform::term::ansi_cells>(platform::term::ansi_options{glyphs, bright});
    // Bright backgrounds by iCE colour only while the picture is up: the
    // board's own screens blink.
    const bool ice = !sixel && depth == colours::sixteen && bright == bright_backgrounds::ice;
    link->set_screen_sequences(ice ? "\x1b[?25l\x1b[?7l\x1b[?33h" : "\x1b[?25l\x1b[?7l",
                               ice ? "\x1b[0m\x1b[?33l\x1b[?7h\x1b[?25h" : "\x1b[0m\x1b[?7h\x1b[?25h");
    link->take();

    platform::terminal_stats stats;
    std::optional<std::int64_t> ends_at;
    if (!options.drop_file.empty())
        ends_at = platform::monotonic_ns() + static_cast<std::int64_t>(drop.minutes_left) * 60'000'000'000;
    std::unique_ptr<platform::display> shown_on = platform::open_caller_display(
        {.link = link,
         .encoder = std::move(encoder),
         .ends_at_ns = ends_at,
         .gone_status = status_hung_up,
         .stats = &stats},
        {.program_name = program, .report = log_line, .output = platform::term::output_choice::automatic});
    if (!shown_on) return log_line("the caller's terminal cannot show the picture"), status_fault;

    const std::int64_t started = platform::monotonic_ns();
    platform::note_interrupts();
    platform::install_machine(std::move(shown_on), {}, platform::open_link_console(link, glyphs, columns));
    const int status = platform::run_program(run_intro);
    platform::remove_machine();
    platform::stop_noting_interrupts();
    const double seconds = static_cast<double>(platform::monotonic_ns() - started) / 1e9;
    char summary[200];
    std::snprintf(summary, sizeof summary,
                  "played: %llu of %llu refreshes shown, %llu bytes sent in %.1f s (%.0f bytes a second)",
                  static_cast<unsigned long long>(stats.shown),
                  static_cast<unsigned long long>(stats.refreshes),
                  static_cast<unsigned long long>(link->bytes_sent()), seconds,
                  seconds > 0 ? static_cast<double>(link->bytes_sent()) / seconds : 0.0);
    log_line(summary);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    door_options options;
    std::vector<char*> args(argv, argv + argc);
    std::optional<int> bad;
    const std::optional<std::string> ad = platform::take_ad_option(args, about, bad);
    if (bad) return *bad;
    if (const auto status = read_options(static_cast<int>(args.size()), args.data(), options)) return *status;
    // The ad is checked before the caller is sent anything.
    if (ad && !platform::use_ad_from(about, *ad)) return status_fault;
    // A caller who hangs up is a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    if (!options.log_file.empty()) {
        const int fd =
            open(options.log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
        FILE* stream = fd >= 0 ? fdopen(fd, "a") : nullptr;
        if (!stream) {
            std::fprintf(stderr, "%s: cannot open the log %s: %s\n", program, options.log_file.c_str(),
                         std::strerror(errno));
            if (fd >= 0) close(fd);
            return status_fault;
        }
        log_stream = stream;
    }
    int status = status_fault;
    try {
        status = play_door(options);
    } catch (const std::bad_alloc&) {
        log_line("out of memory");
    }
    if (log_stream != stderr && std::fclose(log_stream) != 0 && status == 0) status = status_fault;
    return status;
}
