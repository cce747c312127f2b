// --ad DIR|FILE: the ad a program plays in place of the built-in one, an ad
// folder or a packed ad file (docs/ad-format.md), read and checked before
// anything is shown by the rules and in the lines of `bbs-intro-ad check`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "program_options.h"

namespace platform {

// Takes "--ad PATH" or "--ad=PATH" out of the arguments (argv[0] stays),
// leaving the rest for the program's own parser. Answers the path given, or
// nothing; `status` is set to 2 (said in one line) when --ad lacks its path
// or comes twice.
std::optional<std::string> take_ad_option(std::vector<char*>& args, const program_about& about,
                                          std::optional<int>& status);

// Reads and checks the ad at `path` and puts it in place of the built-in
// one (intro_program.h's use_ad). Every problem is printed on standard
// error as "NAME: LINE", LINE as `bbs-intro-ad check` prints it: false on an
// error (nothing is changed), true when it plays (warnings printed).
bool use_ad_from(const program_about& about, const std::string& path);

// A player's whole command line: --ad taken out (take_ad_option), the rest
// read as read_command_line does, then the ad put in place (use_ad_from).
// Answers the status the program ends with now (help, version, bad usage:
// 2, a bad ad: 1), or nothing when it plays.
std::optional<int> read_command_line_with_ad(int argc, char** argv, const program_about& about);

}  // namespace platform
