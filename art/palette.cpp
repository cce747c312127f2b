/*
 * Builds the 256 colours from the key colours of each ramp plus a few fixed entries, then aborts
 * if the ramps leave a gap, overlap or hold a value over 63.
 */
#include "palette.h"

#include <string>

namespace art {

namespace {

void fill_ramp(Palette& p, Range r, const Keys& k) {
    for (int i = 0; i < r.count; ++i) {
        // Dividing by count - 1 puts the last entry exactly on the final key: with 7 entries the
        // steps are 0, 1/6 and so on to 1. A single entry would divide by zero, so it takes the
        // first key.
        Col c = k.at(r.count == 1 ? 0.f : float(i) / float(r.count - 1));
        p[r.first + i] = {uint8_t(std::lround(c.r)), uint8_t(std::lround(c.g)), uint8_t(std::lround(c.b))};
    }
}

}  // namespace

Palette make_palette() {
    Palette p{};
    fill_ramp(p, SKY, K_SKY);
    fill_ramp(p, HAZE, K_HAZE);
    fill_ramp(p, GLOW, K_GLOW);
    fill_ramp(p, SEA, K_SEA);
    fill_ramp(p, ROCK, K_ROCK);
    fill_ramp(p, GRASS, K_GRASS);
    fill_ramp(p, WALL, K_WALL);
    fill_ramp(p, RED, K_RED);
    fill_ramp(p, MOON, K_MOON);
    fill_ramp(p, COBALT, K_COBALT);
    fill_ramp(p, GOLD, K_GOLD);
    fill_ramp(p, STEEL, K_STEEL);
    p[0] = {0, 0, 0};
    p[INK_SHADOW] = {4, 5, 12};
    p[SPARK] = {63, 63, 63};
    const Rgb6 mirror[7] = {{0, 0, 0},  {0, 1, 7},  {0, 2, 14}, {0, 4, 23},
                            {0, 6, 29}, {0, 8, 39}, {0, 10, 49}};
    const Rgb6 font[7] = {{0, 7, 22}, {0, 7, 36},  {0, 8, 39}, {0, 9, 49},
                          {0, 9, 54}, {0, 10, 60}, {0, 10, 61}};
    for (int i = 0; i < 7; ++i) {
        p[MIRROR.first + i] = mirror[i];
        p[FONT.first + i] = font[i];
    }
    // Ranges must tile 1..239 without overlap.
    const Range all[] = {SKY, HAZE, GLOW, SEA, ROCK, GRASS, WALL, RED, MOON, COBALT, GOLD, STEEL};
    // Each range must start where the one before ended: SKY starts at 1 with 28 entries, so HAZE
    // must start at 29.
    int next = 1;
    for (const Range& r : all) {
        check(r.first == next, "palette ranges are contiguous at " + std::to_string(r.first));
        next = r.first + r.count;
    }
    check(next == 240, "palette ranges end at 239");
    // The PNG writer shifts each value left by two bits, and 64 or more would overflow a byte.
    for (const Rgb6& c : p) check(c.r < 64 && c.g < 64 && c.b < 64, "palette values are 6-bit");
    return p;
}

}  // namespace art
