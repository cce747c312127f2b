#include "picture.h"

#include <cstring>

namespace record {

void shape(const frame_geometry& g, screen_pixels screen, picture& out) {
    out.width = g.picture_width();
    out.height = g.picture_height();
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        const std::uint8_t* row = &screen[static_cast<std::size_t>(g.y + y / g.scale) * screen_width +
                                          static_cast<std::size_t>(g.x)];
        std::uint8_t* to = &out.pixels[static_cast<std::size_t>(y) * out.width];
        if (g.scale == 1) {
            std::memcpy(to, row, static_cast<std::size_t>(out.width));
        } else {
            for (int x = 0; x < out.width; ++x) to[x] = row[x / g.scale];
        }
    }
}

}  // namespace record
