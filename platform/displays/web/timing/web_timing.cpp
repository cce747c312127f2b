/*
 * Turns animation-frame timestamps into refresh numbers by measuring every deadline from one
 * anchor, which frame() sets or moves before due() and last_due() compare against that frame's
 * time.
 */
#include "web_timing.h"

#include <cmath>

namespace platform {

std::int64_t frame_ms_to_ns(double ms) { return std::llround(ms * 1'000'000.0); }

std::int64_t frame_clock::deadline_ns(std::uint64_t number) const {
    // Signed before subtracting, so a refresh ahead of the anchor gets an earlier deadline: anchor
    // 10, number 9 gives -1, not a huge unsigned value.
    const auto refreshes = static_cast<std::int64_t>(number) - static_cast<std::int64_t>(anchor_refresh_);
    return anchor_ns_ + units_to_ns(refreshes * units_per_refresh);
}

void frame_clock::frame(std::int64_t frame_ns, std::uint64_t waiting) {
    frame_ns_ = frame_ns;
    const bool stalled = anchored_ && frame_ns - deadline_ns(waiting) > give_up_ns_;
    if (anchored_ && !stalled) return;
    // Still zero at the first anchor, which goes uncounted; pause() leaves it set, so anchoring
    // after a pause counts.
    if (anchor_refresh_ != 0) ++anchors_;
    anchored_ = true;
    anchor_ns_ = frame_ns;
    anchor_refresh_ = waiting;
}

std::uint64_t frame_clock::last_due() const {
    if (!anchored_ || frame_ns_ < anchor_ns_)
        return anchored_ && anchor_refresh_ > 0 ? anchor_refresh_ - 1 : 0;
    // A first guess from the rate, then the exact deadlines decide.
    constexpr std::int64_t ns_per_refresh_times_1007 = units_per_refresh * 200;
    auto n = anchor_refresh_ +
             static_cast<std::uint64_t>((frame_ns_ - anchor_ns_) * 1007 / ns_per_refresh_times_1007);
    while (deadline_ns(n + 1) <= frame_ns_) ++n;
    while (n > anchor_refresh_ && deadline_ns(n) > frame_ns_) --n;
    return n;
}

}  // namespace platform
