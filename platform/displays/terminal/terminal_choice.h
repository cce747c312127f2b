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
//  [X] pixels where the terminal answers that it has them (ask_pixels:
//      the kitty graphics query answered OK, else 4 among its device
//      attributes for sixel) and tells its cell's size in pixels; iTerm2's
//      inline images where the environment names a terminal that has them
//      (TERM_PROGRAM iTerm.app or WezTerm) and the terminal answered; else
//      cells as above. The environment alone (TERM xterm-kitty, ...) is a
//      hint shown by --probe, never a choice
//  [X] an output forced (--output): cells as above, or that kind of pixels
//      whatever the terminal said, in 8 x 16 pixel cells where it told no
//      size
//  [ ] an unset locale is taken to be UTF-8, as terminals today are
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ansi_cells.h"
#include "encoder.h"
#include "terminal_link.h"
#include "terminal_probe.h"

namespace platform::term {

// What the terminal says it can do.
struct terminal_says {
    bool standard_streams_are_terminals = false;  // standard input and output both
    bool moves_cursor = false;                    // TERM is set and not "dumb" (console.h)
    std::string term;                             // TERM ("": unset)
    std::string colorterm;                        // COLORTERM ("": unset)
    std::string locale;                           // LC_ALL, else LC_CTYPE, else LANG ("": none set)
    std::string term_program{};                   // TERM_PROGRAM ("": unset)
    bool kitty_window = false;                    // KITTY_WINDOW_ID is set
    int columns = 0;                              // its size in cells (0: not known)
    int rows = 0;
    // What it answered of its pixels (ask_pixels); nothing when not asked.
    std::optional<pixel_answers> pixels{};
    bool answered = false;  // it answered the device attributes when asked
};
// What the terminal says here: the standard streams and the environment.
terminal_says ask_terminal();
// How long a terminal has to answer what it can show.
inline constexpr int pixel_ask_timeout_ms = 250;
// Asks the terminal of standard input and output what it can show
// (pixel_query, then raising its sixel colour registers to 256 where it has
// fewer and allows more: a setting the terminal keeps, see terminal_setting)
// into `says`; keys typed meanwhile go to `keys`.
// `fd`: the terminal to ask instead (-1: standard input and output).
void ask_pixels(terminal_says& says, std::vector<std::uint8_t>& keys, int timeout_ms = pixel_ask_timeout_ms,
                int fd = -1);

// What ask_pixels changed of the terminal (its sixel colour registers
// raised): the bytes that set it back and those that change it again, each
// ending with CSI c (a link's restore_on_way_out); nothing when it changed
// nothing.
std::optional<std::pair<std::string, std::string>> terminal_setting(const terminal_says& says);
// Sets back what ask_pixels changed, reading the terminal's answers, for a
// program that plays nothing on it after asking (--probe, a terminal too
// small); keys typed meanwhile go to `keys`.
void put_back_terminal(const terminal_says& says, std::vector<std::uint8_t>& keys, int fd = -1);

// What the user asked for (--output): the terminal's own choice, cells, or
// a kind of pixels.
enum class output_choice { automatic, cells, sixel, kitty, iterm };
// The names --output takes ("cells", "sixel", "kitty", "iterm"), or nothing.
std::optional<output_choice> output_named(std::string_view name);

enum class encoder_kind { direct_cells, indexed_cells, ansi_cells, sixel, kitty, iterm };
enum class link_kind { tty };
// For pixels: the terminal's cell in pixels and, for sixel, the colour
// registers to draw with.
struct pixel_setup {
    int cell_width = 8;
    int cell_height = 16;
    int registers = 256;
    // Sixel: the terminal can share its registers among pictures (mode
    // 1070 reset), and whether the mode was set before.
    bool shared_registers = false;
    bool private_registers_before = false;
    friend bool operator==(const pixel_setup&, const pixel_setup&) = default;
};
struct terminal_choice {
    encoder_kind encoder;
    link_kind link;
    ansi_options ansi{};   // for ansi_cells
    pixel_setup pixels{};  // for sixel, kitty and iterm
    friend bool operator==(const terminal_choice&, const terminal_choice&) = default;
};
// The encoder and the link for a terminal that says `says`, as `output`
// asks; nothing when it cannot show the picture.
std::optional<terminal_choice> choose_terminal(const terminal_says& says,
                                               output_choice output = output_choice::automatic);
// What --probe prints: what the terminal said, one thing a line, and the
// output chosen.
std::string describe_terminal(const terminal_says& says, const std::optional<terminal_choice>& choice);

std::unique_ptr<encoder> open_encoder(const terminal_choice& choice);
// A cell encoder of that kind (the 24-bit colour cells, 256-colour cells, or
// the 16 colours as `ansi` says).
std::unique_ptr<encoder> open_encoder(encoder_kind kind, const ansi_options& ansi = {});
// The link of that kind, or nullptr when it cannot be opened; `typed` the
// keys read already (while the terminal was asked), read from it first.
std::unique_ptr<terminal_link> open_link(link_kind kind, std::vector<std::uint8_t> typed = {});

}  // namespace platform::term
