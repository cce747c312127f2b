// The picture as terminal cells: where it goes in a terminal of a given
// size, the scaler from 320 x 200 pixels to half-block cells, the 256-colour
// fallback and the encoder that turns a refresh into the escape sequences
// for the cells that changed. No I/O: the terminal display
// (terminal_display.cpp) writes what these produce, the tests and the bench
// drive them directly.
//
// Binds: nothing of the host; writes the escape sequences of xterm and
// terminals like it. Needs: machine.h, colour.h.
//  [X] the picture 4:3 as near as whole cells allow, centred, in terminals
//      from 40 x 15 cells up; two pixels a cell (upper and lower half block)
//  [X] each pixel of a cell the mean of the source area it covers, so no
//      source pixel is lost at any size
//  [X] 24-bit colour, or the xterm 256 colours chosen by perceived
//      difference, ordered-dithered where none is near
//  [X] only the cells that changed are written, with the fewest bytes of
//      cursor moves and colours it finds; in 24-bit colour a cell may be
//      shown within its pixels' slack (a DAC step, more at edges), never
//      drifting further
//  [ ] the 16 system colours are never used: every terminal draws them
//      differently
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "colour.h"
#include "dos.h"
#include "machine.h"

namespace platform::term {

// The smallest terminal that shows anything useful: a 40 x 30 pixel picture.
inline constexpr int min_columns = 40;
inline constexpr int min_rows = 15;

// The picture's place in the terminal: cells [left, left + width) x
// [top, top + height), counted from 0. Each cell shows two pixels, one above
// the other, so the picture is width x 2 * height pixels, 4:3 as near as
// whole cells allow, and centred.
struct layout {
    int columns = 0;  // the terminal's size
    int rows = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool fits = false;  // at least min_columns x min_rows
    friend bool operator==(const layout&, const layout&) = default;
};
layout fit_picture(int columns, int rows);

// How colours are written: 24-bit SGR, or the nearest of the xterm
// 256-colour cube and grey ramp.
enum class colour_depth { direct, indexed };

// The nearest xterm colour as the eye sees it (by distance in OKLab; 16 to
// 255: the 16 system colours are left out, every terminal draws them
// differently).
std::uint8_t xterm256_index(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// The xterm colour for a pixel of colour r, g, b at picture pixel (x, y):
// an ordered dither, where the nearest colour is far off, of the nearest and
// a second colour in the share whose mix comes nearest (a 4 x 4 pattern that
// depends only on the colour and the place, so unchanged parts of the
// picture keep their cells); the nearest colour where it is near enough.
std::uint8_t xterm256_dithered(std::uint8_t r, std::uint8_t g, std::uint8_t b, int x, int y);
// The 24-bit colour xterm gives an index of 16 to 255.
std::array<std::uint8_t, 3> xterm256_rgb(std::uint8_t index);

// One cell: the colour of its upper and lower pixel, each 0xRRGGBB in direct
// colour or a 256-colour index.
struct cell {
    std::uint32_t top;
    std::uint32_t bottom;
    friend bool operator==(cell, cell) = default;
};

// How far (in each of red, green and blue, 0 to 255) what a terminal shows
// in 24-bit colour may be from a pixel's exact mean: one step of the VGA's
// 6-bit DAC anywhere, and where the pixel averages unlike source pixels (an
// edge) a twelfth of their largest difference in any channel. The mean of
// such a pixel stands for detail the cell cannot show anyway; an error that
// size is a coverage error of under a twelfth, as fine as smooth edges get.
inline constexpr int dac_step_slack = 4;
inline constexpr int edge_slack_share = 12;
constexpr int pixel_slack(int spread) {
    return spread / edge_slack_share > dac_step_slack ? spread / edge_slack_share : dac_step_slack;
}

// Whether a cell shown as `shown` stands for `target` within `slack` (the
// slack of its upper and lower pixel): every channel at most that far off.
bool within_slack(cell shown, cell target, cell slack);

// Scales refreshes down (or up) to width x 2 * height pixels by area
// averaging: every output pixel is the mean of the source area it covers,
// partly covered source pixels weighed by the part covered. In direct
// colour it also tells each pixel's slack (pixel_slack of the largest
// per-channel difference among the source pixels it covers); indexed
// colours are exact (slack 0). Remembers the last frame it saw and redoes
// only the cell rows whose source rows changed.
class picture_scaler {
public:
    picture_scaler(int width, int height, colour_depth depth);

    // Brings cells() up to `pixels` through `dac`; answers whether any cell
    // may have changed.
    bool update(std::span<const std::uint8_t, framebuffer_size> pixels,
                std::span<const std::uint8_t, dac_size> dac);
    const std::vector<cell>& cells() const { return cells_; }
    // Per cell, the slack of its upper and lower pixel (in place of colours).
    const std::vector<cell>& slack() const { return slack_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    struct tap {
        std::uint16_t source;  // source pixel (column or row)
        std::uint16_t weight;  // covered part, in units where a whole output pixel is the source size
    };
    void scale_cell_row(int row, const std::array<std::uint32_t, 256>& colours,
                        std::span<const std::uint8_t, framebuffer_size> pixels);
    // The largest difference in any channel among the source pixels of the
    // given row and column taps.
    static int spread(const std::vector<tap>& rows, const std::vector<tap>& columns,
                      const std::array<std::uint32_t, 256>& colours,
                      std::span<const std::uint8_t, framebuffer_size> pixels);

    int width_;
    int height_;
    colour_depth depth_;
    std::vector<std::vector<tap>> column_taps_;  // per output column
    std::vector<std::vector<tap>> row_taps_;     // per output pixel row
    std::vector<cell> cells_;
    std::vector<cell> slack_;
    bool have_last_ = false;
    std::array<std::uint8_t, framebuffer_size> last_pixels_{};
    std::array<std::uint8_t, dac_size> last_dac_{};
};

// The picture's cells for one frame at one layout (what a terminal of that
// size ends up showing for it).
std::vector<cell> frame_cells(std::span<const std::uint8_t, framebuffer_size> pixels,
                              std::span<const std::uint8_t, dac_size> dac, const layout& at,
                              colour_depth depth);
// The same with each cell's slack: what a terminal may show for the frame.
struct frame_picture {
    std::vector<cell> cells;
    std::vector<cell> slack;
};
frame_picture frame_cells_and_slack(std::span<const std::uint8_t, framebuffer_size> pixels,
                                    std::span<const std::uint8_t, dac_size> dac, const layout& at,
                                    colour_depth depth);

// Knows what the terminal shows in the picture's cells, the colours it
// draws with and where its cursor is, and appends the shortest bytes it can
// find to bring the terminal to the next cells.
//
// With slack, a cell whose shown colours are within the slack of the next
// ones is left as it is, and a cell is drawn with the colours the terminal
// already has where they are within its slack; a colour it must set is
// chosen in the slack of the cell and as many of the following cells in
// the row as can share it, the 256-colour form when that is one of the
// xterm colours exactly. Every shown cell is then within the slack of the
// last cells drawn, measured from those cells themselves, never from what
// was shown before: small changes cannot add up.
class cell_encoder {
public:
    // Forgets what the terminal shows: the next draw clears the screen and
    // writes every cell.
    void reset(const layout& at, colour_depth depth);
    // Appends what brings the terminal from what it shows to `next` (the
    // picture's cells, row by row) exactly.
    void draw(const std::vector<cell>& next, std::string& out);
    // The same within `slack` (per cell, as picture_scaler::slack gives it;
    // honoured in direct colour only).
    void draw(const std::vector<cell>& next, const std::vector<cell>& slack, std::string& out);
    // The terminal was written by someone else (colours and cursor unknown).
    void forget_pen();
    // What the terminal shows in the picture's cells after the last draw.
    const std::vector<cell>& shown() const { return shown_; }

private:
    struct pen {
        std::int64_t fg = -1;  // -1: not known
        std::int64_t bg = -1;
    };
    // Appends cell `x` of a row (`next` and `slack` point at the row's
    // first cell, `width` cells) and answers what it shows.
    cell append_cell(const cell* next, const cell* slack, int x, int width, pen& p, std::string& out) const;
    void move_to(int column, int row, std::string& out);

    layout at_{};
    colour_depth depth_ = colour_depth::direct;
    bool cleared_ = false;
    std::vector<cell> shown_;
    pen pen_;
    int cursor_column_ = -1;  // 0-based screen position, -1: not known
    int cursor_row_ = -1;
};

}  // namespace platform::term
