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

// Reads an 8-bit indexed PNG; throws std::runtime_error on anything else.
indexed_image read_indexed(const std::string& path);
void write_indexed(const std::string& path, const indexed_image& image);
// 8-bit red, green, blue pixels.
void write_rgb(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);
// Reads any PNG as 8-bit red, green, blue.
std::vector<std::uint8_t> read_rgb(const std::string& path, int& width, int& height);

}  // namespace png_io
