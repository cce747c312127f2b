/*
 * Turns the indexed picture into inline PNG images and appends them as escape sequences to the
 * caller's string. reset fits the picture to the layout and fills tables giving the source column
 * and row behind each output pixel; it has to run before draw. draw picks the boxes to send, the
 * whole picture or the cells around changed source pixels, and write_image encodes each one. The
 * saved pixels and colour table are what the next draw compares with.
 */
#include "iterm_encoder.h"

#include <algorithm>
#include <cstring>

#include "colour.h"

namespace platform::term {

void iterm_encoder::reset(const layout& at) {
    place_ = fit_pixel_picture(at, options_.cell_width, options_.cell_height, true);
    column_source_ = nearest_sources(place_.picture.w, screen_width);
    row_source_ = nearest_sources(place_.picture.h, screen_height);
    drawn_ = false;
}

bool iterm_encoder::draw(std::span<const std::uint8_t, framebuffer_size> pixels,
                         std::span<const std::uint8_t, dac_size> dac, std::string& out) {
    const pixel_box& p = place_.picture;
    if (p.empty() || !options_.png) return false;
    std::vector<pixel_box> boxes;
    // The drawn_ test comes first, so the saved colour table is compared only once a picture has
    // been sent since the last reset.
    if (!drawn_ || std::memcmp(dac.data(), last_dac_.data(), dac_size) != 0) {
        // Cleared with a black background for the margins. A mere colour change skips this, as the
        // new image covers the same cells.
        if (!drawn_) out += "\x1b[0;40m\x1b[2J\x1b[0m";
        boxes.push_back({.x = 0, .y = 0, .w = p.w, .h = p.h});
    } else {
        const std::vector<pixel_box> changed = changed_boxes(pixels, last_pixels_);
        if (changed.empty()) return false;
        const int cw = place_.cell_width, ch = place_.cell_height;
        // Both ends are inclusive and walk inwards. When no output pixel reads the box, x1 stops
        // at x0 and y1 at y0, so one pixel remains and at least one cell is sent.
        for (const pixel_box& s : changed) {
            // The output pixels reading the box's source pixels, grown to whole cells.
            int x0 = 0, x1 = p.w - 1, y0 = 0, y1 = p.h - 1;
            while (x0 < p.w - 1 && column_source_[static_cast<std::size_t>(x0)] < s.x) ++x0;
            while (x1 > x0 && column_source_[static_cast<std::size_t>(x1)] > s.x + s.w - 1) --x1;
            while (y0 < p.h - 1 && row_source_[static_cast<std::size_t>(y0)] < s.y) ++y0;
            while (y1 > y0 && row_source_[static_cast<std::size_t>(y1)] > s.y + s.h - 1) --y1;
            // Rounds down to the cell's first pixel, and below the inclusive end goes up to the
            // next cell's start: with cells 8 wide, x0 = 13 and x1 = 17 become 8 and 24.
            x0 = x0 / cw * cw;
            y0 = y0 / ch * ch;
            x1 = std::min(p.w, (x1 / cw + 1) * cw);
            y1 = std::min(p.h, (y1 / ch + 1) * ch);
            boxes.push_back({.x = x0, .y = y0, .w = x1 - x0, .h = y1 - y0});
        }
    }
    for (const pixel_box& b : boxes) write_image(b, pixels, dac, out);
    std::memcpy(last_pixels_.data(), pixels.data(), framebuffer_size);
    std::memcpy(last_dac_.data(), dac.data(), dac_size);
    drawn_ = true;
    return true;
}

void iterm_encoder::write_image(const pixel_box& box, std::span<const std::uint8_t, framebuffer_size> pixels,
                                std::span<const std::uint8_t, dac_size> dac, std::string& out) {
    // The box's pixels as indices into a palette of the colours it shows.
    std::array<int, 256> entry{};
    // -1 marks a colour not yet met in this box.
    entry.fill(-1);
    palette_.clear();
    indices_.resize(static_cast<std::size_t>(box.w) * static_cast<std::size_t>(box.h));
    std::size_t at = 0;
    for (int y = box.y; y < box.y + box.h; ++y) {
        const std::uint8_t* source_row =
            pixels.data() + static_cast<std::size_t>(row_source_[static_cast<std::size_t>(y)]) * screen_width;
        for (int x = box.x; x < box.x + box.w; ++x) {
            const std::uint8_t c = source_row[column_source_[static_cast<std::size_t>(x)]];
            if (entry[c] < 0) {
                // Three palette bytes make one entry, so the first colour met gets 0 and the
                // second 3 / 3 = 1. There are at most 256 colours, so an index fits its byte.
                entry[c] = static_cast<int>(palette_.size() / 3);
                for (std::size_t k = 0; k < 3; ++k) palette_.push_back(expand6(dac[std::size_t{c} * 3 + k]));
            }
            indices_[at++] = static_cast<std::uint8_t>(entry[c]);
        }
    }
    if (!options_.png(box.w, box.h, indices_, palette_, png_)) return;
    const pixel_box& p = place_.picture;
    // Cursor positions count from 1: a picture at x = 16 with a box at 8 and cells 8 wide gives
    // column 4.
    out += "\x1b[" + std::to_string((p.y + box.y) / place_.cell_height + 1) + ';' +
           std::to_string((p.x + box.x) / place_.cell_width + 1) + 'H';
    // The size is that of the PNG itself, before base64 lengthens it.
    out += "\x1b]1337;File=inline=1;size=" + std::to_string(png_.size()) + ";width=" + std::to_string(box.w) +
           "px;height=" + std::to_string(box.h) + "px;preserveAspectRatio=0:";
    append_base64(png_, out);
    out += '\a';
}

}  // namespace platform::term
