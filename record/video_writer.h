// Video through the ffmpeg command: raw red, green, blue frames at the
// machine's exact refresh rate go down a pipe to a child ffmpeg started with
// an argument vector (no shell), which scales them to 4:3 with nearest
// neighbour and encodes MP4 (H.264) or WebM (VP9). ffmpeg runs in a process
// group of its own, its messages going to a log file: Ctrl-C reaches the
// recorder alone, which ends ffmpeg (and anything it started) itself, and
// every wait on ffmpeg gives way to SIGINT and SIGTERM (interrupts.h).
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

// ffmpeg ended without finishing the video; what() says how ("exit status
// 1", "killed by signal 9", "ended before the last frame").
struct ffmpeg_failed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class video_format { mp4, webm };

// The arguments after "ffmpeg" for frames of `width` x `height` on standard
// input, written to `path` as `format` at `out_width` x `out_height`. The
// path goes as a file: URL, so no name is taken for another protocol.
std::vector<std::string> ffmpeg_arguments(video_format format, int width, int height, int out_width,
                                          int out_height, const std::string& path);

class video_writer {
public:
    // ffmpeg's standard error goes to `log_fd` (the caller keeps it).
    video_writer(video_format format, int width, int height, int out_width, int out_height,
                 const std::string& path, int log_fd);
    ~video_writer();  // ends ffmpeg at once when it still runs
    video_writer(const video_writer&) = delete;
    video_writer& operator=(const video_writer&) = delete;

    // One refresh as red, green, blue bytes. Throws ffmpeg_failed when
    // ffmpeg has ended, record::interrupted on a signal.
    void add(std::span<const std::uint8_t> rgb);
    // Closes the pipe and waits for ffmpeg; throws ffmpeg_failed if it failed.
    void finish();

private:
    // Waits for ffmpeg to end (cut short by a signal); throws ffmpeg_failed
    // unless it exited with status 0.
    void wait_for_child();

    pid_t child_ = -1;
    int pipe_ = -1;
    std::size_t frame_bytes_;
};

}  // namespace record
