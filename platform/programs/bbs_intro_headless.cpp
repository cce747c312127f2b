// bbs-intro-headless: the whole intro on virtual time, with a key pressed
// once the message has gone by once; the exit screen is left on standard
// output. Exit status: the intro's.
#include "console.h"
#include "intro_program.h"

int main() {
    platform::headless_script script;
    script.prints_on = platform::open_stdout_console();
    return platform::run_headless(intro_program(), std::move(script)).status;
}
