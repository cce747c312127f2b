// The picture as iTerm2's inline images (OSC 1337 File=): the whole
// picture once as a PNG over a 4:3 box of whole cells, then each refresh a
// small PNG over the cells that changed. An inline image covers whole cells
// from the cursor's, so each PNG is the terminal's own pixels of those
// cells (each the source pixel nearest it, as sixel_encoder's), drawn 1:1.
//
// Binds: iTerm2's inline images (OSC 1337 ; File=inline=1;...: base64 BEL),
// the cursor position (CSI H). Needs: encoder.h, pixel_bytes.h,
// pixel_place.h.
//  [X] each PNG indexed, its palette only the colours it shows
//  [X] a changed colour table sends the whole picture again
//  [ ] the terminal scaling a PNG of source pixels: the cells' edges fall
//      between source pixels, so a small PNG could not be placed exactly
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "encoder.h"
#include "pixel_bytes.h"
#include "pixel_place.h"

namespace platform::term {

struct iterm_options {
    int cell_width = 8;  // the terminal's cell in pixels
    int cell_height = 16;
    png_maker png;  // none: nothing can be drawn
};

class iterm_encoder final : public encoder {
public:
    explicit iterm_encoder(iterm_options options) : options_(std::move(options)) {}

    void reset(const layout& at) override;
    void forget_pen() override {}
    bool draw(std::span<const std::uint8_t, framebuffer_size> pixels,
              std::span<const std::uint8_t, dac_size> dac, std::string& out) override;

    const pixel_place& place() const { return place_; }

private:
    // One image of the picture's output pixels `box` (picture coordinates, whole cells).
    void write_image(const pixel_box& box, std::span<const std::uint8_t, framebuffer_size> pixels,
                     std::span<const std::uint8_t, dac_size> dac, std::string& out);

    iterm_options options_;
    pixel_place place_;
    std::vector<int> column_source_, row_source_;
    bool drawn_ = false;
    std::array<std::uint8_t, framebuffer_size> last_pixels_{};
    std::array<std::uint8_t, dac_size> last_dac_{};
    std::vector<std::uint8_t> indices_, palette_, png_;
};

}  // namespace platform::term
