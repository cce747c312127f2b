// Where the 320 x 200 picture goes in a window, and how it gets there.
//
// Binds: nothing (pure arithmetic over a frame and a colour table). Needs:
// colour.h (the colour table as pixels in the caller's layout).
//  [X] 4:3 picture rectangle, centred and letterboxed in any drawable size
//  [X] default window size: 960 x 720 shrunk by whole 320 x 240 steps to fit
//  [X] per axis, whole-factor nearest neighbour, then one linear step
//  [X] incremental: only the output pixels that read a changed source pixel
//      (or one whose colour changed) are drawn, and reported in few, tight
//      rectangles: split at the columns where nothing changed when that
//      saves more than starting another rectangle costs
//  [X] the output is only written, never read: it may be one of several
//      images in turn, or memory shared with a window server
//  [X] any 32-bit pixel layout with 8-bit channels (the caller's pixel_layout)
//  [ ] wider vectors than the base x86-64 ones (SSE2) where the host has them
#pragma once

#include <array>
#include <cstddef>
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

// Where the scaler draws: rows of 32-bit pixels `pitch` apart, which it only
// ever stores into (memory shared with a window server, or one of several
// images drawn in turn, where reading back would cost more than drawing or
// find what another refresh left).
class write_only_pixels {
public:
    write_only_pixels(std::uint32_t* origin, int pitch) : origin_(origin), pitch_(pitch) {}
    // `count` pixels into row y from column x.
    void store(int x, int y, const std::uint32_t* from, std::size_t count) const;

private:
    std::uint32_t* origin_;
    std::ptrdiff_t pitch_;
};

// Scales refreshes of mode 13h into a 32-bit picture of w x h pixels, kept
// in one or more images (a window server's shared images, shown in turn).
class picture_scaler {
public:
    picture_scaler() = default;
    picture_scaler(int width, int height, pixel_layout layout = {}, int images = 1) {
        resize(width, height, layout, images);
    }
    // A new output size forgets what was drawn: each image is drawn whole
    // the next time it is drawn into.
    void resize(int width, int height, pixel_layout layout = {}, int images = 1);
    int width() const { return width_; }
    int height() const { return height_; }

    // Brings image `image` (0 to images - 1; rows `pitch` pixels apart in
    // `out`) up to this refresh, and returns the output rectangles that
    // differ from the refresh of the previous call: what a window that shows
    // the previous call's picture is to be sent from this image. They are
    // apart from each other, in bands from top to bottom and left to right
    // within a band; none when nothing changed; the whole picture on the
    // first call, after resize and when `everything` is set.
    //
    // Into the image go only the output pixels that read a source pixel
    // whose index or colour changed since that image was last brought up to
    // date (every pixel the first time, and when `everything` is set), and
    // of the pixels between two of them in a row at most `bridged` (drawn
    // over rather than skipped). Nothing is ever read from `out`.
    //
    // The answer holds until the next call. `rows`, when given, tells which
    // source rows may differ from the previous call's (the others are not
    // looked at).
    using source_rows = std::array<bool, screen_height>;
    const std::vector<pixel_rect>& update(std::span<const std::uint8_t, framebuffer_size> pixels,
                                          std::span<const std::uint8_t, dac_size> dac, write_only_pixels out,
                                          bool everything = false, const source_rows* rows = nullptr,
                                          int image = 0);
    const std::vector<pixel_rect>& update(std::span<const std::uint8_t, framebuffer_size> pixels,
                                          std::span<const std::uint8_t, dac_size> dac, std::uint32_t* out,
                                          int pitch, bool everything = false) {
        return update(pixels, dac, write_only_pixels(out, pitch), everything);
    }
    // Fewer pixels than this between two to be drawn in an output row are
    // drawn too: one store instead of two.
    static constexpr int bridged = 8;

    // What a rectangle costs beyond its pixels, in output pixels drawn and
    // sent needlessly (measured on Xvfb with bench/x11_floor): the window
    // server copies a rectangle row by row, and each row costs about as
    // much as 128 pixels more in it; a rectangle of its own costs about 512.
    // Rows share a rectangle while the pixels that adds cost less than
    // another, and a band is split at columns where nothing changed only
    // where the pixels saved outweigh the second rectangle and its rows.
    static constexpr std::int64_t rectangle_cost = 512;
    static constexpr std::int64_t row_cost = 128;
    static constexpr std::size_t most_rectangles = 48;

private:
    // Source columns as bits: column c is bit c % 64 of word c / 64.
    using column_set = std::array<std::uint64_t, (screen_width + 63) / 64>;
    struct band {
        int y0, y1, x0, x1;   // output rows and columns
        std::int64_t needed;  // the pixels its rows need
        column_set reads;     // the changed source columns its rows read
    };
    struct piece {
        std::size_t band;
        int c0, c1;  // source columns
        int x0, x1;  // output columns
    };
    // The source pixels that changed since the last call, row by row.
    bool find_changes(std::span<const std::uint8_t, framebuffer_size> pixels,
                      const std::array<std::uint32_t, 256>& colours, const source_rows* rows);
    column_set output_row_reads(int y) const;
    void find_rectangles();  // into drawn_
    void draw(const pixel_rect& d, std::span<const std::uint8_t, framebuffer_size> pixels,
              const write_only_pixels& out);
    // Draws the output pixels that read the source pixels of `pending`.
    void draw_pending(const std::array<column_set, screen_height>& pending,
                      std::span<const std::uint8_t, framebuffer_size> pixels, const write_only_pixels& out);
    // Source row r scaled across over output columns [x0, x1) (at least),
    // kept in one of two row buffers; returns where output column 0 would be.
    const std::uint32_t* widened(int r, int x0, int x1,
                                 std::span<const std::uint8_t, framebuffer_size> pixels);

    int width_ = 0, height_ = 0;
    pixel_layout layout_;
    std::vector<axis_step> columns_, rows_;
    int whole_columns_ = 0;                    // width / 320 when that is whole, else 0
    std::vector<int> reads_from_, reads_to_;   // per source column: the output columns [from, to) reading it
    std::array<std::uint32_t, 256> colour_{};  // the colour table as output pixels, as last drawn
    std::vector<std::uint32_t> widened_;       // two source rows scaled across, width_ pixels each
    std::vector<std::uint32_t> blended_;       // one output row blended from two, before it is stored
    std::vector<std::uint8_t> last_pixels_;    // the refresh drawn last (empty: none)
    std::vector<std::uint8_t> last_dac_;
    std::array<column_set, screen_height> changed_{};  // per source row, from find_changes
    std::array<bool, screen_height> row_changed_{};    // changed_ is not empty
    std::vector<band> bands_;                          // kept from call to call, like what follows
    std::vector<piece> pieces_;
    std::vector<pixel_rect> drawn_;  // what update returns
    // Per image: the source pixels changed since it was last brought up to
    // date, and whether it must be drawn whole.
    std::vector<std::array<column_set, screen_height>> pending_;
    std::vector<bool> image_new_;
    int held_row_[2] = {-1, -1}, held_from_[2] = {0, 0}, held_to_[2] = {0, 0};  // what widened_ holds
};

// The blend of two 32-bit pixels used by the scaler, per 8-bit channel:
// (a * (256 - weight) + b * weight + 128) / 256.
std::uint32_t blend_pixels(std::uint32_t a, std::uint32_t b, int weight);

}  // namespace platform
