#include "video_output.h"

#include <stdexcept>
#include <utility>

namespace record {

video_output::video_output(std::filesystem::path target, video_format format, int width, int height)
    : output(std::move(target), false), format_(format), width_(width), height_(height) {}

video_output::~video_output() = default;

void video_output::add(std::uint64_t, screen_pixels pixels, colour_table dac) {
    if (!writer_)
        writer_.emplace(format_, screen_width, screen_height, width_, height_, temporary().string());
    writer_->add(platform::frame_rgb(pixels, dac));
}

void video_output::finish() {
    if (!writer_) throw std::logic_error("a video needs at least one refresh");
    writer_->finish();
}

}  // namespace record
