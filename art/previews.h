// Previews for looking at the art: enlargements of the pictures, the exit
// screen drawn as text cells, and the exit screen printed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "art.h"

namespace art {

// Nearest-neighbour enlargement of a region of a 320x200 picture, through
// the palette.
void write_preview(const std::filesystem::path& path, const std::vector<uint8_t>& px, const Palette& pal,
                   int scale, int x0 = 0, int y0 = 0, int w = W, int h = H);

// The exit screen's cells (character, then attribute) drawn as 8x16 text
// cells at twice the size: box lines drawn directly, the rest with a
// monospaced face.
void preview_exit_screen(std::span<const uint8_t> cells, const std::string& mono_font,
                         const std::filesystem::path& path);

// Prints each row of the exit screen as UTF-8 text, then a line of its
// attributes ('W' bright, 'd' dark grey, '.' light grey).
void print_exit_screen(std::span<const uint8_t> cells);

}  // namespace art
