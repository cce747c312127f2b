// The scan codes of the keys DOS reports as two bytes, 0 and then the scan
// code (INT 16h's extended keys). Every display maps its host's keys to these.
#pragma once

#include <cstdint>

namespace platform::scan {

inline constexpr std::uint8_t back_tab = 0x0F;  // Shift+Tab
inline constexpr std::uint8_t f1 = 0x3B;        // F1 to F10 are 0x3B to 0x44
inline constexpr std::uint8_t f10 = 0x44;
inline constexpr std::uint8_t home = 0x47;
inline constexpr std::uint8_t up = 0x48;
inline constexpr std::uint8_t page_up = 0x49;
inline constexpr std::uint8_t left = 0x4B;
inline constexpr std::uint8_t centre = 0x4C;  // keypad 5 with Num Lock off
inline constexpr std::uint8_t right = 0x4D;
inline constexpr std::uint8_t end = 0x4F;
inline constexpr std::uint8_t down = 0x50;
inline constexpr std::uint8_t page_down = 0x51;
inline constexpr std::uint8_t insert = 0x52;
inline constexpr std::uint8_t del = 0x53;
inline constexpr std::uint8_t f11 = 0x85;
inline constexpr std::uint8_t f12 = 0x86;

// F1 to F12 by number (1 to 12); 0 for anything else.
constexpr std::uint8_t function_key(int n) {
    if (n >= 1 && n <= 10) return static_cast<std::uint8_t>(f1 + n - 1);
    if (n == 11) return f11;
    if (n == 12) return f12;
    return 0;
}

}  // namespace platform::scan
