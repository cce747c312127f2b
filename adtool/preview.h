// The release's animated preview: the intro of an ad played on the headless
// machine (intro_program.h, the recorder's way), its reveal and the
// scroller until the board's name has gone through the window, then a key
// and the fade, as an animated PNG (the recorder's apng_writer.h) at the
// screen's 320 x 200, a refresh in two kept (35 a second), identical
// pictures in a row one frame.
#pragma once

#include <cstdint>
#include <vector>

#include "ad_format.h"

namespace ad {

struct preview {
    std::vector<std::uint8_t> png;
    std::uint32_t frames = 0;     // APNG frames written
    std::uint64_t refreshes = 0;  // the VGA refreshes they last
};

// Puts `ad` in place of the built-in ad for the rest of the process (the
// players' --ad does the same) and records it. Throws std::runtime_error.
preview record_preview(const ad_data& ad);

// The characters the preview lets scroll by before the key: the board's
// name where the message starts with it, else the message's first 24, and
// 6 more that carry them through the 170-pixel window.
std::size_t preview_characters(const ad_data& ad);

}  // namespace ad
