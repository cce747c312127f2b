// bbs-intro: the intro in a window where there is a graphical desktop, else
// on the terminal it was started from. Exit status: the intro's (0), 2 when
// there is neither, else what the display says (window.h, terminal.h); 1
// when the ad --ad names is bad or standard output could not be written.
// A build without SDL2 has only the terminal.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "build_version.h"
#include "intro.h"
#include "intro_program.h"
#include "play.h"
#include "player_start.h"
#include "program_options.h"
#include "terminal.h"
#ifdef INTRO_WINDOW
#include "window.h"
#endif

namespace {

#ifdef INTRO_WINDOW
#define PLAYS_ON                                                                 \
    "It plays in a window where DISPLAY (X11) or WAYLAND_DISPLAY names a\n"      \
    "desktop, else in the terminal it was started from (bbs-intro-term always\n" \
    "plays in the terminal).\n"
#else
#define PLAYS_ON "This build has no window: it plays in the terminal it was started from.\n"
#endif

constexpr const char* help =
    "usage: bbs-intro [--ad DIR|FILE] [--look sharp|crt] [--output KIND] [--probe]\n"
    "       | --help | --version\n"
    "\n"
    "Plays a BBS intro, its ad built in (Cobalt Lighthouse) or the one --ad\n"
    "names: the board's picture builds up, its message scrolls by on a sine wave,\n"
    "and any key fades to black and leaves the board's details on the console.\n" PLAYS_ON
    "The intro itself has no settings.\n"
    "\n"
    "Keys: any key ends it; Alt+Enter or F11 toggles full screen; Alt+C switches\n"
    "the window between sharp pixels and the monitor's look; Ctrl-C quits.\n"
    "\n"
    "Options (--output and --probe for the terminal; bbs-intro-term --help tells\n"
    "more):\n"
    "  --ad DIR|FILE  play this ad: an ad folder or a packed ad file (bbs-intro-ad\n"
    "                 makes both), checked first as bbs-intro-ad check does\n"
    "  --look LOOK    the window's picture: sharp (square pixels, the default) or\n"
    "                 crt (the monitor's: beam lines, a soft spot, an aperture\n"
    "                 grille)\n"
    "  --output KIND  cells, sixel, kitty or iterm: how the terminal draws the\n"
    "                 picture (default: as it answers when asked)\n"
    "  --probe        print what the terminal answered and the output it gets,\n"
    "                 and end\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "\n"
    "Exit status: 0 the intro ended, the window was closed or --probe printed; 1 a\n"
    "bad ad, no memory, the terminal too small, the window or the terminal gone, or\n"
    "standard output not written; 2 bad usage, or no desktop and no terminal (TERM unset, empty or\n"
    "dumb is none); 130 interrupted.\n";

}  // namespace

int main(int argc, char** argv) {
    const platform::program_about about{"bbs-intro", help, platform::build_version()};
    platform::term::output_choice output = platform::term::output_choice::automatic;
    bool crt = false;
    if (const std::optional<int> status = platform::start_player(argc, argv, about, output, &crt))
        return *status;
    std::unique_ptr<platform::display> shown_on;
#ifdef INTRO_WINDOW
    platform::window_options window;
    window.title = board_title();
    window.program_name = "bbs-intro";
    window.timing_log = std::getenv("BBS_INTRO_WINDOW_LOG");
    window.crt = crt;
    shown_on = platform::open_window_display(window);
#endif
    const bool in_window = shown_on != nullptr;
    if (!shown_on)
        shown_on =
            platform::open_terminal_display({.program_name = "bbs-intro", .report = {}, .output = output});
    if (!shown_on) {
        std::fprintf(stderr, "bbs-intro: no graphical display and no terminal to play on\n");
        return 2;
    }
    const int status =
        platform::play(std::move(shown_on), run_intro,
                       in_window ? platform::open_stdout_console() : platform::open_terminal_console());
    return platform::stdout_checked(about.name, status);
}
