// Waiting in a test for something that comes in its own time: a file, a
// pane's state, a process gone.
#pragma once

#include <chrono>
#include <functional>

namespace test_support {

// Asks `condition` every `every` until it answers true or `limit` has
// passed, asking once more after the limit; whether it answered true.
bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit,
              std::chrono::milliseconds every = std::chrono::milliseconds(10));

}  // namespace test_support
