// The terminal display's pure parts: layout, OKLab and the xterm colours,
// area-averaging scaler, the cell writer and the encoders (checked through a
// model terminal), the key decoder, and the choice of encoder and link.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cell_writer.h"
#include "cells.h"
#include "colour.h"
#include "direct_cells.h"
#include "encoder.h"
#include "indexed_cells.h"
#include "layout.h"
#include "oklab.h"
#include "picture_scaler.h"
#include "scan_codes.h"
#include "screen_model.h"
#include "terminal_choice.h"
#include "terminal_keys.h"
#include "vga_tables.h"
#include "xterm_colours.h"

namespace {

using namespace platform::term;
namespace scan = platform::scan;

using pixels_t = std::array<std::uint8_t, framebuffer_size>;
using dac_t = std::array<std::uint8_t, platform::dac_size>;

dac_t random_dac(std::mt19937& rng) {
    dac_t dac{};
    for (auto& v : dac) v = static_cast<std::uint8_t>(rng() % 64);
    return dac;
}

pixels_t random_pixels(std::mt19937& rng) {
    pixels_t p{};
    for (auto& v : p) v = static_cast<std::uint8_t>(rng());
    return p;
}

// One step of a changing picture: every tenth a colour of the table,
// otherwise a band of rows from `first_column` on, as the scroller's.
void change_at_random(pixels_t& pixels, dac_t& dac, std::mt19937& rng, int step, int first_column) {
    if (step % 10 == 9) {
        auto& v = dac[rng() % dac.size()];
        v = static_cast<std::uint8_t>((v + 1 + rng() % 63) % 64);
        return;
    }
    const int first = static_cast<int>(rng() % 190), count = 1 + static_cast<int>(rng() % 10);
    for (int y = first; y < std::min(200, first + count); ++y)
        for (int x = first_column; x < 320; ++x)
            pixels[static_cast<std::size_t>(y * 320 + x)] = static_cast<std::uint8_t>(rng());
}

// ---- layout ----

struct layout_case {
    int columns, rows;
    int width, height, left, top;
    bool fits;
};

TEST(TerminalLayout, FitsFourThreeCentred) {
    const layout_case cases[] = {
        {160, 50, 133, 50, 13, 0, true},                                  // the bench size: height-bound
        {80, 24, 64, 24, 8, 0, true},                                     // a classic terminal
        {100, 30, 80, 30, 10, 0, true},  {200, 30, 80, 30, 60, 0, true},  // very wide: centred across
        {80, 60, 80, 30, 0, 15, true},    // very tall: width-bound, centred down
        {40, 15, 40, 15, 0, 0, true},     // the smallest that fits
        {39, 40, 39, 15, 0, 12, false},   // one column short
        {120, 14, 37, 14, 41, 0, false},  // one row short
    };
    for (const auto& c : cases) {
        const layout at = fit_picture(c.columns, c.rows);
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
        EXPECT_EQ(at.width, c.width);
        EXPECT_EQ(at.height, c.height);
        EXPECT_EQ(at.left, c.left);
        EXPECT_EQ(at.top, c.top);
        EXPECT_EQ(at.fits, c.fits);
        EXPECT_LE(at.left + at.width, c.columns);
        EXPECT_LE(at.top + at.height, c.rows);
        if (c.fits) {
            // 4:3 within one cell either way.
            EXPECT_NEAR(static_cast<double>(at.width) / (2.0 * at.height), 4.0 / 3.0,
                        1.0 / at.height + 1.0 / at.width);
        }
    }
}

// ---- scaler ----

// Straight from the definition, in floating point: each output pixel the
// mean of the source area it covers.
std::vector<double> reference_scale(const pixels_t& pixels, const dac_t& dac, int width, int pixel_rows,
                                    int channel) {
    std::vector<double> out(static_cast<std::size_t>(width * pixel_rows));
    const double sx = 320.0 / width, sy = 200.0 / pixel_rows;
    for (int oy = 0; oy < pixel_rows; ++oy)
        for (int ox = 0; ox < width; ++ox) {
            double sum = 0;
            const double x0 = ox * sx, x1 = (ox + 1) * sx, y0 = oy * sy, y1 = (oy + 1) * sy;
            for (int y = static_cast<int>(std::floor(y0)); y < std::min(200, static_cast<int>(std::ceil(y1)));
                 ++y)
                for (int x = static_cast<int>(std::floor(x0));
                     x < std::min(320, static_cast<int>(std::ceil(x1))); ++x) {
                    const double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
                    const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
                    sum += wx * wy *
                           platform::expand6(dac[3u * pixels[static_cast<std::size_t>(y * 320 + x)] +
                                                 static_cast<unsigned>(channel)]);
                }
            out[static_cast<std::size_t>(oy * width + ox)] = sum / (sx * sy);
        }
    return out;
}

std::uint32_t channel_of(std::uint32_t colour, int channel) { return (colour >> (16 - 8 * channel)) & 0xFF; }

TEST(TerminalScaler, MatchesTheAreaMeanAtManySizes) {
    std::mt19937 rng(7);
    const pixels_t pixels = random_pixels(rng);
    const dac_t dac = random_dac(rng);
    const std::pair<int, int> sizes[] = {{160, 50}, {133, 50},  {64, 24},  {40, 15},
                                         {107, 40}, {320, 100}, {400, 150}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        picture_scaler scaler(w, h, colour_depth::direct);
        ASSERT_TRUE(scaler.update(pixels, dac));
        for (int ch = 0; ch < 3; ++ch) {
            const auto expected = reference_scale(pixels, dac, w, 2 * h, ch);
            int off = 0;
            for (int y = 0; y < 2 * h; ++y)
                for (int x = 0; x < w; ++x) {
                    const cell c = scaler.cells()[static_cast<std::size_t>((y / 2) * w + x)];
                    const double got = channel_of(y % 2 ? c.bottom : c.top, ch);
                    if (std::abs(got - expected[static_cast<std::size_t>(y * w + x)]) > 0.5 + 1e-6) ++off;
                }
            EXPECT_EQ(off, 0) << "channel " << ch;
        }
    }
}

TEST(TerminalScaler, EverySourcePixelCounts) {
    // One white pixel anywhere on black shows in some cell, even at the
    // smallest size (8 x 6.7 source pixels a cell half).
    dac_t dac{};
    dac[3 * 1] = dac[3 * 1 + 1] = dac[3 * 1 + 2] = 63;
    const layout at = fit_picture(40, 15);
    picture_scaler scaler(at.width, at.height, colour_depth::direct);
    pixels_t pixels{};
    scaler.update(pixels, dac);
    int lost = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = y % 3; x < 320; x += 3) {
            pixels[static_cast<std::size_t>(y * 320 + x)] = 1;
            scaler.update(pixels, dac);
            bool seen = false;
            for (const cell& c : scaler.cells()) seen = seen || c.top != 0 || c.bottom != 0;
            if (!seen) ++lost;
            pixels[static_cast<std::size_t>(y * 320 + x)] = 0;
            scaler.update(pixels, dac);
        }
    EXPECT_EQ(lost, 0);
}

TEST(TerminalScaler, UpdatesOnlyWhatChangedYetEndsLikeAFreshScale) {
    std::mt19937 rng(11);
    pixels_t pixels = random_pixels(rng);
    dac_t dac = random_dac(rng);
    for (const colour_depth depth : {colour_depth::direct, colour_depth::indexed}) {
        const layout at = fit_picture(107, 40);
        picture_scaler scaler(at.width, at.height, depth);
        scaler.update(pixels, dac);
        EXPECT_FALSE(scaler.update(pixels, dac)) << "an unchanged frame is not a change";
        for (int step = 0; step < 30; ++step) {
            change_at_random(pixels, dac, rng, step, 150);
            ASSERT_TRUE(scaler.update(pixels, dac));
            const frame_picture fresh = frame_cells_and_slack(pixels, dac, at, depth);
            ASSERT_EQ(scaler.cells(), fresh.cells) << "step " << step;
            ASSERT_EQ(scaler.slack(), fresh.slack) << "step " << step;
            ASSERT_EQ(fresh.cells, frame_cells(pixels, dac, at, depth)) << "step " << step;
        }
    }
}

// The largest per-channel difference among the source pixels an output
// pixel covers, straight from the definition.
std::vector<int> reference_spread(const pixels_t& pixels, const dac_t& dac, int width, int pixel_rows) {
    std::vector<int> out(static_cast<std::size_t>(width * pixel_rows));
    // Source pixels [from, to) overlap output pixel i (in whole numbers: no rounding at the ends).
    auto from = [](int i, int outputs, int sources) { return i * sources / outputs; };
    auto to = [](int i, int outputs, int sources) { return ((i + 1) * sources + outputs - 1) / outputs; };
    for (int oy = 0; oy < pixel_rows; ++oy)
        for (int ox = 0; ox < width; ++ox) {
            int spread = 0;
            for (int ch = 0; ch < 3; ++ch) {
                int low = 255, high = 0;
                for (int y = from(oy, pixel_rows, 200); y < to(oy, pixel_rows, 200); ++y)
                    for (int x = from(ox, width, 320); x < to(ox, width, 320); ++x) {
                        const int v =
                            platform::expand6(dac[3u * pixels[static_cast<std::size_t>(y * 320 + x)] +
                                                  static_cast<unsigned>(ch)]);
                        low = std::min(low, v);
                        high = std::max(high, v);
                    }
                spread = std::max(spread, high - low);
            }
            out[static_cast<std::size_t>(oy * width + ox)] = spread;
        }
    return out;
}

TEST(TerminalScaler, SlackIsADacStepOrAShareOfTheSpread) {
    EXPECT_EQ(pixel_slack(0), 4);
    EXPECT_EQ(pixel_slack(59), 4);
    EXPECT_EQ(pixel_slack(60), 5);
    EXPECT_EQ(pixel_slack(255), 21);

    std::mt19937 rng(5);
    struct slack_case {
        const char* what;
        pixels_t pixels;
        dac_t dac;
    };
    pixels_t bands{};  // wide stripes: flat areas and their edges
    for (std::size_t i = 0; i < bands.size(); ++i)
        bands[i] = static_cast<std::uint8_t>((i % 320) / 13 + 20 * ((i / 320) / 9));
    std::vector<slack_case> cases;
    cases.push_back({"noise", random_pixels(rng), random_dac(rng)});
    cases.push_back({"stripes", bands, random_dac(rng)});
    cases.push_back({"one colour", pixels_t{}, random_dac(rng)});
    for (const auto& k : cases)
        for (auto [w, h] : {std::pair{133, 50}, std::pair{64, 24}, std::pair{40, 15}, std::pair{400, 150}}) {
            SCOPED_TRACE(std::string(k.what) + " at " + std::to_string(w) + " x " + std::to_string(h));
            picture_scaler scaler(w, h, colour_depth::direct);
            scaler.update(k.pixels, k.dac);
            const auto spread = reference_spread(k.pixels, k.dac, w, 2 * h);
            int wrong = 0;
            for (int y = 0; y < 2 * h; ++y)
                for (int x = 0; x < w; ++x) {
                    const cell c = scaler.slack()[static_cast<std::size_t>((y / 2) * w + x)];
                    wrong += static_cast<int>(y % 2 ? c.bottom : c.top) !=
                             pixel_slack(spread[static_cast<std::size_t>(y * w + x)]);
                }
            EXPECT_EQ(wrong, 0);
            // 256 colours are exact.
            picture_scaler indexed(w, h, colour_depth::indexed);
            indexed.update(k.pixels, k.dac);
            for (const cell& c : indexed.slack()) ASSERT_EQ(c, (cell{0, 0}));
            const frame_picture whole =
                frame_cells_and_slack(k.pixels, k.dac, fit_picture(w, h), colour_depth::direct);
            EXPECT_EQ(whole.cells, frame_cells(k.pixels, k.dac, fit_picture(w, h), colour_depth::direct));
        }
}

// ---- colours ----

// The sRGB primaries, white and black in OKLab as published by Björn
// Ottosson, who defined OKLab.
TEST(TerminalColours, OklabIsThePublishedOne) {
    struct sample {
        const char* what;
        int r, g, b;
        double l, a, b_;
    };
    const sample samples[] = {
        {"white", 255, 255, 255, 1.000000, 0.000000, 0.000000},
        {"red", 255, 0, 0, 0.627955, 0.224863, 0.125846},
        {"green", 0, 255, 0, 0.866440, -0.233888, 0.179498},
        {"blue", 0, 0, 255, 0.452014, -0.032457, -0.311528},
        {"black", 0, 0, 0, 0.0, 0.0, 0.0},
    };
    constexpr double tolerance = 2e-6;  // the values are given to six places
    for (const auto& k : samples) {
        SCOPED_TRACE(k.what);
        const oklab got = oklab_of(k.r, k.g, k.b);
        EXPECT_NEAR(got.l, k.l, tolerance);
        EXPECT_NEAR(got.a, k.a, tolerance);
        EXPECT_NEAR(got.b, k.b_, tolerance);
        // The same colour given in linear light.
        const oklab linear = oklab_of_linear(k.r / 255.0, k.g / 255.0, k.b / 255.0);
        EXPECT_NEAR(linear.l, k.l, tolerance);
        EXPECT_NEAR(linear.a, k.a, tolerance);
        EXPECT_NEAR(linear.b, k.b_, tolerance);
    }
    // sRGB's mid grey (128: 21.586 % of white's light) is a neutral of
    // lightness 0.59987, the cube root of its light.
    EXPECT_NEAR(linear_of(128), 0.2158605, 1e-6);
    const oklab grey = oklab_of(128, 128, 128);
    EXPECT_NEAR(grey.l, 0.599871, 1e-5);
    EXPECT_NEAR(grey.a, 0.0, 1e-6);
    EXPECT_NEAR(grey.b, 0.0, 1e-6);
}

double oklab_distance(int r, int g, int b, std::array<std::uint8_t, 3> c) {
    const oklab p = oklab_of(r, g, b), q = oklab_of(c[0], c[1], c[2]);
    return std::hypot(p.l - q.l, p.a - q.a, p.b - q.b);
}

// The xterm colours 16 to 255 as xterm defines them (the 6 x 6 x 6 cube of
// levels 0, 95, 135, 175, 215, 255, then the grey ramp 8, 18, ..., 238),
// with each one's OKLab worked out once (oklab_of, held to the published
// values above).
struct xterm_entry {
    std::array<std::uint8_t, 3> rgb;
    oklab lab;
};
const std::array<xterm_entry, 240>& xterm_table() {
    static const std::array<xterm_entry, 240> table = [] {
        constexpr std::uint8_t levels[6] = {0, 95, 135, 175, 215, 255};
        std::array<xterm_entry, 240> t{};
        for (std::size_t i = 0; i < 216; ++i) t[i].rgb = {levels[i / 36], levels[i / 6 % 6], levels[i % 6]};
        for (std::size_t i = 0; i < 24; ++i) {
            const auto v = static_cast<std::uint8_t>(8 + 10 * i);
            t[216 + i].rgb = {v, v, v};
        }
        for (auto& e : t) e.lab = oklab_of(e.rgb[0], e.rgb[1], e.rgb[2]);
        return t;
    }();
    return table;
}

TEST(TerminalColours, XtermColoursAreXtermsOwn) {
    for (int i = 16; i < 256; ++i)
        EXPECT_EQ(xterm256_rgb(static_cast<std::uint8_t>(i)),
                  xterm_table()[static_cast<std::size_t>(i - 16)].rgb)
            << "index " << i;
}

TEST(TerminalScaler, IndexedColoursAreTheNearestOfTheXtermTableAsTheEyeSeesIt) {
    struct c {
        std::uint8_t r, g, b, index;
    };
    // Exact entries name themselves; the night sky's dark blues go to the
    // darkest blues of the cube, not to the grey ramp (nearer in red, green
    // and blue, whose distance made the sky flat grey).
    const c cases[] = {{0, 0, 0, 16},      {255, 255, 255, 231}, {255, 0, 0, 196}, {0, 255, 0, 46},
                       {0, 0, 255, 21},    {128, 128, 128, 244}, {8, 8, 8, 232},   {238, 238, 238, 255},
                       {95, 135, 175, 67}, {12, 16, 60, 17},     {20, 24, 84, 17}, {36, 44, 112, 18}};
    for (const auto& k : cases)
        EXPECT_EQ(xterm256_index(k.r, k.g, k.b), k.index) << int(k.r) << "," << int(k.g) << "," << int(k.b);
    // The nearest of all 240, found by going through the table.
    const auto& table = xterm_table();
    int wrong = 0;
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 7)
            for (int b = 0; b < 256; b += 3) {
                const oklab want = oklab_of(r, g, b);
                std::size_t nearest = 0;
                double best = 1e9;
                for (std::size_t i = 0; i < table.size(); ++i) {
                    const double dl = want.l - table[i].lab.l, da = want.a - table[i].lab.a,
                                 db = want.b - table[i].lab.b;
                    const double d = dl * dl + da * da + db * db;
                    if (d < best) best = d, nearest = i;
                }
                const int chosen = xterm256_index(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                                  static_cast<std::uint8_t>(b));
                if (chosen != static_cast<int>(16 + nearest) && ++wrong <= 5)
                    ADD_FAILURE() << r << "," << g << "," << b << ": index " << chosen << ", the nearest is "
                                  << 16 + nearest;
            }
    EXPECT_EQ(wrong, 0);
    for (int i = 16; i < 256; ++i) {
        const auto rgb = xterm256_rgb(static_cast<std::uint8_t>(i));
        const int back = xterm256_index(rgb[0], rgb[1], rgb[2]);
        const auto again = xterm256_rgb(static_cast<std::uint8_t>(back));
        EXPECT_EQ(again, rgb) << "index " << i;  // the same colour, whichever index names it
    }
}

TEST(TerminalColours, ExactXtermColoursAreFoundAndOthersAreNot) {
    const auto& table = xterm_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto [r, g, b] = table[i].rgb;
        const std::uint32_t colour = (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
        EXPECT_EQ(xterm256_exact(colour), static_cast<int>(16 + i)) << std::hex << colour;
        const int box[3] = {r, g, b};
        EXPECT_EQ(xterm256_within(box, box), colour) << std::hex << colour;
    }
    for (const std::uint32_t colour : {0x010000u, 0x5F87AEu, 0x090909u, 0xF0F0F0u, 0xFFFFFEu})
        EXPECT_EQ(xterm256_exact(colour), -1) << std::hex << colour;
    // In a box, the cube's first colour, else a grey of the ramp, else none.
    const int low1[3] = {90, 130, 170}, high1[3] = {100, 140, 180};
    EXPECT_EQ(xterm256_within(low1, high1), 0x5F87AF);
    const int low2[3] = {40, 40, 40}, high2[3] = {50, 50, 50};
    EXPECT_EQ(xterm256_within(low2, high2), 0x303030);
    const int low3[3] = {40, 41, 42}, high3[3] = {47, 47, 47};
    EXPECT_EQ(xterm256_within(low3, high3), -1);
}

// A 4 x 4 block of one colour through the dither: its mean in linear light.
std::array<double, 3> dithered_mean(int r, int g, int b, int x0, int y0, std::set<int>* used = nullptr) {
    std::array<double, 3> sum{};
    for (int y = y0; y < y0 + 4; ++y)
        for (int x = x0; x < x0 + 4; ++x) {
            const std::uint8_t i =
                xterm256_dithered(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                  static_cast<std::uint8_t>(b), x, y);
            if (used) used->insert(i);
            const auto c = xterm256_rgb(i);
            for (std::size_t k = 0; k < 3; ++k) sum[k] += linear_of(c[k]) / 16;
        }
    return sum;
}

TEST(TerminalScaler, DitheredColoursKeepTheirHueAndGreysStayGrey) {
    struct dither_case {
        const char* what;
        std::uint8_t r, g, b;
        int most_entries;  // xterm colours a 4 x 4 block may use
        bool blue;         // its mean must stay blue (blue above red and green)
    };
    const dither_case cases[] = {
        {"the sky at the top", 8, 12, 40, 2, true},
        {"the sky higher up", 20, 28, 72, 2, true},
        {"the sky at the horizon", 44, 56, 112, 2, true},
        {"the sky's glow", 72, 84, 132, 2, true},
        {"an exact entry", 95, 135, 175, 1, true},
        {"mid grey", 128, 128, 128, 2, false},
        {"dark grey", 40, 40, 40, 2, false},
        {"black", 0, 0, 0, 1, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::set<int> used;
        const auto mean = dithered_mean(k.r, k.g, k.b, 0, 0, &used);
        EXPECT_LE(static_cast<int>(used.size()), k.most_entries);
        if (k.blue) {
            EXPECT_GT(mean[2], mean[0] * 1.5);
            EXPECT_GT(mean[2], mean[1] * 1.5);
        } else {
            for (int i : used) {
                const auto c = xterm256_rgb(static_cast<std::uint8_t>(i));
                EXPECT_TRUE(c[0] == c[1] && c[1] == c[2]) << "index " << i << ": a grey picks up a hue";
            }
        }
        // The pattern repeats every 4 pixels each way and depends on nothing else.
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(xterm256_dithered(k.r, k.g, k.b, x, y),
                          xterm256_dithered(k.r, k.g, k.b, x + 4, y + 8));
    }
    // Across the sky's blues the 4 x 4 mean comes nearer (in OKLab) than the
    // nearest entry alone, or where the nearest is kept plain, no farther
    // than the table's step of colours (5 bits a channel) can put it.
    for (int v = 20; v <= 120; v += 4) {
        const int r = v / 3, g = v / 2, b = v;
        const auto mean = dithered_mean(r, g, b, 0, 0);
        const oklab want = oklab_of(r, g, b), seen = oklab_of_linear(mean[0], mean[1], mean[2]);
        const double off_mix = std::hypot(seen.l - want.l, seen.a - want.a, seen.b - want.b);
        const double off_plain = oklab_distance(
            r, g, b,
            xterm256_rgb(xterm256_index(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                        static_cast<std::uint8_t>(b))));
        EXPECT_LE(off_mix, off_plain + 0.01) << r << "," << g << "," << b;
    }
}

TEST(TerminalScaler, TheDitherKeepsStillCellsFromRefreshToRefresh) {
    // The scroller's refreshes: a band changes, the rest of the sky must
    // keep every cell, and the same frame always gives the same cells.
    std::mt19937 rng(5);
    pixels_t pixels{};
    dac_t dac{};
    for (int i = 0; i < 256; ++i) {
        dac[static_cast<std::size_t>(3 * i)] = static_cast<std::uint8_t>(i % 16);
        dac[static_cast<std::size_t>(3 * i + 1)] = static_cast<std::uint8_t>(i % 24);
        dac[static_cast<std::size_t>(3 * i + 2)] = static_cast<std::uint8_t>(16 + i % 48);
    }
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            pixels[static_cast<std::size_t>(y * 320 + x)] = static_cast<std::uint8_t>(y + x / 40);
    const layout at = fit_picture(160, 50);
    picture_scaler scaler(at.width, at.height, colour_depth::indexed);
    scaler.update(pixels, dac);
    const std::vector<cell> before = scaler.cells();
    EXPECT_EQ(before, frame_cells(pixels, dac, at, colour_depth::indexed))
        << "the same frame, the same cells";
    for (int step = 0; step < 10; ++step) {
        for (int y = 120; y < 140; ++y)
            for (int x = 160; x < 320; ++x)
                pixels[static_cast<std::size_t>(y * 320 + x)] = static_cast<std::uint8_t>(rng());
        scaler.update(pixels, dac);
        int moved = 0;
        for (int row = 0; row < at.height; ++row) {
            // Cell rows whose pixels reach no further than source rows 0 to 110.
            if ((2 * row + 2) * 200 > 110 * 2 * at.height) continue;
            for (int x = 0; x < at.width; ++x)
                moved += scaler.cells()[static_cast<std::size_t>(row * at.width + x)] !=
                         before[static_cast<std::size_t>(row * at.width + x)];
        }
        EXPECT_EQ(moved, 0) << "step " << step;
    }
}

// ---- cell writer ----

const cell_colours& colours_for(colour_depth depth) {
    return depth == colour_depth::direct ? direct_colours() : indexed_colours();
}

std::vector<cell> random_cells(std::mt19937& rng, const layout& at, colour_depth depth, int palette) {
    std::vector<cell> cells(static_cast<std::size_t>(at.width * at.height));
    auto pick = [&] {
        const std::uint32_t k = static_cast<std::uint32_t>(rng() % static_cast<std::uint32_t>(palette));
        return depth == colour_depth::direct ? (k * 0x030507u) & 0xFFFFFFu : 16 + k;
    };
    for (auto& c : cells) c = {pick(), pick()};
    return cells;
}

void expect_screen_shows(const screen_model::screen& s, const layout& at, colour_depth depth,
                         const std::vector<cell>& cells, const std::string& what) {
    int wrong = 0;
    for (int y = 0; y < at.height; ++y)
        for (int x = 0; x < at.width; ++x)
            if (s.pixels(at.left + x, at.top + y, depth) != cells[static_cast<std::size_t>(y * at.width + x)])
                ++wrong;
    EXPECT_EQ(wrong, 0) << what;
}

// The model screen against a frame and its slack: every cell within it.
int cells_outside_slack(const screen_model::screen& s, const layout& at, const std::vector<cell>& cells,
                        const std::vector<cell>& slack) {
    int outside = 0;
    for (int y = 0; y < at.height; ++y)
        for (int x = 0; x < at.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * at.width + x);
            outside +=
                !within_slack(s.pixels(at.left + x, at.top + y, colour_depth::direct), cells[i], slack[i]);
        }
    return outside;
}

TEST(TerminalEncoder, TheTerminalEndsUpShowingEveryFrame) {
    struct encoder_case {
        int columns, rows;
        colour_depth depth;
        int palette;  // few colours: many runs, many reused pens
    };
    const encoder_case cases[] = {{100, 30, colour_depth::direct, 4},
                                  {100, 30, colour_depth::direct, 1000},
                                  {160, 50, colour_depth::indexed, 3},
                                  {53, 40, colour_depth::indexed, 240},
                                  {40, 15, colour_depth::direct, 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.columns) + " x " + std::to_string(k.rows) + " palette " +
                     std::to_string(k.palette));
        std::mt19937 rng(static_cast<unsigned>(k.columns * 31 + k.palette));
        const layout at = fit_picture(k.columns, k.rows);
        screen_model::screen s(k.columns, k.rows);
        cell_writer encoder(colours_for(k.depth));
        encoder.reset(at);
        std::vector<cell> cells = random_cells(rng, at, k.depth, k.palette);
        std::string out;
        encoder.draw(cells, out);
        s.apply(out);
        expect_screen_shows(s, at, k.depth, cells, "first frame");
        for (int frame = 0; frame < 40; ++frame) {
            // Change a few scattered cells and a block, as the scroller does.
            const std::vector<cell> fresh = random_cells(rng, at, k.depth, k.palette);
            for (int n = 0; n < 20; ++n) {
                const std::size_t i = rng() % cells.size();
                cells[i] = fresh[i];
            }
            const int top = static_cast<int>(rng() % static_cast<unsigned>(at.height));
            for (int y = top; y < std::min(at.height, top + 3); ++y)
                for (int x = at.width / 2; x < at.width; ++x)
                    cells[static_cast<std::size_t>(y * at.width + x)] =
                        fresh[static_cast<std::size_t>(y * at.width + x)];
            out.clear();
            encoder.draw(cells, out);
            s.apply(out);
            expect_screen_shows(s, at, k.depth, cells, "frame " + std::to_string(frame));
        }
        out.clear();
        encoder.draw(cells, out);
        EXPECT_EQ(out, "") << "nothing changed, nothing written";
    }
}

TEST(TerminalEncoder, WithSlackEveryCellStaysWithinItAndNothingDrifts) {
    struct slack_case {
        const char* what;
        int columns, rows;
        int palette;         // distinct colours of the random frames
        std::uint32_t room;  // slack of every pixel (0: random 0 to 30 per pixel)
        bool drift;          // every colour creeps a level a frame instead of random changes
    };
    const slack_case cases[] = {{"random changes, one DAC step", 100, 30, 1000, 4, false},
                                {"random changes, random slack", 160, 50, 60, 0, false},
                                {"few colours, wide slack", 40, 15, 3, 20, false},
                                {"slow drift, one DAC step", 100, 30, 40, 4, true},
                                {"slow drift, no slack", 80, 24, 40, 0xFFFF, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::mt19937 rng(static_cast<unsigned>(k.columns * 7 + k.palette));
        const layout at = fit_picture(k.columns, k.rows);
        std::vector<cell> cells = random_cells(rng, at, colour_depth::direct, k.palette);
        std::vector<cell> slack(cells.size());
        for (auto& r : slack) {
            if (k.room == 0xFFFF) {
                r = {0, 0};
            } else if (k.room == 0) {
                r = {static_cast<std::uint32_t>(rng() % 31), static_cast<std::uint32_t>(rng() % 31)};
            } else {
                r = {k.room, k.room};
            }
        }
        screen_model::screen s(k.columns, k.rows);
        cell_writer with_slack(direct_colours()), exact(direct_colours());
        with_slack.reset(at);
        exact.reset(at);
        std::size_t bytes = 0, exact_bytes = 0;
        for (int frame = 0; frame < 60; ++frame) {
            if (frame > 0 && k.drift) {
                for (auto& c : cells) {
                    c.top = (c.top & 0xFFFF00u) | std::min(255u, (c.top & 0xFFu) + 1);
                    c.bottom = ((c.bottom + 0x000100u) & 0x00FF00u) | (c.bottom & 0xFF00FFu);
                }
            } else if (frame > 0) {
                const std::vector<cell> fresh = random_cells(rng, at, colour_depth::direct, k.palette);
                for (int n = 0; n < 200; ++n) {
                    const std::size_t i = rng() % cells.size();
                    cells[i] = fresh[i];
                }
            }
            std::string out;
            with_slack.draw(cells, slack, out);
            bytes += out.size();
            s.apply(out);
            ASSERT_EQ(cells_outside_slack(s, at, cells, slack), 0) << "frame " << frame;
            std::vector<cell> seen;
            for (int y = 0; y < at.height; ++y)
                for (int x = 0; x < at.width; ++x)
                    seen.push_back(s.pixels(at.left + x, at.top + y, colour_depth::direct));
            ASSERT_EQ(seen, with_slack.shown())
                << "the encoder knows what the terminal shows, frame " << frame;
            out.clear();
            exact.draw(cells, out);
            exact_bytes += out.size();
        }
        if (k.room == 0xFFFF) {
            EXPECT_EQ(bytes, exact_bytes) << "no slack: the exact encoding";
        } else {
            EXPECT_LT(bytes, exact_bytes) << "slack saves bytes";
        }
        if (k.drift && k.room != 0xFFFF) {
            EXPECT_LT(bytes, exact_bytes / 2) << "most small steps are not written";
        }
    }
}

TEST(TerminalEncoder, XtermColoursGoInTheirShortForm) {
    const layout at = fit_picture(40, 15);
    std::vector<cell> cells(static_cast<std::size_t>(at.width * at.height), cell{0x000000, 0x000000});
    cell_writer encoder(direct_colours());
    encoder.reset(at);
    std::string out;
    encoder.draw(cells, out);
    cells[0] = {0xFFFFFF, 0x5F87AF};  // two xterm colours: 231 and 67
    cells[1] = {0x101010, 0xFFFFFE};  // neither is one
    out.clear();
    encoder.draw(cells, out);
    EXPECT_NE(out.find("8;5;231"), std::string::npos) << testing::PrintToString(out);
    EXPECT_NE(out.find("8;5;67"), std::string::npos) << testing::PrintToString(out);
    EXPECT_NE(out.find("8;2;16;16;16"), std::string::npos) << testing::PrintToString(out);
    EXPECT_NE(out.find("8;2;255;255;254"), std::string::npos) << testing::PrintToString(out);
    EXPECT_EQ(out.find("8;2;255;255;255"), std::string::npos) << testing::PrintToString(out);
    screen_model::screen s(40, 15);
    encoder.reset(at);
    out.clear();
    encoder.draw(cells, out);
    s.apply(out);
    expect_screen_shows(s, at, colour_depth::direct, cells, "drawn whole");
}

TEST(TerminalEncoder, WritesLittleForALittleChange) {
    const layout at = fit_picture(160, 50);
    std::vector<cell> cells(static_cast<std::size_t>(at.width * at.height), cell{0x102030, 0x102030});
    cell_writer encoder(direct_colours());
    encoder.reset(at);
    std::string out;
    encoder.draw(cells, out);
    EXPECT_LT(out.size(), 40'000u);
    cells[500] = {0xFFFFFF, 0x000000};
    out.clear();
    encoder.draw(cells, out);
    // A jump, one pen of two colours and a half block.
    EXPECT_LE(out.size(), 48u) << out;
    EXPECT_NE(out.find("\u2580"), std::string::npos);
}

TEST(TerminalEncoder, ResetClearsAndRedrawsEverything) {
    const layout at = fit_picture(80, 24);
    std::mt19937 rng(3);
    const auto cells = random_cells(rng, at, colour_depth::direct, 50);
    cell_writer encoder(direct_colours());
    encoder.reset(at);
    std::string first;
    encoder.draw(cells, first);
    encoder.reset(at);
    std::string again;
    encoder.draw(cells, again);
    EXPECT_EQ(again, first);
    EXPECT_NE(again.find("\x1b[2J"), std::string::npos);
}

TEST(TerminalEncoder, AfterTheClearThePenIsKnownToBeBlack) {
    // The clear leaves the background xterm's black (16): a black picture
    // is spaces, with no colour set again.
    const layout at = fit_picture(80, 24);
    const std::string clear = "\x1b[0;48;5;16m\x1b[2J";
    for (const colour_depth depth : {colour_depth::direct, colour_depth::indexed}) {
        const std::uint32_t black = depth == colour_depth::direct ? 0x000000 : 16;
        cell_writer writer(colours_for(depth));
        writer.reset(at);
        std::string out;
        writer.draw(std::vector<cell>(static_cast<std::size_t>(at.width * at.height), cell{black, black}),
                    out);
        ASSERT_EQ(out.substr(0, clear.size()), clear);
        EXPECT_EQ(out.find('m', clear.size()), std::string::npos)
            << testing::PrintToString(out.substr(0, 80));
    }
}

// ---- encoders ----

// The terminal shows a refresh as the encoder of `depth` should: within each
// pixel's slack in 24-bit colour, exactly in 256 colours.
void expect_screen_shows_refresh(const screen_model::screen& s, const layout& at, colour_depth depth,
                                 const pixels_t& pixels, const dac_t& dac, const std::string& what) {
    const frame_picture want = frame_cells_and_slack(pixels, dac, at, depth);
    if (depth == colour_depth::direct) {
        EXPECT_EQ(cells_outside_slack(s, at, want.cells, want.slack), 0) << what;
    } else {
        expect_screen_shows(s, at, depth, want.cells, what);
    }
}

TEST(TerminalEncoder, EachEncoderBringsTheTerminalToEveryRefresh) {
    struct kind {
        const char* what;
        colour_depth depth;
        std::unique_ptr<encoder> (*make)();
    };
    const kind kinds[] = {
        {"24-bit cells", colour_depth::direct, [] { return std::unique_ptr<encoder>(new direct_cells); }},
        {"256-colour cells", colour_depth::indexed,
         [] { return std::unique_ptr<encoder>(new indexed_cells); }}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.what);
        std::mt19937 rng(13);
        pixels_t pixels = random_pixels(rng);
        dac_t dac = random_dac(rng);
        layout at = fit_picture(100, 30);
        auto s = std::make_unique<screen_model::screen>(at.columns, at.rows);
        const std::unique_ptr<encoder> e = k.make();
        e->reset(at);
        std::string out;
        ASSERT_TRUE(e->draw(pixels, dac, out));
        EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << "the first draw clears the screen";
        s->apply(out);
        expect_screen_shows_refresh(*s, at, k.depth, pixels, dac, "first refresh");
        out.clear();
        EXPECT_FALSE(e->draw(pixels, dac, out)) << "the same refresh again";
        EXPECT_EQ(out, "");
        for (int step = 0; step < 30; ++step) {
            change_at_random(pixels, dac, rng, step, 100);
            if (step == 10) {
                // Someone else wrote to the terminal: the pen and the cursor moved.
                e->forget_pen();
                s->apply("\x1b[0m\x1b[38;5;201m\x1b[1;1Hx\x1b[5;7H");
            }
            if (step == 20) {
                // A new size: the picture laid out again, drawn whole.
                at = fit_picture(53, 40);
                s = std::make_unique<screen_model::screen>(at.columns, at.rows);
                e->reset(at);
            }
            out.clear();
            ASSERT_TRUE(e->draw(pixels, dac, out)) << "step " << step;
            if (step == 20) {
                EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << "after a reset it clears";
            }
            s->apply(out);
            expect_screen_shows_refresh(*s, at, k.depth, pixels, dac, "step " + std::to_string(step));
        }
    }
}

// ---- the choice of encoder and link ----

TEST(TerminalChoice, TwentyFourBitWhereTheTerminalAnnouncesItElse256Colours) {
    struct choice_case {
        const char* what;
        terminal_says says;
        std::optional<encoder_kind> encoder;
    };
    const choice_case cases[] = {
        {"COLORTERM truecolor", {true, true, "xterm-256color", "truecolor", ""}, encoder_kind::direct_cells},
        {"COLORTERM 24bit", {true, true, "screen", "24bit", ""}, encoder_kind::direct_cells},
        {"TERM ending in -direct", {true, true, "xterm-direct", "", ""}, encoder_kind::direct_cells},
        {"a 256-colour TERM alone", {true, true, "xterm-256color", "", ""}, encoder_kind::indexed_cells},
        {"COLORTERM of another kind", {true, true, "xterm-256color", "yes", ""}, encoder_kind::indexed_cells},
        {"-direct not at the end", {true, true, "xterm-direct2x", "", ""}, encoder_kind::indexed_cells},
        {"not a terminal", {false, true, "xterm-256color", "truecolor", ""}, std::nullopt},
        {"a terminal that cannot move its cursor", {true, false, "dumb", "truecolor", ""}, std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const std::optional<terminal_choice> chosen = choose_terminal(k.says);
        ASSERT_EQ(chosen.has_value(), k.encoder.has_value());
        if (!chosen) continue;
        EXPECT_EQ(chosen->encoder, *k.encoder);
        EXPECT_EQ(chosen->link, link_kind::tty);
        const std::unique_ptr<encoder> e = open_encoder(chosen->encoder);
        if (*k.encoder == encoder_kind::direct_cells) {
            EXPECT_NE(dynamic_cast<direct_cells*>(e.get()), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<indexed_cells*>(e.get()), nullptr);
        }
    }
}

// ---- keys ----

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(TerminalKeys, SequencesBecomeWhatDosQueues) {
    struct key_case {
        std::string_view sent;
        std::vector<std::uint8_t> queued;
    };
    const key_case cases[] = {
        {"a", {'a'}},
        {"\r", {13}},
        {"\x7f", {8}},
        {" Q", {' ', 'Q'}},
        {"\x1b[A", {0, scan::up}},
        {"\x1b[B", {0, scan::down}},
        {"\x1b[C", {0, scan::right}},
        {"\x1b[D", {0, scan::left}},
        {"\x1bOA", {0, scan::up}},        // application cursor keys
        {"\x1b[1;5C", {0, scan::right}},  // with a modifier: the key itself
        {"\x1b[H", {0, scan::home}},
        {"\x1b[F", {0, scan::end}},
        {"\x1b[1~", {0, scan::home}},
        {"\x1b[2~", {0, scan::insert}},
        {"\x1b[3~", {0, scan::del}},
        {"\x1b[4~", {0, scan::end}},
        {"\x1b[5~", {0, scan::page_up}},
        {"\x1b[6~", {0, scan::page_down}},
        {"\x1bOP", {0, 0x3B}},
        {"\x1bOS", {0, 0x3E}},
        {"\x1b[11~", {0, 0x3B}},
        {"\x1b[15~", {0, 0x3F}},
        {"\x1b[17~", {0, 0x40}},
        {"\x1b[21~", {0, 0x44}},
        {"\x1b[23~", {0, scan::f11}},
        {"\x1b[24~", {0, scan::f12}},
        {"\x1b[[A", {0, 0x3B}},  // the Linux console's F1
        {"\x1b[[E", {0, 0x3F}},
        {"\x1b[Z", {0, scan::back_tab}},
        {"\x1b[99~", {0, 0}},  // a key without a name still arrives
        {"x\x1b[Ay", {'x', 0, scan::up, 'y'}},
        {"\x1b\x1b[B", {27, 0, scan::down}},
        {"\xc3\xa9", {0x82}},         // é is 82h in code page 437
        {"\xe2\x96\x88", {0xDB}},     // full block
        {"\xe2\x82\xac", {'?'}},      // the euro sign has no byte there
        {"\xf0\x9f\x99\x82", {'?'}},  // nor has anything beyond the first 64K
        {"\xe2\x8c\x82", {'?'}},      // a house is 7Fh, which DOS takes for Ctrl+Backspace
        {"\x80", {'?'}},              // a stray continuation byte
        {"\xff", {'?'}},              // a byte no UTF-8 has
        {"\xc1\x81", {'?', '?'}},     // an overlong A: no lead byte, then a stray
        {"\xe0\x81\x81", {'?'}},      // an overlong A in three bytes is no character either
        {"\xe2"
         "A",
         {'?', 'A'}},  // a lead byte cut short by a key: both count
        {"\xc3\x1b[A", {'?', 0, scan::up}},
        {"\xc3\xa9\xc3\xa9", {0x82, 0x82}},
        // A terminal's answers that come after the wait for them are no keys.
        {"\x1b[?63;1;4;6c", {}},              // device attributes
        {"x\x1b[>41;390;0cy", {'x', 'y'}},    // secondary device attributes
        {"\x1b[=67;84;101;114;109;1c", {}},   // a CTerm terminal's
        {"\x1b[<0;1;2;3;4c", {}},             // and CTerm's own attributes
        {"\x1b[4;400;640t\x1b[6;16;8t", {}},  // the text area and cell in pixels
        {"\x1b[?2;0;640;480S", {}},           // the sixel graphics area
        {"\x1b[?1070;2$y", {}},               // a mode's report
        {"\x1b_Gi=31;OK\x1b\\a", {'a'}},      // the kitty graphics answer
        {"\x1b_Gi=31;OK\x07", {}},
        {"\x1b[1;2S", {0, 0x3E}},  // Shift+F4 is a key still
        {"\x1b[c", {0, 0}},        // and so is what has no private mark
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(k.sent)));
        {
            key_decoder d;
            std::vector<std::uint8_t> out;
            d.feed(bytes(k.sent), out);
            EXPECT_FALSE(d.holding());
            EXPECT_EQ(out, k.queued) << "all at once";
        }
        {
            // A byte at a time, as a slow link delivers them.
            key_decoder d;
            std::vector<std::uint8_t> out;
            for (char c : k.sent) d.feed(bytes(std::string_view(&c, 1)), out);
            EXPECT_EQ(out, k.queued) << "a byte at a time";
        }
    }
}

TEST(TerminalKeys, UnfinishedSequencesWaitThenStandForThemselves) {
    struct held_case {
        std::string_view sent;
        std::vector<std::uint8_t> on_flush;
    };
    const held_case cases[] = {
        {"\x1b", {27}},        // Escape on its own
        {"\x1b[", {27, '['}},  // Escape, then [
        {"\x1bO", {27, 'O'}},
        {"\x1b[1;", {27, '[', '1', ';'}},
        {"\xc3", {'?'}},  // a character cut short: one '?'
        {"\xe2\x96", {'?'}},
        {"\xf0\x9f\x99", {'?'}},
        {"\x1b_", {27, '_'}},  // Alt+_ is Escape and the key, once nothing follows
        {"\x1b_Gi=31;O", {27, '_', 'G', 'i', '=', '3', '1', ';', 'O'}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(k.sent)));
        key_decoder d;
        std::vector<std::uint8_t> out;
        d.feed(bytes(k.sent), out);
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(d.holding());
        d.flush(out);
        EXPECT_EQ(out, k.on_flush);
        EXPECT_FALSE(d.holding());
    }
    // Escape then a letter at once is Escape and the letter (Alt+key).
    key_decoder d;
    std::vector<std::uint8_t> out;
    d.feed(bytes("\x1bx"), out);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{27, 'x'}));
}

}  // namespace
