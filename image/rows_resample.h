// The last step of the 4:3 view the tools show a picture in (the README's
// preview, an ad's preview): a 24-bit image of `width` x `rows` pixels,
// already enlarged 3 times with sharp pixels, resampled smoothly to
// `height` rows (pixel centres aligned, linear between the two nearest).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> resample_rows(const std::vector<std::uint8_t>& rgb, int width, int rows,
                                               int height) {
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> out(stride * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const double at = (y + 0.5) * rows / height - 0.5;
        const int y0 = std::clamp(static_cast<int>(std::floor(at)), 0, rows - 1);
        const int y1 = std::min(y0 + 1, rows - 1);
        const double f = std::clamp(at - y0, 0.0, 1.0);
        for (std::size_t i = 0; i < stride; ++i)
            out[static_cast<std::size_t>(y) * stride + i] = static_cast<std::uint8_t>(
                std::lround(rgb[static_cast<std::size_t>(y0) * stride + i] * (1 - f) +
                            rgb[static_cast<std::size_t>(y1) * stride + i] * f));
    }
    return out;
}
