// Where the 320 x 200 picture goes in a window, and how it gets there.
//
// Binds: nothing (pure arithmetic over a frame and a colour table). Needs:
// colour.h (the colour table as pixels in the caller's layout).
//  [X] 4:3 picture rectangle, centred and letterboxed in any drawable size
//  [X] default window size: 960 x 720 shrunk by whole 320 x 240 steps to fit
//  [X] per axis, whole-factor nearest neighbour, then one linear step
//  [X] incremental: the output pixels that read a changed source pixel (or
//      one whose colour changed), in few, tight rectangles drawn whole: a
//      band of rows is split at the columns where nothing changed when that
//      saves more than another rectangle and its rows cost
//  [ ] each of several images drawn exactly from its own backlog of changes
//      (tried: the many short stores cost more than the pixels they save)
//  [ ] the one image given only the output pixels that read a changed source
//      pixel (tried: more CPU, not less; the scroller's changes are short
//      runs all along each row, which write nearly every cache line anyway)
//  [X] the output is only written, never read: it may be one of several
//      images in turn, or memory shared with a window server
//  [X] any 32-bit pixel layout with 8-bit channels (the caller's pixel_layout)
//  [X] wider vectors than the base x86-64 ones (SSE2) for the blends where the
//      host has them (AVX2)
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

// Where the scaler draws: rows of 32-bit pixels `pitch` apart, which it only
// ever stores into (memory shared with a window server, or one of several
// images drawn in turn, where reading back would cost more than drawing or
// find what another refresh left).
class write_only_pixels {
public:
    write_only_pixels(std::uint32_t* origin, int pitch) : origin_(origin), pitch_(pitch) {}
    // `count` pixels into row y from column x.
    void store(int x, int y, const std::uint32_t* from, std::size_t count) const;
    // Row y from column x, to store into (never to read).
    std::uint32_t* at(int x, int y) const { return origin_ + y * pitch_ + x; }
    int pitch() const { return static_cast<int>(pitch_); }

private:
    std::uint32_t* origin_;
    std::ptrdiff_t pitch_;
};

// Source columns as bits: column c is bit c % 64 of word c / 64.
using column_set = std::array<std::uint64_t, (screen_width + 63) / 64>;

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
    // this refresh and the one of the previous call, and returns the output
    // rectangles it drew: apart from each other, in bands from top to bottom
    // and left to right within a band; none when nothing changed. What
    // differs: the output pixels that read a source pixel whose index or
    // whose colour changed; everything on the first call, after resize or
    // when `everything` is set. Every pixel of every rectangle returned is
    // written, from the refresh alone; nothing else in `out` is touched and
    // nothing in it is ever read, so each rectangle is whole whatever `out`
    // held before. The answer holds until the next call. `rows`, when
    // given, tells which source rows may differ from the previous call's
    // (the others are not looked at).
    using source_rows = std::array<bool, screen_height>;
    const std::vector<pixel_rect>& update(std::span<const std::uint8_t, framebuffer_size> pixels,
                                          std::span<const std::uint8_t, dac_size> dac, write_only_pixels out,
                                          bool everything = false, const source_rows* rows = nullptr);
    const std::vector<pixel_rect>& update(std::span<const std::uint8_t, framebuffer_size> pixels,
                                          std::span<const std::uint8_t, dac_size> dac, std::uint32_t* out,
                                          int pitch, bool everything = false) {
        return update(pixels, dac, write_only_pixels(out, pitch), everything);
    }

    // What a rectangle costs beyond its pixels, in output pixels drawn and
    // sent needlessly: each of its rows costs as much as row_cost pixels
    // more, a rectangle of its own rectangle_cost (the window server copies
    // a rectangle row by row; docs/performance.md tells how the two were
    // found). Rows share a rectangle while the pixels that adds cost less
    // than another, and a band is split at columns where nothing changed
    // only where the pixels saved outweigh the second rectangle and its rows.
    static constexpr std::int64_t rectangle_cost = 512;
    static constexpr std::int64_t row_cost = 128;
    static constexpr std::size_t most_rectangles = 48;

private:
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

    int width_ = 0, height_ = 0;
    pixel_layout layout_;
    std::vector<axis_step> columns_, rows_;
    int whole_columns_ = 0;                    // width / 320 when that is whole, else 0
    std::vector<int> reads_from_, reads_to_;   // per source column: the output columns [from, to) reading it
    std::vector<int> rows_from_, rows_to_;     // per source row: the output rows [from, to) reading it
    std::array<std::uint32_t, 256> colour_{};  // the colour table as output pixels, as last drawn
    std::vector<std::uint32_t> widened_;       // two source rows scaled across, width_ pixels each
    std::vector<std::uint8_t> last_pixels_;    // the refresh drawn last (empty: none)
    std::vector<std::uint8_t> last_dac_;
    std::array<column_set, screen_height> changed_{};  // per source row, from find_changes
    std::array<bool, screen_height> row_changed_{};    // changed_ is not empty
    std::vector<band> bands_;                          // kept from call to call, like what follows
    std::vector<piece> pieces_;
    std::vector<pixel_rect> drawn_;  // what update returns
};

// The blend of two 32-bit pixels used by the scaler, per 8-bit channel:
// (a * (256 - weight) + b * weight + 128) / 256.
std::uint32_t blend_pixels(std::uint32_t a, std::uint32_t b, int weight);

// `count` blends of a[i] and b[i] with one weight into to[i], as the scaler
// stores its blended rows: with the widest vectors this host has, or
// (`widest` false) with the base ones every host has.
void blend_row(std::uint32_t* to, const std::uint32_t* a, const std::uint32_t* b, std::size_t count,
               int weight, bool widest = true);

}  // namespace platform
