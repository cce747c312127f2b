// Writing PNG files, chunk by chunk with zlib: the one writer of still PNG
// files (the recorder's frames and exit screen, the art generator's sheets
// and previews through png_io) and the pieces the recorder's animated PNG is
// made of (Debian's libpng cannot write the animation chunks).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace png_write {

inline constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The colour types this writer uses.
inline constexpr int colour_rgb = 2;
inline constexpr int colour_indexed = 3;

// Big-endian numbers appended to a chunk's data.
void put32(std::vector<std::uint8_t>& v, std::uint32_t x);
void put16(std::vector<std::uint8_t>& v, std::uint16_t x);

// Writes the signature that starts every PNG file.
void start(std::FILE* out);
// Writes one chunk: length, type, data, CRC. Throws std::runtime_error when
// the file takes fewer bytes.
void chunk(std::FILE* out, const char* type, std::span<const std::uint8_t> data);
// IHDR data of an 8-bit, not interlaced image.
std::vector<std::uint8_t> header(int width, int height, int colour_type);
// zlib stream of the rows of a `width` x `height` image with `bpp` bytes a
// pixel, each row led by filter byte 0 (none).
std::vector<std::uint8_t> deflate_rows(std::span<const std::uint8_t> pixels, int width, int height, int bpp,
                                       int level);

// An 8-bit indexed PNG. `palette` holds 3 bytes an entry (1 to 256 entries).
// `level` is zlib's, 0 to 9.
void indexed(const std::string& path, int width, int height, std::span<const std::uint8_t> pixels,
             std::span<const std::uint8_t> palette, int level);
// An 8-bit red, green, blue PNG.
void rgb(const std::string& path, int width, int height, std::span<const std::uint8_t> pixels, int level);

}  // namespace png_write
