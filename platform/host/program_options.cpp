#include "program_options.h"

#include <cstdio>
#include <string>

namespace platform {

namespace {

// 0 once standard output has taken what was printed, else 1 (a full disk, a
// closed pipe), said in one line.
int flushed(const program_about& about) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "%s: cannot write to standard output\n", about.name);
    return 1;
}

}  // namespace

int print_version(const program_about& about) {
    std::printf("%s %s\n", about.name, about.version);
    return flushed(about);
}

int print_help(const program_about& about) {
    std::fputs(about.help, stdout);
    return flushed(about);
}

void say_bad_usage(const program_about& about, std::string_view line) {
    std::fprintf(stderr, "%s: %.*s (--help lists the options)\n", about.name, static_cast<int>(line.size()),
                 line.data());
}

std::optional<int> read_command_line(int argc, const char* const* argv, const program_about& about) {
    if (argc < 2) return std::nullopt;
    const std::string_view arg = argv[1];
    if (arg == "--help" || arg == "-h") {
        if (argc > 2) {
            say_bad_usage(about, "--help takes nothing after it");
            return 2;
        }
        return print_help(about);
    }
    if (arg == "--version") {
        if (argc > 2) {
            say_bad_usage(about, "--version takes nothing after it");
            return 2;
        }
        return print_version(about);
    }
    if (arg.size() > 1 && arg[0] == '-')
        say_bad_usage(about, "unknown option " + std::string(arg));
    else
        say_bad_usage(about, "takes no arguments, and '" + std::string(arg) + "' is one");
    return 2;
}

std::optional<int> read_player_command_line(int argc, const char* const* argv, const program_about& about,
                                            std::initializer_list<std::string_view> kinds,
                                            player_options& options) {
    if (argc >= 2) {
        const std::string_view first = argv[1];
        if (first == "--help" || first == "-h" || first == "--version")
            return read_command_line(argc, argv, about);
    }
    bool output_given = false, look_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--probe") {
            options.probe = true;
        } else if (options.takes_look && (arg == "--look" || arg.starts_with("--look="))) {
            std::string_view look;
            if (arg == "--look") {
                if (i + 1 >= argc) {
                    say_bad_usage(about, "--look needs a value");
                    return 2;
                }
                look = argv[++i];
            } else {
                look = arg.substr(7);
            }
            if (look_given) {
                say_bad_usage(about, "--look is given twice");
                return 2;
            }
            if (look != "sharp" && look != "crt") {
                say_bad_usage(about, "--look wants sharp or crt, not '" + std::string(look) + "'");
                return 2;
            }
            options.crt = look == "crt";
            look_given = true;
        } else if (arg == "--output" || arg.starts_with("--output=")) {
            std::string_view kind;
            if (arg == "--output") {
                if (i + 1 >= argc) {
                    say_bad_usage(about, "--output needs a value");
                    return 2;
                }
                kind = argv[++i];
            } else {
                kind = arg.substr(9);
            }
            if (output_given) {
                say_bad_usage(about, "--output is given twice");
                return 2;
            }
            std::string names;
            bool known = false;
            for (const std::string_view k : kinds) {
                names += (names.empty() ? "" : ", ") + std::string(k);
                known = known || k == kind;
            }
            if (!known) {
                say_bad_usage(about, "--output wants " + names + ", not '" + std::string(kind) + "'");
                return 2;
            }
            options.output = kind;
            output_given = true;
        } else if (arg == "--help" || arg == "-h" || arg == "--version") {
            say_bad_usage(about, std::string(arg) + " goes alone");
            return 2;
        } else if (arg.size() > 1 && arg[0] == '-') {
            say_bad_usage(about, "unknown option " + std::string(arg));
            return 2;
        } else {
            say_bad_usage(about, "takes no arguments, and '" + std::string(arg) + "' is one");
            return 2;
        }
    }
    return std::nullopt;
}

}  // namespace platform
