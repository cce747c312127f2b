#include "cell_encoder.h"

namespace platform::term {

void cell_encoder::reset(const layout& at) {
    // A scaler of the same size keeps the last frame it saw: the cells it
    // answers are the same as a fresh one's.
    if (scaler_.width() != at.width || scaler_.height() != at.height)
        scaler_ = picture_scaler(at.width, at.height, depth_);
    writer_.reset(at);
    drawn_ = false;
}

void cell_encoder::forget_pen() { writer_.forget_pen(); }

bool cell_encoder::draw(std::span<const std::uint8_t, framebuffer_size> pixels,
                        std::span<const std::uint8_t, dac_size> dac, std::string& out) {
    const bool changed = scaler_.update(pixels, dac);
    if (!changed && drawn_) return false;
    writer_.draw(showable(scaler_.cells()), scaler_.slack(), out);
    drawn_ = true;
    return true;
}

}  // namespace platform::term
