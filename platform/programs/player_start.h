// The command line of a player that may play in a terminal, read before
// anything is shown: --ad (the ad put in place), --output and --probe
// (and --look where it has a window)
// (the terminal asked and its answers printed), --help and --version.
#pragma once

#include <optional>

#include "program_options.h"
#include "terminal.h"

namespace platform {

// Answers the status the program ends with now (help, version, a probe,
// bad usage, a bad ad), or nothing and the terminal's output in `output`.
// With `crt` given the player takes --look sharp|crt too, and says there
// whether the look is the monitor's.
std::optional<int> start_player(int argc, char** argv, const program_about& about,
                                term::output_choice& output, bool* crt = nullptr);

}  // namespace platform
