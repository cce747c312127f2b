#include "terminal_choice.h"

#include <unistd.h>

#include <cstdlib>

#include "console.h"
#include "direct_cells.h"
#include "indexed_cells.h"
#include "tty_link.h"

namespace platform::term {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

terminal_says ask_terminal() {
    return {.standard_streams_are_terminals = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO),
            .moves_cursor = terminal_moves_cursor(),
            .term = environment("TERM"),
            .colorterm = environment("COLORTERM"),
            .locale = !environment("LC_ALL").empty()     ? environment("LC_ALL")
                      : !environment("LC_CTYPE").empty() ? environment("LC_CTYPE")
                                                         : environment("LANG")};
}

std::optional<terminal_choice> choose_terminal(const terminal_says& says) {
    if (!says.standard_streams_are_terminals || !says.moves_cursor) return std::nullopt;
    const std::string_view term = says.term;
    std::string locale;
    for (const char c : says.locale) locale += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const bool utf8 = locale.empty() || locale.find("utf-8") != std::string::npos ||
                      locale.find("utf8") != std::string::npos;
    const bool ansi = term == "ansi" || term.starts_with("ansi-") || term == "pcansi" || term == "syncterm";
    const bool vt = term.starts_with("vt") && term.size() > 2 && term[2] >= '0' && term[2] <= '9';
    if (ansi || vt || !utf8)
        return terminal_choice{encoder_kind::ansi_cells,
                               link_kind::tty,
                               {utf8   ? charset::utf8
                                : ansi ? charset::cp437
                                       : charset::ascii,
                                bright_backgrounds::none}};
    const bool direct =
        says.colorterm == "truecolor" || says.colorterm == "24bit" || term.ends_with("-direct");
    return terminal_choice{direct ? encoder_kind::direct_cells : encoder_kind::indexed_cells, link_kind::tty};
}

std::unique_ptr<encoder> open_encoder(encoder_kind kind, const ansi_options& ansi) {
    switch (kind) {
        case encoder_kind::direct_cells:
            return std::make_unique<direct_cells>();
        case encoder_kind::ansi_cells:
            return std::make_unique<ansi_cells>(ansi);
        case encoder_kind::indexed_cells:
            break;
    }
    return std::make_unique<indexed_cells>();
}

std::unique_ptr<terminal_link> open_link(link_kind kind) {
    switch (kind) {
        case link_kind::tty:
            break;
    }
    return open_tty_link();
}

}  // namespace platform::term
