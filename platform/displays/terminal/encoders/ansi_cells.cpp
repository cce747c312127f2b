#include "ansi_cells.h"

#include <array>
#include <cstddef>

#include "ansi_colours.h"

namespace platform::term {

namespace {

bool bright_background_allowed(bright_backgrounds bright, std::int64_t bg) {
    return bg < ansi_dark_count || bright != bright_backgrounds::none;
}

class ansi_cell_colours final : public cell_colours {
public:
    explicit ansi_cell_colours(ansi_options options) : options_(options) {}

    bool honours_slack() const override { return false; }
    std::uint32_t black() const override { return 0; }

    cell_drawing choose(const cell_row& row, int x, pen p) const override {
        const cell c = row.next[x];
        std::size_t best = SIZE_MAX;
        cell_drawing chosen{glyph::space, p.fg < 0 ? 7 : p.fg, c.bottom};
        for (const way& w : ways) {
            if (options_.glyphs == charset::ascii && w.shape != glyph::space) continue;
            std::int64_t colour[2] = {p.fg < 0 ? 7 : p.fg, p.bg};
            const pixels_of shows[2] = {w.fg, w.bg};
            bool possible = true;
            for (int k = 0; k < 2 && possible; ++k) {
                if (shows[k] == pixels_of::none) continue;
                if (shows[k] == pixels_of::top)
                    colour[k] = c.top;
                else if (shows[k] == pixels_of::bottom)
                    colour[k] = c.bottom;
                else if (c.top == c.bottom)
                    colour[k] = c.top;
                else
                    possible = false;
            }
            if (!possible || colour[1] < 0 || !bright_background_allowed(options_.bright, colour[1]))
                continue;
            const std::size_t cost = ansi_pen_length(p, {colour[0], colour[1]}, options_.bright) +
                                     ansi_glyph(w.shape, options_.glyphs).size();
            if (cost < best) {
                best = cost;
                chosen = {w.shape, colour[0], colour[1]};
            }
        }
        return chosen;
    }

    void append_colour(std::string& out, bool foreground, std::uint32_t colour) const override {
        // Only for the writer's default pen changes, which this kind replaces.
        append_number(out, (foreground ? 30u : 40u) + (colour & 7u));
    }
    void append_pen(std::string& out, pen from, pen to) const override {
        append_ansi_pen(out, from, to, options_.bright);
    }
    std::string_view glyph_bytes(glyph g) const override { return ansi_glyph(g, options_.glyphs); }
    std::string_view clear_screen() const override { return "\x1b[0;40m\x1b[2J"; }

private:
    ansi_options options_;
};

constexpr std::size_t charsets = 3, brights = 3;

const cell_colours& colours_for(ansi_options options) {
    static const std::array<ansi_cell_colours, charsets* brights> all = {
        ansi_cell_colours({charset::cp437, bright_backgrounds::none}),
        ansi_cell_colours({charset::cp437, bright_backgrounds::ice}),
        ansi_cell_colours({charset::cp437, bright_backgrounds::aixterm}),
        ansi_cell_colours({charset::utf8, bright_backgrounds::none}),
        ansi_cell_colours({charset::utf8, bright_backgrounds::ice}),
        ansi_cell_colours({charset::utf8, bright_backgrounds::aixterm}),
        ansi_cell_colours({charset::ascii, bright_backgrounds::none}),
        ansi_cell_colours({charset::ascii, bright_backgrounds::ice}),
        ansi_cell_colours({charset::ascii, bright_backgrounds::aixterm})};
    return all[static_cast<std::size_t>(options.glyphs) * brights + static_cast<std::size_t>(options.bright)];
}

}  // namespace

std::string_view ansi_glyph(glyph g, charset glyphs) {
    if (glyphs == charset::utf8) return glyph_text(g);
    if (glyphs == charset::ascii) return " ";
    switch (g) {
        case glyph::upper_half:
            return "\xDF";
        case glyph::lower_half:
            return "\xDC";
        case glyph::full_block:
            return "\xDB";
        case glyph::space:
            break;
    }
    return " ";
}

namespace {

// The SGR parameters that change the pen from `from` to `to`, each handed
// to `parameter` in order; none when nothing shows differently.
template <class Parameter>
void pen_parameters(pen from, pen to, bright_backgrounds bright, bool blink_from, bool blink_to,
                    Parameter parameter) {
    if (from.fg == to.fg && from.bg == to.bg && blink_from == blink_to) return;
    const auto fg = static_cast<std::uint32_t>(to.fg < 0 ? 7 : to.fg);
    const auto bg = static_cast<std::uint32_t>(to.bg < 0 ? 0 : to.bg);
    const bool known = from.fg >= 0 && from.bg >= 0;
    if (bright == bright_backgrounds::aixterm) {
        // Bright colours of their own: nothing to turn off but blinking.
        const bool reset = !known || (blink_from && !blink_to);
        if (reset) parameter(0);
        if (blink_to && (reset || !blink_from)) parameter(5);
        if (reset || to.fg != from.fg) parameter(fg < 8 ? 30 + fg : 90 + fg - 8);
        if (reset || to.bg != from.bg) parameter(bg < 8 ? 40 + bg : 100 + bg - 8);
        return;
    }
    // Bold is the bright foreground; blink the bright background (iCE) or
    // blinking. Only SGR 0 turns either off.
    const bool bold_from = from.fg >= 8, bold_to = fg >= 8;
    const bool ice = bright == bright_backgrounds::ice;
    const bool blinking_from = ice ? from.bg >= 8 : blink_from, blinking_to = ice ? bg >= 8 : blink_to;
    const bool reset = !known || (bold_from && !bold_to) || (blinking_from && !blinking_to);
    if (reset) parameter(0);
    if (bold_to && (reset || !bold_from)) parameter(1);
    if (blinking_to && (reset || !blinking_from)) parameter(5);
    if (reset || (fg & 7) != (static_cast<std::uint32_t>(from.fg) & 7)) parameter(30 + (fg & 7));
    if (reset || (bg & 7) != (static_cast<std::uint32_t>(from.bg) & 7)) parameter(40 + (bg & 7));
}

}  // namespace

void append_ansi_pen(std::string& out, pen from, pen to, bright_backgrounds bright, bool blink_from,
                     bool blink_to) {
    bool first = true;
    pen_parameters(from, to, bright, blink_from, blink_to, [&](std::uint32_t n) {
        out += first ? "\x1b[" : ";";
        first = false;
        append_number(out, n);
    });
    if (!first) out += 'm';
}

std::size_t ansi_pen_length(pen from, pen to, bright_backgrounds bright) {
    std::size_t length = 0;
    pen_parameters(from, to, bright, false, false, [&](std::uint32_t n) { length += 1 + digits(n); });
    return length == 0 ? 0 : length + 2;  // ESC [ ... m, the first parameter's ';' being the '['
}

std::vector<cell> ansi_showable(std::vector<cell> cells, const ansi_options& options) {
    make_showable(cells, options);
    return cells;
}

void make_showable(std::vector<cell>& cells, const ansi_options& options) {
    if (options.glyphs != charset::ascii && options.bright != bright_backgrounds::none) return;
    for (cell& c : cells) {
        if (options.glyphs == charset::ascii) {
            // One colour a cell: the nearest to the mean of its two.
            const std::uint32_t a = ansi16_rgb(static_cast<int>(c.top)),
                                b = ansi16_rgb(static_cast<int>(c.bottom));
            auto mean = [&](int k) {
                return static_cast<std::uint8_t>((channel(a, k) + channel(b, k) + 1) / 2);
            };
            const int one = ansi16_nearest(
                mean(0), mean(1), mean(2),
                options.bright == bright_backgrounds::none ? ansi_dark_count : ansi_colour_count);
            c = {static_cast<std::uint32_t>(one), static_cast<std::uint32_t>(one)};
        } else if (options.bright == bright_backgrounds::none && c.top >= ansi_dark_count &&
                   c.bottom >= ansi_dark_count && c.top != c.bottom) {
            // Two bright colours, and a background cannot be one: the one
            // whose dark neighbour is nearer goes dark.
            const int top = static_cast<int>(c.top), bottom = static_cast<int>(c.bottom);
            if (ansi16_darker_distance(top) <= ansi16_darker_distance(bottom))
                c.top = static_cast<std::uint32_t>(ansi16_darker(top));
            else
                c.bottom = static_cast<std::uint32_t>(ansi16_darker(bottom));
        }
    }
}

ansi_cells::ansi_cells(ansi_options options)
    : cell_encoder(colours_for(options), colour_depth::ansi16), options_(options) {}

const std::vector<cell>& ansi_cells::showable(const std::vector<cell>& scaled) {
    if (options_.glyphs != charset::ascii && options_.bright != bright_backgrounds::none) return scaled;
    showable_.assign(scaled.begin(), scaled.end());
    make_showable(showable_, options_);
    return showable_;
}

}  // namespace platform::term
