// Plays a program on the machine of this process with the console on
// standard output: what every player's main does once it has chosen its
// display.
#pragma once

#include <memory>

#include "console.h"
#include "machine.h"

namespace platform {

// Installs a machine shown on `shown_on`, runs `entry`, shows the text
// screen and gives the host back (also when the program ends through
// exit_program), and returns the program's exit status.
int play(std::unique_ptr<display> shown_on, int (*entry)(), machine_options options = {},
         console_style style = console_style::automatic);
// The same with the console given.
int play(std::unique_ptr<display> shown_on, int (*entry)(), std::unique_ptr<console> prints_on);

}  // namespace platform
