// bbs-intro: the intro in a window where there is a graphical desktop, else
// on the terminal it was started from. Exit status: the intro's (0), 2 when
// there is neither, else what the display says (window.h, terminal.h); 1
// when standard output could not be written.
// A build without SDL2 has only the terminal.
#include <cstdio>
#include <cstdlib>

#include "intro.h"
#include "play.h"
#include "terminal.h"
#ifdef INTRO_WINDOW
#include "window.h"
#endif

int main() {
    std::unique_ptr<platform::display> shown_on;
#ifdef INTRO_WINDOW
    platform::window_options window;
    window.title = "Cobalt Lighthouse";
    window.program_name = "bbs-intro";
    window.timing_log = std::getenv("BBS_INTRO_WINDOW_LOG");
    shown_on = platform::open_window_display(window);
#endif
    if (!shown_on) shown_on = platform::open_terminal_display({.program_name = "bbs-intro"});
    if (!shown_on) {
        std::fprintf(stderr, "bbs-intro: no graphical display and no terminal to play on\n");
        return 2;
    }
    const int status = platform::play(std::move(shown_on), run_intro);
    if (!platform::stdout_written("bbs-intro")) return status ? status : 1;
    return status;
}
