#include "video_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace record {

namespace {

// The last line of ffmpeg's messages that says something, made safe to
// show on one line.
std::string last_line(const std::filesystem::path& log) {
    std::ifstream in(log, std::ios::binary);
    std::string line, last;
    while (std::getline(in, line)) {
        std::string clean;
        for (unsigned char c : line)
            if (c >= 0x20 && c != 0x7F) clean += static_cast<char>(c);
        while (!clean.empty() && clean.back() == ' ') clean.pop_back();
        if (!clean.empty()) last = clean;
    }
    if (last.size() > 200) last = last.substr(0, 197) + "...";
    return last;
}

}  // namespace

video_output::video_output(std::filesystem::path target, video_format format, int width, int height,
                           bool force, bool crt)
    : output(std::move(target), false, force), format_(format), width_(width), height_(height) {
    if (crt) crt_.emplace(width, height);
}

video_output::~video_output() {
    writer_.reset();
    if (log_fd_ >= 0) close(log_fd_);
}

void video_output::add(std::uint64_t, screen_pixels pixels, colour_table dac) {
    if (!writer_) {
        log_fd_ = open(stage().beside("ffmpeg.log").c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0600);
        if (log_fd_ < 0)
            throw std::runtime_error("cannot write " + stage().target().string() + ": " +
                                     std::strerror(errno));
        const int in_w = crt_ ? width_ : screen_width, in_h = crt_ ? height_ : screen_height;
        writer_.emplace(format_, in_w, in_h, width_, height_, stage().temporary().string(), log_fd_);
    }
    try {
        if (crt_) {
            crt_->draw(pixels, dac);
            writer_->add(crt_->rgb());
        } else {
            writer_->add(platform::frame_rgb(pixels, dac));
        }
    } catch (const ffmpeg_failed& e) {
        failed(e);
    }
}

void video_output::finish() {
    if (!writer_) throw std::logic_error("a video needs at least one refresh");
    try {
        writer_->finish();
    } catch (const ffmpeg_failed& e) {
        failed(e);
    }
}

void video_output::failed(const ffmpeg_failed& how) {
    const std::filesystem::path log = stage().beside("ffmpeg.log");
    const std::string said = last_line(log);
    std::string line = "ffmpeg failed to write " + stage().target().string() + " (" + how.what();
    if (!said.empty()) line += ": " + said;
    line += ")";
    if (!said.empty()) {
        const std::filesystem::path kept = stage().keep("ffmpeg.log", "ffmpeg.log");
        if (!kept.empty()) line += "; all it said is in " + kept.string();
    }
    throw std::runtime_error(line);
}

}  // namespace record
