// The DOS program's packed data: the intro's arrays end to end, compressed
// for the 70-byte unpacker of platform/dos_hardware/start.S. The build's
// dos_pack_data packs the built-in arrays with it, bbs-intro-ad dos an ad's,
// so both make the same bytes.
//
// The packed form is a run of blocks, each led by one byte c:
//   c < 80h    c + 1 literal bytes follow
//   c >= 80h   copy (c & 7Fh) + 3 bytes from d bytes back in the output,
//              d the 16-bit little-endian word that follows (1 to 65535)
// The stream ends where its bytes end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ad_format.h"

namespace ad {

// The arrays in the order the DOS program lays them out, with their sizes.
inline constexpr std::size_t dos_palette_bytes = 768, dos_wave_bytes = 320,
                             dos_message_bytes = message_max + 1;
inline constexpr std::size_t dos_data_bytes =
    dos_palette_bytes + 2 * sheet_bytes + dos_wave_bytes + screen_bytes + dos_message_bytes;
struct dos_array {
    const char* name;  // the symbol the intro's code knows it by
    std::size_t size;
};
inline constexpr dos_array dos_arrays[] = {
    {"intro_palette", dos_palette_bytes}, {"intro_picture", sheet_bytes},
    {"font_sheet", sheet_bytes},          {"wave_table", dos_wave_bytes},
    {"exit_screen", screen_bytes},        {"scroll_message", dos_message_bytes},
};

// The board's name as the DOS program's layout block holds it: the name,
// NULs after it, 36 bytes.
inline constexpr std::size_t dos_board_bytes = board_max + 1;
std::vector<std::uint8_t> dos_board(const std::string& board);

// The scroller's wave: the band's height for each of 320 frames,
// floor(10 + 10 sin(0.03937 k)), in double precision.
std::vector<std::uint8_t> wave_table();

// A checked ad's arrays, end to end in that order (the message padded with
// NULs to 501 bytes).
std::vector<std::uint8_t> dos_data(const ad_data& ad);

// The packed form of `data`.
std::vector<std::uint8_t> dos_pack(std::span<const std::uint8_t> data);
// Its reverse, as start.S unpacks; nullopt for a stream that is cut short
// or copies from before its start.
std::optional<std::vector<std::uint8_t>> dos_unpack(std::span<const std::uint8_t> packed);

}  // namespace ad
