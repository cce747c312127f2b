// The picture in the 16 ANSI colours as half-block cells, for the terminals
// a board's callers use (SyncTERM, NetRunner, web terminals, xterm): the
// glyphs as code page 437 bytes (DFh, DCh, DBh), as UTF-8 where the terminal
// takes it, or as spaces alone where it has nothing but ASCII; bright
// foregrounds by bold, bright backgrounds where the terminal has them.
//
// Binds: SGR 0, 1, 5, 30 to 37, 40 to 47 (and 90 to 97, 100 to 107 for
// terminals with bright backgrounds of their own). Needs: cell_encoder.h,
// ansi_colours.h.
//  [X] a cell drawn in the colours it has, the pen's where they are those
//  [X] bright backgrounds by iCE colour (blink as bright, CSI ?33h, which
//      the link sets) or by SGR 100 to 107, or none: then a cell with two
//      bright colours shows its nearer one dark
//  [X] ASCII: each cell one colour, a space on its background
//  [X] never a byte FFh
#pragma once

#include <string>
#include <vector>

#include "cell_encoder.h"
#include "cell_writer.h"

namespace platform::term {

// How the terminal takes the glyphs.
enum class charset { cp437, utf8, ascii };
// How the terminal shows bright backgrounds, if at all.
enum class bright_backgrounds { none, ice, aixterm };

struct ansi_options {
    charset glyphs = charset::cp437;
    bright_backgrounds bright = bright_backgrounds::none;
    friend bool operator==(const ansi_options&, const ansi_options&) = default;
};

// The cells (ANSI colours, as the scaler gives them in colour_depth::ansi16)
// as a terminal with these options shows them.
std::vector<cell> ansi_showable(std::vector<cell> cells, const ansi_options& options);
// The same in place.
void make_showable(std::vector<cell>& cells, const ansi_options& options);

// Appends the SGR sequence that changes the pen from `from` to `to` (ANSI
// colours 0 to 15; -1 not known) on a terminal that shows bright
// backgrounds so. A foreground or background that must get darker goes
// through SGR 0 (ANSI.SYS knows no other way); nothing when they are the
// same. `blink`: the text screen's blinking cells (SGR 5, not with iCE).
void append_ansi_pen(std::string& out, pen from, pen to, bright_backgrounds bright, bool blink_from = false,
                     bool blink_to = false);

// The bytes append_ansi_pen appends for a cell's pen change (no blinking).
std::size_t ansi_pen_length(pen from, pen to, bright_backgrounds bright);

// The glyph as the terminal takes it.
std::string_view ansi_glyph(glyph g, charset glyphs);

class ansi_cells final : public cell_encoder {
public:
    explicit ansi_cells(ansi_options options);

private:
    const std::vector<cell>& showable(const std::vector<cell>& scaled) override;

    ansi_options options_;
    std::vector<cell> showable_;
};

}  // namespace platform::term
