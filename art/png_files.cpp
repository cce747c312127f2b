/*
 * Converts the art's pixels and 6-bit palette to PNG images and reads them back to prove that
 * nothing changed on the way.
 */
#include "png_files.h"

#include <string>

#include "png_io.h"

namespace art {

namespace fs = std::filesystem;

namespace {

png_io::indexed_image as_indexed(const std::vector<uint8_t>& px, const Palette& pal) {
    png_io::indexed_image image{W, H, px, {}};
    // Repeating the top two bits at the bottom spreads 0..63 over the full 0..255: 63 becomes 252
    // + 3 = 255 and 32 becomes 130.
    for (const Rgb6& c : pal)
        for (uint8_t v : {c.r, c.g, c.b}) image.palette.push_back(uint8_t((v << 2) | (v >> 4)));
    return image;
}

}  // namespace

void write_png_indexed(const fs::path& path, const std::vector<uint8_t>& px, const Palette& pal) {
    png_io::write_indexed(path.string(), as_indexed(px, pal));
}

void verify_png(const fs::path& path, const std::vector<uint8_t>& px, const Palette& pal) {
    const png_io::indexed_image back = png_io::read_indexed(path.string());
    check(back.width == W && back.height == H, path.string() + " is 320x200");
    // 256 entries of three bytes; the size is checked before the loop indexes into them.
    check(back.palette.size() == 768, path.string() + " has 256 palette entries");
    // Shifting right by two drops the repeated bits and gives back the 6-bit value: 130 >> 2 is
    // 32.
    for (int i = 0; i < 256; ++i)
        check(back.palette[3 * i] >> 2 == pal[i].r && back.palette[3 * i + 1] >> 2 == pal[i].g &&
                  back.palette[3 * i + 2] >> 2 == pal[i].b,
              path.string() + " palette entry " + std::to_string(i));
    check(back.pixels == px, path.string() + " pixels read back");
}

void write_png_rgb(const fs::path& path, int w, int h, const std::vector<uint8_t>& rgb) {
    png_io::write_rgb(path.string(), w, h, rgb);
}

}  // namespace art
