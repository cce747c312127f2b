#include "picture_scaler.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "ansi_colours.h"
#include "colour.h"
#include "xterm_colours.h"

namespace platform::term {

picture_scaler::picture_scaler(int width, int height, colour_depth depth)
    : width_(std::max(1, width)), height_(std::max(1, height)), depth_(depth) {
    column_taps_ = area_taps(width_, screen_width);
    row_taps_ = area_taps(2 * height_, screen_height);
    cells_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), cell{0, 0});
    slack_ = cells_;
}

void picture_scaler::scale_cell_row(int row, const std::array<std::uint32_t, 256>& colours,
                                    const std::array<std::uint64_t, 256>& packed,
                                    std::span<const std::uint8_t, framebuffer_size> pixels, int x_from,
                                    int x_to) {
    constexpr std::uint32_t total = screen_width * screen_height;  // sum of all weights
    std::vector<std::uint32_t>& sums = sums_;
    sums.resize(static_cast<std::size_t>(width_) * 3);
    for (int half = 0; half < 2; ++half) {
        const auto& rows = row_taps_[static_cast<std::size_t>(2 * row + half)];
        std::fill(sums.begin(), sums.end(), 0u);
        for (const area_tap& ty : rows) {
            const std::uint8_t* source = pixels.data() + static_cast<std::size_t>(ty.source) * screen_width;
            for (int x = x_from; x < x_to; ++x) {
                std::uint64_t rgb = 0;
                for (const area_tap& tx : column_taps_[static_cast<std::size_t>(x)])
                    rgb += tx.weight * packed[source[tx.source]];
                const auto r = static_cast<std::uint32_t>(rgb & 0x1FFFFF),
                           g = static_cast<std::uint32_t>((rgb >> 21) & 0x1FFFFF),
                           b = static_cast<std::uint32_t>(rgb >> 42);
                std::uint32_t* s = &sums[static_cast<std::size_t>(x) * 3];
                s[0] += ty.weight * r;
                s[1] += ty.weight * g;
                s[2] += ty.weight * b;
            }
        }
        for (int x = x_from; x < x_to; ++x) {
            const std::uint32_t* s = &sums[static_cast<std::size_t>(x) * 3];
            const std::uint32_t r = (s[0] + total / 2) / total, g = (s[1] + total / 2) / total,
                                b = (s[2] + total / 2) / total;
            const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
                                   static_cast<std::size_t>(x);
            if (depth_ == colour_depth::direct) {
                (half == 0 ? cells_[at].top : cells_[at].bottom) = (r << 16) | (g << 8) | b;
                (half == 0 ? slack_[at].top : slack_[at].bottom) = static_cast<std::uint32_t>(
                    pixel_slack(spread(rows, column_taps_[static_cast<std::size_t>(x)], colours, pixels)));
            } else if (depth_ == colour_depth::ansi16) {
                (half == 0 ? cells_[at].top : cells_[at].bottom) =
                    ansi16_dithered(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                    static_cast<std::uint8_t>(b), x, 2 * row + half);
            } else {
                (half == 0 ? cells_[at].top : cells_[at].bottom) =
                    xterm256_dithered(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                      static_cast<std::uint8_t>(b), x, 2 * row + half);
            }
        }
    }
}

int picture_scaler::spread(const std::vector<area_tap>& rows, const std::vector<area_tap>& columns,
                           const std::array<std::uint32_t, 256>& colours,
                           std::span<const std::uint8_t, framebuffer_size> pixels) {
    // Mostly all one source colour: the channels are measured only from the
    // first pixel that differs.
    const std::uint8_t first =
        pixels[static_cast<std::size_t>(rows.front().source) * screen_width + columns.front().source];
    bool one = true;
    int low[3], high[3];
    for (const area_tap& ty : rows) {
        const std::uint8_t* source = pixels.data() + static_cast<std::size_t>(ty.source) * screen_width;
        for (const area_tap& tx : columns) {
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
    // Per source row, the columns from the first that changed to the last
    // (first > last: none).
    std::array<std::pair<int, int>, screen_height> changed{};
    bool any = all;
    for (int y = 0; y < screen_height; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * screen_width;
        auto& span = changed[static_cast<std::size_t>(y)];
        span = {screen_width, -1};
        if (all) {
            span = {0, screen_width - 1};
        } else if (std::memcmp(pixels.data() + at, last_pixels_.data() + at, screen_width) != 0) {
            const std::uint8_t *now = pixels.data() + at, *then = last_pixels_.data() + at;
            // Eight bytes at a time to the first and the last that differ.
            int first = 0, last = screen_width - 1;
            while (first + 8 <= screen_width && std::memcmp(now + first, then + first, 8) == 0) first += 8;
            while (now[first] == then[first]) ++first;
            while (last >= 8 && std::memcmp(now + last - 7, then + last - 7, 8) == 0) last -= 8;
            while (now[last] == then[last]) --last;
            span = {first, last};
        }
        any = any || span.first <= span.second;
    }
    if (!any) return false;

    const std::array<std::uint32_t, 256> colours = dac_to_pixels(dac);  // 0xRRGGBB
    // The three channels side by side in one word, 21 bits each: a column's
    // taps weigh screen_width in all, so a channel's sum along a row stays
    // below 255 * 320 < 2^21 and the three are summed at once.
    std::array<std::uint64_t, 256> packed;
    for (std::size_t i = 0; i < packed.size(); ++i)
        packed[i] = (colours[i] >> 16) | (std::uint64_t{(colours[i] >> 8) & 0xFF} << 21) |
                    (std::uint64_t{colours[i] & 0xFF} << 42);
    for (int row = 0; row < height_; ++row) {
        int first = screen_width, last = -1;
        for (int half = 0; half < 2; ++half)
            for (const area_tap& ty : row_taps_[static_cast<std::size_t>(2 * row + half)]) {
                first = std::min(first, changed[ty.source].first);
                last = std::max(last, changed[ty.source].second);
            }
        if (first > last) continue;
        // The output columns whose source columns take in any that changed.
        int x_from = 0, x_to = width_;
        while (x_from < width_ && column_taps_[static_cast<std::size_t>(x_from)].back().source < first)
            ++x_from;
        while (x_to > x_from && column_taps_[static_cast<std::size_t>(x_to - 1)].front().source > last)
            --x_to;
        if (x_from < x_to) scale_cell_row(row, colours, packed, pixels, x_from, x_to);
    }
    // Only what changed needs keeping.
    for (int y = 0; y < screen_height; ++y) {
        const auto [first, last] = changed[static_cast<std::size_t>(y)];
        if (first > last) continue;
        const std::size_t at = static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(first);
        std::memcpy(last_pixels_.data() + at, pixels.data() + at, static_cast<std::size_t>(last - first + 1));
    }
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

}  // namespace platform::term
