// bbs-intro-term: the intro on the terminal it was started from, even on a
// desktop (over SSH, in a terminal window). Exit status: the intro's (0), 2
// when standard input and output are not a terminal or it cannot move its
// cursor (TERM unset, empty or dumb), else the display's; 1 when standard
// output could not be written.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ad_option.h"
#include "build_version.h"
#include "intro.h"
#include "play.h"
#include "program_options.h"
#include "terminal.h"

namespace {

constexpr const char* help =
    "usage: bbs-intro-term [--ad DIR|FILE] [--help | --version]\n"
    "\n"
    "Plays a BBS intro, its ad built in (Cobalt Lighthouse) or the one --ad\n"
    "names, in the terminal it was started from, even on a desktop or over SSH:\n"
    "the picture in half-block characters, 24-bit colour where the terminal has\n"
    "it, else 256 colours; the 16 ANSI colours for TERM=ansi or vt..., or a\n"
    "locale that is not UTF-8. The terminal must be at least 40 x 15. Any key\n"
    "fades to black and leaves the board's details on the console; Ctrl-C quits,\n"
    "Ctrl-Z suspends. The intro itself has no settings.\n"
    "\n"
    "Options:\n"
    "  --ad DIR|FILE  play this ad: an ad folder or a packed ad file (bbs-intro-ad\n"
    "              makes both), checked first as bbs-intro-ad check does\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "Exit status: 0 the intro ended; 1 a bad ad, no memory, the terminal too\n"
    "small or gone, or standard output not written; 2 bad usage, standard input\n"
    "and output not a terminal, or TERM unset, empty or dumb; 130 interrupted.\n";

}  // namespace

int main(int argc, char** argv) {
    const platform::program_about about{"bbs-intro-term", help, platform::build_version()};
    if (const auto status = platform::read_command_line_with_ad(argc, argv, about)) return *status;
    std::unique_ptr<platform::display> shown_on =
        platform::open_terminal_display({.program_name = "bbs-intro-term", .report = {}});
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
