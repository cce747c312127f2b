#include "headless.h"

#include <algorithm>
#include <string>

#include "colour.h"

namespace platform {

frame frame_of(std::uint64_t refresh, const video_state& shown) {
    frame f{refresh, shown.mode, {}, {}};
    std::copy(shown.pixels.begin(), shown.pixels.end(), f.pixels.begin());
    std::copy(shown.dac.begin(), shown.dac.end(), f.dac.begin());
    return f;
}

std::vector<std::uint8_t> frame_rgb(const frame& f) { return frame_rgb(f.pixels, f.dac); }

void headless_display::record(std::function<bool(std::uint64_t)> which) {
    recording_ = true;
    which_ = std::move(which);
}

void headless_display::press_at_refresh(std::uint64_t number, std::vector<std::uint8_t> bytes) {
    at_refresh_.emplace(number, std::move(bytes));
}

void headless_display::press_at_poll(std::uint64_t number, std::vector<std::uint8_t> bytes) {
    at_poll_.emplace(number, std::move(bytes));
}

const frame& headless_display::at(std::uint64_t number) const {
    auto it = std::lower_bound(frames_.begin(), frames_.end(), number,
                               [](const frame& f, std::uint64_t n) { return f.refresh < n; });
    if (it == frames_.end() || it->refresh != number)
        throw std::out_of_range("refresh " + std::to_string(number) + " was not recorded");
    return *it;
}

void headless_display::refresh(machine& m, std::uint64_t number, const video_state& shown) {
    if (number > refresh_limit_)
        throw headless_stalled("headless run passed its limit of " + std::to_string(refresh_limit_) +
                               " refreshes");
    if (recording_ && (!which_ || which_(number))) frames_.push_back(frame_of(number, shown));
    if (on_refresh_) on_refresh_(m, number, shown);
    // Keys due at this refresh, and any scripted for a refresh already past.
    const auto last = at_refresh_.upper_bound(number);
    for (auto it = at_refresh_.begin(); it != last; ++it) m.push_keys(it->second);
    at_refresh_.erase(at_refresh_.begin(), last);
}

void headless_display::poll_input(machine& m) {
    // read_key polls too; only key_waiting calls count as polls.
    if (m.key_polls() == polls_) return;
    polls_ = m.key_polls();
    auto [first, last] = at_poll_.equal_range(polls_);
    for (auto it = first; it != last; ++it) m.push_keys(it->second);
    at_poll_.erase(first, last);
}

void headless_display::wait_for_input(machine& m) {
    if (at_refresh_.empty()) throw headless_stalled("read_key waits for a key that no script presses");
    m.run_until_refresh(std::max<std::uint64_t>(at_refresh_.begin()->first, m.refreshes() + 1));
}

headless_display& install_headless(machine_options options, std::unique_ptr<console> prints_on) {
    auto shown_on = std::make_unique<headless_display>();
    headless_display& d = *shown_on;
    install_machine(std::move(shown_on), options, std::move(prints_on));
    return d;
}

}  // namespace platform
