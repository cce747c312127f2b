#include "pixel_place.h"

#include <algorithm>
#include <cstring>

namespace platform::term {

pixel_place fit_pixel_picture(const layout& at, int cell_width, int cell_height, bool whole_cells) {
    pixel_place place;
    place.cell_width = std::max(1, cell_width);
    place.cell_height = std::max(1, cell_height);
    const int rows = std::max(1, at.rows - 1);
    const int area_w = std::max(1, at.columns) * place.cell_width;
    const int area_h = rows * place.cell_height;
    pixel_box& p = place.picture;
    if (whole_cells) {
        // 4:3 in pixels as near as whole cells allow, centred in cells.
        int columns = std::max(1, at.columns), tall = rows;
        if (columns * place.cell_width * 3 > tall * place.cell_height * 4)
            columns =
                std::max(1, (tall * place.cell_height * 4 / 3 + place.cell_width / 2) / place.cell_width);
        else
            tall =
                std::max(1, (columns * place.cell_width * 3 / 4 + place.cell_height / 2) / place.cell_height);
        columns = std::min(columns, std::max(1, at.columns));
        tall = std::min(tall, rows);
        p = {.x = (std::max(1, at.columns) - columns) / 2 * place.cell_width,
             .y = (rows - tall) / 2 * place.cell_height,
             .w = columns * place.cell_width,
             .h = tall * place.cell_height};
        return place;
    }
    const int k = std::min(area_w / screen_width, area_h / 240);
    if (k >= 1) {
        place.factor = k;
        p.w = screen_width * k;
        p.h = 240 * k;
    } else {
        p.w = std::max(1, std::min(area_w, area_h * 4 / 3));
        p.h = std::max(1, p.w * 3 / 4);
    }
    p.x = (area_w - p.w) / 2;
    p.y = (area_h - p.h) / 2;
    return place;
}

std::vector<int> nearest_sources(int outputs, int sources) {
    std::vector<int> map(static_cast<std::size_t>(std::max(0, outputs)));
    for (int i = 0; i < outputs; ++i)
        map[static_cast<std::size_t>(i)] =
            std::min(sources - 1, static_cast<int>((2LL * i + 1) * sources / (2LL * outputs)));
    return map;
}

pixel_box changed_box(std::span<const std::uint8_t, framebuffer_size> a,
                      std::span<const std::uint8_t, framebuffer_size> b) {
    int x0 = screen_width, x1 = -1, y0 = -1, y1 = -1;
    for (int y = 0; y < screen_height; ++y) {
        const std::uint8_t* ra = a.data() + static_cast<std::size_t>(y) * screen_width;
        const std::uint8_t* rb = b.data() + static_cast<std::size_t>(y) * screen_width;
        if (std::memcmp(ra, rb, screen_width) == 0) continue;
        if (y0 < 0) y0 = y;
        y1 = y;
        int l = 0;
        while (ra[l] == rb[l]) ++l;
        int r = screen_width - 1;
        while (ra[r] == rb[r]) --r;
        x0 = std::min(x0, l);
        x1 = std::max(x1, r);
    }
    if (y0 < 0) return {};
    return {.x = x0, .y = y0, .w = x1 - x0 + 1, .h = y1 - y0 + 1};
}

std::vector<pixel_box> changed_boxes(std::span<const std::uint8_t, framebuffer_size> a,
                                     std::span<const std::uint8_t, framebuffer_size> b, int row_gap,
                                     std::size_t most) {
    std::vector<pixel_box> boxes;
    int x0 = 0, x1 = 0, y0 = -1, y1 = -1;
    auto close_box = [&] {
        if (y0 >= 0) boxes.push_back({.x = x0, .y = y0, .w = x1 - x0 + 1, .h = y1 - y0 + 1});
        y0 = -1;
    };
    for (int y = 0; y < screen_height; ++y) {
        const std::uint8_t* ra = a.data() + static_cast<std::size_t>(y) * screen_width;
        const std::uint8_t* rb = b.data() + static_cast<std::size_t>(y) * screen_width;
        if (std::memcmp(ra, rb, screen_width) == 0) continue;
        int l = 0;
        while (ra[l] == rb[l]) ++l;
        int r = screen_width - 1;
        while (ra[r] == rb[r]) --r;
        if (y0 >= 0 && (y - y1 - 1 > row_gap && boxes.size() + 1 < most)) close_box();
        if (y0 < 0) {
            y0 = y;
            x0 = l;
            x1 = r;
        }
        x0 = std::min(x0, l);
        x1 = std::max(x1, r);
        y1 = y;
    }
    close_box();
    return boxes;
}

}  // namespace platform::term
