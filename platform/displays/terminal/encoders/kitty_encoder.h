// The picture in the kitty graphics protocol: sent once at 320 x 200 and
// placed over a 4:3 box of whole cells, which the terminal scales it to; then
// each refresh only the source boxes that changed, written into the
// picture's frame (frame editing, a=f on frame 1), zlib-compressed (o=z)
// where that is smaller.
//
// Binds: the kitty graphics protocol (APC G ... ST: a=t, a=p, a=f, a=d), the
// cursor position (CSI H). Needs: encoder.h, pixel_bytes.h, pixel_place.h.
//  [X] every command quiet (q=2): the terminal answers nothing that could
//      be taken for keys
//  [X] payloads in chunks of at most 4096 base64 bytes (m=1 ... m=0); a
//      frame edit always in one chunk (a larger box in parts of its rows):
//      kitty 0.26 took a chunked edit's later chunks for a new picture of
//      the box's size, shown enlarged over the whole placement
//  [X] a changed colour table sends the whole frame again
//  [X] on leaving (on_leaving) the picture and its data are deleted
//  [ ] PNG payloads (f=100): zlib's RGB is smaller for these pictures
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "encoder.h"
#include "pixel_bytes.h"
#include "pixel_place.h"

namespace platform::term {

struct kitty_options {
    int cell_width = 8;  // the terminal's cell in pixels
    int cell_height = 16;
    std::uint32_t image_id = 0x1b1c;  // the picture's id with the terminal
    deflater deflate;                 // none: the data goes uncompressed
};

class kitty_encoder final : public encoder {
public:
    explicit kitty_encoder(kitty_options options) : options_(std::move(options)) {}

    void reset(const layout& at) override;
    void forget_pen() override {}
    bool draw(std::span<const std::uint8_t, framebuffer_size> pixels,
              std::span<const std::uint8_t, dac_size> dac, std::string& out) override;
    std::string on_leaving() const override;

    const pixel_place& place() const { return place_; }

private:
    // One command with `keys` and the payload `data` (compressed where that
    // is smaller), in chunks.
    void command(const std::string& keys, std::span<const std::uint8_t> data, std::string& out);
    // Whether `data` compressed into packed_ is smaller.
    bool pack(std::span<const std::uint8_t> data);
    // The command with `data`, or packed_ when `compressed`.
    void send(const std::string& keys, std::span<const std::uint8_t> data, bool compressed, std::string& out);
    // The source box `b` written into the picture's frame, in commands of
    // one chunk each.
    void edit_frame(std::span<const std::uint8_t, framebuffer_size> pixels,
                    std::span<const std::uint8_t, dac_size> dac, const pixel_box& b, std::string& out);

    kitty_options options_;
    pixel_place place_;
    bool drawn_ = false;
    std::array<std::uint8_t, framebuffer_size> last_pixels_{};
    std::array<std::uint8_t, dac_size> last_dac_{};
    std::vector<std::uint8_t> rgb_, packed_;
};

}  // namespace platform::term
