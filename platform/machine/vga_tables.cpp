#include "vga_tables.h"

namespace platform {

namespace {

// Nine bands of 24 hues: each band walks the colour wheel with five levels
// (lowest to highest) of one brightness and saturation.
constexpr std::array<std::array<std::uint8_t, 5>, 9> hue_bands = {{
    {0, 16, 31, 47, 63},
    {31, 39, 47, 55, 63},
    {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},
    {14, 17, 21, 24, 28},
    {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},
    {8, 10, 12, 14, 16},
    {11, 12, 13, 15, 16},
}};

// Level (0 to 4) of red, green and blue for each of the 24 hues.
constexpr std::array<std::array<std::uint8_t, 3>, 24> hue_steps = {{
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
}};

constexpr std::array<std::uint8_t, 16> greys = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};

constexpr std::array<std::array<std::uint8_t, 3>, 16> cga = {{
    {0, 0, 0},
    {0, 0, 42},
    {0, 42, 0},
    {0, 42, 42},
    {42, 0, 0},
    {42, 0, 42},
    {42, 21, 0},
    {42, 42, 42},
    {21, 21, 21},
    {21, 21, 63},
    {21, 63, 21},
    {21, 63, 63},
    {63, 21, 21},
    {63, 21, 63},
    {63, 63, 21},
    {63, 63, 63},
}};

}  // namespace

std::array<std::uint8_t, 768> default_dac(int mode) {
    std::array<std::uint8_t, 768> dac{};
    if (mode == 0x13) {
        for (int i = 0; i < 16; ++i)
            for (int k = 0; k < 3; ++k) dac[3 * i + k] = cga[i][k];
        for (int i = 0; i < 16; ++i)
            for (int k = 0; k < 3; ++k) dac[3 * (16 + i) + k] = greys[i];
        for (int band = 0; band < 9; ++band)
            for (int hue = 0; hue < 24; ++hue)
                for (int k = 0; k < 3; ++k)
                    dac[3 * (32 + 24 * band + hue) + k] = hue_bands[band][hue_steps[hue][k]];
    } else {
        // EGA rgbRGB: bit 2/1/0 give two thirds of red/green/blue, bits 5/4/3 one third.
        for (int i = 0; i < 64; ++i) {
            auto level = [i](int hi, int lo) {
                return static_cast<std::uint8_t>(((i >> hi) & 1) * 42 + ((i >> lo) & 1) * 21);
            };
            dac[3 * i] = level(2, 5);
            dac[3 * i + 1] = level(1, 4);
            dac[3 * i + 2] = level(0, 3);
        }
    }
    return dac;
}

}  // namespace platform
