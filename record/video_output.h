// An MP4 or WebM video of the recording through ffmpeg (video_writer.h):
// every refresh whole, as red, green, blue, scaled to the chosen size.
#pragma once

#include <filesystem>
#include <optional>

#include "output.h"
#include "video_writer.h"

namespace record {

class video_output final : public output {
public:
    video_output(std::filesystem::path target, video_format format, int width, int height);
    ~video_output() override;  // ends an ffmpeg still running

    void add(std::uint64_t refresh, screen_pixels pixels, colour_table dac) override;
    void finish() override;

private:
    video_format format_;
    int width_, height_;
    std::optional<video_writer> writer_;  // started at the first refresh
};

}  // namespace record
