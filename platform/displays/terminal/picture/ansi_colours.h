// The 16 colours of an ANSI terminal, the ones a board's callers' terminals
// all have: the PC's text colours in ANSI order (black, red, green, brown,
// blue, magenta, cyan, grey, then the bright eight), the one nearest a
// colour as the eye sees it, and an ordered dither where none is near.
//
// Binds: nothing of the host. Needs: oklab.h.
//  [X] the colours as BBS terminals show them (the VGA text colours)
//  [X] the nearest of the 16 (or of the dark 8) by distance in OKLab
//  [X] ordered-dithered (4 x 4) where the nearest is far off, the same
//      colour at the same place always the same index
//  [ ] a terminal's own palette (it may draw the 16 differently) is not
//      asked for
#pragma once

#include <array>
#include <cstdint>

namespace platform::term {

inline constexpr int ansi_colour_count = 16;
inline constexpr int ansi_dark_count = 8;  // 0 to 7: what a background can be without bright backgrounds

// The colour a terminal shows for ANSI colour `index` (0 to 15), as 0xRRGGBB.
std::uint32_t ansi16_rgb(int index);
// The nearest of the first `count` ANSI colours (8 or 16) to r, g, b.
int ansi16_nearest(std::uint8_t r, std::uint8_t g, std::uint8_t b, int count = ansi_colour_count);
// The ANSI colour for a pixel of colour r, g, b at picture pixel (x, y): an
// ordered dither of two colours where the nearest is far off.
std::uint8_t ansi16_dithered(std::uint8_t r, std::uint8_t g, std::uint8_t b, int x, int y);
// The dark colour (0 to 7) nearest ANSI colour `index`, and how far it is
// (squared, in OKLab).
int ansi16_darker(int index);
double ansi16_darker_distance(int index);

}  // namespace platform::term
