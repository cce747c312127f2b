// Tables of the VGA adapter, shared by every display: the colour tables a
// mode set loads and the text mode's palette registers.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// The colour table a BIOS mode set loads: mode 13h gets the standard
// 256-entry table (16 CGA colours, 16 greys, 9 x 24 hues, 8 black); mode 3
// gets the 64 EGA colours in entries 0 to 63 and black above.
std::array<std::uint8_t, 768> default_dac(int mode);

// The attribute controller's default palette registers: text colour c (0 to
// 15) is drawn with colour-table entry text_palette_register[c].
inline constexpr std::array<std::uint8_t, 16> text_palette_register = {0,  1,  2,  3,  4,  5,  20, 7,
                                                                       56, 57, 58, 59, 60, 61, 62, 63};

}  // namespace platform
