// Which encoder and which link the terminal display plays through, from
// what the terminal says it can do: the one place either is chosen.
//
// Binds: isatty and the environment (TERM, COLORTERM). Needs: encoder.h,
// terminal_link.h, and the encoders and links it opens.
//  [X] 24-bit colour cells when COLORTERM is truecolor or 24bit, or TERM
//      ends in -direct; else the xterm 256 colours
//  [X] a terminal device on standard input and output; none (no display)
//      when they are not both one, or TERM is unset, empty or dumb (the
//      terminal cannot move its cursor)
//  [X] the 16 colours in half blocks where the terminal names itself an
//      ANSI or VT terminal (TERM ansi..., vt...) or the locale is set and is
//      not UTF-8: the glyphs in UTF-8 where the locale is, code page 437 on
//      ANSI terminals, else spaces alone (ASCII)
//  [ ] terminals that answer what they can do (a device-attributes query:
//      sixel, kitty graphics) rather than only naming it; an unset locale
//      is taken to be UTF-8, as terminals today are
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ansi_cells.h"
#include "encoder.h"
#include "terminal_link.h"

namespace platform::term {

// What the terminal says it can do.
struct terminal_says {
    bool standard_streams_are_terminals = false;  // standard input and output both
    bool moves_cursor = false;                    // TERM is set and not "dumb" (console.h)
    std::string term;                             // TERM ("": unset)
    std::string colorterm;                        // COLORTERM ("": unset)
    std::string locale;                           // LC_ALL, else LC_CTYPE, else LANG ("": none set)
};
// What the terminal says here: the standard streams and the environment.
terminal_says ask_terminal();

enum class encoder_kind { direct_cells, indexed_cells, ansi_cells };
enum class link_kind { tty };
struct terminal_choice {
    encoder_kind encoder;
    link_kind link;
    ansi_options ansi{};  // for ansi_cells
    friend bool operator==(const terminal_choice&, const terminal_choice&) = default;
};
// The encoder and the link for a terminal that says `says`; nothing when it
// cannot show the picture.
std::optional<terminal_choice> choose_terminal(const terminal_says& says);

std::unique_ptr<encoder> open_encoder(encoder_kind kind, const ansi_options& ansi = {});
// The link of that kind, or nullptr when it cannot be opened.
std::unique_ptr<terminal_link> open_link(link_kind kind);

}  // namespace platform::term
