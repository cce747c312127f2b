/*
 * Reads PNG files through libpng into plain byte vectors, and passes images to be written on to
 * png_write at one fixed compression level. Both readers follow the same path: open the file, read
 * the header, size the buffer from it, then read row by row into that buffer. Errors travel as
 * exceptions, including those libpng reports through its error callback.
 */
#include "png_io.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "png_write.h"

namespace png_io {

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// A null pointer is never passed to the closer, so a failed open only throws.
file_ptr open(const std::string& path, const char* how) {
    file_ptr f(std::fopen(path.c_str(), how));
    if (!f) throw std::runtime_error("cannot open " + path);
    return f;
}

// libpng requires that its error callback does not return; throwing carries its message to the
// readers' catch blocks.
[[noreturn]] void fail(png_structp, png_const_charp message) { throw std::runtime_error(message); }
void warn(png_structp, png_const_charp) {}

// The files written here are small and kept: the best compression.
constexpr int write_level = 9;

}  // namespace

indexed_image read_indexed(const std::string& path) {
    file_ptr f = open(path, "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, warn);
    png_infop info = png_create_info_struct(png);
    indexed_image image;
    try {
        png_init_io(png, f.get());
        png_read_info(png, info);
        // At 8 bits an indexed row is exactly width bytes, which the buffer below relies on; at 4
        // bits two pixels would share a byte.
        if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8)
            throw std::runtime_error(path + " is not an 8-bit indexed PNG");
        image.width = static_cast<int>(png_get_image_width(png, info));
        image.height = static_cast<int>(png_get_image_height(png, info));
        png_colorp entries = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &entries, &count);
        // The palette gets 3 bytes for each entry the file has, so 16 entries give 48 bytes, not
        // 768.
        for (int i = 0; i < count; ++i) {
            image.palette.push_back(entries[i].red);
            image.palette.push_back(entries[i].green);
            image.palette.push_back(entries[i].blue);
        }
        image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
        for (int y = 0; y < image.height; ++y)
            png_read_row(png, image.pixels.data() + static_cast<std::size_t>(y) * image.width, nullptr);
    } catch (...) {
        // The libpng structures have no destructor, so they are freed here on failure and again
        // below on success; the file closes itself.
        png_destroy_read_struct(&png, &info, nullptr);
        throw;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

std::vector<std::uint8_t> read_rgb(const std::string& path, int& width, int& height) {
    file_ptr f = open(path, "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, warn);
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> rgb;
    try {
        png_init_io(png, f.get());
        png_read_info(png, info);
        // Palette and low-depth grey are widened, 16-bit samples cut to 8, alpha dropped and grey
        // tripled, so that a pixel ends up as 3 bytes.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_strip_alpha(png);
        png_set_gray_to_rgb(png);
        // Applies the conversions requested above; it must come before the first row is read,
        // since rows are stored width * 3 bytes apart.
        png_read_update_info(png, info);
        width = static_cast<int>(png_get_image_width(png, info));
        height = static_cast<int>(png_get_image_height(png, info));
        rgb.resize(static_cast<std::size_t>(width) * height * 3);
        for (int y = 0; y < height; ++y)
            png_read_row(png, rgb.data() + static_cast<std::size_t>(y) * width * 3, nullptr);
    } catch (...) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return rgb;
}

void write_indexed(const std::string& path, const indexed_image& image) {
    png_write::indexed(path, image.width, image.height, image.pixels, image.palette, write_level);
}

void write_rgb(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb) {
    png_write::rgb(path, width, height, rgb, write_level);
}

}  // namespace png_io
