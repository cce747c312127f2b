// The host's clock, and refreshes paced on it: the one real-time pacer of
// the displays that show the machine as it happens (window, terminal).
//
// Binds: CLOCK_MONOTONIC and clock_nanosleep; prctl and sched_setattr for
// the pacing thread's timer slack and time slice. Needs: machine.h.
//  [X] absolute deadlines: refresh n is due a whole number of machine units
//      after the anchor, so sleeping late never adds up to drift
//  [X] the anchor moves to "now" when the host falls too far behind (the
//      process was stopped, or the host stalled), if the display asks
//  [X] a signal that cuts a sleep short is handed to the display, then the
//      sleep goes on to the same deadline
#pragma once

#include <cstdint>
#include <functional>

#include "machine.h"

namespace platform {

std::int64_t monotonic_ns();
std::int64_t realtime_ns();

// Lets the calling thread wake as close to its deadlines as the kernel can:
// 1 ns timer slack (the default adds up to 50 us to every sleep) and a short
// time slice (0.1 ms instead of 3), so the scheduler runs it sooner on a busy
// CPU. Ordinary priority, no privilege; kernels before 6.12 ignore the slice.
void tune_for_deadlines();

// Ties machine time to the host's clock.
class refresh_pacer {
public:
    // `give_up_ns`: a deadline further behind than this is not caught up on,
    // the pacer anchors again at it (0: always catch up).
    explicit refresh_pacer(std::int64_t give_up_ns = 0) : give_up_ns_(give_up_ns) {}

    // Machine time `units` is now.
    void anchor(std::int64_t units);
    void forget() { anchored_ = false; }

    struct wake {
        std::int64_t deadline_ns;  // when it was due
        std::int64_t woke_ns;      // when the sleep ended (or now, when it was due already)
    };
    // Sleeps until machine time `units` is due; an unanchored pacer anchors
    // there first (and does not sleep).
    wake wait_for(std::int64_t units, const std::function<void()>& on_interrupt = {});

private:
    void anchor_at(std::int64_t host_ns, std::int64_t units);

    std::int64_t give_up_ns_;
    bool anchored_ = false;
    std::int64_t anchor_ns_ = 0;  // host time of machine time anchor_units_
    std::int64_t anchor_units_ = 0;
};

}  // namespace platform
