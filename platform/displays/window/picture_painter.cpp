/*
 * Hands each refresh to one of two drawers, sharp or monitor, kept at one shared size. A change of
 * look is only noted, and takes effect at the next update.
 */
#include "picture_painter.h"

namespace platform {

void picture_painter::resize(int width, int height, pixel_layout layout) {
    width_ = width;
    height_ = height;
    layout_ = layout;
    sharp_.resize(width, height, layout);
    // With the look off, the monitor's size is left stale until set_look turns it on.
    monitor_sized_ = false;
    if (crt_) {
        monitor_.resize(width, height, layout);
        monitor_sized_ = true;
    }
}

void picture_painter::set_look(bool crt) {
    if (crt == crt_) return;
    crt_ = crt;
    switched_ = true;
    if (crt_ && !monitor_sized_) {
        monitor_.resize(width_, height_, layout_);
        monitor_sized_ = true;
    }
}

const std::vector<pixel_rect>& picture_painter::update(std::span<const std::uint8_t, framebuffer_size> pixels,
                                                       std::span<const std::uint8_t, dac_size> dac,
                                                       write_only_pixels out, bool everything,
                                                       const picture_scaler::source_rows* rows) {
    // The drawer taking over missed the refreshes the other drew, so its record of changes cannot
    // be relied on.
    everything = everything || switched_;
    switched_ = false;
    if (!crt_) return sharp_.update(pixels, dac, out, everything, rows);
    drawn_.clear();
    // The rows told are those that changed since the last update, whichever look drew it.
    for (const crt_rect& d : monitor_.update(pixels, dac, out.at(0, 0), out.pitch(), everything, rows))
        drawn_.push_back({d.x, d.y, d.w, d.h});
    // Refilled by the next monitor update: use it before then.
    return drawn_;
}

}  // namespace platform
