// Tables of the VGA adapter and the DOS code page, shared by every display.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The colour table a BIOS mode set loads: mode 13h gets the standard
// 256-entry table (16 CGA colours, 16 greys, 9 x 24 hues, 8 black); mode 3
// gets the 64 EGA colours in entries 0 to 63 and black above.
std::array<std::uint8_t, 768> default_dac(int mode);

// The attribute controller's default palette registers: text colour c (0 to
// 15) is drawn with colour-table entry text_palette_register[c].
inline constexpr std::array<std::uint8_t, 16> text_palette_register = {
    0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// A 6-bit colour-table component as an 8-bit channel.
constexpr std::uint8_t expand6(std::uint8_t v) {
    return static_cast<std::uint8_t>(((v & 63) << 2) | ((v & 63) >> 4));
}

// The Unicode code point code page 437 shows for a character byte.
char32_t cp437_to_unicode(std::uint8_t c);
// The same as UTF-8 (one to three bytes).
std::string_view cp437_to_utf8(std::uint8_t c);
void append_utf8(std::string& out, char32_t code_point);

}  // namespace platform
