// Video through the ffmpeg command: raw red, green, blue frames at the
// machine's exact refresh rate go down a pipe to a child ffmpeg started with
// an argument vector (no shell), which scales them to 4:3 with nearest
// neighbour and encodes MP4 (H.264) or WebM (VP9).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace record {

// ffmpeg cannot be started: it is not installed or not on PATH.
struct ffmpeg_missing : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class video_format { mp4, webm };

// The arguments after "ffmpeg" for frames of `width` x `height` on standard
// input, written to `path` as `format` at `out_width` x `out_height`.
std::vector<std::string> ffmpeg_arguments(video_format format, int width, int height, int out_width,
                                          int out_height, const std::string& path);

class video_writer {
public:
    video_writer(video_format format, int width, int height, int out_width, int out_height,
                 const std::string& path);
    ~video_writer();  // ends a child still running
    video_writer(const video_writer&) = delete;
    video_writer& operator=(const video_writer&) = delete;

    // One refresh as red, green, blue bytes.
    void add(std::span<const std::uint8_t> rgb);
    // Closes the pipe and waits for ffmpeg; throws if it failed.
    void finish();

private:
    pid_t child_ = -1;
    int pipe_ = -1;
    std::size_t frame_bytes_;
};

}  // namespace record
