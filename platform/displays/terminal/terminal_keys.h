// Keys as a terminal sends them, turned into the bytes DOS queues: plain
// characters as they are (Backspace as 8, Enter as 13), the escape sequences
// of arrows, editing and function keys as 0 and the key's scan code, UTF-8
// characters as their code page 437 byte ('?' when it has none). Every byte
// read turns into at least one queued byte, so a key that key_waiting saw is
// always there for read_key. No I/O: the terminal display feeds
// what it reads, the tests feed sequences.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace platform::term {

// Scan codes of the extended keys.
namespace scan {
inline constexpr std::uint8_t f1 = 0x3B;  // F1 to F10 are 0x3B to 0x44
inline constexpr std::uint8_t f11 = 0x85;
inline constexpr std::uint8_t f12 = 0x86;
inline constexpr std::uint8_t home = 0x47;
inline constexpr std::uint8_t up = 0x48;
inline constexpr std::uint8_t page_up = 0x49;
inline constexpr std::uint8_t left = 0x4B;
inline constexpr std::uint8_t centre = 0x4C;
inline constexpr std::uint8_t right = 0x4D;
inline constexpr std::uint8_t end = 0x4F;
inline constexpr std::uint8_t down = 0x50;
inline constexpr std::uint8_t page_down = 0x51;
inline constexpr std::uint8_t insert = 0x52;
inline constexpr std::uint8_t del = 0x53;
inline constexpr std::uint8_t back_tab = 0x0F;
}  // namespace scan

class key_decoder {
public:
    // Appends the DOS bytes of every whole key in `bytes` to `out`; the start
    // of a sequence that has not all arrived is held for the next call.
    void feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out);
    // Nothing more came soon after: what is held stands for itself (a lone
    // Escape, or Escape and then the key that followed it).
    void flush(std::vector<std::uint8_t>& out);
    // Bytes of an unfinished sequence are held.
    bool holding() const { return !held_.empty(); }

private:
    void decode(std::vector<std::uint8_t>& out, bool final_call);
    std::vector<std::uint8_t> held_;
};

}  // namespace platform::term
