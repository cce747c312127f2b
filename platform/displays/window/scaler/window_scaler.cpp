#include "window_scaler.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "colour.h"

namespace platform {

void write_only_pixels::store(int x, int y, const std::uint32_t* from, std::size_t count) const {
    std::memcpy(at(x, y), from, count * sizeof *from);
}

pixel_rect picture_rect(int width, int height) {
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

pixel_rect drawable_in_use(int width, int height, int limit_width, int limit_height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (limit_width > 0) width = std::min(width, limit_width);
    if (limit_height > 0) height = std::min(height, limit_height);
    return {0, 0, width, height};
}

int default_window_factor(int usable_width, int usable_height) {
    for (int k = 3; k > 1; --k)
        if (320 * k <= usable_width && 240 * k <= usable_height) return k;
    return 1;
}

std::vector<axis_step> axis_steps(int source_size, int output_size) {
    std::vector<axis_step> steps;
    if (source_size < 1 || output_size < 1) return steps;
    const std::int64_t factor = std::max(1, output_size / source_size);
    const std::int64_t middle = source_size * factor;  // size after the whole-factor step
    const std::int64_t den = 2 * static_cast<std::int64_t>(output_size);
    steps.reserve(static_cast<std::size_t>(output_size));
    for (std::int64_t x = 0; x < output_size; ++x) {
        // Centre of output pixel x in the enlarged image: (x + 0.5) * middle / output - 0.5.
        const std::int64_t num = (2 * x + 1) * middle - output_size;
        std::int64_t i0 = 0, weight = 0;
        if (num > 0) {
            i0 = num / den;
            weight = ((num % den) * 256 + den / 2) / den;
            if (weight == 256) {
                ++i0;
                weight = 0;
            }
        }
        if (i0 >= middle - 1) {
            i0 = middle - 1;
            weight = 0;
        }
        const std::int64_t i1 = weight == 0 ? i0 : std::min(i0 + 1, middle - 1);
        const int first = static_cast<int>(i0 / factor), second = static_cast<int>(i1 / factor);
        if (first == second) weight = 0;
        steps.push_back({first, second, static_cast<int>(weight)});
    }
    return steps;
}

std::uint32_t blend_pixels(std::uint32_t a, std::uint32_t b, int weight) {
    // Two channels at a time, each in a 16-bit lane that cannot overflow
    // (255 * 256 + 128 < 65536).
    const std::uint32_t wa = static_cast<std::uint32_t>(256 - weight),
                        wb = static_cast<std::uint32_t>(weight);
    const std::uint32_t even =
        (((a & 0x00FF00FFu) * wa + (b & 0x00FF00FFu) * wb + 0x00800080u) >> 8) & 0x00FF00FFu;
    const std::uint32_t odd =
        (((a >> 8) & 0x00FF00FFu) * wa + ((b >> 8) & 0x00FF00FFu) * wb + 0x00800080u) & 0xFF00FF00u;
    return even | odd;
}

namespace {

// A row of blends with one weight, as many pixels at a time as `lanes` holds (the
// compiler's vector extensions): each channel sits in a 16-bit lane, where
// its products cannot overflow, so the arithmetic is exactly blend_pixels'.
using lanes_128 = std::uint16_t __attribute__((vector_size(16)));
using lanes_256 = std::uint16_t __attribute__((vector_size(32)));

template <typename lanes>
[[gnu::always_inline]] inline void blend_lanes(std::uint32_t* to, const std::uint32_t* a,
                                               const std::uint32_t* b, std::size_t count, int weight) {
    constexpr std::size_t per = sizeof(lanes) / sizeof(std::uint32_t);
    const lanes wa = lanes{} + static_cast<std::uint16_t>(256 - weight),
                wb = lanes{} + static_cast<std::uint16_t>(weight);
    const lanes low = lanes{} + std::uint16_t{0xFF};
    const lanes high = low << 8;
    const lanes half = lanes{} + std::uint16_t{0x80};
    std::size_t i = 0;
    for (; i + per <= count; i += per) {
        lanes va, vb;
        std::memcpy(&va, a + i, sizeof va);
        std::memcpy(&vb, b + i, sizeof vb);
        const lanes even = ((va & low) * wa + (vb & low) * wb + half) >> 8;
        const lanes odd = (((va >> 8) & low) * wa + ((vb >> 8) & low) * wb + half) & high;
        const lanes out = even | odd;
        std::memcpy(to + i, &out, sizeof out);
    }
    for (; i < count; ++i) to[i] = blend_pixels(a[i], b[i], weight);
}

using blend_function = void (*)(std::uint32_t*, const std::uint32_t*, const std::uint32_t*, std::size_t, int);

// 128 bits: the base x86-64 SSE2, and what other hosts' compilers make of it.
void blend_row_128(std::uint32_t* to, const std::uint32_t* a, const std::uint32_t* b, std::size_t count,
                   int weight) {
    blend_lanes<lanes_128>(to, a, b, count, weight);
}

#if defined(__x86_64__) && defined(__GNUC__)
// 256 bits where the host has AVX2: half the steps for a row.
[[gnu::target("avx2")]] void blend_row_256(std::uint32_t* to, const std::uint32_t* a, const std::uint32_t* b,
                                           std::size_t count, int weight) {
    blend_lanes<lanes_256>(to, a, b, count, weight);
}
#endif

}  // namespace

void blend_row(std::uint32_t* to, const std::uint32_t* a, const std::uint32_t* b, std::size_t count,
               int weight, bool widest) {
    // The widest of the above that this host runs, chosen once.
    static const blend_function host = [] {
#if defined(__x86_64__) && defined(__GNUC__)
        if (__builtin_cpu_supports("avx2")) return blend_function{blend_row_256};
#endif
        return blend_function{blend_row_128};
    }();
    (widest ? host : blend_row_128)(to, a, b, count, weight);
}

namespace {

#if !defined(__SSE2__)
// The bit of each byte of `x` that is not zero, byte k as bit k.
std::uint64_t nonzero_bytes(std::uint64_t x) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full, top = 0x8080808080808080ull;
    const std::uint64_t flags = (((x & low7) + low7) | x) & top;  // the top bit of each byte that is not 0
    // Each flag to bit 56 + k (the partial products land on bits of their own, so nothing carries).
    return ((flags >> 7) * 0x0102040810204080ull) >> 56;
}
#endif

// The columns where two source rows differ, into `set` (empty before); true when there are any.
bool compare_row(const std::uint8_t* now, const std::uint8_t* before, column_set& set) {
    std::uint64_t any = 0;
#if defined(__SSE2__)
    // Sixteen columns at a time: column 16i + k is bit k of the compare's mask.
    for (int i = 0; i < screen_width / 16; ++i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now + 16 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(before + 16 * i));
        const auto differ = static_cast<std::uint64_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) & 0xFFFF);
        set[static_cast<std::size_t>(i / 4)] |= differ << (16 * (i % 4));
        any |= differ;
    }
#else
    // Eight columns at a time; column 8w + k is bit 8 (w % 8) + k of word w / 8.
    for (int w = 0; w < screen_width / 8; ++w) {
        std::uint64_t a, b;
        std::memcpy(&a, now + 8 * w, 8);
        std::memcpy(&b, before + 8 * w, 8);
        const std::uint64_t differ = a == b ? 0 : nonzero_bytes(a ^ b);
        set[static_cast<std::size_t>(w / 8)] |= differ << (8 * (w % 8));
        any |= differ;
    }
#endif
    return any != 0;
}

// For each source pixel along an axis, the output pixels [from, to) that
// read it: one run, since an output pixel reads one source pixel or two
// neighbours and the steps only go forward (none when the picture is smaller
// than the source and skips it).
void readers(const std::vector<axis_step>& steps, int source_size, std::vector<int>& from,
             std::vector<int>& to) {
    const int size = static_cast<int>(steps.size());
    from.assign(static_cast<std::size_t>(source_size), 0);
    to.assign(static_cast<std::size_t>(source_size), 0);
    int o0 = 0, o1 = 0;
    for (int c = 0; c < source_size; ++c) {
        while (o0 < size && steps[static_cast<std::size_t>(o0)].second < c) ++o0;
        o1 = std::max(o1, o0);
        while (o1 < size && steps[static_cast<std::size_t>(o1)].first <= c) ++o1;
        from[static_cast<std::size_t>(c)] = o0;
        to[static_cast<std::size_t>(c)] = o1;
    }
}

}  // namespace

void picture_scaler::resize(int width, int height, pixel_layout layout) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    layout_ = layout;
    columns_ = axis_steps(screen_width, width_);
    rows_ = axis_steps(screen_height, height_);
    whole_columns_ = width_ > 0 && width_ % screen_width == 0 ? width_ / screen_width : 0;
    readers(columns_, screen_width, reads_from_, reads_to_);
    readers(rows_, screen_height, rows_from_, rows_to_);
    widened_.assign(static_cast<std::size_t>(width_) * 2, 0);
    last_pixels_.clear();
    last_dac_.clear();
}

const std::vector<pixel_rect>& picture_scaler::update(std::span<const std::uint8_t, framebuffer_size> pixels,
                                                      std::span<const std::uint8_t, dac_size> dac,
                                                      write_only_pixels out, bool everything,
                                                      const source_rows* rows) {
    std::vector<pixel_rect>& drawn = drawn_;
    drawn.clear();
    if (width_ == 0 || height_ == 0) return drawn;
    const bool first = last_pixels_.empty();
    std::array<std::uint32_t, 256> colours = colour_;
    if (first || !std::equal(dac.begin(), dac.end(), last_dac_.begin())) {
        last_dac_.assign(dac.begin(), dac.end());
        colours = dac_to_pixels(dac, layout_);
    }
    if (everything || first) {
        colour_ = colours;
        last_pixels_.assign(pixels.begin(), pixels.end());
        drawn.push_back({0, 0, width_, height_});
    } else {
        if (!find_changes(pixels, colours, rows)) return drawn;
        find_rectangles();
    }
    for (const pixel_rect& d : drawn) draw(d, pixels, out);
    return drawn;
}

bool picture_scaler::find_changes(std::span<const std::uint8_t, framebuffer_size> pixels,
                                  const std::array<std::uint32_t, 256>& colours, const source_rows* rows) {
    // The indices whose colour is not what was drawn (the fade, a palette upload).
    std::array<bool, 256> recoloured{};
    bool any_recoloured = false;
    for (std::size_t i = 0; i < colours.size(); ++i)
        if (colours[i] != colour_[i]) recoloured[i] = any_recoloured = true;
    colour_ = colours;

    bool any = false;
    for (int y = 0; y < screen_height; ++y) {
        column_set& set = changed_[static_cast<std::size_t>(y)];
        set = {};
        const std::uint8_t* now = pixels.data() + y * screen_width;
        std::uint8_t* before = last_pixels_.data() + y * screen_width;
        if ((!rows || (*rows)[static_cast<std::size_t>(y)]) && compare_row(now, before, set))
            std::memcpy(before, now, screen_width);
        if (any_recoloured)
            for (int x = 0; x < screen_width; ++x)
                if (recoloured[now[x]]) set[static_cast<std::size_t>(x / 64)] |= std::uint64_t{1} << (x % 64);
        bool row = false;
        for (const std::uint64_t word : set) row = row || word != 0;
        row_changed_[static_cast<std::size_t>(y)] = row;
        any = any || row;
    }
    return any;
}

column_set picture_scaler::output_row_reads(int y) const {
    const axis_step& s = rows_[static_cast<std::size_t>(y)];
    const column_set& a = changed_[static_cast<std::size_t>(s.first)];
    const column_set& b = changed_[static_cast<std::size_t>(s.second)];
    column_set both;
    for (std::size_t i = 0; i < both.size(); ++i) both[i] = a[i] | b[i];
    return both;
}

namespace {

bool intersects(const column_set& a, const column_set& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] & b[i]) return true;
    return false;
}

// The runs of set bits, [from, to), left to right.
template <typename Visit>
void each_run(const column_set& set, Visit&& visit) {
    int c = 0;
    while (c < screen_width) {
        const std::uint64_t rest = set[static_cast<std::size_t>(c / 64)] >> (c % 64);
        if (rest == 0) {
            c = (c / 64 + 1) * 64;
            continue;
        }
        c += std::countr_zero(rest);
        int end = c;
        for (;;) {
            const int ones = std::countr_one(set[static_cast<std::size_t>(end / 64)] >> (end % 64));
            end += ones;
            if (end >= screen_width || end % 64 != 0 || ones == 0) break;
        }
        end = std::min(end, screen_width);
        visit(c, end);
        c = end;
    }
}

// The first and one past the last set bit; from == to when none is.
void span_of(const column_set& set, int& from, int& to) {
    from = screen_width;
    to = 0;
    for (std::size_t w = 0; w < set.size(); ++w)
        if (set[w]) {
            from = static_cast<int>(w) * 64 + std::countr_zero(set[w]);
            break;
        }
    for (std::size_t w = set.size(); w-- > 0;)
        if (set[w]) {
            to = static_cast<int>(w) * 64 + 64 - std::countl_zero(set[w]);
            break;
        }
}

column_set columns_between(int from, int to) {
    column_set set{};
    for (int c = from; c < to; ++c) set[static_cast<std::size_t>(c / 64)] |= std::uint64_t{1} << (c % 64);
    return set;
}

}  // namespace

void picture_scaler::find_rectangles() {
    // Bands: output rows next to each other share one while the pixels it
    // would draw needlessly cost less than starting another.
    std::vector<band>& bands = bands_;
    bands.clear();
    auto add_row = [&](int y) {
        const column_set reads = output_row_reads(y);
        int c0 = 0, c1 = 0;
        span_of(reads, c0, c1);
        if (c0 >= c1) return;
        const int x0 = reads_from_[static_cast<std::size_t>(c0)],
                  x1 = reads_to_[static_cast<std::size_t>(c1 - 1)];
        if (x0 >= x1) return;  // a narrow picture that reads none of these columns
        if (!bands.empty() && bands.back().y1 == y) {
            band& b = bands.back();
            const int left = std::min(b.x0, x0), right = std::max(b.x1, x1);
            const std::int64_t joined = static_cast<std::int64_t>(right - left) * (b.y1 - b.y0 + 1);
            if (joined - (b.needed + (x1 - x0)) <= rectangle_cost) {
                b.x0 = left;
                b.x1 = right;
                ++b.y1;
                b.needed += x1 - x0;
                for (std::size_t i = 0; i < reads.size(); ++i) b.reads[i] |= reads[i];
                return;
            }
        }
        bands.push_back({y, y + 1, x0, x1, x1 - x0, reads});
    };
    // The output rows that read a changed source row, top to bottom, each
    // once (the runs of neighbouring source rows overlap where a row blends
    // the two).
    int next = 0;
    for (int r = 0; r < screen_height; ++r) {
        if (!row_changed_[static_cast<std::size_t>(r)]) continue;
        const int to = rows_to_[static_cast<std::size_t>(r)];
        for (int y = std::max(next, rows_from_[static_cast<std::size_t>(r)]); y < to; ++y) add_row(y);
        next = std::max(next, to);
    }
    if (bands.size() > most_rectangles) {
        // Scattered over many rows: one rectangle around them all.
        pixel_rect all{width_, 0, 0, 0};
        int right = 0;
        for (const band& b : bands) {
            all.x = std::min(all.x, b.x0);
            right = std::max(right, b.x1);
        }
        all.y = bands.front().y0;
        all.w = right - all.x;
        all.h = bands.back().y1 - all.y;
        drawn_.push_back(all);
        return;
    }

    // Within each band, columns apart: split where the columns no row of it
    // reads would cost more to draw than another rectangle.
    std::vector<piece>& pieces = pieces_;
    pieces.clear();
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const band& b = bands[i];
        const std::size_t first = pieces.size();
        each_run(b.reads, [&](int from, int to) {
            const int x0 = reads_from_[static_cast<std::size_t>(from)],
                      x1 = reads_to_[static_cast<std::size_t>(to - 1)];
            if (x0 >= x1) return;
            if (pieces.size() > first) {
                piece& last = pieces.back();
                if (static_cast<std::int64_t>(x0 - last.x1 - row_cost) * (b.y1 - b.y0) <= rectangle_cost) {
                    last.c1 = to;
                    last.x1 = std::max(last.x1, x1);
                    return;
                }
            }
            pieces.push_back({i, from, to, x0, x1});
        });
    }
    // Never many: the narrowest gaps close first.
    while (pieces.size() > most_rectangles) {
        std::size_t narrowest = 0;
        int gap = std::numeric_limits<int>::max();
        for (std::size_t i = 1; i < pieces.size(); ++i)
            if (pieces[i].band == pieces[i - 1].band && pieces[i].x0 - pieces[i - 1].x1 < gap) {
                gap = pieces[i].x0 - pieces[i - 1].x1;
                narrowest = i;
            }
        pieces[narrowest - 1].c1 = pieces[narrowest].c1;
        pieces[narrowest - 1].x1 = pieces[narrowest].x1;
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(narrowest));
    }

    // Each piece down to the rows that read its columns.
    std::vector<pixel_rect>& rects = drawn_;
    for (const piece& p : pieces) {
        const band& b = bands[p.band];
        const column_set mine = columns_between(p.c0, p.c1);
        int top = b.y0, bottom = b.y1;
        while (top < bottom && !intersects(output_row_reads(top), mine)) ++top;
        while (bottom > top && !intersects(output_row_reads(bottom - 1), mine)) --bottom;
        if (top < bottom) rects.push_back({p.x0, top, p.x1 - p.x0, bottom - top});
    }
}

void picture_scaler::draw(const pixel_rect& d, std::span<const std::uint8_t, framebuffer_size> pixels,
                          const write_only_pixels& out) {
    const int ox0 = d.x, ox1 = d.x + d.w;
    // The source rows these output rows read, scaled across as they are
    // first needed, into two row buffers: an output row reads at most two
    // neighbouring rows, so row r goes into buffer r % 2. Small buffers stay
    // in the cache; a refresh comes with the caches cold.
    int held[2] = {-1, -1};
    auto widened = [&](int r) -> const std::uint32_t* {
        std::uint32_t* wide =
            widened_.data() + static_cast<std::size_t>(r & 1) * static_cast<std::size_t>(width_);
        if (held[r & 1] == r) return wide + ox0;
        held[r & 1] = r;
        const std::uint8_t* source = pixels.data() + r * screen_width;
        if (whole_columns_ > 0) {
            // Width a whole multiple of 320: copies of each source pixel.
            const int k = whole_columns_;
            const int x0 = ox0 / k, x1 = (ox1 + k - 1) / k;
            std::uint32_t* at = wide + x0 * k;
            switch (k) {
                case 1:
                    for (int x = x0; x < x1; ++x) *at++ = colour_[source[x]];
                    break;
                case 2:
                    for (int x = x0; x < x1; ++x, at += 2) at[0] = at[1] = colour_[source[x]];
                    break;
                case 3:
                    for (int x = x0; x < x1; ++x, at += 3) at[0] = at[1] = at[2] = colour_[source[x]];
                    break;
                case 4:
                    for (int x = x0; x < x1; ++x, at += 4) at[0] = at[1] = at[2] = at[3] = colour_[source[x]];
                    break;
                default:
                    for (int x = x0; x < x1; ++x) {
                        const std::uint32_t p = colour_[source[x]];
                        for (int i = 0; i < k; ++i) *at++ = p;
                    }
            }
        } else {
            for (int x = ox0; x < ox1; ++x) {
                const axis_step& c = columns_[static_cast<std::size_t>(x)];
                const std::uint32_t p = colour_[source[c.first]];
                wide[x] = c.weight == 0 ? p : blend_pixels(p, colour_[source[c.second]], c.weight);
            }
        }
        return wide + ox0;
    };
    // Then down, each output row stored once and never read.
    const std::size_t span = static_cast<std::size_t>(d.w);
    for (int y = d.y; y < d.y + d.h; ++y) {
        const axis_step& s = rows_[static_cast<std::size_t>(y)];
        const std::uint32_t* a = widened(s.first);
        if (s.weight == 0) {
            out.store(ox0, y, a, span);
        } else {
            blend_row(out.at(ox0, y), a, widened(s.second), span, s.weight);
        }
    }
}

}  // namespace platform
