// Writing PNG files, chunk by chunk with zlib: the one writer of still PNG
// files (the recorder's frames and exit screen, the art generator's sheets
// and previews through png_io) and the pieces the recorder's animated PNG is
// made of (Debian's libpng cannot write the animation chunks).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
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

// Encodes images one after another, keeping zlib's state and its buffers
// for the next: a thread that writes many files in a row (a folder of
// frames) allocates nothing per file. The bytes are those of a fresh
// encoder. One thread at a time.
class encoder {
public:
    encoder();
    ~encoder();
    encoder(const encoder&) = delete;
    encoder& operator=(const encoder&) = delete;

    // zlib stream (`level` 0 to 9) of the rows of a `width` x `height` image
    // with `bpp` bytes a pixel, each row led by filter byte 0 (none). Valid
    // until the next call.
    std::span<const std::uint8_t> deflate_rows(std::span<const std::uint8_t> pixels, int width, int height,
                                               int bpp, int level);
    // An 8-bit indexed PNG. `palette` holds 3 bytes an entry (1 to 256 entries).
    void indexed(const std::string& path, int width, int height, std::span<const std::uint8_t> pixels,
                 std::span<const std::uint8_t> palette, int level);
    // An 8-bit red, green, blue PNG.
    void rgb(const std::string& path, int width, int height, std::span<const std::uint8_t> pixels, int level);
    // The same into a file opened by the caller, who closes it: throws
    // std::runtime_error when it takes fewer bytes (errno tells why).
    void indexed(std::FILE* out, int width, int height, std::span<const std::uint8_t> pixels,
                 std::span<const std::uint8_t> palette, int level);
    void rgb(std::FILE* out, int width, int height, std::span<const std::uint8_t> pixels, int level);

private:
    void still(const std::string& path, int width, int height, int colour_type, int bpp,
               std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> palette, int level);
    void still(std::FILE* out, int width, int height, int colour_type, int bpp,
               std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> palette, int level);

    struct state;
    std::unique_ptr<state> state_;
};

// The same, each with an encoder of its own.
std::vector<std::uint8_t> deflate_rows(std::span<const std::uint8_t> pixels, int width, int height, int bpp,
                                       int level);
void indexed(const std::string& path, int width, int height, std::span<const std::uint8_t> pixels,
             std::span<const std::uint8_t> palette, int level);
void rgb(const std::string& path, int width, int height, std::span<const std::uint8_t> pixels, int level);

}  // namespace png_write
