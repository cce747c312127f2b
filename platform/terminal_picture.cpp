/*
 * Shows a 256-colour framebuffer in a text terminal, two picture pixels to a character cell.
 * fit_picture places a 4:3 area in the terminal, picture_scaler averages source pixels into a top
 * and a bottom colour per cell, and cell_encoder turns the cells into escape sequences. Scaler and
 * encoder each remember the previous frame, so unchanged source rows are not scaled again and
 * unchanged cells are mostly skipped. Cell colours are 0xRRGGBB in direct depth and xterm palette
 * indices otherwise, so both must be given the same depth. The layout passed to reset must also
 * match the scaler's size, or draw writes nothing.
 */
#include "terminal_picture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vga_tables.h"

namespace platform::term {

// The placement is worked out even when fits is false. A terminal of 80 x 24 gives height min(24,
// 30) = 24, width (192 + 1) / 3 = 64, left 8 and top 0.
layout fit_picture(int columns, int rows) {
    layout at;
    at.columns = columns;
    at.rows = rows;
    at.fits = columns >= min_columns && rows >= min_rows;
    if (columns <= 0 || rows <= 0) return at;
    // width : 2 * height = 4 : 3, the rest rounded to the nearest cell.
    at.height = std::min(rows, (3 * columns + 4) / 8);
    // Derived from the height just chosen, so a terminal short of rows narrows the picture instead
    // of stretching it.
    at.width = std::min(columns, (8 * at.height + 1) / 3);
    at.left = (columns - at.width) / 2;
    at.top = (rows - at.height) / 2;
    return at;
}

namespace {

constexpr std::array<int, 6> cube_levels = {0, 95, 135, 175, 215, 255};

// Halfway points 47.5, 115, 155, 195 and 235; a tie goes to the darker level.
int nearest_cube_level(int v) { return v < 48 ? 0 : v <= 115 ? 1 : (v - 36) / 40; }

// Squared distance is enough for comparing candidates, and its maximum of 3 * 255 * 255 fits an
// int easily.
int distance2(int r, int g, int b, const std::array<std::uint8_t, 3>& c) {
    const int dr = r - c[0], dg = g - c[1], db = b - c[2];
    return dr * dr + dg * dg + db * db;
}

}  // namespace

// Index 110 gives n = 94, which splits into levels 2, 3 and 4, that is 135, 175 and 215. Indices
// below 16 come out as black here; xterm256_index does not produce them.
std::array<std::uint8_t, 3> xterm256_rgb(std::uint8_t index) {
    if (index >= 232) {
        const auto v = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return {v, v, v};
    }
    const int n = std::max(0, index - 16);
    return {static_cast<std::uint8_t>(cube_levels[static_cast<std::size_t>(n / 36)]),
            static_cast<std::uint8_t>(cube_levels[static_cast<std::size_t>(n / 6 % 6)]),
            static_cast<std::uint8_t>(cube_levels[static_cast<std::size_t>(n % 6)])};
}

// Compares the nearest cube colour with the nearest grey and keeps the cube colour on a tie. For
// 128, 128, 128 the cube offers 102 (135 each) and the ramp 244 (128 each), so 244 wins.
std::uint8_t xterm256_index(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const int cube = 16 + 36 * nearest_cube_level(r) + 6 * nearest_cube_level(g) + nearest_cube_level(b);
    const int mean = (r + g + b) / 3;
    // Adding 5 rounds to the nearest step of 10; the clamp holds means darker than 8 or brighter
    // than 238 at the ends of the ramp.
    const int grey = 232 + std::clamp((mean - 8 + 5) / 10, 0, 23);
    const auto c = static_cast<std::uint8_t>(cube), gr = static_cast<std::uint8_t>(grey);
    return distance2(r, g, b, xterm256_rgb(gr)) < distance2(r, g, b, xterm256_rgb(c)) ? gr : c;
}

picture_scaler::picture_scaler(int width, int height, colour_depth depth)
    : width_(std::max(1, width)), height_(std::max(1, height)), depth_(depth) {
    // Output pixel i covers [i * S, (i + 1) * S) and source pixel s covers
    // [s * N, (s + 1) * N), both in units of 1 / (N * S) of the picture's
    // extent: the overlaps are whole numbers and each output pixel's sum to S.
    auto taps_for = [](int outputs, int sources) {
        std::vector<std::vector<tap>> taps(static_cast<std::size_t>(outputs));
        for (int i = 0; i < outputs; ++i) {
            const int from = i * sources, to = (i + 1) * sources;
            // Starts at the source pixel that holds the left edge and stops at the first one
            // beyond the right edge. With 64 outputs from 320 sources, output 0 takes sources 0 to
            // 4 with weight 64 each, 320 together.
            for (int s = from / outputs; s < sources && s * outputs < to; ++s) {
                const int overlap = std::min(to, (s + 1) * outputs) - std::max(from, s * outputs);
                if (overlap > 0)
                    taps[static_cast<std::size_t>(i)].push_back(
                        {static_cast<std::uint16_t>(s), static_cast<std::uint16_t>(overlap)});
            }
        }
        return taps;
    };
    column_taps_ = taps_for(width_, screen_width);
    // Two pixel rows per cell row: entry 2 * row feeds the cells' top colours and entry 2 * row +
    // 1 their bottom colours.
    row_taps_ = taps_for(2 * height_, screen_height);
    cells_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), cell{0, 0});
}

// Averages one row of cells from the source pixels. Each source row is first summed across with
// the column weights, then added with its row weight; the division waits until the end so that
// rounding happens once.
void picture_scaler::scale_cell_row(int row, const std::array<std::uint32_t, 256>& colours,
                                    std::span<const std::uint8_t, framebuffer_size> pixels) {
    constexpr std::uint32_t total = screen_width * screen_height;   // sum of all weights
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(width_) * 3);
    for (int half = 0; half < 2; ++half) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (const tap& ty : row_taps_[static_cast<std::size_t>(2 * row + half)]) {
            const std::uint8_t* source = pixels.data() + static_cast<std::size_t>(ty.source) * screen_width;
            for (int x = 0; x < width_; ++x) {
                std::uint32_t r = 0, g = 0, b = 0;
                for (const tap& tx : column_taps_[static_cast<std::size_t>(x)]) {
                    const std::uint32_t c = colours[source[tx.source]];
                    r += tx.weight * (c >> 16);
                    g += tx.weight * ((c >> 8) & 0xFF);
                    b += tx.weight * (c & 0xFF);
                }
                std::uint32_t* s = &sums[static_cast<std::size_t>(x) * 3];
                s[0] += ty.weight * r;
                s[1] += ty.weight * g;
                s[2] += ty.weight * b;
            }
        }
        for (int x = 0; x < width_; ++x) {
            const std::uint32_t* s = &sums[static_cast<std::size_t>(x) * 3];
            // Adding half the total before dividing rounds to the nearest level; without it the
            // picture would come out slightly dark.
            const std::uint32_t r = (s[0] + total / 2) / total, g = (s[1] + total / 2) / total,
                                b = (s[2] + total / 2) / total;
            // The palette index is chosen from the finished average, because indices themselves
            // cannot be averaged.
            const std::uint32_t colour =
                depth_ == colour_depth::direct
                    ? (r << 16) | (g << 8) | b
                    : xterm256_index(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                     static_cast<std::uint8_t>(b));
            cell& c = cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
                             static_cast<std::size_t>(x)];
            (half == 0 ? c.top : c.bottom) = colour;
        }
    }
}

// Answers false, leaving the cells as they were, when neither pixels nor colour table differ from
// the last frame scaled. A changed colour table makes every row count as changed, since the same
// pixel bytes then mean other colours.
bool picture_scaler::update(std::span<const std::uint8_t, framebuffer_size> pixels,
                            std::span<const std::uint8_t, dac_size> dac) {
    const bool all = !have_last_ || !std::equal(dac.begin(), dac.end(), last_dac_.begin());
    std::array<bool, screen_height> changed{};
    bool any = all;
    for (int y = 0; y < screen_height; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * screen_width;
        // On the first frame `all` is already true, so the comparison with last_pixels_ is not
        // reached before a frame has been stored there.
        changed[static_cast<std::size_t>(y)] =
            all || std::memcmp(pixels.data() + at, last_pixels_.data() + at, screen_width) != 0;
        any = any || changed[static_cast<std::size_t>(y)];
    }
    if (!any) return false;

    std::array<std::uint32_t, 256> colours;
    for (std::size_t i = 0; i < 256; ++i)
        colours[i] = (std::uint32_t{expand6(dac[3 * i])} << 16) | (std::uint32_t{expand6(dac[3 * i + 1])} << 8) |
                     expand6(dac[3 * i + 2]);
    // A cell row is scaled again when at least one source row feeding either half has changed; the
    // other rows keep their cells from earlier frames.
    for (int row = 0; row < height_; ++row) {
        bool touched = false;
        for (int half = 0; half < 2 && !touched; ++half)
            for (const tap& ty : row_taps_[static_cast<std::size_t>(2 * row + half)])
                if (changed[ty.source]) {
                    touched = true;
                    break;
                }
        if (touched) scale_cell_row(row, colours, pixels);
    }
    std::copy(pixels.begin(), pixels.end(), last_pixels_.begin());
    std::copy(dac.begin(), dac.end(), last_dac_.begin());
    have_last_ = true;
    return true;
}

std::vector<cell> frame_cells(std::span<const std::uint8_t, framebuffer_size> pixels,
                              std::span<const std::uint8_t, dac_size> dac, const layout& at,
                              colour_depth depth) {
    // A new scaler has no last frame, so this update scales every row. A layout of width or height
    // 0 is raised to 1 by the scaler, and draw then rejects the cells because the count differs.
    picture_scaler scaler(at.width, at.height, depth);
    scaler.update(pixels, dac);
    return scaler.cells();
}

// ---- the encoder ----

namespace {

constexpr std::string_view upper_half = "\u2580";
constexpr std::string_view lower_half = "\u2584";
constexpr std::string_view full_block = "\u2588";

// Digits are filled in from the end of the buffer, and ten hold the largest 32-bit value. The loop
// runs at least once, so 0 is written as one digit.
void append_number(std::string& out, std::uint32_t n) {
    char digits[10];
    int at = 10;
    do {
        digits[--at] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    out.append(digits + at, static_cast<std::size_t>(10 - at));
}

// Writes just the parameters, without the opening or the final m, so that append_cell can join a
// foreground and a background in one sequence.
void append_colour(std::string& out, bool foreground, std::uint32_t colour, colour_depth depth) {
    out += foreground ? "38;" : "48;";
    if (depth == colour_depth::direct) {
        out += "2;";
        append_number(out, colour >> 16);
        out += ';';
        append_number(out, (colour >> 8) & 0xFF);
        out += ';';
        append_number(out, colour & 0xFF);
    } else {
        out += "5;";
        append_number(out, colour);
    }
}

}  // namespace

// Makes the next draw clear the screen and write every cell for the new layout.
void cell_encoder::reset(const layout& at, colour_depth depth) {
    at_ = at;
    depth_ = depth;
    cleared_ = false;
    shown_.clear();
    forget_pen();
}

// Drops what is assumed about the terminal's colours and cursor, while shown_ stays: the next draw
// still writes changed cells only, but its first move is an absolute one.
void cell_encoder::forget_pen() {
    pen_ = {};
    cursor_column_ = cursor_row_ = -1;
}

// Writes one cell with the fewest colour changes and leaves the pen as the terminal will have it.
// The pen is a parameter so that draw can try cells out on a copy.
void cell_encoder::append_cell(cell c, pen& p, colour_depth depth, std::string& out) {
    // Compared as 64-bit signed values, so that a pen colour of -1, meaning unknown, equals no
    // real colour.
    const auto top = static_cast<std::int64_t>(c.top), bottom = static_cast<std::int64_t>(c.bottom);
    std::int64_t fg = p.fg, bg = p.bg;
    std::string_view glyph;
    if (top == bottom) {
        // A space needs only the background, a full block only the foreground.
        if (bg == top) glyph = " ";
        else if (fg == top) glyph = full_block;
        else {
            bg = top;
            glyph = " ";
        }
    } else {
        // Upper half: foreground on top. Lower half: the other way round.
        const int upper_cost = (fg != top) + (bg != bottom);
        // With the pen at foreground red and background blue, a cell of blue over red costs 2
        // changes as an upper half and 0 as a lower half, so the lower half is written with no
        // colour sequence.
        const int lower_cost = (fg != bottom) + (bg != top);
        if (upper_cost <= lower_cost) {
            fg = top;
            bg = bottom;
            glyph = upper_half;
        } else {
            fg = bottom;
            bg = top;
            glyph = lower_half;
        }
    }
    const bool set_fg = fg != p.fg, set_bg = bg != p.bg;
    if (set_fg || set_bg) {
        out += "\x1b[";
        if (set_fg) append_colour(out, true, static_cast<std::uint32_t>(fg), depth);
        if (set_fg && set_bg) out += ';';
        if (set_bg) append_colour(out, false, static_cast<std::uint32_t>(bg), depth);
        out += 'm';
    }
    p.fg = fg;
    p.bg = bg;
    out += glyph;
}

// Sends nothing when the cursor is already there, a relative move to the right within the row, or
// else an absolute position, which counts from 1. A count of 1 and a first column are left out
// because they are the defaults.
void cell_encoder::move_to(int column, int row, std::string& out) {
    if (cursor_row_ == row && cursor_column_ == column) return;
    if (cursor_row_ == row && cursor_column_ >= 0 && column > cursor_column_) {
        out += "\x1b[";
        if (column - cursor_column_ > 1) append_number(out, static_cast<std::uint32_t>(column - cursor_column_));
        out += 'C';
    } else {
        out += "\x1b[";
        append_number(out, static_cast<std::uint32_t>(row + 1));
        if (column > 0) {
            out += ';';
            append_number(out, static_cast<std::uint32_t>(column + 1));
        }
        out += 'H';
    }
    cursor_column_ = column;
    cursor_row_ = row;
}

// Appends to `out` what turns the cells last drawn into `next`. A vector of the wrong size is
// ignored and leaves the state untouched.
void cell_encoder::draw(const std::vector<cell>& next, std::string& out) {
    const std::size_t count = static_cast<std::size_t>(at_.width) * static_cast<std::size_t>(at_.height);
    if (next.size() != count) return;
    if (!cleared_) {
        // The margins black (on terminals that clear with the current
        // background), the picture's cells all written below.
        out += depth_ == colour_depth::direct ? "\x1b[0;48;2;0;0;0m\x1b[2J" : "\x1b[0;48;5;16m\x1b[2J";
        // The reset leaves the foreground at the terminal's own default, which has no number here,
        // hence -1. Black is index 16 because terminals let users redefine the first 16 colours.
        pen_ = {-1, depth_ == colour_depth::direct ? 0 : 16};
        cursor_column_ = cursor_row_ = -1;
        cleared_ = true;
        shown_.clear();
    }
    const bool everything = shown_.size() != count;
    for (int y = 0; y < at_.height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(at_.width);
        int x = 0;
        while (x < at_.width) {
            if (!everything && next[row + static_cast<std::size_t>(x)] == shown_[row + static_cast<std::size_t>(x)]) {
                ++x;
                continue;
            }
            const int screen_x = at_.left + x, screen_y = at_.top + y;
            // A short gap of unchanged cells may cost less written again than
            // jumped over.
            if (cursor_row_ == screen_y && cursor_column_ >= at_.left && cursor_column_ < screen_x &&
                screen_x - cursor_column_ <= 3) {
                // Built with a copy of the pen, so a rejected attempt leaves the real one alone.
                // Three spaces in the current background take 3 bytes against 4 for the jump and
                // are written again; two half blocks take 6 and are jumped over.
                std::string again;
                pen p = pen_;
                for (int g = cursor_column_ - at_.left; g < x; ++g)
                    append_cell(next[row + static_cast<std::size_t>(g)], p, depth_, again);
                const std::size_t jump = screen_x - cursor_column_ > 1 ? 4 : 3;
                if (again.size() <= jump) {
                    out += again;
                    pen_ = p;
                    cursor_column_ = screen_x;
                }
            }
            // Sends nothing if the gap was just written again, since the cursor is then already at
            // this cell.
            move_to(screen_x, screen_y, out);
            append_cell(next[row + static_cast<std::size_t>(x)], pen_, depth_, out);
            ++cursor_column_;
            // With autowrap off the cursor stays in the last column.
            if (cursor_column_ >= at_.columns) cursor_column_ = -1;
            ++x;
        }
    }
    shown_ = next;
}

}  // namespace platform::term
