#include "xterm_colours.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "oklab.h"

namespace platform::term {

namespace {

constexpr std::array<int, 6> cube_levels = {0, 95, 135, 175, 215, 255};

constexpr int xterm_first = 16;  // the cube and the grey ramp: 16 to 255
constexpr int xterm_count = 240;

std::array<std::uint8_t, 3> xterm_rgb(int index) {
    if (index >= 232) {
        const auto v = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return {v, v, v};
    }
    const int n = std::max(0, index - 16);
    return {static_cast<std::uint8_t>(cube_levels[static_cast<std::size_t>(n / 36)]),
            static_cast<std::uint8_t>(cube_levels[static_cast<std::size_t>(n / 6 % 6)]),
            static_cast<std::uint8_t>(cube_levels[static_cast<std::size_t>(n % 6)])};
}

// The 240 colours in linear light and in OKLab.
struct xterm_table {
    std::array<std::array<double, 3>, xterm_count> linear{};
    std::array<oklab, xterm_count> lab{};

    xterm_table() {
        for (int i = 0; i < xterm_count; ++i) {
            const auto rgb = xterm_rgb(xterm_first + i);
            auto& c = linear[static_cast<std::size_t>(i)];
            for (std::size_t k = 0; k < 3; ++k) c[k] = linear_of(rgb[k]);
            lab[static_cast<std::size_t>(i)] = oklab_of_linear(c[0], c[1], c[2]);
        }
    }
};

const xterm_table& xterm() {
    static const xterm_table colours;
    return colours;
}

// The ordered dither: a 4 x 4 Bayer matrix of thresholds 0 to 15. The same
// colour at the same place always gives the same xterm colour, so a still
// part of the picture keeps its cells from one refresh to the next.
constexpr std::uint8_t bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
constexpr int dither_steps = 16;

// For each colour (5 bits a channel) the nearest xterm colour, a second one
// and how many of 16 pixels show the second, mixed in linear light as the
// eye averages neighbouring pixels: the choice that costs least (below).
struct dither_entry {
    std::uint8_t first;
    std::uint8_t second;
    std::uint8_t share;
};
constexpr int dither_bits = 5;
constexpr int dither_levels = 1 << dither_bits;

int dither_level(std::uint8_t v) { return (v * (dither_levels - 1) + 127) / 255; }

// What a choice costs: how far its mix is from the colour (what the eye sees
// from a little way off) plus this share of how far its pixels are, each on
// its own (what it sees close up). The larger, the more a colour the table
// nearly has is shown plain, without grain.
constexpr double grain_weight = 5.0;
// The second colour is looked for among this many nearest.
constexpr int mix_candidates = 10;

// The xterm colours by their distance (squared) from `want`, the nearest
// mix_candidates first and in order.
using by_distance = std::array<std::pair<double, int>, xterm_count>;

// The entry for the colour `lin` (in linear light; `want` in OKLab), given
// the xterm colours nearest it.
dither_entry dither_entry_for(const std::array<double, 3>& lin, const oklab& want, const by_distance& near) {
    const xterm_table& x = xterm();
    const int a = near[0].second;
    const auto& la = x.linear[static_cast<std::size_t>(a)];
    dither_entry e{static_cast<std::uint8_t>(xterm_first + a), static_cast<std::uint8_t>(xterm_first + a), 0};
    const double da = std::sqrt(near[0].first);
    double best = (1 + grain_weight) * da;
    for (std::size_t c = 1; c < mix_candidates; ++c) {
        const int b = near[c].second;
        const colour_mix m = nearest_mix(lin, la, x.linear[static_cast<std::size_t>(b)], dither_steps);
        if (m.share == 0) continue;
        const int share = m.share;
        const double f = static_cast<double>(share) / dither_steps;
        const oklab& mix = m.mix;
        const double cost =
            std::sqrt(distance2(want, mix)) + grain_weight * ((1 - f) * da + f * std::sqrt(near[c].first));
        if (cost < best) {
            best = cost;
            e.second = static_cast<std::uint8_t>(xterm_first + b);
            e.share = static_cast<std::uint8_t>(share);
        }
    }
    return e;
}

std::vector<dither_entry> make_dither_table() {
    const xterm_table& x = xterm();
    std::vector<dither_entry> t(static_cast<std::size_t>(dither_levels * dither_levels * dither_levels));
    by_distance near;
    for (std::size_t q = 0; q < t.size(); ++q) {
        const int level[3] = {static_cast<int>(q >> (2 * dither_bits)),
                              static_cast<int>((q >> dither_bits) & (dither_levels - 1)),
                              static_cast<int>(q & (dither_levels - 1))};
        std::array<double, 3> lin{};
        for (std::size_t k = 0; k < 3; ++k) lin[k] = linear_of(level[k] * 255.0 / (dither_levels - 1));
        const oklab want = oklab_of_linear(lin[0], lin[1], lin[2]);
        for (int i = 0; i < xterm_count; ++i)
            near[static_cast<std::size_t>(i)] = {distance2(want, x.lab[static_cast<std::size_t>(i)]), i};
        std::partial_sort(near.begin(), near.begin() + mix_candidates, near.end());
        t[q] = dither_entry_for(lin, want, near);
    }
    return t;
}

const std::vector<dither_entry>& dither_table() {
    static const std::vector<dither_entry> table = make_dither_table();
    return table;
}

int channel_of(std::uint32_t colour, int k) { return static_cast<int>((colour >> (16 - 8 * k)) & 0xFF); }

}  // namespace

std::array<std::uint8_t, 3> xterm256_rgb(std::uint8_t index) { return xterm_rgb(index); }

std::uint8_t xterm256_index(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const xterm_table& x = xterm();
    const oklab want = oklab_of_linear(linear_of(r), linear_of(g), linear_of(b));
    std::size_t best = 0;
    double best_d = distance2(want, x.lab[0]);
    for (std::size_t i = 1; i < xterm_count; ++i) {
        const double d = distance2(want, x.lab[i]);
        if (d < best_d) best_d = d, best = i;
    }
    return static_cast<std::uint8_t>(xterm_first + static_cast<int>(best));
}

std::uint8_t xterm256_dithered(std::uint8_t r, std::uint8_t g, std::uint8_t b, int x, int y) {
    const dither_entry& e = dither_table()[static_cast<std::size_t>(
        (dither_level(r) << (2 * dither_bits)) | (dither_level(g) << dither_bits) | dither_level(b))];
    return bayer[y & 3][x & 3] < e.share ? e.second : e.first;
}

int xterm256_exact(std::uint32_t colour) {
    auto level = [](int v) {
        for (int i = 0; i < 6; ++i)
            if (cube_levels[static_cast<std::size_t>(i)] == v) return i;
        return -1;
    };
    const int r = channel_of(colour, 0), g = channel_of(colour, 1), b = channel_of(colour, 2);
    if (r == g && g == b && r >= 8 && r <= 238 && (r - 8) % 10 == 0) return 232 + (r - 8) / 10;
    const int lr = level(r), lg = level(g), lb = level(b);
    return lr < 0 || lg < 0 || lb < 0 ? -1 : 16 + 36 * lr + 6 * lg + lb;
}

std::int64_t xterm256_within(const int low[3], const int high[3]) {
    std::uint32_t cube = 0;
    bool found = true;
    for (int ch = 0; ch < 3 && found; ++ch) {
        found = false;
        for (const int level : cube_levels)
            if (level >= low[ch] && level <= high[ch]) {
                cube |= static_cast<std::uint32_t>(level) << (16 - 8 * ch);
                found = true;
                break;
            }
    }
    if (found) return cube;
    const int from = std::max({low[0], low[1], low[2], 8}), to = std::min({high[0], high[1], high[2], 238});
    const int grey = from + (10 - (from - 8) % 10) % 10;  // the first of 8, 18, ..., 238 from there
    if (grey > to) return -1;
    return (static_cast<std::int64_t>(grey) << 16) | (grey << 8) | grey;
}

}  // namespace platform::term
