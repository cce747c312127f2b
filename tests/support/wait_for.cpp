/*
 * Polls on the calling thread against a steady clock, reading the time before each ask so that the
 * deciding ask never comes before the limit.
 */
#include "wait_for.h"

#include <algorithm>
#include <thread>

namespace test_support {

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit,
              std::chrono::milliseconds every) {
    using steady = std::chrono::steady_clock;
    const steady::time_point until = steady::now() + limit;
    for (;;) {
        const steady::time_point now = steady::now();
        const bool past = now >= until;  // then this answer is the last
        if (condition()) return true;
        if (past) return false;
        // Cut to the time left: 30 ms with `every` at 100 sleeps about 30.
        std::this_thread::sleep_for(std::min<steady::duration>(every, until - now));
    }
}

}  // namespace test_support
