// Headless display: no window, no sleeping, virtual time.
//
// Binds: the emulated machine to nothing but memory. Needs: machine.h.
// scripted_run.h plays a whole program on it the way tests and tools want.
//  [X] records any chosen refreshes (mode, video memory, colour table)
//  [X] a callback at every refresh, before that refresh's keys arrive
//  [X] keys queued at a chosen refresh, or on a chosen key_waiting call
//  [X] read_key on an empty queue skips virtual time to the next scripted key
//  [X] a refresh limit, so a run that would never end fails instead
//  [ ] no picture anywhere: the recorder turns refreshes into PNG files
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

#include "colour.h"
#include "machine.h"

namespace platform {

struct frame {
    std::uint64_t refresh;
    int mode;
    std::array<std::uint8_t, framebuffer_size> pixels;
    std::array<std::uint8_t, dac_size> dac;
};

// A copy of what a refresh showed.
frame frame_of(std::uint64_t refresh, const video_state& shown);
// 320 x 200 pixels as 8-bit red, green, blue, through the frame's colour table.
std::vector<std::uint8_t> frame_rgb(const frame& f);

// Thrown when a headless run passes its refresh limit or waits for a key
// that no script will ever press.
struct headless_stalled : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class headless_display final : public display {
public:
    // Record refreshes for which `which` answers true (all when it is empty).
    void record(std::function<bool(std::uint64_t)> which = {});
    void record_none() { recording_ = false; }
    // Called at every refresh with what it showed, before that refresh's keys.
    void on_refresh(std::function<void(machine&, std::uint64_t, const video_state&)> callback) {
        on_refresh_ = std::move(callback);
    }
    // Queue bytes at the end of refresh `number` (refreshes count from 1).
    void press_at_refresh(std::uint64_t number, std::vector<std::uint8_t> bytes);
    // Queue bytes during the `number`-th call of key_waiting (from 1), before it answers.
    void press_at_poll(std::uint64_t number, std::vector<std::uint8_t> bytes);
    void set_refresh_limit(std::uint64_t limit) { refresh_limit_ = limit; }

    const std::vector<frame>& frames() const { return frames_; }
    std::vector<frame> take_frames() { return std::move(frames_); }
    // The recorded frame of refresh `number`; throws when it was not recorded.
    const frame& at(std::uint64_t number) const;
    std::vector<int> modes_seen() const { return modes_seen_; }

    void mode_changed(machine&, int mode) override { modes_seen_.push_back(mode); }
    void refresh(machine& m, std::uint64_t number, const video_state& shown) override;
    void poll_input(machine& m) override;
    void wait_for_input(machine& m) override;

private:
    bool recording_ = false;
    std::function<bool(std::uint64_t)> which_;
    std::function<void(machine&, std::uint64_t, const video_state&)> on_refresh_;
    std::multimap<std::uint64_t, std::vector<std::uint8_t>> at_refresh_;
    std::multimap<std::uint64_t, std::vector<std::uint8_t>> at_poll_;
    std::uint64_t polls_ = 0;
    std::uint64_t refresh_limit_ = 2'000'000;
    std::vector<frame> frames_;
    std::vector<int> modes_seen_;
};

// Installs a fresh machine shown on a headless display and returns the display.
headless_display& install_headless(machine_options options = {}, std::unique_ptr<console> prints_on = {});

}  // namespace platform
