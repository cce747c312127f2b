// bbs-intro-headless: the whole intro on virtual time, with a key pressed
// once the message has gone by once; the exit screen is left on standard
// output. Exit status: the intro's, 1 when standard output could not be
// written (a full disk, a pipe nobody reads).
#include <csignal>

#include "build_version.h"
#include "console.h"
#include "intro_program.h"
#include "program_options.h"

namespace {

constexpr const char* help =
    "usage: bbs-intro-headless [--help | --version]\n"
    "\n"
    "Plays the Cobalt Lighthouse BBS intro headless: on virtual time, with no\n"
    "picture and no display, as fast as the machine allows. A key goes in once\n"
    "the message has gone by, and the board's details it leaves are printed on\n"
    "standard output. bbs-intro-record records the same run as pictures.\n"
    "\n"
    "Options:\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "Exit status: 0 the intro ended, 1 no memory or standard output could not\n"
    "be written, 2 bad usage.\n";

}  // namespace

int main(int argc, char** argv) {
    const platform::program_about about{"bbs-intro-headless", help, platform::build_version()};
    // A reader that has gone is a write error, reported, not the end.
    std::signal(SIGPIPE, SIG_IGN);
    if (const auto status = platform::read_command_line(argc, argv, about)) return *status;
    platform::headless_script script;
    script.prints_on = platform::open_stdout_console();
    const int status = platform::run_headless(intro_program(), std::move(script)).status;
    return platform::stdout_checked(about.name, status);
}
