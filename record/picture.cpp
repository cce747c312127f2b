#include "picture.h"

#include <cstring>

namespace record {

void shape(const frame_geometry& g, screen_pixels screen, picture& out) {
    out.width = g.picture_width();
    out.height = g.picture_height();
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    const std::size_t w = static_cast<std::size_t>(out.width);
    for (int sy = 0; sy < g.height; ++sy) {
        const std::uint8_t* row =
            &screen[static_cast<std::size_t>(g.y + sy) * screen_width + static_cast<std::size_t>(g.x)];
        std::uint8_t* to = &out.pixels[static_cast<std::size_t>(sy) * g.scale * w];
        if (g.scale == 1) {
            std::memcpy(to, row, w);
            continue;
        }
        for (int x = 0; x < g.width; ++x)
            std::memset(to + x * g.scale, row[x], static_cast<std::size_t>(g.scale));
        for (int k = 1; k < g.scale; ++k) std::memcpy(to + k * w, to, w);
    }
}

void used_indices(const frame_geometry& g, screen_pixels screen, bool (&used)[256]) {
    for (int y = 0; y < g.height; ++y) {
        const std::uint8_t* row =
            &screen[static_cast<std::size_t>(g.y + y) * screen_width + static_cast<std::size_t>(g.x)];
        for (int x = 0; x < g.width; ++x) used[row[x]] = true;
    }
}

}  // namespace record
