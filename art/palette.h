// The palette: which entries each part of the art paints with, and the key
// colours of each ramp.
#pragma once

#include "art.h"

namespace art {

// Palette layout.
inline constexpr Range SKY{1, 28};       // night sky, zenith to horizon haze
inline constexpr Range HAZE{29, 18};     // dim beam light over the dark sky
inline constexpr Range GLOW{47, 30};     // lamp, beam core, lit windows
inline constexpr Range SEA{77, 14};      // glints and surf on the night water
inline constexpr Range ROCK{91, 26};     // moonlit granite
inline constexpr Range GRASS{117, 12};   // turf on the headland
inline constexpr Range WALL{129, 20};    // whitewash of the tower and the cottage
inline constexpr Range RED{149, 16};     // the tower's red bands, dome, cottage roof
inline constexpr Range MOON{165, 12};    // moon and bright stars
inline constexpr Range COBALT{177, 32};  // logo: cobalt chrome
inline constexpr Range GOLD{209, 24};    // logo: gold, caption
inline constexpr Range STEEL{233, 7};    // small lettering under the logo
inline constexpr int SPARK = 255;        // white glints
inline constexpr int INK_SHADOW = 247;   // shadow of the small lettering
inline constexpr Range MIRROR{240, 7};   // scroller reflection (fixed)
inline constexpr Range FONT{248, 7};     // scroller glyphs (fixed)

inline const Keys K_SKY{{{0.f, {0, 0, 3}}, {0.45f, {1, 1, 8}}, {0.8f, {4, 4, 15}}, {1.f, {9, 9, 22}}}};
inline const Keys K_HAZE{
    {{0.f, {3, 3, 10}}, {0.4f, {10, 10, 17}}, {0.75f, {19, 18, 21}}, {1.f, {28, 26, 24}}}};
inline const Keys K_GLOW{{{0.f, {18, 14, 12}},
                          {0.3f, {36, 28, 14}},
                          {0.6f, {52, 44, 22}},
                          {0.85f, {61, 56, 36}},
                          {1.f, {63, 63, 54}}}};
inline const Keys K_SEA{{{0.f, {0, 1, 4}}, {0.35f, {3, 7, 13}}, {0.7f, {12, 20, 28}}, {1.f, {40, 46, 52}}}};
inline const Keys K_ROCK{{{0.f, {1, 1, 3}}, {0.3f, {6, 6, 9}}, {0.65f, {15, 14, 17}}, {1.f, {30, 29, 31}}}};
inline const Keys K_GRASS{{{0.f, {1, 2, 2}}, {0.5f, {5, 9, 6}}, {1.f, {13, 19, 11}}}};
inline const Keys K_WALL{
    {{0.f, {4, 5, 9}}, {0.35f, {18, 20, 28}}, {0.75f, {42, 44, 50}}, {1.f, {59, 60, 62}}}};
inline const Keys K_RED{{{0.f, {3, 0, 1}}, {0.35f, {20, 3, 4}}, {0.75f, {42, 10, 8}}, {1.f, {56, 20, 13}}}};
inline const Keys K_MOON{{{0.f, {26, 28, 34}}, {0.6f, {48, 49, 50}}, {1.f, {63, 63, 57}}}};
inline const Keys K_COBALT{{{0.f, {0, 0, 4}},
                            {0.2f, {1, 2, 17}},
                            {0.45f, {3, 9, 36}},
                            {0.7f, {12, 24, 54}},
                            {0.88f, {36, 48, 62}},
                            {1.f, {61, 63, 63}}}};
inline const Keys K_GOLD{
    {{0.f, {8, 3, 0}}, {0.3f, {30, 14, 2}}, {0.6f, {50, 32, 6}}, {0.85f, {61, 50, 20}}, {1.f, {63, 62, 44}}}};
inline const Keys K_STEEL{{{0.f, {14, 18, 30}}, {1.f, {44, 50, 60}}}};

// The palette of both pictures; aborts unless the ramps tile entries 1..239.
Palette make_palette();

}  // namespace art
