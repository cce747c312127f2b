// The recording as the monitor showed it (crt_look.h): each refresh drawn
// at the output's size, black around the 4:3 picture, as red, green, blue
// bytes. Refreshes go in order; only what changed is drawn again.
#pragma once

#include <cstdint>
#include <vector>

#include "crt_look.h"
#include "output.h"

namespace record {

// How the recording looks: the sharp pixels of the refreshes (each output's
// own shaping), or the monitor's look at a picture size.
struct look_choice {
    bool crt = false;
    int width = 960, height = 720;
};

class crt_frames {
public:
    crt_frames(int width, int height);
    // Draws the next refresh; answers the parts of the frame that changed
    // since the last (in frame pixels; none when nothing did).
    const std::vector<platform::crt_rect>& draw(screen_pixels pixels, colour_table dac);
    // The frame last drawn, width * height * 3 bytes.
    const std::vector<std::uint8_t>& rgb() const { return rgb_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_, height_;
    platform::crt_rect box_;
    platform::crt_renderer crt_;
    std::vector<std::uint32_t> picture_;  // the box, red in the low byte
    std::vector<std::uint8_t> rgb_;
    std::vector<platform::crt_rect> drawn_;
};

}  // namespace record
