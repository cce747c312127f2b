/*
 * Builds a PNG file from raw pixels, using zlib for the compression and the checksums. The two
 * public image writers differ only in colour type, bytes per pixel and palette, and share one
 * routine that writes the signature, the header, an optional palette, a single block of compressed
 * rows and the end chunk, in that order. The building blocks it uses are also callable on their
 * own. Failures are thrown as exceptions.
 */
#include "png_write.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace png_write {

namespace {

// An empty chunk such as IEND has no data to point at, so a size of 0 skips the call.
void write_all(std::FILE* out, const void* data, std::size_t size) {
    if (size && std::fwrite(data, 1, size, out) != size) throw std::runtime_error("write failed");
}

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

void still(const std::string& path, int width, int height, int colour_type, int bpp,
           std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> palette, int level) {
    // bpp is bytes per pixel here: 320 x 200 needs 64000 bytes indexed and 192000 as red, green,
    // blue.
    if (pixels.size() != static_cast<std::size_t>(width) * height * bpp)
        throw std::invalid_argument("image size does not match its dimensions");
    std::unique_ptr<std::FILE, file_closer> f(std::fopen(path.c_str(), "wb"));
    if (!f) throw std::runtime_error("cannot create " + path);
    start(f.get());
    chunk(f.get(), "IHDR", header(width, height, colour_type));
    if (!palette.empty()) chunk(f.get(), "PLTE", palette);
    chunk(f.get(), "IDAT", deflate_rows(pixels, width, height, bpp, level));
    chunk(f.get(), "IEND", {});
    if (std::fflush(f.get()) != 0 || std::ferror(f.get())) throw std::runtime_error("cannot write " + path);
    // Closing can still fail while flushing, and the smart pointer would ignore that result.
    // Ownership is released first so the file is not closed twice.
    std::FILE* raw = f.release();
    if (std::fclose(raw) != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// Most significant byte first, as PNG stores its integers: 320 becomes 0, 0, 1, 64.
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

// The length counts the data alone, while the CRC covers the type and the data but not the length.
// The type must have at least 4 characters.
void chunk(std::FILE* out, const char* type, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> head;
    put32(head, static_cast<std::uint32_t>(data.size()));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    // zlib's crc32 returns its starting value for a null buffer, which would lose the type's CRC
    // on an empty chunk.
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    std::vector<std::uint8_t> tail;
    put32(tail, static_cast<std::uint32_t>(crc));
    write_all(out, head.data(), head.size());
    write_all(out, data.data(), data.size());
    write_all(out, tail.data(), tail.size());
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

std::vector<std::uint8_t> deflate_rows(std::span<const std::uint8_t> pixels, int width, int height, int bpp,
                                       int level) {
    const std::size_t row = static_cast<std::size_t>(width) * bpp;
    // Each row gets one extra byte in front for its filter type, so 320 x 200 indexed pixels take
    // 200 * 321 = 64200 bytes before compression.
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(height) * (row + 1));
    for (int y = 0; y < height; ++y) {
        // Filter type 0 leaves the row's bytes as they are.
        raw[static_cast<std::size_t>(y) * (row + 1)] = 0;
        std::memcpy(&raw[static_cast<std::size_t>(y) * (row + 1) + 1], &pixels[y * row], row);
    }
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib cannot start");
    // Sized for the worst case after the stream is set up, so one deflate call with Z_FINISH can
    // complete the whole stream.
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(raw.size())));
    z.next_in = raw.data();
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    // Frees zlib's state before the status is tested, so the throw below does not leak it;
    // total_out has already been read.
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw std::runtime_error("zlib failed");
    return out;
}

void indexed(const std::string& path, int width, int height, std::span<const std::uint8_t> pixels,
             std::span<const std::uint8_t> palette, int level) {
    // Three bytes an entry, so 768 is 256 entries, as many as an 8-bit index can reach.
    if (palette.empty() || palette.size() > 768 || palette.size() % 3)
        throw std::invalid_argument("a PNG palette has 1 to 256 entries");
    still(path, width, height, colour_indexed, 1, pixels, palette, level);
}

void rgb(const std::string& path, int width, int height, std::span<const std::uint8_t> pixels, int level) {
    // The empty palette makes still leave out the PLTE chunk.
    still(path, width, height, colour_rgb, 3, pixels, {}, level);
}

}  // namespace png_write
