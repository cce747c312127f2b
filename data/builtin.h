// The intro's built-in data. The artwork lives beside this file as editable
// files (picture.png, font.png, exit_screen.bin, message.txt, board.txt), an
// ad folder as docs/ad-format.md describes; the build turns the ad chosen
// with INTRO_AD (this one by default) into these arrays, so the intro opens
// no file. They are not const: a program may fill them with another ad
// before the intro starts (the DOS program unpacks them, a player given
// --ad reads them from an ad), and the intro reads them only.
#pragma once

#include <array>
#include <cstdint>

// 256 entries of red, green, blue, each 0 to 63. The fade darkens it in place.
extern std::array<std::uint8_t, 768> intro_palette;
// 320 x 200 palette indices, row-major.
extern std::array<std::uint8_t, 64000> intro_picture;
// The glyph cells of the scroller, same geometry as the picture.
extern std::array<std::uint8_t, 64000> font_sheet;
// The band's height for each of 320 frames: floor(10 + 10 sin(0.03937 k)).
extern const std::array<std::uint8_t, 320> wave_table;
// Nine text rows of 80 character and attribute pairs.
extern std::array<std::uint8_t, 1440> exit_screen;
// The message: 1 to 500 characters and a terminating NUL (the built-in one
// has 241), the rest of the array NUL as well.
extern std::array<char, 501> scroll_message;

// The board's name: 1 to 35 printable ASCII characters and NULs after them
// (the intro never shows it; the players title their windows with it).
extern std::array<char, 36> board_name;

// Font colours and the darker ramp of the mirror image.
inline constexpr std::uint8_t font_ramp_first = 248;
inline constexpr std::uint8_t mirror_ramp_first = 240;
inline constexpr int ramp_length = 7;
