#include "png_io.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "png_write.h"

namespace png_io {

namespace {

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// What a file that is not a regular one is, for the messages.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "a special file";
}

// Opened without waiting (a FIFO would wait for a writer), and read only
// when it is a regular file.
file_ptr open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(error));
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        throw std::runtime_error(path + ": " + kind_of(st.st_mode) + ", not a regular file");
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file_ptr f(fdopen(fd, "rb"));
    if (!f) {
        const int error = errno;
        close(fd);
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(error));
    }
    return f;
}

// libpng's errors, with the file's name (the error pointer) in front.
[[noreturn]] void fail(png_structp png, png_const_charp message) {
    const auto* path = static_cast<const std::string*>(png_get_error_ptr(png));
    throw std::runtime_error(*path + ": " + message);
}
void warn(png_structp, png_const_charp) {}

std::uint32_t big_endian(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uintmax_t size_of(std::FILE* f) {
    struct stat st {};
    fstat(fileno(f), &st);
    return static_cast<std::uintmax_t>(st.st_size);
}

// The file's size and header against the limits, before libpng sees it.
void check_limits(const std::string& path, const limits& accept) {
    const std::uintmax_t bytes = size_of(open(path).get());
    if (bytes > accept.file_bytes)
        throw std::runtime_error(path + ": " + std::to_string(bytes) + " bytes, more than the " +
                                 std::to_string(accept.file_bytes) + " such a picture can take");
    const header h = read_header(path);
    if (h.width > accept.width || h.height > accept.height)
        throw std::runtime_error(path + ": " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                                 " pixels, more than the " + std::to_string(accept.width) + " x " +
                                 std::to_string(accept.height) + " accepted");
}

// The files written here are small and kept: the best compression.
constexpr int write_level = 9;

}  // namespace

header read_header(const std::string& path) {
    file_ptr f = open(path);
    std::array<std::uint8_t, 33> bytes{};
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f.get());
    static constexpr std::array<std::uint8_t, 8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got < 8 || std::memcmp(bytes.data(), signature.data(), signature.size()) != 0)
        throw std::runtime_error(path + ": not a PNG file");
    if (got < bytes.size() || big_endian(bytes.data() + 8) != 13 ||
        std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        throw std::runtime_error(path + ": the PNG header is cut short or damaged");
    header h;
    h.width = big_endian(bytes.data() + 16);
    h.height = big_endian(bytes.data() + 20);
    h.bit_depth = bytes[24];
    h.colour_type = bytes[25];
    if (h.width == 0 || h.height == 0) throw std::runtime_error(path + ": the PNG header gives no pixels");
    return h;
}

indexed_image read_indexed(const std::string& path, const limits& accept) {
    check_limits(path, accept);
    file_ptr f = open(path);
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, const_cast<std::string*>(&path), fail, warn);
    png_infop info = png_create_info_struct(png);
    indexed_image image;
    try {
        png_init_io(png, f.get());
        png_set_user_limits(png, accept.width, accept.height);
        png_read_info(png, info);
        if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8)
            throw std::runtime_error(path + ": not an 8-bit indexed PNG");
        image.width = static_cast<int>(png_get_image_width(png, info));
        image.height = static_cast<int>(png_get_image_height(png, info));
        png_colorp entries = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &entries, &count);
        for (int i = 0; i < count; ++i) {
            image.palette.push_back(entries[i].red);
            image.palette.push_back(entries[i].green);
            image.palette.push_back(entries[i].blue);
        }
        image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
        for (int y = 0; y < image.height; ++y)
            png_read_row(png, image.pixels.data() + static_cast<std::size_t>(y) * image.width, nullptr);
    } catch (...) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

std::vector<std::uint8_t> read_rgb(const std::string& path, int& width, int& height, const limits& accept) {
    check_limits(path, accept);
    file_ptr f = open(path);
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, const_cast<std::string*>(&path), fail, warn);
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> rgb;
    try {
        png_init_io(png, f.get());
        png_set_user_limits(png, accept.width, accept.height);
        png_read_info(png, info);
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_strip_alpha(png);
        png_set_gray_to_rgb(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        width = static_cast<int>(png_get_image_width(png, info));
        height = static_cast<int>(png_get_image_height(png, info));
        rgb.resize(static_cast<std::size_t>(width) * height * 3);
        // Whole rows at once, so an interlaced file comes out whole too.
        std::vector<png_bytep> rows(static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y)
            rows[static_cast<std::size_t>(y)] = rgb.data() + static_cast<std::size_t>(y) * width * 3;
        png_read_image(png, rows.data());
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
