#include "direct_cells.h"

#include <algorithm>

#include "xterm_colours.h"

namespace platform::term {

namespace {

// How many following cells of the row a new colour is chosen to suit too.
constexpr int look_ahead_cells = 3;

// A colour to aim at and how far off it may be shown.
struct target {
    std::uint32_t colour;
    int slack;
};

// The colours a register may take: [low, high] in each of red, green, blue.
struct colour_box {
    int low[3];
    int high[3];
};

// The pixels of cell `x` that a register shows (one or both; the first the
// one whose colour a new one stays nearest).
struct wanted {
    target pixel[2];
    int count;
};

wanted pixels_wanted(const cell_row& row, int x, pixels_of which) {
    const cell c = row.next[x];
    const cell room = row.slack ? row.slack[x] : cell{0, 0};
    const target top{c.top, static_cast<int>(room.top)}, bottom{c.bottom, static_cast<int>(room.bottom)};
    switch (which) {
        case pixels_of::top:
            return {{top, {}}, 1};
        case pixels_of::bottom:
            return {{bottom, {}}, 1};
        default:
            return {{top, bottom}, 2};
    }
}

// Whether colour `held` shows every wanted pixel within its slack.
bool shows(std::uint32_t held, const wanted& want) {
    for (int k = 0; k < want.count; ++k)
        if (channel_distance(held, want.pixel[k].colour) > want.pixel[k].slack) return false;
    return true;
}

// New colours for the registers of one cell: for its upper pixel, its lower
// and both, each worked out once, the following cells' colours once.
class fresh_colours {
public:
    fresh_colours(const cell_row& row, int x) : row_(row), x_(x) {}

    // A colour that shows `which` pixels within their slack and, as far as
    // some colour is left for all, the following cells' pixels; no_colour
    // when none shows the wanted pixels.
    std::int64_t get(pixels_of which) {
        const int id = which == pixels_of::top ? 0 : which == pixels_of::bottom ? 1 : 2;
        if (fresh_[id] == not_yet) fresh_[id] = choose(pixels_wanted(row_, x_, which));
        return fresh_[id];
    }

private:
    static constexpr std::int64_t not_yet = -2;
    std::int64_t choose(const wanted& want);
    // Narrows `box` by the following cells' pixels, one at a time, where
    // some colour is left for it.
    void narrow_by_following(colour_box& box);
    void find_following();

    const cell_row& row_;
    int x_;
    std::int64_t fresh_[3] = {not_yet, not_yet, not_yet};
    int following_count_ = -1;  // -1: not worked out yet
    colour_box following_[2 * look_ahead_cells];
};

std::int64_t fresh_colours::choose(const wanted& want) {
    // The colours every wanted pixel allows.
    colour_box box;
    for (int ch = 0; ch < 3; ++ch) {
        box.low[ch] = 0;
        box.high[ch] = 255;
        for (int k = 0; k < want.count; ++k) {
            box.low[ch] = std::max(box.low[ch], channel(want.pixel[k].colour, ch) - want.pixel[k].slack);
            box.high[ch] = std::min(box.high[ch], channel(want.pixel[k].colour, ch) + want.pixel[k].slack);
        }
        if (box.low[ch] > box.high[ch]) return no_colour;
    }
    narrow_by_following(box);
    // An xterm colour among them is written shorter; else as near the first
    // wanted colour as they allow.
    const std::int64_t named = xterm256_within(box.low, box.high);
    if (named >= 0) return named;
    std::int64_t v = 0;
    for (int ch = 0; ch < 3; ++ch)
        v |= static_cast<std::int64_t>(
                 std::clamp(channel(want.pixel[0].colour, ch), box.low[ch], box.high[ch]))
             << (16 - 8 * ch);
    return v;
}

void fresh_colours::find_following() {
    following_count_ = 0;
    for (int a = x_ + 1; a < std::min(row_.width, x_ + 1 + look_ahead_cells); ++a) {
        const cell room = row_.slack ? row_.slack[a] : cell{0, 0};
        for (int half = 0; half < 2; ++half) {
            const std::uint32_t colour = half == 0 ? row_.next[a].top : row_.next[a].bottom;
            const int give = static_cast<int>(half == 0 ? room.top : room.bottom);
            colour_box& b = following_[following_count_++];
            for (int ch = 0; ch < 3; ++ch) {
                b.low[ch] = channel(colour, ch) - give;
                b.high[ch] = channel(colour, ch) + give;
            }
        }
    }
}

void fresh_colours::narrow_by_following(colour_box& box) {
    if (following_count_ < 0) find_following();
    for (int a = 0; a < following_count_; ++a) {
        colour_box both;
        bool some = true;
        for (int ch = 0; ch < 3; ++ch) {
            both.low[ch] = std::max(box.low[ch], following_[a].low[ch]);
            both.high[ch] = std::min(box.high[ch], following_[a].high[ch]);
            some = some && both.low[ch] <= both.high[ch];
        }
        if (some) box = both;
    }
}

// A colour that is one of the xterm colours goes as 5;n: shorter than any
// 2;r;g;b.
std::size_t colour_length(std::uint32_t colour) {
    const int index = xterm256_exact(colour);
    if (index >= 0) return 5 + digits(static_cast<std::uint32_t>(index));
    return 7 + digits(colour >> 16) + digits((colour >> 8) & 0xFF) + digits(colour & 0xFF);
}

class direct_cell_colours final : public cell_colours {
public:
    bool honours_slack() const override { return true; }
    std::uint32_t black() const override { return 0x000000; }

    cell_drawing choose(const cell_row& row, int x, pen p) const override {
        fresh_colours fresh(row, x);
        // A register keeps its colour where that shows the pixels well
        // enough, else takes a new one.
        auto register_colour = [&](std::int64_t held, pixels_of which) {
            if (held >= 0 && shows(static_cast<std::uint32_t>(held), pixels_wanted(row, x, which)))
                return held;
            return fresh.get(which);
        };
        return cheapest_drawing(p, register_colour, colour_length);
    }

    void append_colour(std::string& out, bool foreground, std::uint32_t colour) const override {
        out += foreground ? "38;" : "48;";
        const int index = xterm256_exact(colour);
        if (index >= 0) {
            out += "5;";
            append_number(out, static_cast<std::uint32_t>(index));
            return;
        }
        out += "2;";
        append_number(out, colour >> 16);
        out += ';';
        append_number(out, (colour >> 8) & 0xFF);
        out += ';';
        append_number(out, colour & 0xFF);
    }
};

}  // namespace

const cell_colours& direct_colours() {
    static const direct_cell_colours colours;
    return colours;
}

}  // namespace platform::term
