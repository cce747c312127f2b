// The xterm 256 colours a terminal without 24-bit colour is drawn in: the
// 6 x 6 x 6 cube and the grey ramp (16 to 255), the one nearest a colour as
// the eye sees it, an ordered dither where none is near, and the colours
// that are exactly one of them (which 24-bit output writes in their shorter
// form).
//
// Binds: nothing of the host. Needs: oklab.h.
//  [X] the nearest of the 240 by distance in OKLab
//  [X] ordered-dithered (4 x 4) where the nearest is far off, of the nearest
//      and a second colour in the share whose mix comes nearest; the same
//      colour at the same place always the same index
//  [ ] the 16 system colours are never used: every terminal draws them
//      differently
#pragma once

#include <array>
#include <cstdint>

namespace platform::term {

// The nearest xterm colour as the eye sees it (by distance in OKLab; 16 to
// 255: the 16 system colours are left out, every terminal draws them
// differently).
std::uint8_t xterm256_index(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// The xterm colour for a pixel of colour r, g, b at picture pixel (x, y):
// an ordered dither, where the nearest colour is far off, of the nearest and
// a second colour in the share whose mix comes nearest (a 4 x 4 pattern that
// depends only on the colour and the place, so unchanged parts of the
// picture keep their cells); the nearest colour where it is near enough.
std::uint8_t xterm256_dithered(std::uint8_t r, std::uint8_t g, std::uint8_t b, int x, int y);
// The 24-bit colour xterm gives an index of 16 to 255.
std::array<std::uint8_t, 3> xterm256_rgb(std::uint8_t index);

// The xterm colour (16 to 255) that is exactly 0xRRGGBB, or -1.
int xterm256_exact(std::uint32_t colour);
// An xterm colour (as 0xRRGGBB) with every channel (red, green, blue) in
// [low, high], or -1: the cube's first such colour, else the grey ramp's.
std::int64_t xterm256_within(const int low[3], const int high[3]);

}  // namespace platform::term
