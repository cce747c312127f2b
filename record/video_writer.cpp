#include "video_writer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace record {

std::vector<std::string> ffmpeg_arguments(video_format format, int width, int height, int out_width,
                                          int out_height, const std::string& path) {
    std::vector<std::string> a = {
        "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size",
        std::to_string(width) + "x" + std::to_string(height),
        // 25.175 MHz over 800 x 449 dots: 70.086 frames a second, exactly.
        "-framerate", "25175000/359200", "-i", "pipe:0", "-vf",
        "scale=" + std::to_string(out_width) + ":" + std::to_string(out_height) + ":flags=neighbor,setsar=1",
        "-fps_mode", "cfr"};
    if (format == video_format::mp4) {
        a.insert(a.end(), {"-c:v", "libx264", "-preset", "medium", "-crf", "16", "-pix_fmt", "yuv420p",
                           "-movflags", "+faststart", "-f", "mp4"});
    } else {
        // The real-time deadline at speed 7, rows in parallel on 4 threads in
        // 2 tile columns (960 pixels allow no more): about 3 times real time
        // on a busy machine, where the good deadline at speed 4 ran at half,
        // for an SSIM 0.014 lower and a PSNR 0.05 dB lower against the
        // frames (crf 22 in place of 24 wins back part of it) and a file 1.5
        // times the size.
        a.insert(a.end(),
                 {"-c:v",      "libvpx-vp9", "-crf",    "22",  "-b:v",          "0", "-deadline", "realtime",
                  "-cpu-used", "7",          "-row-mt", "1",   "-tile-columns", "1", "-threads",  "4",
                  "-pix_fmt",  "yuv420p",    "-f",      "webm"});
    }
    a.insert(a.end(), {"-y", path});
    return a;
}

video_writer::video_writer(video_format format, int width, int height, int out_width, int out_height,
                           const std::string& path)
    : frame_bytes_(static_cast<std::size_t>(width) * height * 3) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    // A dead ffmpeg must show as a write error here, not end this process.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> args = ffmpeg_arguments(format, width, height, out_width, out_height, path);
    args.insert(args.begin(), "ffmpeg");
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int status = posix_spawnp(&child_, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (status != 0) {
        close(fds[1]);
        child_ = -1;
        if (status == ENOENT)
            throw ffmpeg_missing(
                "cannot record video: the ffmpeg command is missing (Debian package ffmpeg)");
        throw std::runtime_error(std::string("cannot start ffmpeg: ") + std::strerror(status));
    }
    pipe_ = fds[1];
}

video_writer::~video_writer() {
    if (pipe_ >= 0) close(pipe_);
    if (child_ > 0) {
        kill(child_, SIGTERM);
        int status;
        waitpid(child_, &status, 0);
    }
}

void video_writer::add(std::span<const std::uint8_t> rgb) {
    if (rgb.size() != frame_bytes_) throw std::invalid_argument("frame size does not match the video");
    const std::uint8_t* p = rgb.data();
    std::size_t left = rgb.size();
    while (left) {
        const ssize_t n = write(pipe_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("ffmpeg stopped reading the frames");
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void video_writer::finish() {
    close(pipe_);
    pipe_ = -1;
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("ffmpeg failed to write the video");
}

}  // namespace record
