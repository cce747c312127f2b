// The picture's cells written to a terminal: what the encoders of cells
// share. It knows what the terminal shows in the picture's cells, the
// colours it draws with and where its cursor is, and appends the fewest
// bytes it finds to bring it to the next cells: only the cells that
// changed, with the cheapest cursor moves, each cell drawn the way its kind
// of output (cell_colours) finds cheapest with the pen as it is.
//
// Binds: the escape sequences of xterm and terminals like it (CSI cursor
// moves, SGR colours, ED) and the half-block glyphs in UTF-8. Needs:
// cells.h, layout.h.
//  [X] the screen cleared once, the margins black, every cell written
//  [X] only the cells that changed, or that are no longer within their
//      slack; a short run of unchanged cells written again where that costs
//      less than jumping over it
//  [X] each cell as an upper half, a lower half, a space or a full block,
//      whichever costs fewest bytes with the colours the pen has
//  [X] autowrap off: the cursor stays in the last column
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cells.h"
#include "layout.h"

namespace platform::term {

// The colours the terminal draws with: -1 where not known.
struct pen {
    std::int64_t fg = -1;
    std::int64_t bg = -1;
};

// The glyphs a cell is drawn with, and which of its pixels the foreground
// and the background show in each.
enum class glyph : std::uint8_t { upper_half, lower_half, space, full_block };
enum class pixels_of : std::uint8_t { none, top, bottom, both };
struct way {
    glyph shape;
    pixels_of fg;
    pixels_of bg;
};
inline constexpr std::array<way, 4> ways = {{{glyph::upper_half, pixels_of::top, pixels_of::bottom},
                                             {glyph::lower_half, pixels_of::bottom, pixels_of::top},
                                             {glyph::space, pixels_of::none, pixels_of::both},
                                             {glyph::full_block, pixels_of::both, pixels_of::none}}};

// The glyph's bytes in UTF-8.
constexpr std::string_view glyph_text(glyph g) {
    switch (g) {
        case glyph::upper_half:
            return "\u2580";
        case glyph::lower_half:
            return "\u2584";
        case glyph::full_block:
            return "\u2588";
        case glyph::space:
            break;
    }
    return " ";
}

// How a cell is drawn: its glyph and the pen's colours then (the colours as
// the cells give them).
struct cell_drawing {
    glyph shape;
    std::int64_t fg;
    std::int64_t bg;
};
// The cell a drawing shows.
cell shown_by(const cell_drawing& d);

// A row of the picture as it is to be: its cells and their slack (nullptr:
// exact).
struct cell_row {
    const cell* next;
    const cell* slack;
    int width;
};

// What a kind of cell output decides for itself: how a cell is drawn with
// the pen as it is, and how it writes a colour.
class cell_colours {
public:
    virtual ~cell_colours() = default;
    // Whether a cell may be shown within its slack (else exactly).
    virtual bool honours_slack() const = 0;
    // The cell colour of xterm colour 16 (black), the screen's clearing colour.
    virtual std::uint32_t black() const = 0;
    // How cell `x` of `row` is drawn with the pen `p`.
    virtual cell_drawing choose(const cell_row& row, int x, pen p) const = 0;
    // Appends the SGR parameters of a colour: 38;... for the foreground,
    // 48;... for the background.
    virtual void append_colour(std::string& out, bool foreground, std::uint32_t colour) const = 0;
    // Appends what changes the pen from `from` to `to` (one SGR sequence of
    // the colours that change, each as append_colour writes it).
    virtual void append_pen(std::string& out, pen from, pen to) const;
    // The bytes of a glyph (UTF-8 unless the kind of output says otherwise).
    virtual std::string_view glyph_bytes(glyph g) const { return glyph_text(g); }
    // What clears the screen to black, after which the pen's background is
    // black() and its foreground not known.
    virtual std::string_view clear_screen() const { return "\x1b[0;48;5;16m\x1b[2J"; }
};

// Appends a number in decimal.
void append_number(std::string& out, std::uint32_t n);
// The decimal digits of a number below 1000.
constexpr std::size_t digits(std::uint32_t n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// What register_colour (below) answers where no colour shows the pixels.
inline constexpr std::int64_t no_colour = -1;

// The way to draw a cell that costs fewest bytes with the pen `p` (the first
// of the cheapest in the order of `ways`): `register_colour(held, which)`
// answers the colour a pen register holding `held` is to have to show
// `which` of the cell's pixels (`held` itself where it does already,
// no_colour where no colour can), `colour_length(colour)` the bytes of its
// SGR parameters.
template <class RegisterColour, class ColourLength>
cell_drawing cheapest_drawing(pen p, RegisterColour register_colour, ColourLength colour_length) {
    std::size_t best = SIZE_MAX;
    cell_drawing chosen{glyph::space, p.fg, p.bg};
    for (const way& w : ways) {
        std::int64_t colour[2] = {p.fg, p.bg};
        const pixels_of shows[2] = {w.fg, w.bg};
        bool possible = true;
        for (int k = 0; k < 2 && possible; ++k) {
            if (shows[k] == pixels_of::none) continue;
            colour[k] = register_colour(colour[k], shows[k]);
            possible = colour[k] != no_colour;
        }
        if (!possible) continue;
        const bool set_fg = colour[0] != p.fg, set_bg = colour[1] != p.bg;
        std::size_t cost = glyph_text(w.shape).size();
        if (set_fg) cost += colour_length(static_cast<std::uint32_t>(colour[0]));
        if (set_bg) cost += colour_length(static_cast<std::uint32_t>(colour[1]));
        if (set_fg || set_bg) cost += 3 + static_cast<std::size_t>(set_fg && set_bg);  // ESC [ m and a ;
        if (cost < best) {
            best = cost;
            chosen = {w.shape, colour[0], colour[1]};
        }
    }
    return chosen;
}

class cell_writer {
public:
    // `colours` outlives the writer.
    explicit cell_writer(const cell_colours& colours) : colours_(&colours) {}

    // Forgets what the terminal shows: the next draw clears the screen and
    // writes every cell of the picture laid out at `at`.
    void reset(const layout& at);
    // The terminal was written by someone else (colours and cursor unknown).
    void forget_pen();
    // Appends what brings the terminal from what it shows to `next` (the
    // picture's cells, row by row) exactly.
    void draw(const std::vector<cell>& next, std::string& out);
    // The same within `slack` (per cell, as picture_scaler::slack gives it),
    // where the colours honour it.
    //
    // With slack, a cell whose shown colours are within the slack of the
    // next ones is left as it is; the colours decide how near the others
    // are drawn. Every shown cell is then within the slack of the last cells
    // drawn, measured from those cells themselves, never from what was shown
    // before: small changes cannot add up.
    void draw(const std::vector<cell>& next, const std::vector<cell>& slack, std::string& out);
    // What the terminal shows in the picture's cells after the last draw.
    const std::vector<cell>& shown() const { return shown_; }

private:
    void clear_screen(std::string& out);
    void draw_row(int y, const cell_row& row, bool everything, std::string& out);
    // Writes the cells between the cursor and cell `x` of the row again
    // where that costs no more than moving the cursor over them.
    void rewrite_gap(int y, const cell_row& row, int x, std::string& out);
    void move_to(int column, int row, std::string& out);
    // Appends cell `x` of the row, drawn with pen `p`, and answers what it shows.
    cell append_cell(const cell_row& row, int x, pen& p, std::string& out) const;

    const cell_colours* colours_;
    layout at_{};
    bool cleared_ = false;
    std::vector<cell> shown_;
    pen pen_;
    int cursor_column_ = -1;  // 0-based screen position, -1: not known
    int cursor_row_ = -1;
};

}  // namespace platform::term
