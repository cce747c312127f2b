/*
 * Draws the picture as sixel images at the terminal's own resolution, scaling it here through
 * nearest-source tables. reset builds those tables and their inverses, which lead from a changed
 * source box to the output pixels showing it. draw collects the boxes to repaint, grows them to
 * whole cells and passes each to write_image, which assigns colour registers and emits bands of
 * six rows. The saved pixels and colours decide what the next draw sends, and reset must come
 * before the first draw.
 */
#include "sixel_encoder.h"

#include <algorithm>
#include <cstring>

namespace platform::term {

namespace {

void put_number(std::string& out, int n) { out += std::to_string(n); }

// `count` sixels of value `sixel` (0 to 63), as few bytes as sixel allows.
void put_run(std::string& out, int sixel, int count) {
    // Sixel data are the characters from '?' for 0 to '~' for 63.
    const char c = static_cast<char>('?' + sixel);
    // A repeat costs at least three bytes, so it pays only from four on: "!4A" against "AAAA".
    if (count > 3) {
        out += '!';
        put_number(out, count);
        out += c;
    } else {
        out.append(static_cast<std::size_t>(count), c);
    }
}

}  // namespace

void sixel_encoder::reset(const layout& at) {
    place_ = fit_pixel_picture(at, options_.cell_width, options_.cell_height);
    const pixel_box& p = place_.picture;
    column_source_ = nearest_sources(p.w, screen_width);
    row_source_ = nearest_sources(p.h, screen_height);
    // Per source pixel the output pixels [from, to) that read it (the
    // sources grow along the outputs); one that none reads (a picture smaller
    // than the source) gets an empty range where the next one's starts.
    auto ranges = [](const std::vector<int>& source, int sources, std::vector<int>& from,
                     std::vector<int>& to) {
        from.assign(static_cast<std::size_t>(sources), 0);
        to.assign(static_cast<std::size_t>(sources), 0);
        std::size_t o = 0;
        // o only moves forward, so one pass serves all sources. For outputs reading 0, 0, 1, 3 the
        // ranges are [0,2), [2,3), [3,3) and [3,4).
        for (int s = 0; s < sources; ++s) {
            while (o < source.size() && source[o] < s) ++o;
            from[static_cast<std::size_t>(s)] = static_cast<int>(o);
            while (o < source.size() && source[o] == s) ++o;
            to[static_cast<std::size_t>(s)] = static_cast<int>(o);
        }
    };
    ranges(column_source_, screen_width, columns_from_, columns_to_);
    ranges(row_source_, screen_height, rows_from_, rows_to_);
    drawn_ = false;
    cleared_ = false;
}

pixel_box sixel_encoder::whole_cells(const pixel_box& box) const {
    // Some terminals (mlterm) keep a sixel picture by cells: an image over
    // part of a cell takes the whole cell, its other pixels blank.
    const pixel_box& p = place_.picture;
    const int cw = place_.cell_width, ch = place_.cell_height;
    // Cells are counted from the screen's corner, while the picture may start inside one, so the
    // rounding is done in screen pixels and then cut to the picture. With p.x = 4, cells of 8 and
    // a box at 6 of width 3, screen pixels 10 to 12 grow to 8 to 15, which is a box at 4 of width
    // 8.
    const int x0 = std::max(p.x, (p.x + box.x) / cw * cw);
    const int y0 = std::max(p.y, (p.y + box.y) / ch * ch);
    const int x1 = std::min(p.x + p.w, (p.x + box.x + box.w + cw - 1) / cw * cw);
    const int y1 = std::min(p.y + p.h, (p.y + box.y + box.h + ch - 1) / ch * ch);
    return {.x = x0 - p.x, .y = y0 - p.y, .w = x1 - x0, .h = y1 - y0};
}

bool sixel_encoder::draw(std::span<const std::uint8_t, framebuffer_size> pixels,
                         std::span<const std::uint8_t, dac_size> dac, std::string& out) {
    const pixel_box& p = place_.picture;
    if (p.empty()) return false;
    boxes_.clear();
    const bool new_colours = !drawn_ || std::memcmp(dac.data(), last_dac_.data(), dac_size) != 0;
    if (new_colours) {
        boxes_.push_back({.x = 0, .y = 0, .w = p.w, .h = p.h});
    } else {
        const std::vector<pixel_box> changed = changed_boxes(pixels, last_pixels_);
        if (changed.empty()) return false;
        for (const pixel_box& source : changed) {
            const int x0 = columns_from_[static_cast<std::size_t>(source.x)];
            // The end is exclusive, taken from the last source column of the box, so x1 - x0 is
            // the width. It is 0 when no output column reads the box.
            const int x1 = columns_to_[static_cast<std::size_t>(source.x + source.w - 1)];
            const int y0 = rows_from_[static_cast<std::size_t>(source.y)];
            const int y1 = rows_to_[static_cast<std::size_t>(source.y + source.h - 1)];
            boxes_.push_back(whole_cells({.x = x0, .y = y0, .w = x1 - x0, .h = y1 - y0}));
        }
    }
    std::memcpy(last_pixels_.data(), pixels.data(), framebuffer_size);
    std::memcpy(last_dac_.data(), dac.data(), dac_size);
    drawn_ = true;
    if (!cleared_) {
        // The margins black on terminals that clear with the current
        // background, and no picture left of an earlier layout.
        out += "\x1b[0;40m\x1b[2J\x1b[0m";
        // Sent before any image, so that the registers the first one defines are still there for
        // those after it.
        if (shares()) out += "\x1b[?1070l";
        cleared_ = true;
    }
    // With shared registers only a new colour table calls for definitions; the images between two
    // changes carry none.
    bool define_all = shares() && new_colours;
    for (const pixel_box& box : boxes_) {
        // A source box that no output pixel reads can still be empty after growing.
        if (box.empty()) continue;
        write_image(box, pixels, dac, define_all, out);
        define_all = false;
    }
    return true;
}

std::string sixel_encoder::on_leaving() const {
    // The mode is set back only where draw could have reset it and it was set before.
    return shares() && options_.private_registers_before ? "\x1b[?1070h" : "";
}

void sixel_encoder::write_image(const pixel_box& box, std::span<const std::uint8_t, framebuffer_size> pixels,
                                std::span<const std::uint8_t, dac_size> dac, bool define_all,
                                std::string& out) {
    const pixel_box& p = place_.picture;
    const int cw = place_.cell_width, ch = place_.cell_height;
    const int screen_x = p.x + box.x, screen_y = p.y + box.y;
    const int column = screen_x / cw, row = screen_y / ch;
    // The cursor can only stand at a cell's corner, so the image starts there and the box lies ox,
    // oy pixels inside it. At screen_x = 13 with cells of 8, the column is 1 and ox is 5.
    const int ox = screen_x % cw, oy = screen_y % ch;

    // The colours the box draws with, and a register for each.
    std::array<std::uint32_t, 256> uses{};
    for (int y = box.y; y < box.y + box.h; ++y) {
        const std::uint8_t* source_row =
            pixels.data() + static_cast<std::size_t>(row_source_[static_cast<std::size_t>(y)]) * screen_width;
        for (int x = box.x; x < box.x + box.w; ++x)
            ++uses[source_row[column_source_[static_cast<std::size_t>(x)]]];
    }
    std::vector<int> used;
    for (int c = 0; c < 256; ++c)
        if (uses[static_cast<std::size_t>(c)]) used.push_back(c);
    // At least one register, so kept is never empty when the nearest colour is sought below.
    const int registers = std::clamp(options_.registers, 1, 256);
    std::vector<int> kept = used;  // the colours with a register of their own
    if (static_cast<int>(used.size()) > registers) {
        // Most used first; equal counts stay in colour order, so the same box always keeps the
        // same colours.
        std::stable_sort(kept.begin(), kept.end(), [&](int a, int b) {
            return uses[static_cast<std::size_t>(a)] > uses[static_cast<std::size_t>(b)];
        });
        kept.resize(static_cast<std::size_t>(registers));
    }
    std::array<int, 256> register_of{};
    register_of.fill(-1);
    // With 256 registers a colour's number is its register, as the shared definitions need. With
    // fewer, they are numbered in the order of kept.
    for (std::size_t i = 0; i < kept.size(); ++i)
        register_of[static_cast<std::size_t>(kept[i])] = registers >= 256 ? kept[i] : static_cast<int>(i);
    auto component = [&](int c, int k) { return static_cast<int>(dac[static_cast<std::size_t>(c) * 3 + k]); };
    for (const int c : used) {
        if (register_of[static_cast<std::size_t>(c)] >= 0) continue;
        // The start value is above any possible distance, 3 * 63 * 63 = 11907. On a tie the
        // earlier entry wins, which is the more used colour.
        int best = kept.front(), best_d = 1 << 30;
        for (const int k : kept) {
            int d = 0;
            for (int j = 0; j < 3; ++j)
                d += (component(c, j) - component(k, j)) * (component(c, j) - component(k, j));
            if (d < best_d) best_d = d, best = k;
        }
        // From here on each colour in the box has a register, so the band loop never indexes with
        // -1.
        register_of[static_cast<std::size_t>(c)] = register_of[static_cast<std::size_t>(best)];
    }

    out += "\x1b[";
    put_number(out, row + 1);
    out += ';';
    put_number(out, column + 1);
    out += "H\x1bP9;1;0q\"1;1";
    std::vector<int> all;
    // Left empty when the shared registers are already set, and then the loop below writes no
    // definitions.
    if (define_all) {
        for (int c = 0; c < 256; ++c) all.push_back(c);
    }
    // Shared, the registers are the colour table's entries themselves.
    for (const int k : shares() ? all : kept) {
        out += '#';
        put_number(out, shares() ? k : register_of[static_cast<std::size_t>(k)]);
        out += ";2;";
        put_number(out, sixel_percent(component(k, 0)));
        out += ';';
        put_number(out, sixel_percent(component(k, 1)));
        out += ';';
        put_number(out, sixel_percent(component(k, 2)));
    }

    // Bands of six image rows; the image's first oy rows and ox columns are
    // before the box, left as they are.
    const int w = box.w;
    const int image_h = oy + box.h;
    // One row of w sixels for each register. It is cleared in full only here; each band then
    // clears just what it used.
    band_.assign(static_cast<std::size_t>(w) * 256, 0);
    // Per register in the band: the first and last box column it draws in.
    std::array<int, 256> first_x{}, last_x{};
    first_x.fill(-1);
    std::vector<int> band_registers;
    // With oy = 4 and a box 10 high, image_h is 14 and the bands start at 0, 6 and 12; the first
    // uses only its lower two rows. A band wholly above the box has no registers and comes out as
    // a bare '-'.
    for (int band_top = 0; band_top < image_h; band_top += 6) {
        band_registers.clear();
        for (int k = 0; k < 6; ++k) {
            const int iy = band_top + k;
            if (iy < oy || iy >= image_h) continue;
            const int y = box.y + iy - oy;
            const std::uint8_t* source_row =
                pixels.data() +
                static_cast<std::size_t>(row_source_[static_cast<std::size_t>(y)]) * screen_width;
            const int* sources = column_source_.data() + box.x;
            // The lowest bit is the band's top row.
            const std::uint8_t bit = static_cast<std::uint8_t>(1 << k);
            for (int i = 0; i < w; ++i) {
                const auto r = static_cast<std::size_t>(register_of[source_row[sources[i]]]);
                // -1 means the register has not been met in this band, so each is listed once.
                if (first_x[r] < 0) {
                    first_x[r] = last_x[r] = i;
                    band_registers.push_back(static_cast<int>(r));
                } else {
                    first_x[r] = std::min(first_x[r], i);
                    last_x[r] = std::max(last_x[r], i);
                }
                band_[r * static_cast<std::size_t>(w) + static_cast<std::size_t>(i)] |= bit;
            }
        }
        std::sort(band_registers.begin(), band_registers.end());
        bool first = true;
        for (const int r : band_registers) {
            const auto ur = static_cast<std::size_t>(r);
            // '$' returns to the band's left edge, so that the next colour is laid over the same
            // six rows.
            if (!first) out += '$';
            first = false;
            out += '#';
            put_number(out, r);
            const int from = first_x[ur], to = last_x[ur] + 1;
            // Empty sixels skip the ox columns before the box along with those before the colour's
            // first pixel.
            if (ox + from > 0) put_run(out, 0, ox + from);
            std::uint8_t* sixels = band_.data() + ur * static_cast<std::size_t>(w);
            // Stops after the colour's last column, so no blanks trail; gaps in between go out as
            // runs of 0.
            for (int i = from; i < to;) {
                int j = i + 1;
                while (j < to && sixels[j] == sixels[i]) ++j;
                put_run(out, sixels[i], j - i);
                i = j;
            }
            // Bits left here would show up in the next band, and first_x must be -1 again for the
            // register to be listed there.
            std::memset(sixels + from, 0, static_cast<std::size_t>(to - from));
            first_x[ur] = -1;
        }
        // '-' moves down to the next band, so the last one has none.
        if (band_top + 6 < image_h) out += '-';
    }
    out += "\x1b\\";
}

}  // namespace platform::term
