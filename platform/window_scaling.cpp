/*
 * Scales the framebuffer to a window's 32-bit pixels and redraws the parts that changed.
 * axis_steps works out once per size which one or two source pixels each output column and row
 * reads and how they mix. picture_scaler::resize stores those tables and must come before update,
 * which finds the changed source rows, maps them to output rectangles, widens the source rows they
 * need and blends those rows downwards. The caller gets the rectangles written.
 */
#include "window_scaling.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "vga_tables.h"

namespace platform {

// The largest centred 4:3 rectangle in the window. For 1920 x 1080 the width becomes (4320 + 1) /
// 3 = 1440, with 240 left on either side. Sizes below 1 count as 1, so the rectangle is never
// empty.
pixel_rect picture_rect(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    int w = width, h = height;
    if (static_cast<std::int64_t>(width) * 3 > static_cast<std::int64_t>(height) * 4)
        w = static_cast<int>((static_cast<std::int64_t>(height) * 4 + 1) / 3);   // bars left and right
    else
        h = static_cast<int>((static_cast<std::int64_t>(width) * 3 + 2) / 4);    // bars above and below
    w = std::clamp(w, 1, width);
    h = std::clamp(h, 1, height);
    return {(width - w) / 2, (height - h) / 2, w, h};
}

// Measured against 320 x 240 per step, the 4:3 shape of the picture. In a usable area of 1280 x
// 700 factor 3 fails on its height of 720, so 2 is chosen; 1 is the answer even where it does not
// fit.
int default_window_factor(int usable_width, int usable_height) {
    for (int k = 3; k > 1; --k)
        if (320 * k <= usable_width && 240 * k <= usable_height) return k;
    return 1;
}

// Enlarges by the largest whole factor first and interpolates from there, which keeps source
// pixels sharp with narrow blends between them. From 320 to 800 the factor is 2 and the middle
// size 640: output 2 has num 2400, so i0 = 1 and weight 128, an even mix of source pixels 0 and 1.
// At an exact multiple every weight is 0.
std::vector<axis_step> axis_steps(int source_size, int output_size) {
    std::vector<axis_step> steps;
    if (source_size < 1 || output_size < 1) return steps;
    const std::int64_t factor = std::max(1, output_size / source_size);
    const std::int64_t middle = source_size * factor;   // size after the whole-factor step
    const std::int64_t den = 2 * static_cast<std::int64_t>(output_size);
    steps.reserve(static_cast<std::size_t>(output_size));
    for (std::int64_t x = 0; x < output_size; ++x) {
        // Centre of output pixel x in the enlarged image: (x + 0.5) * middle / output - 0.5.
        const std::int64_t num = (2 * x + 1) * middle - output_size;
        std::int64_t i0 = 0, weight = 0;
        if (num > 0) {
            i0 = num / den;
            weight = ((num % den) * 256 + den / 2) / den;
            // Rounding can reach a full 256, which is the next pixel alone; this keeps weights
            // within 0 to 255.
            if (weight == 256) {
                ++i0;
                weight = 0;
            }
        }
        // Past the centre of the last enlarged pixel there is nothing to mix with, so the edge
        // pixel is repeated.
        if (i0 >= middle - 1) {
            i0 = middle - 1;
            weight = 0;
        }
        const std::int64_t i1 = weight == 0 ? i0 : std::min(i0 + 1, middle - 1);
        const int first = static_cast<int>(i0 / factor), second = static_cast<int>(i1 / factor);
        // Both neighbours are copies of the same source pixel, so a blend would change nothing.
        // After this a weight of 0 means exactly that first equals second, and update can copy
        // instead of blending.
        if (first == second) weight = 0;
        steps.push_back({first, second, static_cast<int>(weight)});
    }
    return steps;
}

// Mixes each channel as (a * (256 - weight) + b * weight + 128) / 256. Channels 0 and 255 at
// weight 128 give 32768 / 256 = 128, and weight 0 returns `a` unchanged.
std::uint32_t blend_pixels(std::uint32_t a, std::uint32_t b, int weight) {
    // Two channels at a time, each in a 16-bit lane that cannot overflow
    // (255 * 256 + 128 < 65536).
    const std::uint32_t wa = static_cast<std::uint32_t>(256 - weight), wb = static_cast<std::uint32_t>(weight);
    const std::uint32_t even = (((a & 0x00FF00FFu) * wa + (b & 0x00FF00FFu) * wb + 0x00800080u) >> 8) & 0x00FF00FFu;
    // These channels were shifted down before multiplying, so their results already sit in the
    // high bytes of the lanes and need masking but no shift.
    const std::uint32_t odd = (((a >> 8) & 0x00FF00FFu) * wa + ((b >> 8) & 0x00FF00FFu) * wb + 0x00800080u) & 0xFF00FF00u;
    return even | odd;
}

namespace {

// A row of blends with one weight, four pixels at a time: each channel sits
// in a 16-bit lane, where its products cannot overflow, so the arithmetic is
// exactly blend_pixels'.
void blend_row(std::uint32_t* to, const std::uint32_t* a, const std::uint32_t* b, std::size_t count, int weight) {
    using lanes = std::uint16_t __attribute__((vector_size(16)));
    const std::uint16_t wa = static_cast<std::uint16_t>(256 - weight), wb = static_cast<std::uint16_t>(weight);
    const lanes low = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const lanes high = low << 8;
    const lanes half = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        lanes va, vb;
        // Copied through memcpy because the rows may start at any pixel, not on a 16-byte
        // boundary.
        std::memcpy(&va, a + i, sizeof va);
        std::memcpy(&vb, b + i, sizeof vb);
        const lanes even = ((va & low) * wa + (vb & low) * wb + half) >> 8;
        const lanes odd = (((va >> 8) & low) * wa + ((vb >> 8) & low) * wb + half) & high;
        const lanes out = even | odd;
        std::memcpy(to + i, &out, sizeof out);
    }
    // The last one to three pixels, which do not fill a vector.
    for (; i < count; ++i) to[i] = blend_pixels(a[i], b[i], weight);
}

}  // namespace

// Clearing the stored frame makes the next update draw the whole picture, as the old output no
// longer matches the new size or channel layout.
void picture_scaler::resize(int width, int height, pixel_layout layout) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    layout_ = layout;
    columns_ = axis_steps(screen_width, width_);
    rows_ = axis_steps(screen_height, height_);
    whole_columns_ = width_ > 0 && width_ % screen_width == 0 ? width_ / screen_width : 0;
    widened_.assign(static_cast<std::size_t>(width_) * screen_height, 0);
    last_pixels_.clear();
    last_dac_.clear();
}

// Answers the rectangles of `out` it wrote, empty when nothing changed. Pixels outside them are
// left alone, so `out` must still hold the earlier frame unless `everything` is set. `pitch`
// counts 32-bit pixels, not bytes.
std::vector<pixel_rect> picture_scaler::update(std::span<const std::uint8_t, framebuffer_size> pixels,
                                               std::span<const std::uint8_t, dac_size> dac, std::uint32_t* out,
                                               int pitch, bool everything) {
    std::vector<pixel_rect> drawn;
    if (width_ == 0 || height_ == 0) return drawn;

    // Changed source rows, in runs, each with the columns that changed in it.
    struct run {
        int y0, y1, x0, x1;
    };
    std::vector<run> runs;
    const bool all = everything || last_pixels_.empty() ||
                     !std::equal(dac.begin(), dac.end(), last_dac_.begin());
    if (all) {
        runs.push_back({0, screen_height, 0, screen_width});
        last_pixels_.assign(pixels.begin(), pixels.end());
        last_dac_.assign(dac.begin(), dac.end());
    } else {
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
            // Storing the changed span is enough, since the bytes on both sides of it are equal
            // already.
            std::memcpy(before + first, now + first, static_cast<std::size_t>(last + 1 - first));
            // A row next to the last run joins it: the blend between them is drawn once.
            if (!runs.empty() && runs.back().y1 + 1 >= y) {
                // y1 is exclusive, so changed rows 10 and 12 also join across the unchanged row 11
                // and become the run 10 to 13.
                run& r = runs.back();
                r.y1 = y + 1;
                r.x0 = std::min(r.x0, first);
                r.x1 = std::max(r.x1, last + 1);
            } else {
                runs.push_back({y, y + 1, first, last + 1});
            }
        }
        if (runs.empty()) return drawn;
    }

    // The output pixels that read any changed source pixel, one rectangle a
    // run; rectangles that meet are merged.
    auto touched = [](const std::vector<axis_step>& steps, int from, int to, int& o0, int& o1) {
        // Relies on first and second never decreasing along the table, so the readers of a source
        // range are contiguous. From 320 to 800, a change in source column 1 alone touches outputs
        // 2 to 5.
        o0 = 0;
        while (o0 < static_cast<int>(steps.size()) && steps[static_cast<std::size_t>(o0)].second < from) ++o0;
        o1 = static_cast<int>(steps.size());
        while (o1 > o0 && steps[static_cast<std::size_t>(o1 - 1)].first >= to) --o1;
    };
    for (const run& r : runs) {
        int ox0, ox1, oy0, oy1;
        touched(columns_, r.x0, r.x1, ox0, ox1);
        touched(rows_, r.y0, r.y1, oy0, oy1);
        // When the picture is shrunk, a changed source pixel may be read by no output pixel at
        // all.
        if (ox1 <= ox0 || oy1 <= oy0) continue;
        // Runs come from top to bottom, so comparing with the last rectangle is enough. The merged
        // one spans both column ranges; the extra pixels are simply drawn again from the same
        // frame.
        if (!drawn.empty() && drawn.back().y + drawn.back().h >= oy0) {
            pixel_rect& d = drawn.back();
            const int right = std::max(d.x + d.w, ox1), bottom = std::max(d.y + d.h, oy1);
            d.x = std::min(d.x, ox0);
            d.w = right - d.x;
            d.h = bottom - d.y;
        } else {
            drawn.push_back({ox0, oy0, ox1 - ox0, oy1 - oy0});
        }
    }

    std::array<std::uint32_t, 256> colour{};
    for (std::size_t i = 0; i < 256; ++i)
        colour[i] = static_cast<std::uint32_t>(expand6(dac[3 * i])) << layout_.red_shift |
                    static_cast<std::uint32_t>(expand6(dac[3 * i + 1])) << layout_.green_shift |
                    static_cast<std::uint32_t>(expand6(dac[3 * i + 2])) << layout_.blue_shift;

    for (const pixel_rect& d : drawn) {
        const int ox0 = d.x, ox1 = d.x + d.w;
        // Every source row these output rows read, scaled across.
        const int r0 = rows_[static_cast<std::size_t>(d.y)].first;
        // The row table is in order too, so the first output row's `first` and the last one's
        // `second` bound the source rows needed.
        const int r1 = rows_[static_cast<std::size_t>(d.y + d.h - 1)].second;
        for (int r = r0; r <= r1; ++r) {
            const std::uint8_t* source = pixels.data() + r * screen_width;
            std::uint32_t* wide = widened_.data() + static_cast<std::size_t>(r) * width_;
            if (whole_columns_ > 0) {
                // Width a whole multiple of 320: copies of each source pixel.
                const int k = whole_columns_;
                // Rounded outwards to whole source pixels; x1 * k stays inside the row because the
                // width is exactly k times the source width.
                const int x0 = ox0 / k, x1 = (ox1 + k - 1) / k;
                std::uint32_t* to = wide + x0 * k;
                switch (k) {
                case 1:
                    for (int x = x0; x < x1; ++x) *to++ = colour[source[x]];
                    break;
                case 2:
                    for (int x = x0; x < x1; ++x, to += 2) to[0] = to[1] = colour[source[x]];
                    break;
                case 3:
                    for (int x = x0; x < x1; ++x, to += 3) to[0] = to[1] = to[2] = colour[source[x]];
                    break;
                case 4:
                    for (int x = x0; x < x1; ++x, to += 4) to[0] = to[1] = to[2] = to[3] = colour[source[x]];
                    break;
                default:
                    for (int x = x0; x < x1; ++x) {
                        const std::uint32_t p = colour[source[x]];
                        for (int i = 0; i < k; ++i) *to++ = p;
                    }
                }
                continue;
            }
            for (int x = ox0; x < ox1; ++x) {
                const axis_step& c = columns_[static_cast<std::size_t>(x)];
                const std::uint32_t p = colour[source[c.first]];
                // Palette indices cannot be mixed, so colours are looked up before blending.
                wide[x] = c.weight == 0 ? p : blend_pixels(p, colour[source[c.second]], c.weight);
            }
        }
        // Then down.
        const std::size_t span = static_cast<std::size_t>(d.w);
        for (int y = d.y; y < d.y + d.h; ++y) {
            const axis_step& s = rows_[static_cast<std::size_t>(y)];
            std::uint32_t* to = out + static_cast<std::ptrdiff_t>(y) * pitch + ox0;
            // Reads widened_ within the columns and source rows just filled for this rectangle, so
            // older contents elsewhere in it do not matter.
            const std::uint32_t* a = widened_.data() + static_cast<std::size_t>(s.first) * width_ + ox0;
            if (s.weight == 0) {
                std::memcpy(to, a, span * sizeof(std::uint32_t));
            } else {
                blend_row(to, a, widened_.data() + static_cast<std::size_t>(s.second) * width_ + ox0, span, s.weight);
            }
        }
    }
    return drawn;
}

}  // namespace platform
