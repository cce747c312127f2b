#include "terminal_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "colour.h"

namespace platform::term {

layout fit_picture(int columns, int rows) {
    layout at;
    at.columns = columns;
    at.rows = rows;
    at.fits = columns >= min_columns && rows >= min_rows;
    if (columns <= 0 || rows <= 0) return at;
    // width : 2 * height = 4 : 3, the rest rounded to the nearest cell.
    at.height = std::min(rows, (3 * columns + 4) / 8);
    at.width = std::min(columns, (8 * at.height + 1) / 3);
    at.left = (columns - at.width) / 2;
    at.top = (rows - at.height) / 2;
    return at;
}

namespace {

constexpr std::array<int, 6> cube_levels = {0, 95, 135, 175, 215, 255};

// Colours as the eye tells them apart: OKLab, where a straight distance
// follows how different two colours look far better than in red, green and
// blue (whose distance calls a dark night blue nearer to grey than to the
// darkest blues).
struct lab {
    double l, a, b;
};

double linear_of(double v) {  // sRGB 0..255 to linear light 0..1
    v /= 255;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

lab oklab_of_linear(double r, double g, double b) {
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

double distance2(const lab& p, const lab& q) {
    const double dl = p.l - q.l, da = p.a - q.a, db = p.b - q.b;
    return dl * dl + da * da + db * db;
}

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
struct xterm_colours {
    std::array<std::array<double, 3>, xterm_count> linear{};
    std::array<lab, xterm_count> oklab{};

    xterm_colours() {
        for (int i = 0; i < xterm_count; ++i) {
            const auto rgb = xterm_rgb(xterm_first + i);
            auto& c = linear[static_cast<std::size_t>(i)];
            for (std::size_t k = 0; k < 3; ++k) c[k] = linear_of(rgb[k]);
            oklab[static_cast<std::size_t>(i)] = oklab_of_linear(c[0], c[1], c[2]);
        }
    }
};

const xterm_colours& xterm() {
    static const xterm_colours colours;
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

std::vector<dither_entry> make_dither_table() {
    const xterm_colours& x = xterm();
    std::vector<dither_entry> t(static_cast<std::size_t>(dither_levels * dither_levels * dither_levels));
    std::array<std::pair<double, int>, xterm_count> near;
    for (std::size_t q = 0; q < t.size(); ++q) {
        const int level[3] = {static_cast<int>(q >> (2 * dither_bits)),
                              static_cast<int>((q >> dither_bits) & (dither_levels - 1)),
                              static_cast<int>(q & (dither_levels - 1))};
        std::array<double, 3> lin{};
        for (std::size_t k = 0; k < 3; ++k) lin[k] = linear_of(level[k] * 255.0 / (dither_levels - 1));
        const lab want = oklab_of_linear(lin[0], lin[1], lin[2]);
        for (int i = 0; i < xterm_count; ++i)
            near[static_cast<std::size_t>(i)] = {distance2(want, x.oklab[static_cast<std::size_t>(i)]), i};
        std::partial_sort(near.begin(), near.begin() + mix_candidates, near.end());
        const int a = near[0].second;
        const auto& la = x.linear[static_cast<std::size_t>(a)];
        dither_entry e{static_cast<std::uint8_t>(xterm_first + a), static_cast<std::uint8_t>(xterm_first + a),
                       0};
        const double da = std::sqrt(near[0].first);
        double best = (1 + grain_weight) * da;
        for (std::size_t c = 1; c < mix_candidates; ++c) {
            const int b = near[c].second;
            const auto& lb = x.linear[static_cast<std::size_t>(b)];
            // The share of b that brings the mix nearest in linear light; at
            // most half, or b would be the nearer.
            double dot = 0, len = 0;
            for (std::size_t k = 0; k < 3; ++k) {
                dot += (lin[k] - la[k]) * (lb[k] - la[k]);
                len += (lb[k] - la[k]) * (lb[k] - la[k]);
            }
            if (len <= 0) continue;
            const int share =
                std::clamp(static_cast<int>(std::lround(dot / len * dither_steps)), 0, dither_steps / 2);
            if (share == 0) continue;
            const double f = static_cast<double>(share) / dither_steps;
            const lab mix = oklab_of_linear(la[0] + f * (lb[0] - la[0]), la[1] + f * (lb[1] - la[1]),
                                            la[2] + f * (lb[2] - la[2]));
            const double cost = std::sqrt(distance2(want, mix)) +
                                grain_weight * ((1 - f) * da + f * std::sqrt(near[c].first));
            if (cost < best) {
                best = cost;
                e.second = static_cast<std::uint8_t>(xterm_first + b);
                e.share = static_cast<std::uint8_t>(share);
            }
        }
        t[q] = e;
    }
    return t;
}

const std::vector<dither_entry>& dither_table() {
    static const std::vector<dither_entry> table = make_dither_table();
    return table;
}

}  // namespace

std::array<std::uint8_t, 3> xterm256_rgb(std::uint8_t index) { return xterm_rgb(index); }

std::uint8_t xterm256_index(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const xterm_colours& x = xterm();
    const lab want = oklab_of_linear(linear_of(r), linear_of(g), linear_of(b));
    std::size_t best = 0;
    double best_d = distance2(want, x.oklab[0]);
    for (std::size_t i = 1; i < xterm_count; ++i) {
        const double d = distance2(want, x.oklab[i]);
        if (d < best_d) best_d = d, best = i;
    }
    return static_cast<std::uint8_t>(xterm_first + static_cast<int>(best));
}

std::uint8_t xterm256_dithered(std::uint8_t r, std::uint8_t g, std::uint8_t b, int x, int y) {
    const dither_entry& e = dither_table()[static_cast<std::size_t>(
        (dither_level(r) << (2 * dither_bits)) | (dither_level(g) << dither_bits) | dither_level(b))];
    return bayer[y & 3][x & 3] < e.share ? e.second : e.first;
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
    row_taps_ = taps_for(2 * height_, screen_height);
    cells_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), cell{0, 0});
    slack_ = cells_;
}

void picture_scaler::scale_cell_row(int row, const std::array<std::uint32_t, 256>& colours,
                                    std::span<const std::uint8_t, framebuffer_size> pixels) {
    constexpr std::uint32_t total = screen_width * screen_height;  // sum of all weights
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(width_) * 3);
    for (int half = 0; half < 2; ++half) {
        const auto& rows = row_taps_[static_cast<std::size_t>(2 * row + half)];
        std::fill(sums.begin(), sums.end(), 0u);
        for (const tap& ty : rows) {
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
            const std::uint32_t r = (s[0] + total / 2) / total, g = (s[1] + total / 2) / total,
                                b = (s[2] + total / 2) / total;
            const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
                                   static_cast<std::size_t>(x);
            if (depth_ == colour_depth::direct) {
                (half == 0 ? cells_[at].top : cells_[at].bottom) = (r << 16) | (g << 8) | b;
                (half == 0 ? slack_[at].top : slack_[at].bottom) = static_cast<std::uint32_t>(
                    pixel_slack(spread(rows, column_taps_[static_cast<std::size_t>(x)], colours, pixels)));
            } else {
                (half == 0 ? cells_[at].top : cells_[at].bottom) =
                    xterm256_dithered(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                      static_cast<std::uint8_t>(b), x, 2 * row + half);
            }
        }
    }
}

int picture_scaler::spread(const std::vector<tap>& rows, const std::vector<tap>& columns,
                           const std::array<std::uint32_t, 256>& colours,
                           std::span<const std::uint8_t, framebuffer_size> pixels) {
    // Mostly all one source colour: the channels are measured only from the
    // first pixel that differs.
    const std::uint8_t first =
        pixels[static_cast<std::size_t>(rows.front().source) * screen_width + columns.front().source];
    bool one = true;
    int low[3], high[3];
    for (const tap& ty : rows) {
        const std::uint8_t* source = pixels.data() + static_cast<std::size_t>(ty.source) * screen_width;
        for (const tap& tx : columns) {
            const std::uint8_t index = source[tx.source];
            if (one) {
                if (index == first) continue;
                one = false;
                for (int ch = 0; ch < 3; ++ch)
                    low[ch] = high[ch] = static_cast<int>((colours[first] >> (16 - 8 * ch)) & 0xFF);
            }
            const std::uint32_t c = colours[index];
            for (int ch = 0; ch < 3; ++ch) {
                const int v = static_cast<int>((c >> (16 - 8 * ch)) & 0xFF);
                low[ch] = std::min(low[ch], v);
                high[ch] = std::max(high[ch], v);
            }
        }
    }
    if (one) return 0;
    return std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
}

bool picture_scaler::update(std::span<const std::uint8_t, framebuffer_size> pixels,
                            std::span<const std::uint8_t, dac_size> dac) {
    const bool all = !have_last_ || !std::equal(dac.begin(), dac.end(), last_dac_.begin());
    std::array<bool, screen_height> changed{};
    bool any = all;
    for (int y = 0; y < screen_height; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * screen_width;
        changed[static_cast<std::size_t>(y)] =
            all || std::memcmp(pixels.data() + at, last_pixels_.data() + at, screen_width) != 0;
        any = any || changed[static_cast<std::size_t>(y)];
    }
    if (!any) return false;

    const std::array<std::uint32_t, 256> colours = dac_to_pixels(dac);  // 0xRRGGBB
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
    picture_scaler scaler(at.width, at.height, depth);
    scaler.update(pixels, dac);
    return scaler.cells();
}

frame_picture frame_cells_and_slack(std::span<const std::uint8_t, framebuffer_size> pixels,
                                    std::span<const std::uint8_t, dac_size> dac, const layout& at,
                                    colour_depth depth) {
    picture_scaler scaler(at.width, at.height, depth);
    scaler.update(pixels, dac);
    return {scaler.cells(), scaler.slack()};
}

// ---- the encoder ----

namespace {

constexpr std::string_view upper_half = "\u2580";
constexpr std::string_view lower_half = "\u2584";
constexpr std::string_view full_block = "\u2588";

int channel(std::uint32_t colour, int k) { return static_cast<int>((colour >> (16 - 8 * k)) & 0xFF); }

// The largest difference of two 0xRRGGBB colours in any channel.
int channel_distance(std::uint32_t a, std::uint32_t b) {
    return std::max({std::abs(channel(a, 0) - channel(b, 0)), std::abs(channel(a, 1) - channel(b, 1)),
                     std::abs(channel(a, 2) - channel(b, 2))});
}

int digits(std::uint32_t n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// The xterm colour (16 to 255) that is exactly 0xRRGGBB, or -1.
int exact_xterm_index(std::uint32_t colour) {
    auto level = [](int v) {
        for (int i = 0; i < 6; ++i)
            if (cube_levels[static_cast<std::size_t>(i)] == v) return i;
        return -1;
    };
    const int r = channel(colour, 0), g = channel(colour, 1), b = channel(colour, 2);
    if (r == g && g == b && r >= 8 && r <= 238 && (r - 8) % 10 == 0) return 232 + (r - 8) / 10;
    const int lr = level(r), lg = level(g), lb = level(b);
    return lr < 0 || lg < 0 || lb < 0 ? -1 : 16 + 36 * lr + 6 * lg + lb;
}

// An xterm colour (as 0xRRGGBB) with every channel in [low, high], or -1.
std::int64_t xterm_colour_within(const int low[3], const int high[3]) {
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

void append_number(std::string& out, std::uint32_t n) {
    char text[10];
    int at = 10;
    do {
        text[--at] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    out.append(text + at, static_cast<std::size_t>(10 - at));
}

// A 24-bit colour that is one of the xterm colours goes as 38;5;n: shorter
// than any 38;2;r;g;b.
void append_colour(std::string& out, bool foreground, std::uint32_t colour, colour_depth depth) {
    out += foreground ? "38;" : "48;";
    const int index = depth == colour_depth::direct ? exact_xterm_index(colour) : static_cast<int>(colour);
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

// The bytes append_colour writes.
std::size_t colour_length(std::uint32_t colour, colour_depth depth) {
    const int index = depth == colour_depth::direct ? exact_xterm_index(colour) : static_cast<int>(colour);
    if (index >= 0) return 5 + static_cast<std::size_t>(digits(static_cast<std::uint32_t>(index)));
    return 7 + static_cast<std::size_t>(digits(colour >> 16) + digits((colour >> 8) & 0xFF) +
                                        digits(colour & 0xFF));
}

// A colour to aim at and how far off it may be shown.
struct target {
    std::uint32_t colour;
    int slack;
};

// How many following cells of the row a new colour is chosen to suit too.
constexpr int look_ahead_cells = 3;

}  // namespace

bool within_slack(cell shown, cell target, cell slack) {
    return channel_distance(shown.top, target.top) <= static_cast<int>(slack.top) &&
           channel_distance(shown.bottom, target.bottom) <= static_cast<int>(slack.bottom);
}

void cell_encoder::reset(const layout& at, colour_depth depth) {
    at_ = at;
    depth_ = depth;
    cleared_ = false;
    shown_.clear();
    forget_pen();
}

void cell_encoder::forget_pen() {
    pen_ = {};
    cursor_column_ = cursor_row_ = -1;
}

cell cell_encoder::append_cell(const cell* next, const cell* slack, int x, int width, pen& p,
                               std::string& out) const {
    const cell c = next[x];
    const cell room = slack ? slack[x] : cell{0, 0};
    const target top{c.top, static_cast<int>(room.top)}, bottom{c.bottom, static_cast<int>(room.bottom)};
    // The glyph and which pixels each pen colour must show: upper half (the
    // foreground on top), lower half, space (the background only) and full
    // block (the foreground only).
    struct way {
        std::string_view glyph;
        target fg[2];
        int fg_count;
        target bg[2];
        int bg_count;
    };
    const way ways[4] = {{upper_half, {top}, 1, {bottom}, 1},
                         {lower_half, {bottom}, 1, {top}, 1},
                         {" ", {}, 0, {top, bottom}, 2},
                         {full_block, {top, bottom}, 2, {}, 0}};
    const bool direct = depth_ == colour_depth::direct;

    // The colours the following cells' pixels allow, worked out when first needed.
    int ahead_count = -1;
    int ahead_low[2 * look_ahead_cells][3], ahead_high[2 * look_ahead_cells][3];

    // A new colour for the pixels in `want`, the same whichever register it
    // goes to: worked out once each for the upper pixel, the lower and both.
    std::int64_t fresh[3] = {-2, -2, -2};  // -2: not yet, -1: none fits
    auto fresh_colour = [&](const target* want, int count) -> std::int64_t {
        // The colours every wanted pixel allows, narrowed by those of the
        // following cells' pixels while some colour is left for all.
        int low[3], high[3];
        for (int ch = 0; ch < 3; ++ch) {
            low[ch] = 0;
            high[ch] = 255;
            for (int k = 0; k < count; ++k) {
                low[ch] = std::max(low[ch], channel(want[k].colour, ch) - want[k].slack);
                high[ch] = std::min(high[ch], channel(want[k].colour, ch) + want[k].slack);
            }
            if (low[ch] > high[ch]) return std::int64_t{-1};
        }
        if (ahead_count < 0) {
            ahead_count = 0;
            for (int a = x + 1; a < std::min(width, x + 1 + look_ahead_cells); ++a) {
                const cell room_ahead = slack ? slack[a] : cell{0, 0};
                for (int half = 0; half < 2; ++half) {
                    const std::uint32_t colour = half == 0 ? next[a].top : next[a].bottom;
                    const int give = static_cast<int>(half == 0 ? room_ahead.top : room_ahead.bottom);
                    for (int ch = 0; ch < 3; ++ch) {
                        ahead_low[ahead_count][ch] = channel(colour, ch) - give;
                        ahead_high[ahead_count][ch] = channel(colour, ch) + give;
                    }
                    ++ahead_count;
                }
            }
        }
        for (int a = 0; a < ahead_count; ++a) {
            int l[3], h[3];
            bool some = true;
            for (int ch = 0; ch < 3; ++ch) {
                l[ch] = std::max(low[ch], ahead_low[a][ch]);
                h[ch] = std::min(high[ch], ahead_high[a][ch]);
                some = some && l[ch] <= h[ch];
            }
            if (some)
                for (int ch = 0; ch < 3; ++ch) {
                    low[ch] = l[ch];
                    high[ch] = h[ch];
                }
        }
        // An xterm colour among them is written shorter; else as near the
        // first wanted colour as they allow.
        const std::int64_t named = xterm_colour_within(low, high);
        if (named >= 0) return named;
        std::int64_t v = 0;
        for (int ch = 0; ch < 3; ++ch)
            v |= static_cast<std::int64_t>(std::clamp(channel(want[0].colour, ch), low[ch], high[ch]))
                 << (16 - 8 * ch);
        return v;
    };

    // The colour a pen register ends up with to show `want`, and whether it
    // had to be set: kept if it already does, else a new one, or none fits.
    auto choose = [&](std::int64_t current, const target* want, int count, std::int64_t& chosen) -> int {
        if (count == 0) {
            chosen = current;
            return 0;
        }
        if (!direct) {
            if (count == 2 && want[0].colour != want[1].colour) return -1;
            chosen = want[0].colour;
            return current == chosen ? 0 : 1;
        }
        bool keeps = current >= 0;
        for (int k = 0; k < count && keeps; ++k)
            keeps = channel_distance(static_cast<std::uint32_t>(current), want[k].colour) <= want[k].slack;
        if (keeps) {
            chosen = current;
            return 0;
        }
        const int id = count == 2 ? 2 : want[0].colour == top.colour && want[0].slack == top.slack ? 0 : 1;
        if (fresh[id] == -2) fresh[id] = fresh_colour(want, count);
        if (fresh[id] < 0) return -1;
        chosen = fresh[id];
        return 1;
    };

    std::size_t best = SIZE_MAX;
    std::int64_t best_fg = p.fg, best_bg = p.bg;
    std::string_view glyph;
    for (const way& w : ways) {
        std::int64_t fg = 0, bg = 0;
        const int set_fg = choose(p.fg, w.fg, w.fg_count, fg);
        const int set_bg = choose(p.bg, w.bg, w.bg_count, bg);
        if (set_fg < 0 || set_bg < 0) continue;
        std::size_t cost = w.glyph.size();
        if (set_fg) cost += colour_length(static_cast<std::uint32_t>(fg), depth_);
        if (set_bg) cost += colour_length(static_cast<std::uint32_t>(bg), depth_);
        if (set_fg || set_bg) cost += 3 + static_cast<std::size_t>(set_fg && set_bg);  // ESC [ m and a ;
        if (cost < best) {
            best = cost;
            best_fg = fg;
            best_bg = bg;
            glyph = w.glyph;
        }
    }
    const bool set_fg = best_fg != p.fg, set_bg = best_bg != p.bg;
    if (set_fg || set_bg) {
        out += "\x1b[";
        if (set_fg) append_colour(out, true, static_cast<std::uint32_t>(best_fg), depth_);
        if (set_fg && set_bg) out += ';';
        if (set_bg) append_colour(out, false, static_cast<std::uint32_t>(best_bg), depth_);
        out += 'm';
    }
    p.fg = best_fg;
    p.bg = best_bg;
    out += glyph;
    const auto f = static_cast<std::uint32_t>(best_fg), b = static_cast<std::uint32_t>(best_bg);
    if (glyph == upper_half) return {f, b};
    if (glyph == lower_half) return {b, f};
    if (glyph == full_block) return {f, f};
    return {b, b};
}

void cell_encoder::move_to(int column, int row, std::string& out) {
    if (cursor_row_ == row && cursor_column_ == column) return;
    if (cursor_row_ == row && cursor_column_ >= 0 && column > cursor_column_) {
        out += "\x1b[";
        if (column - cursor_column_ > 1)
            append_number(out, static_cast<std::uint32_t>(column - cursor_column_));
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

void cell_encoder::draw(const std::vector<cell>& next, std::string& out) { draw(next, {}, out); }

void cell_encoder::draw(const std::vector<cell>& next, const std::vector<cell>& slack, std::string& out) {
    const std::size_t count = static_cast<std::size_t>(at_.width) * static_cast<std::size_t>(at_.height);
    if (next.size() != count) return;
    // Slack counts in direct colour only; indexed colours are drawn exactly.
    const cell* room = depth_ == colour_depth::direct && slack.size() == count ? slack.data() : nullptr;
    if (!cleared_) {
        // The margins black (on terminals that clear with the current
        // background), the picture's cells all written below.
        out += "\x1b[0;48;5;16m\x1b[2J";
        pen_ = {-1, depth_ == colour_depth::direct ? 0 : 16};
        cursor_column_ = cursor_row_ = -1;
        cleared_ = true;
        shown_.clear();
    }
    const bool everything = shown_.size() != count;
    if (everything) shown_.assign(count, cell{0, 0});
    cell gap_shown[3];
    for (int y = 0; y < at_.height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(at_.width);
        const cell* row_next = next.data() + row;
        const cell* row_room = room ? room + row : nullptr;
        int x = 0;
        while (x < at_.width) {
            const std::size_t i = row + static_cast<std::size_t>(x);
            if (!everything &&
                (shown_[i] == next[i] || (room && within_slack(shown_[i], next[i], room[i])))) {
                ++x;
                continue;
            }
            const int screen_x = at_.left + x, screen_y = at_.top + y;
            // A short gap of unchanged cells may cost less written again than
            // jumped over.
            if (cursor_row_ == screen_y && cursor_column_ >= at_.left && cursor_column_ < screen_x &&
                screen_x - cursor_column_ <= 3) {
                std::string again;
                pen p = pen_;
                const int from = cursor_column_ - at_.left;
                for (int g = from; g < x; ++g)
                    gap_shown[g - from] = append_cell(row_next, row_room, g, at_.width, p, again);
                const std::size_t jump = screen_x - cursor_column_ > 1 ? 4 : 3;
                if (again.size() <= jump) {
                    out += again;
                    pen_ = p;
                    for (int g = from; g < x; ++g)
                        shown_[row + static_cast<std::size_t>(g)] = gap_shown[g - from];
                    cursor_column_ = screen_x;
                }
            }
            move_to(screen_x, screen_y, out);
            shown_[i] = append_cell(row_next, row_room, x, at_.width, pen_, out);
            ++cursor_column_;
            // With autowrap off the cursor stays in the last column.
            if (cursor_column_ >= at_.columns) cursor_column_ = -1;
            ++x;
        }
    }
}

}  // namespace platform::term
