/*
 * Widens 6-bit colour-table components to 8-bit channels with expand6, into a table of 256 packed
 * pixels or a frame of RGB bytes.
 */
#include "colour.h"

namespace platform {

std::array<std::uint32_t, 256> dac_to_pixels(std::span<const std::uint8_t, dac_size> dac,
                                             pixel_layout layout) {
    std::array<std::uint32_t, 256> pixels{};
    // Each channel is cast to 32 unsigned bits before its shift, so one placed at bit 24 cannot
    // overflow an int.
    for (std::size_t i = 0; i < 256; ++i)
        pixels[i] = static_cast<std::uint32_t>(expand6(dac[3 * i])) << layout.red_shift |
                    static_cast<std::uint32_t>(expand6(dac[3 * i + 1])) << layout.green_shift |
                    static_cast<std::uint32_t>(expand6(dac[3 * i + 2])) << layout.blue_shift;
    return pixels;
}

std::vector<std::uint8_t> frame_rgb(std::span<const std::uint8_t, framebuffer_size> pixels,
                                    std::span<const std::uint8_t, dac_size> dac) {
    std::vector<std::uint8_t> rgb(framebuffer_size * 3);
    // Index 255 reads bytes 765 to 767, the table's last.
    for (std::size_t i = 0; i < framebuffer_size; ++i)
        for (std::size_t k = 0; k < 3; ++k) rgb[3 * i + k] = expand6(dac[3u * pixels[i] + k]);
    return rgb;
}

}  // namespace platform
