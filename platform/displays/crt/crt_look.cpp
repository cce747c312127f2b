#include "crt_look.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

constexpr int encode_steps = 4096;  // linear light 0..1 in this many steps, to 8 bits
// What a stripe passes of its own colour so that a triad's mean is what came in.
constexpr float grille_gain = static_cast<float>(crt_grille_period / (1.0 + 2.0 * crt_grille_dark));

// The light a spot of width w centred at 0 puts into [from, to): the
// profile averaged at 16 points of the span.
double spot_light(double from, double to, double w) {
    constexpr int samples = 16;
    double sum = 0;
    for (int i = 0; i < samples; ++i) {
        const double d = (from + (to - from) * (i + 0.5) / samples) / w;
        sum += std::exp(-std::pow(std::abs(d), crt_spot_power));
    }
    return sum * (to - from) / samples;
}

}  // namespace

crt_rect crt_picture_box(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    int w = width, h = height;
    if (static_cast<std::int64_t>(width) * 3 > static_cast<std::int64_t>(height) * 4)
        w = static_cast<int>((static_cast<std::int64_t>(height) * 4 + 1) / 3);  // bars left and right
    else
        h = static_cast<int>((static_cast<std::int64_t>(width) * 3 + 2) / 4);  // bars above and below
    w = std::clamp(w, 1, width);
    h = std::clamp(h, 1, height);
    return {(width - w) / 2, (height - h) / 2, w, h};
}

crt_scan crt_scan_for(int height) {
    crt_scan s;
    if (height >= 800) {
        // The double scan in whole steps: k output rows a beam line, the
        // beam on the middle one (the upper of the two middle ones).
        const int k = height / 400;
        s.lines = 400;
        s.pitch = k;
        s.top = (height - 400 * k) / 2;
        s.first_centre = s.top + (k % 2 ? k / 2.0 : k / 2.0 - 0.5);
    } else {
        // Too few rows to show the gaps of 400 lines: one line a source row.
        s.lines = 200;
        s.pitch = std::max(height, 1) / 200.0;
        s.top = 0;
        s.first_centre = s.pitch / 2;
    }
    return s;
}

double crt_decode(double encoded) { return std::pow(std::clamp(encoded, 0.0, 1.0), 2.4); }

double srgb_encode(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

double srgb_decode(double encoded) {
    encoded = std::clamp(encoded, 0.0, 1.0);
    return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

namespace {

// The inner loop of a row, eight floats at a time in the compiler's vector
// extensions (two SSE registers on the base x86-64, one AVX register where
// the host has it), written once and built for both.
using lanes = float __attribute__((vector_size(32)));
using index_lanes = std::int32_t __attribute__((vector_size(32)));
constexpr std::size_t lane_count = sizeof(lanes) / sizeof(float);
// The most source rows whose spots reach one output row: 200 lines over a
// picture as short as 4 rows (the smallest picture anyone draws is 12 rows
// tall: the recorder's 16 x 16) reach 50 and their neighbours.
constexpr std::size_t most_reaches = 64;

// Passes the light of a row's eight values through the grille and writes
// where they fall among the encoding's steps. The grille: a stripe passes
// its own colour at grille_gain and the others at crt_grille_dark of that,
// so a triad's mean is the light that came in; where its own colour would
// pass 1, the rest goes to the other stripes (the phosphor's bloom), up to
// white.
[[gnu::always_inline]] inline void grille_steps(std::int32_t* steps, const lanes& driven_sum,
                                                const float* stripe) {
    const lanes zero = lanes{}, one = zero + 1.0f, gain = zero + grille_gain, half = zero + 0.5f;
    const lanes scale = zero + static_cast<float>(encode_steps);
    lanes own_stripe;
    std::memcpy(&own_stripe, stripe, sizeof own_stripe);
    const lanes sum = driven_sum < zero ? zero : driven_sum;
    const lanes driven = gain * sum;
    const lanes own = driven < one ? driven : one;
    const lanes shared = 1.5f * sum - half * own;
    const lanes other = shared < one ? shared : one;
    const lanes light = other + own_stripe * (own - other);
    const index_lanes at = __builtin_convertvector(light * scale + half, index_lanes);
    std::memcpy(steps, &at, sizeof at);
}

// A spot of drive v gives v * (a + b v + c v^2); the sum of a row's spots
// is taken in the order of its source rows, the same in every version
// below.
[[gnu::always_inline]] inline void spot(lanes& sum, const float* drive, const lanes& a, const lanes& b,
                                        const lanes& c) {
    lanes v;
    std::memcpy(&v, drive, sizeof v);
    sum += v * (a + v * (b + v * c));
}

// Adds up an output row's light from the source rows that reach it and
// passes it through the grille (grille_steps). `n` is a whole number of
// lanes; every array holds that many. `reaches` source rows, any number up
// to most_reaches.
[[gnu::always_inline]] inline void row_any(std::int32_t* __restrict steps, const float* const* drives,
                                           const float* coefficients, std::size_t reaches,
                                           const float* __restrict stripe, std::size_t n) {
    const lanes zero = lanes{};
    lanes a[most_reaches], b[most_reaches], c[most_reaches];
    for (std::size_t k = 0; k < reaches; ++k) {
        a[k] = zero + coefficients[3 * k];
        b[k] = zero + coefficients[3 * k + 1];
        c[k] = zero + coefficients[3 * k + 2];
    }
    for (std::size_t i = 0; i < n; i += lane_count) {
        lanes sum = zero;
        for (std::size_t k = 0; k < reaches; ++k) spot(sum, drives[k] + i, a[k], b[k], c[k]);
        grille_steps(steps + i, sum, stripe + i);
    }
}

// The same for exactly `count` source rows (most rows take one to four):
// the coefficients stay in registers and the loop over the rows unrolls.
template <std::size_t count>
[[gnu::always_inline]] inline void row_fixed(std::int32_t* __restrict steps, const float* const* drives,
                                             const float* coefficients, const float* __restrict stripe,
                                             std::size_t n) {
    const lanes zero = lanes{};
    lanes a[count], b[count], c[count];
    const float* from[count];
    for (std::size_t k = 0; k < count; ++k) {
        a[k] = zero + coefficients[3 * k];
        b[k] = zero + coefficients[3 * k + 1];
        c[k] = zero + coefficients[3 * k + 2];
        from[k] = drives[k];
    }
    for (std::size_t i = 0; i < n; i += lane_count) {
        lanes sum = zero;
#pragma GCC unroll 4
        for (std::size_t k = 0; k < count; ++k) spot(sum, from[k] + i, a[k], b[k], c[k]);
        grille_steps(steps + i, sum, stripe + i);
    }
}

[[gnu::always_inline]] inline void row_body(std::int32_t* steps, const float* const* drives,
                                            const float* coefficients, std::size_t reaches,
                                            const float* stripe, std::size_t n) {
    switch (reaches) {
        case 1:
            return row_fixed<1>(steps, drives, coefficients, stripe, n);
        case 2:
            return row_fixed<2>(steps, drives, coefficients, stripe, n);
        case 3:
            return row_fixed<3>(steps, drives, coefficients, stripe, n);
        case 4:
            return row_fixed<4>(steps, drives, coefficients, stripe, n);
        default:
            return row_any(steps, drives, coefficients, reaches, stripe, n);
    }
}

using row_function = void (*)(std::int32_t*, const float* const*, const float*, std::size_t, const float*,
                              std::size_t);

void row_base(std::int32_t* steps, const float* const* drives, const float* coefficients, std::size_t reaches,
              const float* stripe, std::size_t n) {
    row_body(steps, drives, coefficients, reaches, stripe, n);
}

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("avx2,fma")]] void row_wide(std::int32_t* steps, const float* const* drives,
                                          const float* coefficients, std::size_t reaches, const float* stripe,
                                          std::size_t n) {
    row_body(steps, drives, coefficients, reaches, stripe, n);
}
#endif

// The widest of the above this host runs, chosen once.
row_function host_row() {
    static const row_function chosen = [] {
#if defined(__x86_64__) && defined(__GNUC__)
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return row_function{row_wide};
#endif
        return row_function{row_base};
    }();
    return chosen;
}

// A row's steps to pixels: the encoding's 8 bits of each channel put in
// place in the pixel. The shifts of the two usual layouts are constants.
[[gnu::always_inline]] inline void encode(std::uint32_t* __restrict to, const std::int32_t* __restrict step,
                                          const std::uint8_t* __restrict encoded, std::size_t count, int red,
                                          int green, int blue) {
    for (std::size_t x = 0; x < count; ++x, step += 3)
        to[x] = static_cast<std::uint32_t>(encoded[step[0]]) << red |
                static_cast<std::uint32_t>(encoded[step[1]]) << green |
                static_cast<std::uint32_t>(encoded[step[2]]) << blue;
}

template <int red, int green, int blue>
void encode(std::uint32_t* to, const std::int32_t* step, const std::uint8_t* encoded, std::size_t count) {
    encode(to, step, encoded, count, red, green, blue);
}

// Floats a row of w columns keeps: red, green, blue a column, and room for
// a whole last lane from any column on.
std::size_t row_floats(int w) { return static_cast<std::size_t>(w) * 3 + lane_count; }

}  // namespace

void crt_renderer::resize(int width, int height, pixel_layout layout) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    layout_ = layout;
    last_pixels_.clear();
    if (width_ == 0 || height_ == 0) return;
    scan_ = crt_scan_for(height_);
    const std::size_t w = static_cast<std::size_t>(width_);

    // Across: output column x's spot is centred on source column u and
    // reads the four nearest columns, Gaussian weights summing to 1.
    tap_.assign(w, 0);
    tap_weight_.assign(w * 4, 0);
    row_light_.assign((screen_width + 4) * 3 + 1, 0);
    reads_from_.assign(screen_width, width_);
    reads_to_.assign(screen_width, 0);
    for (int x = 0; x < width_; ++x) {
        const double u = (x + 0.5) * screen_width / width_ - 0.5;
        const int base = static_cast<int>(std::floor(u)) - 1;
        double weights[4], total = 0;
        for (int t = 0; t < 4; ++t) {
            const double d = (u - (base + t)) / crt_spot_across;
            weights[t] = std::exp(-0.5 * d * d);
            total += weights[t];
        }
        // (base is at least -2 and base + 3 at most 321: inside the padded row.)
        tap_[static_cast<std::size_t>(x)] = static_cast<std::int16_t>(base + 2);
        for (int t = 0; t < 4; ++t) {
            const int c = std::clamp(base + t, 0, screen_width - 1);
            const std::size_t at = static_cast<std::size_t>(x) * 4 + static_cast<std::size_t>(t);
            tap_weight_[at] = static_cast<float>(weights[t] / total);
            reads_from_[static_cast<std::size_t>(c)] = std::min(reads_from_[static_cast<std::size_t>(c)], x);
            reads_to_[static_cast<std::size_t>(c)] = std::max(reads_to_[static_cast<std::size_t>(c)], x + 1);
        }
    }

    // Down: each beam line's light over the output rows, for a spot at three
    // drives (dark, half, full), each normalised to the line's pitch so a
    // flat field keeps its light; the quadratic through the three gives any
    // drive between, and keeps the normalisation.
    std::vector<std::vector<reach>> per_row(static_cast<std::size_t>(height_));
    const int lines_a_row = scan_.lines / screen_height;
    // A spot ends where a bright one's light is below 2% of its peak
    // (exp(-1.6^3)); the least a row takes from each line it reaches.
    const double widest = scan_.pitch * crt_spot_bright, extent = 1.6 * widest;
    for (int line = 0; line < scan_.lines; ++line) {
        const int r = line / lines_a_row;
        const double centre = scan_.first_centre + line * scan_.pitch;
        const int y0 = static_cast<int>(std::floor(centre - extent));
        const int y1 = static_cast<int>(std::ceil(centre + extent));
        const std::size_t n = static_cast<std::size_t>(y1 - y0);
        std::vector<double> at[3];
        for (int level = 0; level < 3; ++level) {
            const double spot =
                scan_.pitch * (crt_spot_dark + (crt_spot_bright - crt_spot_dark) * level / 2.0);
            at[level].resize(n);
            double total = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const double top = y0 + static_cast<double>(i);
                at[level][i] = spot_light(std::max(top, centre - extent) - centre,
                                          std::min(top + 1, centre + extent) - centre, spot);
                total += at[level][i];
            }
            for (double& v : at[level]) v *= scan_.pitch / total;
        }
        for (std::size_t i = 0; i < n; ++i) {
            const int y = y0 + static_cast<int>(i);
            if (y < 0 || y >= height_) continue;
            const double w0 = at[0][i], wh = at[1][i], w1 = at[2][i];
            const reach add{r, static_cast<float>(w0), static_cast<float>(-3 * w0 + 4 * wh - w1),
                            static_cast<float>(2 * w0 - 4 * wh + 2 * w1)};
            if (add.a == 0 && add.b == 0 && add.c == 0) continue;
            std::vector<reach>& list = per_row[static_cast<std::size_t>(y)];
            if (!list.empty() && list.back().row == r) {
                list.back().a += add.a;
                list.back().b += add.b;
                list.back().c += add.c;
            } else {
                list.push_back(add);
            }
        }
    }
    reaches_.clear();
    reach_at_.assign(static_cast<std::size_t>(height_) + 1, 0);
    rows_from_.assign(screen_height, height_);
    rows_to_.assign(screen_height, 0);
    for (int y = 0; y < height_; ++y) {
        reach_at_[static_cast<std::size_t>(y)] = reaches_.size();
        for (const reach& r : per_row[static_cast<std::size_t>(y)]) {
            reaches_.push_back(r);
            rows_from_[static_cast<std::size_t>(r.row)] =
                std::min(rows_from_[static_cast<std::size_t>(r.row)], y);
            rows_to_[static_cast<std::size_t>(r.row)] =
                std::max(rows_to_[static_cast<std::size_t>(r.row)], y + 1);
        }
    }
    reach_at_[static_cast<std::size_t>(height_)] = reaches_.size();
    for (int r = 0; r < screen_height; ++r)
        if (rows_from_[static_cast<std::size_t>(r)] > rows_to_[static_cast<std::size_t>(r)])
            rows_from_[static_cast<std::size_t>(r)] = rows_to_[static_cast<std::size_t>(r)] = 0;

    stripe_.assign(row_floats(width_), 0);
    for (std::size_t x = 0; x < w; ++x) stripe_[x * 3 + x % crt_grille_period] = 1;
    across_.assign(row_floats(width_) * screen_height, 0);
    steps_.assign(row_floats(width_), 0);
    encoded_.resize(encode_steps + 1);
    for (int i = 0; i <= encode_steps; ++i)
        encoded_[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(std::lround(255 * srgb_encode(static_cast<double>(i) / encode_steps)));
    black_pixel_ = static_cast<std::uint32_t>(encoded_[0]) << layout_.red_shift |
                   static_cast<std::uint32_t>(encoded_[0]) << layout_.green_shift |
                   static_cast<std::uint32_t>(encoded_[0]) << layout_.blue_shift;
    lit_.assign(screen_height, {});
}

void crt_renderer::across(int r, int x0, int x1) {
    // The row in linear light, two columns more each side as the edge's
    // (a spot at the edge reads beyond it); then each output column's four
    // taps, red, green and blue at once (the fourth lane is the next
    // column's, stored over after).
    const std::uint8_t* source = last_pixels_.data() + r * screen_width;
    float* light = row_light_.data();
    if (x0 >= x1) return;
    const int first = tap_[static_cast<std::size_t>(x0)] - 2,
              last = tap_[static_cast<std::size_t>(x1 - 1)] + 1;
    for (int c = first; c <= last; ++c) {
        const float* colour = linear_.data() + source[std::clamp(c, 0, screen_width - 1)] * 3;
        std::memcpy(light + (c + 2) * 3, colour, 3 * sizeof(float));
    }
    using four = float __attribute__((vector_size(16)));
    float* to = across_.data() + static_cast<std::size_t>(r) * row_floats(width_);
    for (int x = x0; x < x1; ++x) {
        const float* at = light + tap_[static_cast<std::size_t>(x)] * 3;
        const float* weight = tap_weight_.data() + static_cast<std::size_t>(x) * 4;
        four sum = four{}, tap;
        for (int k = 0; k < 4; ++k) {
            std::memcpy(&tap, at + 3 * k, sizeof tap);
            sum += weight[k] * tap;
        }
        // The last column's fourth lane would land on a column not drawn again.
        std::memcpy(to + static_cast<std::size_t>(x) * 3, &sum, x + 1 < x1 ? sizeof sum : 3 * sizeof(float));
    }
}

void crt_renderer::find_lit(int r) {
    // Runs of columns not black, a gap of fewer than lit_gap black columns
    // taken into the run, as the output columns that read them (in a
    // narrow picture some columns are read by none).
    constexpr int lit_gap = 8;
    std::vector<std::array<int, 2>>& runs = lit_[static_cast<std::size_t>(r)];
    runs.clear();
    const std::uint8_t* source = last_pixels_.data() + r * screen_width;
    int end = -lit_gap, from = width_, to = 0;
    for (int c = 0; c < screen_width; ++c) {
        if (black_[source[c]]) continue;
        if (c - end >= lit_gap) {
            if (from < to) runs.push_back({from, to});
            from = width_;
            to = 0;
        }
        from = std::min(from, reads_from_[static_cast<std::size_t>(c)]);
        to = std::max(to, reads_to_[static_cast<std::size_t>(c)]);
        end = c + 1;
    }
    if (from < to) runs.push_back({from, to});
}

void crt_renderer::draw_row(int y, int x0, int x1, std::uint32_t* to) {
    const float* rows[most_reaches];
    float coefficients[3 * most_reaches];
    std::size_t reaches = 0;
    spans_.clear();
    for (std::size_t i = reach_at_[static_cast<std::size_t>(y)];
         i < reach_at_[static_cast<std::size_t>(y) + 1] && reaches < most_reaches; ++i, ++reaches) {
        const reach& r = reaches_[i];
        rows[reaches] = across_.data() + static_cast<std::size_t>(r.row) * row_floats(width_);
        coefficients[3 * reaches] = r.a;
        coefficients[3 * reaches + 1] = r.b;
        coefficients[3 * reaches + 2] = r.c;
        for (const std::array<int, 2>& run : lit_[static_cast<std::size_t>(r.row)])
            if (run[0] < x1 && run[1] > x0) spans_.push_back({std::max(run[0], x0), std::min(run[1], x1)});
    }
    // Where every spot that reaches the row is black, the light is none:
    // the pixels are the encoding's black, and the rest is drawn in spans
    // (those fewer than a rectangle's worth of columns apart taken as one).
    std::sort(spans_.begin(), spans_.end());
    std::size_t merged = 0;
    for (const std::array<int, 2>& span : spans_) {
        if (merged > 0 && span[0] <= spans_[merged - 1][1] + lit_merge) {
            spans_[merged - 1][1] = std::max(spans_[merged - 1][1], span[1]);
        } else {
            spans_[merged++] = span;
        }
    }
    spans_.resize(merged);
    const row_function row = host_row();
    const pixel_layout& l = layout_;
    int x = x0;
    for (const std::array<int, 2>& span : spans_) {
        std::fill(to + (x - x0), to + (span[0] - x0), black_pixel_);
        const std::size_t first = static_cast<std::size_t>(span[0]) * 3;
        const std::size_t count = static_cast<std::size_t>(span[1] - span[0]);
        const std::size_t n = (count * 3 + lane_count - 1) / lane_count * lane_count;
        const float* drives[most_reaches];
        for (std::size_t k = 0; k < reaches; ++k) drives[k] = rows[k] + first;
        row(steps_.data(), drives, coefficients, reaches, stripe_.data() + first, n);
        std::uint32_t* at = to + (span[0] - x0);
        if (l.red_shift == 16 && l.green_shift == 8 && l.blue_shift == 0)
            encode<16, 8, 0>(at, steps_.data(), encoded_.data(), count);  // the X server's
        else if (l.red_shift == 0 && l.green_shift == 8 && l.blue_shift == 16)
            encode<0, 8, 16>(at, steps_.data(), encoded_.data(), count);  // bytes red, green, blue
        else
            encode(at, steps_.data(), encoded_.data(), count, l.red_shift, l.green_shift, l.blue_shift);
        x = span[1];
    }
    std::fill(to + (x - x0), to + (x1 - x0), black_pixel_);
}

const std::vector<crt_rect>& crt_renderer::update(std::span<const std::uint8_t, framebuffer_size> pixels,
                                                  std::span<const std::uint8_t, dac_size> dac,
                                                  std::uint32_t* out, int pitch, bool everything,
                                                  const source_rows* rows) {
    drawn_.clear();
    if (width_ == 0 || height_ == 0) return drawn_;
    const std::array<std::uint32_t, 256> colours = dac_to_pixels(dac);
    const bool first = last_pixels_.empty();
    if (first || colours != last_colours_) {
        last_colours_ = colours;
        for (std::size_t i = 0; i < 256; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                linear_[i * 3 + c] = static_cast<float>(crt_decode(expand6(dac[i * 3 + c]) / 255.0));
        for (std::size_t i = 0; i < 256; ++i)
            black_[i] = linear_[i * 3] == 0 && linear_[i * 3 + 1] == 0 && linear_[i * 3 + 2] == 0;
        everything = true;
    }
    const auto row_out = [&](int y) { return out + static_cast<std::ptrdiff_t>(y) * pitch; };
    if (everything) {
        last_pixels_.assign(pixels.begin(), pixels.end());
        for (int r = 0; r < screen_height; ++r) {
            across(r, 0, width_);
            find_lit(r);
        }
        for (int y = 0; y < height_; ++y) draw_row(y, 0, width_, row_out(y));
        drawn_.push_back({0, 0, width_, height_});
        return drawn_;
    }

    // The source rows that changed, each across the output columns that
    // read its changed columns; then each output row across the columns
    // of the changed rows that reach it.
    row_from_.assign(static_cast<std::size_t>(height_), width_);
    row_to_.assign(static_cast<std::size_t>(height_), 0);
    bool any = false;
    for (int r = 0; r < screen_height; ++r) {
        if (rows && !(*rows)[static_cast<std::size_t>(r)]) continue;
        const std::uint8_t* now = pixels.data() + r * screen_width;
        std::uint8_t* before = last_pixels_.data() + r * screen_width;
        if (std::memcmp(now, before, screen_width) == 0) continue;
        int from = 0, to = screen_width;
        while (now[from] == before[from]) ++from;
        while (now[to - 1] == before[to - 1]) --to;
        std::memcpy(before, now, screen_width);
        find_lit(r);
        int x0 = width_, x1 = 0;
        for (int c = from; c < to; ++c) {
            x0 = std::min(x0, reads_from_[static_cast<std::size_t>(c)]);
            x1 = std::max(x1, reads_to_[static_cast<std::size_t>(c)]);
        }
        if (x0 >= x1) continue;
        across(r, x0, x1);
        for (int y = rows_from(r); y < rows_to(r); ++y) {
            row_from_[static_cast<std::size_t>(y)] = std::min(row_from_[static_cast<std::size_t>(y)], x0);
            row_to_[static_cast<std::size_t>(y)] = std::max(row_to_[static_cast<std::size_t>(y)], x1);
            any = true;
        }
    }
    if (!any) return drawn_;
    // Rows next to each other share a rectangle while the pixels that adds
    // cost less than another rectangle (the window server copies each one
    // row by row).
    std::int64_t needed = 0;
    for (int y = 0; y < height_; ++y) {
        const int x0 = row_from_[static_cast<std::size_t>(y)], x1 = row_to_[static_cast<std::size_t>(y)];
        if (x0 >= x1) continue;
        if (!drawn_.empty() && drawn_.back().y + drawn_.back().h == y) {
            crt_rect& b = drawn_.back();
            const int left = std::min(b.x, x0), right = std::max(b.x + b.w, x1);
            if (static_cast<std::int64_t>(right - left) * (b.h + 1) - (needed + x1 - x0) <= rectangle_cost) {
                b.x = left;
                b.w = right - left;
                ++b.h;
                needed += x1 - x0;
                continue;
            }
        }
        drawn_.push_back({x0, y, x1 - x0, 1});
        needed = x1 - x0;
    }
    for (const crt_rect& d : drawn_)
        for (int y = d.y; y < d.y + d.h; ++y) draw_row(y, d.x, d.x + d.w, row_out(y) + d.x);
    return drawn_;
}

std::vector<std::uint8_t> crt_frame_rgb(std::span<const std::uint8_t, framebuffer_size> pixels,
                                        std::span<const std::uint8_t, dac_size> dac, int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    const crt_rect box = crt_picture_box(width, height);
    crt_renderer crt(box.w, box.h, pixel_layout{0, 8, 16});
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(box.w) * static_cast<std::size_t>(box.h));
    crt.update(pixels, dac, picture.data(), box.w, true);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    for (int y = 0; y < box.h; ++y) {
        const std::uint32_t* from =
            picture.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(box.w);
        std::uint8_t* to =
            rgb.data() + (static_cast<std::size_t>(box.y + y) * static_cast<std::size_t>(width) +
                          static_cast<std::size_t>(box.x)) *
                             3;
        for (int x = 0; x < box.w; ++x, to += 3) {
            to[0] = static_cast<std::uint8_t>(from[x]);
            to[1] = static_cast<std::uint8_t>(from[x] >> 8);
            to[2] = static_cast<std::uint8_t>(from[x] >> 16);
        }
    }
    return rgb;
}

}  // namespace platform
