// The picture in the window drawn one of two ways: sharp pixels (the
// scaler, window_scaler.h) or the monitor's look (crt_look.h), switched at
// any refresh. Internal to the window display's presenters.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "colour.h"
#include "crt_look.h"
#include "window_scaler.h"

namespace platform {

class picture_painter {
public:
    // A picture of width x height (the layout's box) in `layout`.
    void resize(int width, int height, pixel_layout layout = {});
    // The look from the next update, which draws everything when it changed.
    void set_look(bool crt);
    bool crt() const { return crt_; }
    // As picture_scaler::update: the rectangles drawn, each whole, nothing
    // in `out` read.
    const std::vector<pixel_rect>& update(std::span<const std::uint8_t, framebuffer_size> pixels,
                                          std::span<const std::uint8_t, dac_size> dac, write_only_pixels out,
                                          bool everything = false,
                                          const picture_scaler::source_rows* rows = nullptr);

private:
    bool crt_ = false;
    bool switched_ = false;  // the look changed since the last update
    int width_ = 0, height_ = 0;
    pixel_layout layout_;
    picture_scaler sharp_;
    crt_renderer monitor_;  // sized when first drawn with
    bool monitor_sized_ = false;
    std::vector<pixel_rect> drawn_;
};

}  // namespace platform
