#include "window_timing.h"

#include <cstdio>

#include "pacer.h"

namespace platform {

timing_log::timing_log(const char* path) : path_(path && *path ? path : nullptr) {
    if (!path_) return;
    wakes_.reserve(1 << 16);
    presents_.reserve(1 << 16);
}

void timing_log::note_wake(std::uint64_t refresh, std::int64_t deadline_ns, std::int64_t woke_ns) {
    if (path_ && wakes_.size() < wakes_.capacity()) wakes_.push_back({refresh, deadline_ns, woke_ns});
}

void timing_log::note_present(std::uint64_t refresh, int rectangles) {
    if (path_ && presents_.size() < presents_.capacity())
        presents_.push_back({refresh, monotonic_ns(), rectangles});
}

void timing_log::write() const {
    if (!path_) return;
    std::FILE* f = std::fopen(path_, "w");
    if (!f) return;
    std::fprintf(f, "clocks %lld %lld\n", static_cast<long long>(monotonic_ns()),
                 static_cast<long long>(realtime_ns()));
    for (const wake_record& w : wakes_)
        std::fprintf(f, "wake %llu %lld %lld\n", static_cast<unsigned long long>(w.refresh),
                     static_cast<long long>(w.deadline_ns), static_cast<long long>(w.woke_ns));
    for (const present_record& p : presents_)
        std::fprintf(f, "present %llu %lld %d\n", static_cast<unsigned long long>(p.refresh),
                     static_cast<long long>(p.presented_ns), p.rectangles);
    std::fclose(f);
}

}  // namespace platform
