#include "video_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "interrupts.h"

extern char** environ;

namespace record {

namespace {

void sleep_ms(long ms) {
    timespec t{0, ms * 1'000'000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

std::string how_it_ended(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace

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
    a.insert(a.end(), {"-y", "file:" + path});
    return a;
}

video_writer::video_writer(video_format format, int width, int height, int out_width, int out_height,
                           const std::string& path, int log_fd)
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
    posix_spawn_file_actions_adddup2(&actions, log_fd, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of its own; the signals as they are by default.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    const int status = posix_spawnp(&child_, "ffmpeg", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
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
    // Writes never block: a wait for room in the pipe is a poll that a
    // signal ends.
    fcntl(pipe_, F_SETFL, fcntl(pipe_, F_GETFL) | O_NONBLOCK);
}

video_writer::~video_writer() {
    if (pipe_ >= 0) close(pipe_);
    if (child_ <= 0) return;
    // Ended early: ask ffmpeg and what it started to stop, then make them.
    kill(-child_, SIGTERM);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 50 && (done = waitpid(child_, &status, WNOHANG)) == 0; ++i) sleep_ms(10);
    if (done == 0) {
        kill(-child_, SIGKILL);
        while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    kill(-child_, SIGKILL);  // anything of the group still there
}

void video_writer::add(std::span<const std::uint8_t> rgb) {
    if (rgb.size() != frame_bytes_) throw std::invalid_argument("frame size does not match the video");
    const std::uint8_t* p = rgb.data();
    std::size_t left = rgb.size();
    while (left) {
        stop_if_interrupted();
        const ssize_t n = write(pipe_, p, left);
        if (n > 0) {
            p += n;
            left -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd fds[2] = {{pipe_, POLLOUT, 0}, {interrupt_fd(), POLLIN, 0}};
            poll(fds, 2, -1);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // ffmpeg has closed its end: it has ended or is about to.
            close(pipe_);
            pipe_ = -1;
            wait_for_child();
            throw ffmpeg_failed("ended before the last frame");
        }
    }
}

void video_writer::finish() {
    close(pipe_);
    pipe_ = -1;
    wait_for_child();
}

void video_writer::wait_for_child() {
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child_, &status, WNOHANG);
        if (done == child_) break;
        if (done < 0 && errno != EINTR) throw ffmpeg_failed(std::string("lost: ") + std::strerror(errno));
        pollfd wake{interrupt_fd(), POLLIN, 0};
        poll(&wake, 1, 20);
        stop_if_interrupted();
    }
    child_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw ffmpeg_failed(how_it_ended(status));
}

}  // namespace record
