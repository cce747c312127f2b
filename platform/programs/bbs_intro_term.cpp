// bbs-intro-term: the intro on the terminal it was started from, even on a
// desktop (over SSH, in a terminal window). Exit status: the intro's (0), 2
// when standard input and output are not a terminal, else the display's.
// 1 when standard output could not be written.
#include <cstdio>

#include "intro.h"
#include "play.h"
#include "terminal.h"

int main() {
    std::unique_ptr<platform::display> shown_on =
        platform::open_terminal_display({.program_name = "bbs-intro-term"});
    if (!shown_on) {
        std::fprintf(stderr, "bbs-intro-term: standard input and output are not a terminal\n");
        return 2;
    }
    const int status = platform::play(std::move(shown_on), run_intro);
    if (!platform::stdout_written("bbs-intro-term")) return status ? status : 1;
    return status;
}
