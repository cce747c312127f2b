// An MP4 or WebM video of the recording through ffmpeg (video_writer.h):
// every refresh whole, as red, green, blue, scaled to the chosen size (or
// drawn at it with the monitor's look). When
// ffmpeg fails, its messages are kept beside the target (NAME.ffmpeg.log)
// and the error names that file.
#pragma once

#include <filesystem>
#include <optional>

#include "crt_frames.h"
#include "output.h"
#include "video_writer.h"

namespace record {

class video_output final : public output {
public:
    // With the monitor's look (`crt`) each refresh is drawn at width x height
    // and goes to ffmpeg at that size.
    video_output(std::filesystem::path target, video_format format, int width, int height, bool force,
                 bool crt = false);
    ~video_output() override;  // ends an ffmpeg still running

    void add(std::uint64_t refresh, screen_pixels pixels, colour_table dac) override;
    void finish() override;

private:
    // Throws the one line about ffmpeg's failure `how`, its log kept.
    [[noreturn]] void failed(const ffmpeg_failed& how);

    video_format format_;
    int width_, height_;
    int log_fd_ = -1;
    std::optional<crt_frames> crt_;
    std::optional<video_writer> writer_;  // started at the first refresh
};

}  // namespace record
