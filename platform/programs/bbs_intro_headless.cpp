// bbs-intro-headless: the whole intro on virtual time, with a key pressed
// once the message has gone by once; the exit screen is left on standard
// output. Exit status: the intro's, 1 when standard output could not be
// written (a full disk, a pipe nobody reads).
#include <csignal>

#include "console.h"
#include "intro_program.h"

int main() {
    // A reader that has gone is a write error, reported, not the end.
    std::signal(SIGPIPE, SIG_IGN);
    platform::headless_script script;
    script.prints_on = platform::open_stdout_console();
    const int status = platform::run_headless(intro_program(), std::move(script)).status;
    if (!platform::stdout_written("bbs-intro-headless")) return status ? status : 1;
    return status;
}
