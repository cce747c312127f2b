// What every program of the project answers on its command line before it
// does anything else: --help (-h) prints the program's text, --version its
// name and the build's version, and a wrong argument is one line on standard
// error and status 2. The players take nothing more (the intro itself has no
// settings); a program with options of its own (the recorder) calls the
// pieces from its own parser.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct program_about {
    const char* name;     // as it is run: "bbs-intro"
    const char* help;     // the whole --help text, ending in a newline
    const char* version;  // build_version() (build_version.h), or the project's version alone
};

// "NAME VERSION" and a newline on standard output. Answers the status to
// end with: 0, or 1 (said in one line) when standard output did not take it.
int print_version(const program_about& about);
// The help text on standard output; the status as print_version's.
int print_help(const program_about& about);
// "NAME: LINE (--help lists the options)" on standard error: the one line a
// wrong command line gets.
void say_bad_usage(const program_about& about, std::string_view line);

// The command line of a program that takes only --help and --version.
// Answers the status to end with (0 once the help or the version is printed,
// 2 for anything else, said in one line), or nothing when there are no
// arguments and the program goes on.
std::optional<int> read_command_line(int argc, const char* const* argv, const program_about& about);

// What a player that plays on a terminal takes beyond --help and --version:
// --output KIND (one of `kinds`) and --probe; and --look sharp|crt where
// `takes_look` is set (a player with a window).
struct player_options {
    std::string output;  // "": not given
    bool probe = false;
    bool takes_look = false;
    bool crt = false;  // --look crt
};
// As read_command_line, with the player's options into `options`; a KIND
// that is not among `kinds` is bad usage.
std::optional<int> read_player_command_line(int argc, const char* const* argv, const program_about& about,
                                            std::initializer_list<std::string_view> kinds,
                                            player_options& options);

}  // namespace platform
