/*
 * Converts picture data into the forms the terminal protocols carry: bytes into base64 text, and a
 * box of indexed pixels into RGB triples. append_base64 adds to what its string holds, while
 * box_rgb replaces its vector's content.
 */
#include "pixel_bytes.h"

#include "colour.h"

namespace platform::term {

void append_base64(std::span<const std::uint8_t> bytes, std::string& out) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        // The missing bytes count as zero bits and padding fills the group to four characters: the
        // single byte FFh gives "/w==", two bytes give three digits and one '='.
        const std::uint32_t v =
            (std::uint32_t{bytes[i]} << 16) | (rest > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += rest > 1 ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
}

void box_rgb(std::span<const std::uint8_t, framebuffer_size> pixels,
             std::span<const std::uint8_t, dac_size> dac, const pixel_box& box,
             std::vector<std::uint8_t>& out) {
    out.resize(static_cast<std::size_t>(box.w) * static_cast<std::size_t>(box.h) * 3);
    std::size_t at = 0;
    for (int y = box.y; y < box.y + box.h; ++y)
        for (int x = box.x; x < box.x + box.w; ++x) {
            const std::size_t c =
                pixels[static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x)];
            // The colour table has three components a colour, so colour 5 starts at byte 15.
            for (std::size_t k = 0; k < 3; ++k) out[at++] = expand6(dac[c * 3 + k]);
        }
}

}  // namespace platform::term
