// The PNG files: written through the project's PNG code, so that they are
// written and read back exactly as the build reads them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "art.h"

namespace art {

// A 320x200 picture as an indexed PNG with the palette widened to 8 bits.
void write_png_indexed(const std::filesystem::path& path, const std::vector<uint8_t>& px, const Palette& pal);
// Reads a file back the way the build will and compares it with what was meant.
void verify_png(const std::filesystem::path& path, const std::vector<uint8_t>& px, const Palette& pal);
// 8-bit red, green, blue pixels.
void write_png_rgb(const std::filesystem::path& path, int w, int h, const std::vector<uint8_t>& rgb);

}  // namespace art
