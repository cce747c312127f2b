// bbs-intro-term: the intro on the terminal it was started from, even on a
// desktop (over SSH, in a terminal window). Exit status: the intro's (0), 2
// when standard input and output are not a terminal or it cannot move its
// cursor (TERM unset, empty or dumb), else the display's; 1 when standard
// output could not be written.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "build_version.h"
#include "intro.h"
#include "play.h"
#include "player_start.h"
#include "program_options.h"
#include "terminal.h"

namespace {

constexpr const char* help =
    "usage: bbs-intro-term [--ad DIR|FILE] [--output KIND] [--probe] | --help | --version\n"
    "\n"
    "Plays a BBS intro, its ad built in (Cobalt Lighthouse) or the one --ad\n"
    "names, in the terminal it was started from, even on a desktop or over SSH.\n"
    "The terminal is asked what it can show (a quarter of a second at most): the\n"
    "picture in its own pixels where it answers that it has kitty graphics or\n"
    "sixel (or names itself iTerm2 or WezTerm), else in half-block characters,\n"
    "24-bit colour where the terminal has it, else 256 colours; the 16 ANSI\n"
    "colours for TERM=ansi or vt..., or a locale that is not UTF-8. The terminal\n"
    "must be at least 40 x 15. Any key fades to black and leaves the board's\n"
    "details on the console; Ctrl-C quits, Ctrl-Z suspends. The intro itself has\n"
    "no settings.\n"
    "\n"
    "Options:\n"
    "  --ad DIR|FILE  play this ad: an ad folder or a packed ad file (bbs-intro-ad\n"
    "                 makes both), checked first as bbs-intro-ad check does\n"
    "  --output KIND  cells, sixel, kitty or iterm: draw so, whatever the\n"
    "                 terminal answers (cells: the terminal is not asked)\n"
    "  --probe        print what the terminal answered and the output it gets,\n"
    "                 and end\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "\n"
    "Exit status: 0 the intro ended (or --probe printed); 1 a bad ad, no memory,\n"
    "the terminal too small or gone, or standard output not written; 2 bad usage,\n"
    "standard input and output not a terminal, or TERM unset, empty or dumb; 130\n"
    "interrupted.\n";

}  // namespace

int main(int argc, char** argv) {
    const platform::program_about about{"bbs-intro-term", help, platform::build_version()};
    platform::term::output_choice output = platform::term::output_choice::automatic;
    if (const std::optional<int> status = platform::start_player(argc, argv, about, output)) return *status;
    std::unique_ptr<platform::display> shown_on =
        platform::open_terminal_display({.program_name = "bbs-intro-term", .report = {}, .output = output});
    if (!shown_on) {
        if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && !platform::terminal_moves_cursor())
            std::fprintf(
                stderr,
                "bbs-intro-term: the terminal cannot move its cursor (TERM is unset, empty or dumb)\n");
        else
            std::fprintf(stderr, "bbs-intro-term: standard input and output are not a terminal\n");
        return 2;
    }
    const int status = platform::play(std::move(shown_on), run_intro, platform::open_terminal_console());
    return platform::stdout_checked(about.name, status);
}
