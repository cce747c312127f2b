/*
 * Turns a player's command line into an exit status or a go-ahead: the ad option is read first
 * from a copy of the arguments, then the common options, and the ad is put in place last, once a
 * probe has had its chance to end the program.
 */
#include "player_start.h"

#include <cstdio>
#include <string>
#include <vector>

#include "ad_option.h"
#include "console.h"

namespace platform {

std::optional<int> start_player(int argc, char** argv, const program_about& about,
                                term::output_choice& output, bool* crt) {
    std::vector<char*> args(argv, argv + argc);
    std::optional<int> bad;
    const std::optional<std::string> ad = take_ad_option(args, about, bad);
    if (bad) return bad;
    player_options options;
    options.takes_look = crt != nullptr;
    if (const auto status = read_player_command_line(static_cast<int>(args.size()), args.data(), about,
                                                     {"cells", "sixel", "kitty", "iterm"}, options))
        return status;
    if (crt) *crt = options.crt;
    // An output name that yields no choice falls back to automatic.
    output = term::output_named(options.output).value_or(term::output_choice::automatic);
    if (options.probe) {
        std::fputs(probe_terminal(output).c_str(), stdout);
        return stdout_checked(about.name, 0);
    }
    if (ad && !use_ad_from(about, *ad)) return 1;
    return std::nullopt;
}

}  // namespace platform
