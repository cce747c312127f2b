#include "window_scaler.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "colour.h"

namespace platform {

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

// A row of blends with one weight, four pixels at a time (the compiler's
// vector extensions, 128 bits: the base x86-64 SSE2): each channel sits in a
// 16-bit lane, where its products cannot overflow, so the arithmetic is
// exactly blend_pixels'.
void blend_row(std::uint32_t* to, const std::uint32_t* a, const std::uint32_t* b, std::size_t count,
               int weight) {
    using lanes = std::uint16_t __attribute__((vector_size(16)));
    const std::uint16_t wa = static_cast<std::uint16_t>(256 - weight),
                        wb = static_cast<std::uint16_t>(weight);
    const lanes low = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const lanes high = low << 8;
    const lanes half = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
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

// Copies count pixels, but stores only the groups of four that differ: the
// output is usually shared with the window server, and a store into a cache
// line it has read costs far more than comparing first.
void store_changed(std::uint32_t* to, const std::uint32_t* from, std::size_t count) {
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        if (std::memcmp(to + i, from + i, 16) != 0) std::memcpy(to + i, from + i, 16);
    for (; i < count; ++i)
        if (to[i] != from[i]) to[i] = from[i];
}

}  // namespace

void picture_scaler::resize(int width, int height, pixel_layout layout) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    layout_ = layout;
    columns_ = axis_steps(screen_width, width_);
    rows_ = axis_steps(screen_height, height_);
    whole_columns_ = width_ > 0 && width_ % screen_width == 0 ? width_ / screen_width : 0;
    // For each source column, the output columns that read it.
    reads_from_.assign(screen_width, 0);
    reads_to_.assign(screen_width, 0);
    for (int c = 0; c < screen_width; ++c) {
        int o0 = 0;
        while (o0 < width_ && columns_[static_cast<std::size_t>(o0)].second < c) ++o0;
        int o1 = width_;
        while (o1 > o0 && columns_[static_cast<std::size_t>(o1 - 1)].first > c) --o1;
        reads_from_[static_cast<std::size_t>(c)] = o0;
        reads_to_[static_cast<std::size_t>(c)] = o1;
    }
    widened_.assign(static_cast<std::size_t>(width_) * 2, 0);
    blended_.assign(static_cast<std::size_t>(width_), 0);
    last_pixels_.clear();
    last_dac_.clear();
}

std::vector<pixel_rect> picture_scaler::update(std::span<const std::uint8_t, framebuffer_size> pixels,
                                               std::span<const std::uint8_t, dac_size> dac,
                                               std::uint32_t* out, int pitch, bool everything) {
    std::vector<pixel_rect> drawn;
    if (width_ == 0 || height_ == 0) return drawn;

    // The columns that changed in each source row, [from, to); empty when from == to.
    std::array<std::int16_t, screen_height> from{}, to{};
    const bool new_colours = last_dac_.empty() || !std::equal(dac.begin(), dac.end(), last_dac_.begin());
    if (new_colours) {
        last_dac_.assign(dac.begin(), dac.end());
        colour_ = dac_to_pixels(dac, layout_);
    }
    if (everything || new_colours || last_pixels_.empty()) {
        last_pixels_.assign(pixels.begin(), pixels.end());
        drawn.push_back({0, 0, width_, height_});
    } else {
        bool any = false;
        for (int y = 0; y < screen_height; ++y) {
            const std::uint8_t* now = pixels.data() + y * screen_width;
            std::uint8_t* before = last_pixels_.data() + y * screen_width;
            if (std::memcmp(now, before, screen_width) == 0) continue;
            int first = 0, last = screen_width - 1;
            // Eight bytes at a time, then to the byte (the row is known to differ).
            while (first + 8 <= screen_width && std::memcmp(now + first, before + first, 8) == 0) first += 8;
            while (now[first] == before[first]) ++first;
            while (last >= 8 && std::memcmp(now + last - 7, before + last - 7, 8) == 0) last -= 8;
            while (now[last] == before[last]) --last;
            std::memcpy(before + first, now + first, static_cast<std::size_t>(last + 1 - first));
            from[static_cast<std::size_t>(y)] = static_cast<std::int16_t>(first);
            to[static_cast<std::size_t>(y)] = static_cast<std::int16_t>(last + 1);
            any = true;
        }
        if (!any) return drawn;

        // Each output row redraws the output columns that read a changed
        // pixel of either source row it blends. Rows next to each other share
        // a rectangle while the pixels it would draw needlessly cost less in
        // all than starting another rectangle.
        constexpr std::int64_t rectangle_cost = 512;  // in output pixels drawn
        std::int64_t needed = 0;                      // pixels of drawn.back() that its rows need
        for (int y = 0; y < height_; ++y) {
            const axis_step& s = rows_[static_cast<std::size_t>(y)];
            const auto f = static_cast<std::size_t>(s.first), g = static_cast<std::size_t>(s.second);
            int c0 = screen_width, c1 = 0;
            if (from[f] < to[f]) c0 = from[f], c1 = to[f];
            if (from[g] < to[g]) c0 = std::min<int>(c0, from[g]), c1 = std::max<int>(c1, to[g]);
            if (c0 >= c1) continue;
            const int x0 = reads_from_[static_cast<std::size_t>(c0)],
                      x1 = reads_to_[static_cast<std::size_t>(c1 - 1)];
            if (!drawn.empty() && drawn.back().y + drawn.back().h == y) {
                pixel_rect& d = drawn.back();
                const int left = std::min(d.x, x0), right = std::max(d.x + d.w, x1);
                const std::int64_t joined = static_cast<std::int64_t>(right - left) * (d.h + 1);
                if (joined - (needed + (x1 - x0)) <= rectangle_cost) {
                    d.x = left;
                    d.w = right - left;
                    ++d.h;
                    needed += x1 - x0;
                    continue;
                }
            }
            drawn.push_back({x0, y, x1 - x0, 1});
            needed = x1 - x0;
        }
    }

    for (const pixel_rect& d : drawn) {
        const int ox0 = d.x, ox1 = d.x + d.w;
        // The source rows these output rows read, scaled across as they are
        // first needed, into two row buffers: an output row reads at most two
        // neighbouring rows, so row r goes into buffer r % 2. Small buffers
        // stay in the cache; a refresh comes with the caches cold.
        int held[2] = {-1, -1};
        auto widened = [&](int r) -> const std::uint32_t* {
            std::uint32_t* wide = widened_.data() + static_cast<std::size_t>(r & 1) * width_;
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
                        for (int x = x0; x < x1; ++x, at += 4)
                            at[0] = at[1] = at[2] = at[3] = colour_[source[x]];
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
        // Then down.
        const std::size_t span = static_cast<std::size_t>(d.w);
        for (int y = d.y; y < d.y + d.h; ++y) {
            const axis_step& s = rows_[static_cast<std::size_t>(y)];
            std::uint32_t* at = out + static_cast<std::ptrdiff_t>(y) * pitch + ox0;
            const std::uint32_t* a = widened(s.first);
            if (s.weight == 0) {
                store_changed(at, a, span);
            } else {
                blend_row(blended_.data(), a, widened(s.second), span, s.weight);
                store_changed(at, blended_.data(), span);
            }
        }
    }
    return drawn;
}

}  // namespace platform
