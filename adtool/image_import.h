// A sysop's image as an ad's picture: read (PNG or JPEG), fitted to the
// screen's 4:3 as it is seen, resampled to 320 x 200, the scroller's area
// darkened and the colours quantised around the reserved palette entries.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace ad {

struct rgb_image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;        // 8-bit red, green, blue, row-major
    int file_width = 0, file_height = 0;  // the file's size (a large JPEG is decoded smaller)
};

// The largest image accepted, checked from the header before decoding. A
// JPEG is decoded at libjpeg's reduced scales (1/8 to 7/8) where the middle
// 4:3 of it stays at least 1280 x 800: one of 12000 x 12000 takes 1500 x
// 1500 pixels, not 144 million.
inline constexpr std::uint32_t image_max_side = 12000;
inline constexpr std::uintmax_t image_max_bytes = std::uintmax_t{200} << 20;

// A PNG or JPEG file, told apart by its first bytes. Throws
// std::runtime_error naming the file.
rgb_image read_image(const std::filesystem::path& file);

// The middle of the image cut to 4:3 (square source pixels) and resampled,
// in linear light, to the 320 x 200 screen, whose pixels are 1.2 times
// taller than wide: what the screen will show.
rgb_image fit_to_screen(const rgb_image& source);

// The scroller's area (columns 150 to 319 of screen rows 102 to 194) made
// black, fading back to the picture over a few pixels around it.
void darken_scroller_area(rgb_image& screen);

struct quantised {
    std::vector<std::uint8_t> picture;   // 64000 indices; picture row y + 1 is screen row y
    std::vector<std::uint8_t> palette6;  // 768 bytes, 6-bit levels, reserved entries as fixed
    int colours = 0;                     // palette entries the quantiser made
};
// Quantises the screen image with dithering (libimagequant) into the free
// entries, the reserved ones fixed; the scroller's area is entry 0.
quantised quantise(const rgb_image& screen);

// The colour error of the quantised picture as shown (6-bit palette)
// against the screen image it was made from, per channel on the 8-bit
// scale, over every pixel the screen shows outside the scroller's area.
struct colour_error {
    std::array<double, 3> mean{};
    std::array<int, 3> p99{};
};
colour_error measure_error(const rgb_image& screen, const quantised& q);

// A 960 x 720 view of the picture as the screen shows it (3x, then smooth
// to 4:3), with the scroller's band and mirror outlined.
// Written into `to`; throws std::runtime_error when it takes fewer bytes.
void write_preview(std::FILE* to, const std::vector<std::uint8_t>& picture,
                   const std::vector<std::uint8_t>& palette6);

}  // namespace ad
