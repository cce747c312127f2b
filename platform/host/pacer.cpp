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

}  // namespace

std::int64_t monotonic_ns() { return clock_ns(CLOCK_MONOTONIC); }
std::int64_t realtime_ns() { return clock_ns(CLOCK_REALTIME); }

void sleep_until_ns(std::int64_t when, const std::function<void()>& on_interrupt) {
    const timespec until{static_cast<time_t>(when / 1'000'000'000), static_cast<long>(when % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR)
        if (on_interrupt) on_interrupt();
}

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

void refresh_pacer::anchor(std::int64_t units) {
    anchor_ns_ = monotonic_ns();
    anchor_units_ = units;
    anchored_ = true;
}

std::int64_t refresh_pacer::deadline_ns(std::int64_t units) const {
    return anchor_ns_ + units_to_ns(units - anchor_units_);
}

refresh_pacer::wake refresh_pacer::wait_for(std::int64_t units, const std::function<void()>& on_interrupt) {
    if (!anchored_) anchor(units);
    std::int64_t deadline = deadline_ns(units);
    const std::int64_t now = monotonic_ns();
    if (give_up_ns_ > 0 && now - deadline > give_up_ns_) {
        anchor_ns_ = now;
        anchor_units_ = units;
        deadline = now;
    }
    if (now >= deadline) return {deadline, now};
    sleep_until_ns(deadline, on_interrupt);
    return {deadline, monotonic_ns()};
}

}  // namespace platform
