// A packed ad: one file holding a whole checked ad (docs/ad-format.md),
// written by `bbs-intro-ad pack` and read by the players' --ad (ad_load.h)
// and by the page. Bytes in memory only: it builds without any file or
// image library.
//
//   offset  size  what
//        0     8  the mark "BBSAD", 1Ah, CR, LF (a transfer that changes
//                 line ends or stops at an end-of-file byte damages it)
//        8     4  the version, 1
//       12    24  the sizes of the six parts below, in that order
//       36     4  the CRC-32 of every other byte of the file, the header's
//                 first 36 and the parts
//       40        the palette (768 6-bit levels), the picture (64,000
//                 entries), the font sheet (64,000), the exit screen (1,440
//                 cells' character and attribute), the message (1 to 500
//                 bytes, its line end dropped), the board's name (1 to 35)
//
// Numbers are little-endian; the CRC-32 is zlib's (polynomial EDB88320h).
// The reader trusts nothing in the file: it reads at most the largest
// packed ad, takes sizes only when each is the one its part has (or within
// its part's limits) and they add up to the file's length, checks the CRC,
// and then every rule an ad folder is checked by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "ad_rules.h"

namespace ad {

inline constexpr std::uint8_t packed_mark[8] = {'B', 'B', 'S', 'A', 'D', 0x1A, '\r', '\n'};
inline constexpr std::uint32_t packed_version = 1;
inline constexpr std::size_t packed_header_bytes = 40;
inline constexpr std::size_t packed_max_bytes =
    packed_header_bytes + 768 + 2 * sheet_bytes + screen_bytes + message_max + board_max;

// zlib's CRC-32 of the bytes, going on from the CRC of those before them.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// The packed form of a checked ad.
std::vector<std::uint8_t> pack(const ad_data& ad);

// Reads a packed ad from its bytes and checks it; problems go into `r`,
// naming `file` (and the part, as the folder's file name, for the rules of
// the ad's content). The data comes back only when there is no error.
std::optional<ad_data> unpack(std::span<const std::uint8_t> bytes, const std::filesystem::path& file,
                              report& r);

}  // namespace ad
