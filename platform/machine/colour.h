// The colour table (6-bit components) as the 8-bit colours a host shows:
// the one widening every display and the recorder use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dos.h"

namespace platform {

inline constexpr std::size_t dac_size = 768;

// A 6-bit colour-table component as an 8-bit channel: (v << 2) | (v >> 4),
// so that 0 stays 0 and 63 becomes 255.
constexpr std::uint8_t expand6(std::uint8_t v) {
    return static_cast<std::uint8_t>(((v & 63) << 2) | ((v & 63) >> 4));
}

// The position of each 8-bit channel in a 32-bit pixel.
struct pixel_layout {
    int red_shift = 16, green_shift = 8, blue_shift = 0;
};

// Every colour-table entry as a 32-bit pixel (0xRRGGBB by default).
std::array<std::uint32_t, 256> dac_to_pixels(std::span<const std::uint8_t, dac_size> dac,
                                             pixel_layout layout = {});

// 320 x 200 indices through the colour table as red, green, blue bytes.
std::vector<std::uint8_t> frame_rgb(std::span<const std::uint8_t, framebuffer_size> pixels,
                                    std::span<const std::uint8_t, dac_size> dac);

}  // namespace platform
