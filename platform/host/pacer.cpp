#include "pacer.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

std::int64_t clock_ns(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Sleeps until `when` (monotonic ns); `on_interrupt`, when given, runs each
// time a signal cuts the sleep short.
void sleep_until_ns(std::int64_t when, const std::function<void()>& on_interrupt) {
    const timespec until{static_cast<time_t>(when / 1'000'000'000), static_cast<long>(when % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR)
        if (on_interrupt) on_interrupt();
}

}  // namespace

std::int64_t monotonic_ns() { return clock_ns(CLOCK_MONOTONIC); }
std::int64_t realtime_ns() { return clock_ns(CLOCK_REALTIME); }

void tune_for_deadlines() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    struct {  // the kernel's struct sched_attr, first version (glibc has no wrapper)
        std::uint32_t size, policy;
        std::uint64_t flags;
        std::int32_t nice;
        std::uint32_t priority;
        std::uint64_t runtime, deadline, period;
    } slice{48, SCHED_OTHER, 0, 0, 0, 100'000, 0, 0};
    static_assert(sizeof slice == 48);
    syscall(SYS_sched_setattr, 0, &slice, 0U);
}

void refresh_pacer::anchor(std::int64_t units) { anchor_at(monotonic_ns(), units); }

void refresh_pacer::anchor_at(std::int64_t host_ns, std::int64_t units) {
    anchor_ns_ = host_ns;
    anchor_units_ = units;
    anchored_ = true;
}

refresh_pacer::wake refresh_pacer::wait_for(std::int64_t units, const std::function<void()>& on_interrupt) {
    const std::int64_t now = monotonic_ns();
    if (!anchored_) anchor_at(now, units);
    std::int64_t deadline = anchor_ns_ + units_to_ns(units - anchor_units_);
    if (give_up_ns_ > 0 && now - deadline > give_up_ns_) {
        anchor_at(now, units);
        deadline = now;
    }
    if (now >= deadline) return {deadline, now};
    sleep_until_ns(deadline, on_interrupt);
    return {deadline, monotonic_ns()};
}

}  // namespace platform
