#include "progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace record {

progress_bar::progress_bar(bool shown, std::uint64_t total)
    : shown_(shown), total_(std::max<std::uint64_t>(total, 1)) {}

progress_bar::~progress_bar() { close(); }

void progress_bar::step(std::uint64_t done) {
    if (!shown_) return;
    const int width = 40;
    const int filled = static_cast<int>(done * width / total_);
    const int percent = static_cast<int>(done * 100 / total_);
    if (percent == last_percent_) return;
    last_percent_ = percent;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), '.');
    std::fprintf(stderr, "\r[%s] %3d%%  %llu/%llu refreshes", bar.c_str(), percent,
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_));
    std::fflush(stderr);
}

void progress_bar::close() {
    if (shown_ && last_percent_ >= 0) std::fputs("\r\x1b[K", stderr);
    last_percent_ = -1;
}

}  // namespace record
