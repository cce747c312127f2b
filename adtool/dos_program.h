// The DOS program of an ad, written without a compiler: the prebuilt
// program (INTRO.EXE as the DOS build links it, of any ad) with its packed
// data replaced by the ad's (platform/dos_hardware/intro.ld and start.S).
//
// The load module opens with a layout block: the mark "BBSDOS", 1Ah, 0,
// then where the packed stream starts, its length, the CRC-32 of the
// board's name and the stream, and the board's name (36 bytes, NULs after
// it), which the program's help text names. Nothing else before the stream
// depends on the ad (the arrays have the same sizes in every ad), and the
// stream is the file's end; so the program of another ad is the part
// before the stream, the ad's stream packed as dos_pack_data packs it
// (dos_pack.h), the block's length, CRC-32 and name and the MZ header's
// file size and memory allocation made anew: the same bytes the DOS build
// links for that ad.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "ad_format.h"

namespace ad {

// The most a DOS program's file can hold (code, data and stack share one
// 64 KiB segment; the file must stay within it).
inline constexpr std::size_t dos_program_max = 0x10000;

// Where a prebuilt program keeps its packed stream.
struct dos_layout {
    std::size_t stream_offset;  // in the file
    std::size_t stream_size;
    std::uint32_t stream_crc;  // of the board's name, then the stream
};

// The layout of `program` if it is a DOS program of this layout whose
// header, block and stream agree (its stream intact); else nullopt and
// `why` says what is wrong with it.
std::optional<dos_layout> read_dos_layout(std::span<const std::uint8_t> program, std::string& why);

// What is wrong with the prebuilt program given (one line).
struct dos_base_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The DOS program of the checked ad `ad`, from the prebuilt `program`.
// Throws dos_base_error when `program` is not a DOS program of this
// layout, std::runtime_error (one line) when the ad's data packs too large
// for the file's 64 KiB.
std::vector<std::uint8_t> dos_program(std::span<const std::uint8_t> program, const ad_data& ad);

// Where the prebuilt program is: for bbs-intro-ad run from its build
// folder, the one that folder's DOS build linked (make dos); else the
// installed one, found from the program's own folder as the installation
// lays them out (bin/ and share/bbs-intro/dos/INTRO.EXE, whatever the
// prefix).
std::filesystem::path default_dos_base();

// Whether `file` is a DOS program of the intro (the build's, or one
// dos_program wrote): what a command may replace.
bool is_dos_program_file(const std::filesystem::path& file);

// dos_program from the prebuilt program in the file `base`. Throws
// std::runtime_error, one line naming `base` (cannot be read, not a
// prebuilt program) or `source`, where the ad came from (too large).
std::vector<std::uint8_t> dos_program_file(const std::filesystem::path& base, const ad_data& ad,
                                           const std::filesystem::path& source);

}  // namespace ad
