// bbs-intro-term: the intro on the terminal it was started from, even on a
// desktop (over SSH, in a terminal window). Exit status: the intro's (0), 2
// when standard input and output are not a terminal or it cannot move its
// cursor (TERM unset, empty or dumb), else the display's.
#include <unistd.h>

#include <cstdio>

#include "intro.h"
#include "play.h"
#include "terminal.h"

int main() {
    std::unique_ptr<platform::display> shown_on =
        platform::open_terminal_display({.program_name = "bbs-intro-term"});
    if (!shown_on) {
        if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO) && !platform::terminal_moves_cursor())
            std::fprintf(
                stderr,
                "bbs-intro-term: the terminal cannot move its cursor (TERM is unset, empty or dumb)\n");
        else
            std::fprintf(stderr, "bbs-intro-term: standard input and output are not a terminal\n");
        return 2;
    }
    return platform::play(std::move(shown_on), run_intro);
}
