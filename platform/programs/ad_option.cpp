#include "ad_option.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "ad_format.h"
#include "ad_load.h"
#include "ad_pack.h"
#include "intro_program.h"

namespace platform {

std::optional<std::string> take_ad_option(std::vector<char*>& args, const program_about& about,
                                          std::optional<int>& status) {
    std::optional<std::string> path;
    for (std::size_t i = 1; i < args.size();) {
        const std::string_view arg = args[i];
        if (arg == "--") break;
        std::optional<std::string> given;
        std::size_t taken = 1;
        if (arg == "--ad") {
            if (i + 1 >= args.size() || std::strlen(args[i + 1]) == 0) {
                say_bad_usage(about, "--ad needs an ad folder or a packed ad file");
                status = 2;
                return std::nullopt;
            }
            given = args[i + 1];
            taken = 2;
        } else if (arg.starts_with("--ad=")) {
            given = std::string(arg.substr(5));
            if (given->empty()) {
                say_bad_usage(about, "--ad needs an ad folder or a packed ad file");
                status = 2;
                return std::nullopt;
            }
        } else {
            ++i;
            continue;
        }
        if (path) {
            say_bad_usage(about, "one --ad only");
            status = 2;
            return std::nullopt;
        }
        path = given;
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i + taken));
    }
    return path;
}

bool use_ad_from(const program_about& about, const std::string& path) {
    ad::report r;
    const std::optional<ad::ad_data> ad = ad::load_any(path, r);
    for (const std::string& line : r.lines()) std::fprintf(stderr, "%s: %s\n", about.name, line.c_str());
    if (!ad) return false;
    const bool used = use_ad({.palette = ad->palette,
                              .picture = ad->picture,
                              .font = ad->font,
                              .screen = ad->screen,
                              .message = ad->message,
                              .board = ad->board});
    if (!used)
        std::fprintf(stderr, "%s: %s: the ad's parts do not fit the intro\n", about.name, path.c_str());
    return used;
}

std::optional<int> read_command_line_with_ad(int argc, char** argv, const program_about& about) {
    std::vector<char*> args(argv, argv + argc);
    std::optional<int> bad;
    const std::optional<std::string> ad = take_ad_option(args, about, bad);
    if (bad) return bad;
    if (const auto status = read_command_line(static_cast<int>(args.size()), args.data(), about))
        return status;
    if (ad && !use_ad_from(about, *ad)) return 1;
    return std::nullopt;
}

}  // namespace platform
