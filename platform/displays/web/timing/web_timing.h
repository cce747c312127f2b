// Refreshes on the browser's animation-frame timeline: which refreshes of
// the machine an animation frame shows.
//
// Binds: nothing (integer arithmetic on frame timestamps). Needs: machine.h.
//  [X] absolute deadlines: refresh n is due a whole number of machine units
//      after the anchor, so no frame rate (60, 75, 120, 144, 240 Hz or
//      uneven) makes the clock drift
//  [X] a refresh is shown by the first frame at or after its deadline; when
//      several fall due in one frame all of them run and the last is drawn
//  [X] a hidden page pauses: its first frame back anchors again, the
//      refreshes it missed are not caught up on
//  [X] a frame more than `give_up_ns` past the waiting refresh's deadline
//      (the browser stalled) anchors again, as the window does
#pragma once

#include <cstdint>

#include "machine.h"

namespace platform {

// A DOMHighResTimeStamp (milliseconds) as whole nanoseconds.
std::int64_t frame_ms_to_ns(double ms);

class frame_clock {
public:
    explicit frame_clock(std::int64_t give_up_ns = 250'000'000) : give_up_ns_(give_up_ns) {}

    // An animation frame began at `frame_ns`; `waiting` is the first refresh
    // the machine has not run yet. The first frame, the first after a pause
    // and one that comes too late make `waiting` due at this frame.
    void frame(std::int64_t frame_ns, std::uint64_t waiting);
    // The page was hidden, or the display held: the next frame anchors.
    void pause() { anchored_ = false; }

    bool anchored() const { return anchored_; }
    std::int64_t frame_ns() const { return frame_ns_; }
    // Refresh `number` falls due at or before the current frame.
    bool due(std::uint64_t number) const { return anchored_ && deadline_ns(number) <= frame_ns_; }
    // The last refresh due by the current frame (0 before any frame).
    std::uint64_t last_due() const;
    // When refresh `number` is due on the frame timeline (anchored only).
    std::int64_t deadline_ns(std::uint64_t number) const;
    // How often the clock anchored again after its first anchor.
    std::uint64_t anchors() const { return anchors_; }

private:
    std::int64_t give_up_ns_;
    bool anchored_ = false;
    std::int64_t frame_ns_ = 0;
    std::int64_t anchor_ns_ = 0;        // frame time of refresh anchor_refresh_'s deadline
    std::uint64_t anchor_refresh_ = 0;  // the refresh due at the anchor
    std::uint64_t anchors_ = 0;
};

}  // namespace platform
