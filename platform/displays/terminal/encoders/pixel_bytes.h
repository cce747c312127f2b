// What the pixel encoders share: base64 for the kitty graphics and iTerm2
// payloads, the picture's source boxes as 8-bit red, green, blue or indexed
// rows, and the compressions the host hands in (zlib, PNG: libraries the
// encoders do not include themselves).
//
// Binds: nothing of the host. Needs: machine.h, pixel_place.h.
//  [X] base64 with padding (RFC 4648), appended in place
//  [X] a compression that fails or does not shrink the data is not used
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "machine.h"
#include "pixel_place.h"

namespace platform::term {

// Appends `bytes` as base64 to `out`.
void append_base64(std::span<const std::uint8_t> bytes, std::string& out);

// zlib's stream of `bytes` into `out`; false when it cannot.
using deflater = std::function<bool(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out)>;
// An 8-bit indexed PNG file of `width` x `height` `pixels` with `palette`
// (three bytes an entry) into `out`; false when it cannot.
using png_maker = std::function<bool(int width, int height, std::span<const std::uint8_t> pixels,
                                     std::span<const std::uint8_t> palette, std::vector<std::uint8_t>& out)>;

// The source pixels of `box` through `dac` as red, green, blue bytes.
void box_rgb(std::span<const std::uint8_t, framebuffer_size> pixels,
             std::span<const std::uint8_t, dac_size> dac, const pixel_box& box,
             std::vector<std::uint8_t>& out);

}  // namespace platform::term
