/*
 * Gathers what is known of the terminal, chooses an output from it and opens the encoder and link
 * for that choice. One terminal_says record carries the facts: ask_terminal fills in the
 * environment and size, ask_pixels adds the terminal's own answers, and choose_terminal and
 * describe_terminal work from the record without asking again. ask_pixels may also change the
 * terminal's colour registers; the old and new counts stay in the record, and put_back_terminal
 * needs them to undo the change.
 */
#include "terminal_choice.h"

#include <sys/ioctl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "console.h"
#include "direct_cells.h"
#include "indexed_cells.h"
#include "iterm_encoder.h"
#include "kitty_encoder.h"
#include "png_write.h"
#include "sixel_encoder.h"
#include "tty_link.h"
#include "tty_probe.h"

namespace platform::term {

namespace {

// Both the count asked of the terminal and the ceiling on the count passed to the sixel encoder.
constexpr int wanted_registers = 256;

// An indexed PNG in memory, through the one PNG writer.
bool indexed_png(int width, int height, std::span<const std::uint8_t> pixels,
                 std::span<const std::uint8_t> palette, std::vector<std::uint8_t>& out) {
    // One writer serves all calls, so any state it holds is shared between them.
    static png_write::encoder writer;
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&buffer, &size);
    if (!memory) return false;
    bool written = true;
    // The exception is turned into a false result here, so the stream and its buffer are still
    // released below.
    try {
        writer.indexed(memory, width, height, pixels, palette, 6);
    } catch (const std::runtime_error&) {
        written = false;
    }
    // The buffer and size are final only once the stream is flushed or closed, so this comes
    // before the copy. The buffer belongs to the caller of open_memstream and must be freed
    // whether or not the writing succeeded.
    std::fclose(memory);
    if (written) out.assign(buffer, buffer + size);
    std::free(buffer);
    return written;
}

// The output is first given zlib's worst-case size, then cut to the length that compress2 writes
// back into size. After a failure it keeps the worst-case size, so its contents count only when
// the result is true.
bool zlib_deflate(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    out.resize(size);
    if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 6) != Z_OK) return false;
    out.resize(size);
    return true;
}

// Makes an unset variable and an empty one the same, which the choice of the locale relies on.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

terminal_says ask_terminal() {
    winsize size{};
    const bool sized = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
    // The locale is the first that is not empty of LC_ALL, LC_CTYPE and LANG, the order in which
    // POSIX lets them override each other. A size that could not be read is 0 x 0, which keeps
    // cell_pixels from dividing by it. KITTY_WINDOW_ID counts when set, even to nothing.
    return {.standard_streams_are_terminals = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO),
            .moves_cursor = terminal_moves_cursor(),
            .term = environment("TERM"),
            .colorterm = environment("COLORTERM"),
            .locale = !environment("LC_ALL").empty()     ? environment("LC_ALL")
                      : !environment("LC_CTYPE").empty() ? environment("LC_CTYPE")
                                                         : environment("LANG"),
            .term_program = environment("TERM_PROGRAM"),
            .kitty_window = std::getenv("KITTY_WINDOW_ID") != nullptr,
            .columns = sized ? size.ws_col : 0,
            .rows = sized ? size.ws_row : 0,
            .pixels = std::nullopt,
            .answered = false};
}

// With fd negative it asks on standard input and output, otherwise on fd both ways. The keys
// vector goes to each round of questions. Without a result from the first round the record stays
// as it was, pixels empty.
void ask_pixels(terminal_says& says, std::vector<std::uint8_t>& keys, int timeout_ms, int fd) {
    const int in = fd >= 0 ? fd : STDIN_FILENO, out = fd >= 0 ? fd : STDOUT_FILENO;
    std::optional<terminal_answers> answers = ask_tty(pixel_query(), timeout_ms, keys, in, out);
    if (!answers) return;
    says.answered = answers->device_attributes;
    pixel_answers found = answers->pixels;
    // xterm's registers are a setting: raised to 256 where it allows that,
    // until put_back_terminal or the link's way out sets them back.
    if (found.sixel && found.colour_registers && *found.colour_registers < wanted_registers &&
        found.most_colour_registers && *found.most_colour_registers >= wanted_registers) {
        // The new count is kept only if the terminal reports one that differs from the old. With
        // 16 registers now and 1024 at most, 256 is asked for; an answer of 256 goes to
        // raised_colour_registers and 16 stays in colour_registers for the way back. An answer of
        // 16 means nothing changed, so nothing has to be undone.
        if (const auto raised = ask_tty(raise_registers_query(wanted_registers), timeout_ms, keys, in, out);
            raised && raised->pixels.colour_registers &&
            *raised->pixels.colour_registers != *found.colour_registers)
            found.raised_colour_registers = raised->pixels.colour_registers;
    }
    says.pixels = found;
}

// The first string sets the old count back, the second raises it again. Empty when ask_pixels
// raised nothing.
std::optional<std::pair<std::string, std::string>> terminal_setting(const terminal_says& says) {
    if (!says.pixels || !says.pixels->raised_colour_registers || !says.pixels->colour_registers)
        return std::nullopt;
    return std::pair{raise_registers_query(*says.pixels->colour_registers),
                     raise_registers_query(*says.pixels->raised_colour_registers)};
}

// Goes through ask_tty instead of being written alone, because the terminal answers this setting
// too and the answer would otherwise be left in the input. The record is not changed, so a second
// call sends it again.
void put_back_terminal(const terminal_says& says, std::vector<std::uint8_t>& keys, int fd) {
    if (const auto setting = terminal_setting(says)) {
        const int in = fd >= 0 ? fd : STDIN_FILENO, out = fd >= 0 ? fd : STDOUT_FILENO;
        ask_tty(setting->first, pixel_ask_timeout_ms, keys, in, out);
    }
}

// Names must match exactly, in lower case. Automatic has no name here and gives the same empty
// result as an unknown word.
std::optional<output_choice> output_named(std::string_view name) {
    if (name == "cells") return output_choice::cells;
    if (name == "sixel") return output_choice::sixel;
    if (name == "kitty") return output_choice::kitty;
    if (name == "iterm") return output_choice::iterm;
    return std::nullopt;
}

namespace {

// The cell's size in pixels, as the terminal told it (CSI 16t, else the
// text area's pixels over its cells).
std::optional<std::pair<int, int>> cell_pixels(const terminal_says& says, int columns, int rows) {
    // The sources are tried from the most direct to the least. The last, the sixel area, may be a
    // limit and not the window's size, so it counts only if it divides evenly: 800 x 480 over 80 x
    // 24 cells gives 10 x 20, while 1000 x 1000 leaves a remainder and is passed over.
    if (!says.pixels) return std::nullopt;
    if (says.pixels->cell_pixels) return says.pixels->cell_pixels;
    if (says.pixels->text_pixels && columns > 0 && rows > 0) {
        // Rounded down, so a few spare pixels do no harm: 808 over 100 columns is still 8. An area
        // with fewer pixels than cells gives 0 and is refused.
        const int w = says.pixels->text_pixels->first / columns, h = says.pixels->text_pixels->second / rows;
        if (w >= 1 && h >= 1) return std::pair{w, h};
    }
    // xterm, its window reports off: its sixel area is the text area's
    // pixels while that is within its largest picture.
    if (says.pixels->sixel_area && columns > 0 && rows > 0 && says.pixels->sixel_area->first % columns == 0 &&
        says.pixels->sixel_area->second % rows == 0)
        return std::pair{says.pixels->sixel_area->first / columns, says.pixels->sixel_area->second / rows};
    return std::nullopt;
}

bool names_inline_images(const terminal_says& says) {
    return says.term_program == "iTerm.app" || says.term_program == "WezTerm";
}

}  // namespace

// An output asked for by name is taken even if the terminal did not say it can show it; only
// automatic weighs the answers. Where no pixel output is chosen, the choice falls through to one
// of the cell encoders.
std::optional<terminal_choice> choose_terminal(const terminal_says& says, output_choice output) {
    if (!says.standard_streams_are_terminals || !says.moves_cursor) return std::nullopt;
    if (output != output_choice::cells) {
        const auto cell = cell_pixels(says, says.columns, says.rows);
        std::optional<encoder_kind> kind;
        switch (output) {
            case output_choice::sixel:
                kind = encoder_kind::sixel;
                break;
            case output_choice::kitty:
                kind = encoder_kind::kitty;
                break;
            case output_choice::iterm:
                kind = encoder_kind::iterm;
                break;
            case output_choice::automatic:
                // Without a cell size automatic does not pick pixels; this break leaves kind
                // empty.
                if (!cell || !says.pixels) break;
                // Kitty graphics come before sixel, and sixel before inline images. A refusal and
                // a missing answer both fail this test. Inline images rest on an environment
                // variable, so they also need a terminal that answered.
                if (says.pixels->kitty == true)
                    kind = encoder_kind::kitty;
                else if (says.pixels->sixel)
                    kind = encoder_kind::sixel;
                else if (says.answered && names_inline_images(says))
                    kind = encoder_kind::iterm;
                break;
            case output_choice::cells:
                break;
        }
        if (kind) {
            pixel_setup setup;
            if (cell) {
                setup.cell_width = cell->first;
                setup.cell_height = cell->second;
            }
            // The count in force while playing is the raised one if there is one, else the one
            // reported, and at most 256 of it is used: 1024 gives 256, and 16 that could not be
            // raised stays 16.
            if (says.pixels && says.pixels->raised_colour_registers && says.pixels->colour_registers) {
                setup.registers = std::min(wanted_registers, *says.pixels->raised_colour_registers);
            } else if (says.pixels && says.pixels->colour_registers) {
                setup.registers = std::min(wanted_registers, *says.pixels->colour_registers);
            }
            // Only 1 (set) and 2 (reset) are modes that can be switched. With 0, 3, 4 or no
            // answer, shared_registers is left alone. The state found goes along to the encoder as
            // private_registers_before.
            if (says.pixels && says.pixels->private_registers &&
                (*says.pixels->private_registers == 1 || *says.pixels->private_registers == 2)) {
                setup.shared_registers = true;
                setup.private_registers_before = *says.pixels->private_registers == 1;
            }
            return terminal_choice{.encoder = *kind, .link = link_kind::tty, .ansi = {}, .pixels = setup};
        }
    }
    const std::string_view term = says.term;
    std::string locale;
    // Lowers ASCII letters only, without regard to the program's own locale: en_US.UTF-8 becomes
    // en_us.utf-8.
    for (const char c : says.locale) locale += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // No locale at all counts as UTF-8; one that is set must name it, in either spelling.
    const bool utf8 = locale.empty() || locale.find("utf-8") != std::string::npos ||
                      locale.find("utf8") != std::string::npos;
    const bool ansi = term == "ansi" || term.starts_with("ansi-") || term == "pcansi" || term == "syncterm";
    // The digit keeps names such as vte-256color out while vt100 and vt220 match; the size test
    // guards the index.
    const bool vt = term.starts_with("vt") && term.size() > 2 && term[2] >= '0' && term[2] <= '9';
    // Any one of the three leads to 16 colours. UTF-8 wins for the characters: vt100 under
    // en_US.UTF-8 gets utf8, ansi under C gets cp437, and xterm under C gets ascii.
    if (ansi || vt || !utf8)
        return terminal_choice{encoder_kind::ansi_cells,
                               link_kind::tty,
                               {utf8   ? charset::utf8
                                : ansi ? charset::cp437
                                       : charset::ascii,
                                bright_backgrounds::none}};
    // Reached only by terminals with a UTF-8 locale, or none, that are neither ansi nor vt;
    // without one of these signs they get the 256 colours.
    const bool direct =
        says.colorterm == "truecolor" || says.colorterm == "24bit" || term.ends_with("-direct");
    return terminal_choice{direct ? encoder_kind::direct_cells : encoder_kind::indexed_cells, link_kind::tty};
}

std::string describe_terminal(const terminal_says& says, const std::optional<terminal_choice>& choice) {
    auto pair = [](const std::optional<std::pair<int, int>>& p) {
        return p ? std::to_string(p->first) + " x " + std::to_string(p->second) : std::string("no answer");
    };
    std::string out;
    out += "terminal: " +
           std::string(says.standard_streams_are_terminals ? "standard input and output" : "none") + ", " +
           std::to_string(says.columns) + " x " + std::to_string(says.rows) + " cells, TERM " +
           (says.term.empty() ? "unset" : says.term) + "\n";
    std::string hints;
    if (!says.colorterm.empty()) hints += " COLORTERM=" + says.colorterm;
    if (!says.term_program.empty()) hints += " TERM_PROGRAM=" + says.term_program;
    if (says.kitty_window) hints += " KITTY_WINDOW_ID";
    out += "environment hints:" + (hints.empty() ? std::string(" none") : hints) + "\n";
    if (!says.pixels) {
        out += "asked: nothing (not asked)\n";
    } else {
        const pixel_answers& p = *says.pixels;
        std::string attributes;
        for (const int a : p.attributes) {
            if (!attributes.empty()) attributes += ';';
            attributes += std::to_string(a);
        }
        // The attributes leave out the first number of the answer, so an answer with nothing after
        // it prints as "answered".
        out += "device attributes: " +
               (says.answered ? (attributes.empty() ? std::string("answered") : attributes) : "no answer") +
               (p.sixel ? " (sixel)" : "") + "\n";
        out +=
            "sixel colour registers: " +
            (p.colour_registers ? std::to_string(*p.colour_registers) : std::string("no answer")) +
            (p.most_colour_registers ? " (at most " + std::to_string(*p.most_colour_registers) + ")" : "") +
            (p.raised_colour_registers
                 ? ", raised to " + std::to_string(*p.raised_colour_registers) + " while playing"
                 : "") +
            "\n";
        out += "sixel area: " + pair(p.sixel_area) + "\n";
        out += "sixel registers of each picture its own (mode 1070): " +
               std::string(!p.private_registers        ? "no answer"
                           : *p.private_registers == 1 ? "set"
                           : *p.private_registers == 2 ? "reset"
                           : *p.private_registers == 0 ? "not known"
                                                       : "fixed") +
               "\n";
        out += "kitty graphics: " + std::string(!p.kitty ? "no answer" : *p.kitty ? "yes" : "refused") + "\n";
        out += "text area in pixels: " + pair(p.text_pixels) + "\n";
        out += "cell in pixels: " + pair(p.cell_pixels) + "\n";
    }
    // Indexed by the value of encoder_kind below, so the order must follow that enum and a new
    // kind needs its name here.
    static constexpr const char* names[] = {"24-bit colour cells", "256-colour cells",
                                            "16-colour cells",     "sixel",
                                            "kitty graphics",      "iTerm2 inline images"};
    out += "output: ";
    if (!choice) {
        out += "none (no terminal to play on)\n";
    } else {
        out += names[static_cast<int>(choice->encoder)];
        if (choice->encoder == encoder_kind::sixel)
            out += ", " + std::to_string(choice->pixels.registers) + " colour registers" +
                   (choice->pixels.shared_registers ? " shared" : "");
        if (choice->encoder == encoder_kind::sixel || choice->encoder == encoder_kind::kitty ||
            choice->encoder == encoder_kind::iterm)
            out += ", cells of " + std::to_string(choice->pixels.cell_width) + " x " +
                   std::to_string(choice->pixels.cell_height) + " pixels";
        out += "\n";
    }
    return out;
}

// Only the pixel encoders need the cell size and registers of the choice; the cell encoders go on
// to the other overload, which takes just the ansi options.
std::unique_ptr<encoder> open_encoder(const terminal_choice& choice) {
    switch (choice.encoder) {
        case encoder_kind::sixel:
            return std::make_unique<sixel_encoder>(
                sixel_options{.cell_width = choice.pixels.cell_width,
                              .cell_height = choice.pixels.cell_height,
                              .registers = choice.pixels.registers,
                              .shared_registers = choice.pixels.shared_registers,
                              .private_registers_before = choice.pixels.private_registers_before});
        case encoder_kind::kitty:
            return std::make_unique<kitty_encoder>(kitty_options{.cell_width = choice.pixels.cell_width,
                                                                 .cell_height = choice.pixels.cell_height,
                                                                 .image_id = 0x1b1c,
                                                                 .deflate = zlib_deflate});
        case encoder_kind::iterm:
            return std::make_unique<iterm_encoder>(iterm_options{.cell_width = choice.pixels.cell_width,
                                                                 .cell_height = choice.pixels.cell_height,
                                                                 .png = indexed_png});
        case encoder_kind::direct_cells:
        case encoder_kind::indexed_cells:
        case encoder_kind::ansi_cells:
            break;
    }
    return open_encoder(choice.encoder, choice.ansi);
}

// There is no cell size here, so the pixel kinds do not fail but give 256-colour cells, the same
// as indexed_cells. With no default case, a compiler can warn when a new kind is left out.
std::unique_ptr<encoder> open_encoder(encoder_kind kind, const ansi_options& ansi) {
    switch (kind) {
        case encoder_kind::direct_cells:
            return std::make_unique<direct_cells>();
        case encoder_kind::ansi_cells:
            return std::make_unique<ansi_cells>(ansi);
        case encoder_kind::indexed_cells:
        case encoder_kind::sixel:
        case encoder_kind::kitty:
        case encoder_kind::iterm:
            break;
    }
    return std::make_unique<indexed_cells>();
}

// The keys are taken by value and moved on, so a caller that is done with them can hand them over
// without a copy.
std::unique_ptr<terminal_link> open_link(link_kind kind, std::vector<std::uint8_t> typed) {
    switch (kind) {
        case link_kind::tty:
            break;
    }
    return open_tty_link(std::move(typed));
}

}  // namespace platform::term
