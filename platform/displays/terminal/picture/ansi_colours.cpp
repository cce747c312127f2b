#include "ansi_colours.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "oklab.h"

namespace platform::term {

namespace {

// The VGA's text colours, in ANSI order.
constexpr std::array<std::uint32_t, ansi_colour_count> rgb = {
    0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
    0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

struct ansi_table {
    std::array<std::array<double, 3>, ansi_colour_count> linear{};
    std::array<oklab, ansi_colour_count> lab{};
    std::array<int, ansi_colour_count> darker{};
    std::array<double, ansi_colour_count> darker_distance{};

    ansi_table() {
        for (std::size_t i = 0; i < ansi_colour_count; ++i) {
            for (std::size_t k = 0; k < 3; ++k) linear[i][k] = linear_of((rgb[i] >> (16 - 8 * k)) & 0xFF);
            lab[i] = oklab_of_linear(linear[i][0], linear[i][1], linear[i][2]);
        }
        for (std::size_t i = 0; i < ansi_colour_count; ++i) {
            darker[i] = static_cast<int>(i);
            darker_distance[i] = 0;
            if (i < ansi_dark_count) continue;
            double best = 1e9;
            for (std::size_t d = 0; d < ansi_dark_count; ++d) {
                const double dist = distance2(lab[i], lab[d]);
                if (dist < best) best = dist, darker[i] = static_cast<int>(d);
            }
            darker_distance[i] = best;
        }
    }
};

const ansi_table& table() {
    static const ansi_table t;
    return t;
}

int nearest_in(const oklab& want, int count) {
    const ansi_table& t = table();
    int best = 0;
    double best_d = distance2(want, t.lab[0]);
    for (int i = 1; i < count; ++i) {
        const double d = distance2(want, t.lab[static_cast<std::size_t>(i)]);
        if (d < best_d) best_d = d, best = i;
    }
    return best;
}

// The ordered dither: a 4 x 4 Bayer matrix of thresholds 0 to 15.
constexpr std::uint8_t bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
constexpr int dither_steps = 16;

struct dither_entry {
    std::uint8_t first;
    std::uint8_t second;
    std::uint8_t share;  // of 16 pixels, how many show the second
};
constexpr int dither_bits = 5;
constexpr int dither_levels = 1 << dither_bits;

int dither_level(std::uint8_t v) { return (v * (dither_levels - 1) + 127) / 255; }

// What a mix costs: how far it is from the colour (seen from a little way
// off) plus this share of how far its pixels are on their own (seen close
// up). With only 16 colours a mix is worth more grain than with 256.
constexpr double grain_weight = 1.0;

dither_entry entry_for(const std::array<double, 3>& lin) {
    const ansi_table& t = table();
    const oklab want = oklab_of_linear(lin[0], lin[1], lin[2]);
    const int a = nearest_in(want, ansi_colour_count);
    const auto& la = t.linear[static_cast<std::size_t>(a)];
    const double da = std::sqrt(distance2(want, t.lab[static_cast<std::size_t>(a)]));
    dither_entry e{static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a), 0};
    double best = (1 + grain_weight) * da;
    for (int b = 0; b < ansi_colour_count; ++b) {
        if (b == a) continue;
        const colour_mix m = nearest_mix(lin, la, t.linear[static_cast<std::size_t>(b)], dither_steps);
        if (m.share == 0) continue;
        const int share = m.share;
        const double f = static_cast<double>(share) / dither_steps;
        const oklab& mix = m.mix;
        const double db = std::sqrt(distance2(want, t.lab[static_cast<std::size_t>(b)]));
        const double cost = std::sqrt(distance2(want, mix)) + grain_weight * ((1 - f) * da + f * db);
        if (cost < best) {
            best = cost;
            e.second = static_cast<std::uint8_t>(b);
            e.share = static_cast<std::uint8_t>(share);
        }
    }
    return e;
}

// Each entry is worked out the first time a colour needs it: a picture has
// few of the 32,768, and a door starts at once. (The displays' encoders run
// on the machine's thread alone.)
constexpr std::uint8_t not_yet = 0xFF;

const dither_entry& dither_entry_of(std::size_t q) {
    static std::vector<dither_entry> entries(
        static_cast<std::size_t>(dither_levels * dither_levels * dither_levels), dither_entry{0, 0, not_yet});
    dither_entry& e = entries[q];
    if (e.share == not_yet) {
        const int level[3] = {static_cast<int>(q >> (2 * dither_bits)),
                              static_cast<int>((q >> dither_bits) & (dither_levels - 1)),
                              static_cast<int>(q & (dither_levels - 1))};
        std::array<double, 3> lin{};
        for (std::size_t k = 0; k < 3; ++k) lin[k] = linear_of(level[k] * 255.0 / (dither_levels - 1));
        e = entry_for(lin);
    }
    return e;
}

}  // namespace

std::uint32_t ansi16_rgb(int index) { return rgb[static_cast<std::size_t>(index & 15)]; }

int ansi16_nearest(std::uint8_t r, std::uint8_t g, std::uint8_t b, int count) {
    return nearest_in(oklab_of(r, g, b), std::clamp(count, 1, ansi_colour_count));
}

std::uint8_t ansi16_dithered(std::uint8_t r, std::uint8_t g, std::uint8_t b, int x, int y) {
    const dither_entry& e = dither_entry_of(static_cast<std::size_t>(
        (dither_level(r) << (2 * dither_bits)) | (dither_level(g) << dither_bits) | dither_level(b)));
    return bayer[y & 3][x & 3] < e.share ? e.second : e.first;
}

int ansi16_darker(int index) { return table().darker[static_cast<std::size_t>(index & 15)]; }
double ansi16_darker_distance(int index) {
    return table().darker_distance[static_cast<std::size_t>(index & 15)];
}

}  // namespace platform::term
