// Reading PNG files (with libpng) and writing the artwork's (through
// png_write.h, the one PNG writer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace png_io {

struct indexed_image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;   // width * height palette indices
    std::vector<std::uint8_t> palette;  // 3 bytes an entry, 8-bit red, green, blue
};

// What a reader accepts: the header is checked against these before any
// pixel is decoded, and a file longer than `file_bytes` is refused before it
// is read. Every error names the file.
struct limits {
    std::uint32_t width = 16384;
    std::uint32_t height = 16384;
    std::uintmax_t file_bytes = std::uintmax_t{256} << 20;
};

// The size a PNG's header gives, read from its first 33 bytes; throws
// std::runtime_error (naming the file) on anything that is not a PNG.
struct header {
    std::uint32_t width = 0, height = 0;
    int bit_depth = 0, colour_type = 0;
};
header read_header(const std::string& path);

// Reads an 8-bit indexed PNG; throws std::runtime_error on anything else.
indexed_image read_indexed(const std::string& path, const limits& accept = {});
void write_indexed(const std::string& path, const indexed_image& image);
// 8-bit red, green, blue pixels.
void write_rgb(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);
// Reads any PNG as 8-bit red, green, blue.
std::vector<std::uint8_t> read_rgb(const std::string& path, int& width, int& height,
                                   const limits& accept = {});

}  // namespace png_io
