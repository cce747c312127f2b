// Keys as a terminal sends them, turned into the bytes DOS queues. No I/O:
// the terminal display feeds what it reads, the tests feed sequences.
//
// Binds: nothing of the host. Needs: scan_codes.h, cp437.h.
//  [X] plain characters as they are; Backspace (DEL) as 8, Enter as 13
//  [X] arrows, Home, End, Insert, Delete, Page Up/Down, F1 to F12 and
//      Shift+Tab as 0 and the key's scan code, in the forms xterm, VT220 and
//      the Linux console send; with a modifier, the key itself
//  [X] typed text in UTF-8 as its code page 437 byte ('?' when it has none)
//  [X] Escape on its own once nothing more follows soon; Alt+key (Escape
//      then the key) as Escape and the key
//  [X] every byte read turns into at least one queued byte ('?' for a stray
//      or invalid byte, or a character cut short at the end), so a key that
//      key_waiting saw is always there for read_key; a sequence that has not
//      all arrived is held until more comes
//  [X] a terminal's late answers to the questions asked before the picture
//      went up (device attributes, sizes, sixel attributes, mode reports,
//      the kitty graphics answer) are no keys
//  [ ] Ctrl, Alt or Shift with a key: the key alone, not DOS's scan codes
//      for the combination (Ctrl+Right is 0, 74h there)
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace platform::term {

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
