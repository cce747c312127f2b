#include "png_write.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace png_write {

namespace {

void write_all(std::FILE* out, const void* data, std::size_t size) {
    if (size && std::fwrite(data, 1, size, out) != size) throw std::runtime_error("write failed");
}

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    v.push_back(static_cast<std::uint8_t>(x >> 24));
    v.push_back(static_cast<std::uint8_t>(x >> 16));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
    v.push_back(static_cast<std::uint8_t>(x));
}

void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
    v.push_back(static_cast<std::uint8_t>(x >> 8));
    v.push_back(static_cast<std::uint8_t>(x));
}

void start(std::FILE* out) { write_all(out, signature, sizeof signature); }

void chunk(std::FILE* out, const char* type, std::span<const std::uint8_t> data) {
    std::uint8_t head[8], tail[4];
    const auto size = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) head[i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    for (int i = 0; i < 4; ++i) tail[i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    write_all(out, head, sizeof head);
    write_all(out, data.data(), data.size());
    write_all(out, tail, sizeof tail);
}

std::vector<std::uint8_t> header(int width, int height, int colour_type) {
    std::vector<std::uint8_t> v;
    put32(v, static_cast<std::uint32_t>(width));
    put32(v, static_cast<std::uint32_t>(height));
    v.push_back(8);  // bit depth
    v.push_back(static_cast<std::uint8_t>(colour_type));
    v.push_back(0);  // deflate
    v.push_back(0);  // adaptive filtering
    v.push_back(0);  // no interlace
    return v;
}

struct encoder::state {
    z_stream z{};
    int level = -1;                 // of the stream set up in z; -1: none yet
    std::vector<std::uint8_t> raw;  // the rows with their filter bytes
    std::vector<std::uint8_t> out;

    ~state() {
        if (level >= 0) deflateEnd(&z);
    }
};

encoder::encoder() : state_(std::make_unique<state>()) {}

encoder::~encoder() = default;

std::span<const std::uint8_t> encoder::deflate_rows(std::span<const std::uint8_t> pixels, int width,
                                                    int height, int bpp, int level) {
    state& s = *state_;
    const std::size_t row = static_cast<std::size_t>(width) * bpp;
    s.raw.resize(static_cast<std::size_t>(height) * (row + 1));
    for (int y = 0; y < height; ++y) {
        s.raw[static_cast<std::size_t>(y) * (row + 1)] = 0;
        std::memcpy(&s.raw[static_cast<std::size_t>(y) * (row + 1) + 1], &pixels[y * row], row);
    }
    // deflateReset gives the stream of a fresh deflateInit2 with the same settings.
    if (s.level != level) {
        if (s.level >= 0) deflateEnd(&s.z);
        s.level = -1;
        s.z = z_stream{};
        if (deflateInit2(&s.z, level, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("zlib cannot start");
        s.level = level;
    } else if (deflateReset(&s.z) != Z_OK) {
        throw std::runtime_error("zlib cannot start");
    }
    s.out.resize(deflateBound(&s.z, static_cast<uLong>(s.raw.size())));
    s.z.next_in = s.raw.data();
    s.z.avail_in = static_cast<uInt>(s.raw.size());
    s.z.next_out = s.out.data();
    s.z.avail_out = static_cast<uInt>(s.out.size());
    const int status = deflate(&s.z, Z_FINISH);
    if (status != Z_STREAM_END) throw std::runtime_error("zlib failed");
    return std::span<const std::uint8_t>(s.out).first(s.z.total_out);
}

void encoder::still(const std::string& path, int width, int height, int colour_type, int bpp,
                    std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> palette, int level) {
    if (pixels.size() != static_cast<std::size_t>(width) * height * bpp)
        throw std::invalid_argument("image size does not match its dimensions");
    std::unique_ptr<std::FILE, file_closer> f(std::fopen(path.c_str(), "wb"));
    if (!f) throw std::runtime_error("cannot create " + path);
    try {
        still(f.get(), width, height, colour_type, bpp, pixels, palette, level);
    } catch (const std::runtime_error&) {
        throw std::runtime_error("cannot write " + path);
    }
    std::FILE* raw = f.release();
    if (std::fclose(raw) != 0) throw std::runtime_error("cannot write " + path);
}

void encoder::still(std::FILE* out, int width, int height, int colour_type, int bpp,
                    std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> palette, int level) {
    if (pixels.size() != static_cast<std::size_t>(width) * height * bpp)
        throw std::invalid_argument("image size does not match its dimensions");
    start(out);
    chunk(out, "IHDR", header(width, height, colour_type));
    if (!palette.empty()) chunk(out, "PLTE", palette);
    chunk(out, "IDAT", deflate_rows(pixels, width, height, bpp, level));
    chunk(out, "IEND", {});
    if (std::fflush(out) != 0 || std::ferror(out)) throw std::runtime_error("write failed");
}

void encoder::indexed(std::FILE* out, int width, int height, std::span<const std::uint8_t> pixels,
                      std::span<const std::uint8_t> palette, int level) {
    if (palette.empty() || palette.size() > 768 || palette.size() % 3)
        throw std::invalid_argument("a PNG palette has 1 to 256 entries");
    still(out, width, height, colour_indexed, 1, pixels, palette, level);
}

void encoder::rgb(std::FILE* out, int width, int height, std::span<const std::uint8_t> pixels, int level) {
    still(out, width, height, colour_rgb, 3, pixels, {}, level);
}

void encoder::indexed(const std::string& path, int width, int height, std::span<const std::uint8_t> pixels,
                      std::span<const std::uint8_t> palette, int level) {
    if (palette.empty() || palette.size() > 768 || palette.size() % 3)
        throw std::invalid_argument("a PNG palette has 1 to 256 entries");
    still(path, width, height, colour_indexed, 1, pixels, palette, level);
}

void encoder::rgb(const std::string& path, int width, int height, std::span<const std::uint8_t> pixels,
                  int level) {
    still(path, width, height, colour_rgb, 3, pixels, {}, level);
}

std::vector<std::uint8_t> deflate_rows(std::span<const std::uint8_t> pixels, int width, int height, int bpp,
                                       int level) {
    encoder e;
    const std::span<const std::uint8_t> data = e.deflate_rows(pixels, width, height, bpp, level);
    return {data.begin(), data.end()};
}

void indexed(const std::string& path, int width, int height, std::span<const std::uint8_t> pixels,
             std::span<const std::uint8_t> palette, int level) {
    encoder().indexed(path, width, height, pixels, palette, level);
}

void rgb(const std::string& path, int width, int height, std::span<const std::uint8_t> pixels, int level) {
    encoder().rgb(path, width, height, pixels, level);
}

}  // namespace png_write
