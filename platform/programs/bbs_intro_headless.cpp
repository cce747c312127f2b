// bbs-intro-headless: the whole intro on virtual time, with a key pressed
// once the message has gone by once; the exit screen is left on standard
// output. Exit status: the intro's, 1 when standard output could not be
// written (a full disk, a pipe nobody reads).
#include <csignal>
#include <string>
#include <vector>

#include "ad_option.h"
#include "build_version.h"
#include "console.h"
#include "intro_program.h"
#include "program_options.h"

namespace {

constexpr const char* help =
    "usage: bbs-intro-headless [--ad DIR|FILE] [--help | --version]\n"
    "\n"
    "Plays a BBS intro, its ad built in (Cobalt Lighthouse) or the one --ad\n"
    "names, headless: on virtual time, with no picture and no display, as fast\n"
    "as the machine allows. A key goes in once the message has gone by, and the\n"
    "board's details it leaves are printed on standard output. bbs-intro-record\n"
    "records the same run as pictures.\n"
    "\n"
    "Options:\n"
    "  --ad DIR|FILE  play this ad: an ad folder or a packed ad file (bbs-intro-ad\n"
    "              makes both), checked first as bbs-intro-ad check does\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "Exit status: 0 the intro ended, 1 a bad ad, no memory or standard output\n"
    "could not be written, 2 bad usage.\n";

}  // namespace

int main(int argc, char** argv) {
    const platform::program_about about{"bbs-intro-headless", help, platform::build_version()};
    // A reader that has gone is a write error, reported, not the end.
    std::signal(SIGPIPE, SIG_IGN);
    if (const auto status = platform::read_command_line_with_ad(argc, argv, about)) return *status;
    platform::headless_script script;
    script.prints_on = platform::open_stdout_console();
    const int status = platform::run_headless(intro_program(), std::move(script)).status;
    return platform::stdout_checked(about.name, status);
}
