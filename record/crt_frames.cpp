/*
 * Draws refreshes through the CRT renderer into a picture the size of its box, then copies the
 * changed rectangles into a larger RGB frame. The area outside the box is never written and keeps
 * its initial zeros, which are black.
 */
#include "crt_frames.h"

#include <algorithm>

namespace record {

crt_frames::crt_frames(int width, int height)
    : width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      box_(platform::crt_picture_box(width_, height_)),
      crt_(box_.w, box_.h, platform::pixel_layout{0, 8, 16}),
      picture_(static_cast<std::size_t>(box_.w) * static_cast<std::size_t>(box_.h)),
      rgb_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3, 0) {}

const std::vector<platform::crt_rect>& crt_frames::draw(screen_pixels pixels, colour_table dac) {
    // The returned list is this member, so it holds only until the next draw.
    drawn_.clear();
    for (const platform::crt_rect& d : crt_.update(pixels, dac, picture_.data(), box_.w)) {
        for (int y = d.y; y < d.y + d.h; ++y) {
            const std::uint32_t* from =
                picture_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(box_.w);
            std::uint8_t* to =
                rgb_.data() + (static_cast<std::size_t>(box_.y + y) * static_cast<std::size_t>(width_) +
                               static_cast<std::size_t>(box_.x + d.x)) *
                                  3;
            for (int x = d.x; x < d.x + d.w; ++x, to += 3) {
                to[0] = static_cast<std::uint8_t>(from[x]);
                to[1] = static_cast<std::uint8_t>(from[x] >> 8);
                to[2] = static_cast<std::uint8_t>(from[x] >> 16);
            }
        }
        // Moved from box to frame coordinates: with the box at x 120, a change at x 10 is reported
        // at 130.
        drawn_.push_back({box_.x + d.x, box_.y + d.y, d.w, d.h});
    }
    return drawn_;
}

}  // namespace record
