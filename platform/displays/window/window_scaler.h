// Where the 320 x 200 picture goes in a window, and how it gets there.
//
// Binds: nothing (pure arithmetic over a frame and a colour table). Needs:
// colour.h (the colour table as pixels in the caller's layout).
//  [X] 4:3 picture rectangle, centred and letterboxed in any drawable size
//  [X] default window size: 960 x 720 shrunk by whole 320 x 240 steps to fit
//  [X] per axis, whole-factor nearest neighbour, then one linear step
//  [X] incremental: only the output pixels that read a changed source pixel
//      are drawn, and reported in few rectangles
//  [X] any 32-bit pixel layout with 8-bit channels (the caller's pixel_layout)
//  [ ] wider vectors than the base x86-64 ones (SSE2) where the host has them
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "colour.h"

namespace platform {

struct pixel_rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    friend bool operator==(const pixel_rect&, const pixel_rect&) = default;
};

// The largest 4:3 rectangle inside a drawable of `width` x `height`, centred
// (black bars on the two longer sides). Never smaller than 1 x 1.
pixel_rect picture_rect(int width, int height);

// The part of a drawable of `width` x `height` that the picture is laid out
// in: all of it, but no more than `limit_width` x `limit_height` (the
// desktop's size: a larger window is never seen whole, and the picture's
// buffers grow with what they cover), from its top left. Never smaller than
// 1 x 1; a limit below 1 is none.
pixel_rect drawable_in_use(int width, int height, int limit_width, int limit_height);

// The window's default size is 320k x 240k for the largest k from 3 down to
// 1 that fits the usable area of the desktop (k is 1 when nothing fits).
int default_window_factor(int usable_width, int usable_height);

// One output pixel along an axis: a blend of source pixels `first` and
// `second`, `weight` 256ths of the way from first to second. The source is
// first enlarged by a whole factor (at least 1) with nearest neighbour, then
// that image is resampled linearly (pixel centres aligned) to the output size.
struct axis_step {
    int first;
    int second;
    int weight;  // 1 to 255 when second == first + 1; else 0 and second == first
    friend bool operator==(const axis_step&, const axis_step&) = default;
};
std::vector<axis_step> axis_steps(int source_size, int output_size);

// Scales refreshes of mode 13h into a 32-bit picture of w x h pixels.
class picture_scaler {
public:
    picture_scaler() = default;
    picture_scaler(int width, int height, pixel_layout layout = {}) { resize(width, height, layout); }
    // A new output size forgets what was drawn: the next update draws everything.
    void resize(int width, int height, pixel_layout layout = {});
    int width() const { return width_; }
    int height() const { return height_; }
    // Draws into `out` (rows `pitch` pixels apart) whatever differs between
    // this refresh and the one of the previous call (everything on the first
    // call, after resize, when the colours changed or when `everything` is
    // set) and returns the output rectangles it drew, top to bottom and
    // apart; none when nothing changed. Each output row redraws only the
    // columns that read a changed pixel; rows whose spans are alike share a
    // rectangle.
    std::vector<pixel_rect> update(std::span<const std::uint8_t, framebuffer_size> pixels,
                                   std::span<const std::uint8_t, dac_size> dac, std::uint32_t* out, int pitch,
                                   bool everything = false);

private:
    int width_ = 0, height_ = 0;
    pixel_layout layout_;
    std::vector<axis_step> columns_, rows_;
    int whole_columns_ = 0;                    // width / 320 when that is whole, else 0
    std::vector<int> reads_from_, reads_to_;   // per source column: the output columns [from, to) reading it
    std::array<std::uint32_t, 256> colour_{};  // the colour table as output pixels, rebuilt when it changes
    std::vector<std::uint32_t> widened_;       // two source rows scaled across, width_ pixels each
    std::vector<std::uint32_t> blended_;       // one output row being blended, before it is stored
    std::vector<std::uint8_t> last_pixels_;    // the refresh drawn last (empty: none)
    std::vector<std::uint8_t> last_dac_;
};

// The blend of two 32-bit pixels used by the scaler, per 8-bit channel:
// (a * (256 - weight) + b * weight + 128) / 256.
std::uint32_t blend_pixels(std::uint32_t a, std::uint32_t b, int weight);

}  // namespace platform
