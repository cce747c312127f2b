// The window display's timing log (window_options::timing_log): every
// refresh's deadline and wake-up on the machine's thread, and every
// presentation, kept in memory and written as the display closes. The bench
// (bench/window_bench.sh) and the window tests read it; one line each:
//
//   clocks MONOTONIC_NS REALTIME_NS          (when written: pairs the two clocks)
//   wake REFRESH DEADLINE_NS WOKE_NS         (monotonic)
//   present REFRESH PRESENTED_NS RECTANGLES  (0 rectangles: nothing had changed)
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

class timing_log {
public:
    // Keeps records for `path` (null or empty: none, and every note is a no-op).
    explicit timing_log(const char* path);
    bool kept() const { return path_ != nullptr; }

    // The machine's thread only.
    void note_wake(std::uint64_t refresh, std::int64_t deadline_ns, std::int64_t woke_ns);
    // Whichever thread presents (one at a time: they hand over under a lock).
    void note_present(std::uint64_t refresh, int rectangles);
    // Once the presenting thread has ended.
    void write() const;

private:
    struct wake_record {
        std::uint64_t refresh;
        std::int64_t deadline_ns, woke_ns;
    };
    struct present_record {
        std::uint64_t refresh;
        std::int64_t presented_ns;
        int rectangles;
    };
    const char* path_;
    // Reserved up front, and never grown: noting stays cheap on a real-time path.
    std::vector<wake_record> wakes_;
    std::vector<present_record> presents_;
};

}  // namespace platform
