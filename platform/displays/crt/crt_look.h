// The picture as the VGA monitor showed it: a beam scanning lines of light
// through a shadow mask, instead of sharp square pixels.
//
// Binds: nothing (pure arithmetic over a refresh and a colour table). Needs:
// colour.h (the colour table widened, the caller's pixel layout).
//  [X] the box the sharp scaler lays the picture out in: 4:3, centred
//  [X] 400 beam lines (each source row scanned twice) in whole steps of 400
//      output rows where the picture is at least 800 rows tall, centred in it;
//      below that one beam line a source row, spread over the picture's rows
//  [X] a beam spot whose height grows with its brightness, so bright rows
//      bloom into the dark line between them and dark rows keep the gap
//  [X] a horizontal spot a little wider than a source pixel
//  [X] an aperture grille of red, green and blue stripes, three output
//      columns a period, fading where the phosphor is driven hard
//  [X] light added in linear light: the tube's 2.4 gamma in, sRGB out; a flat
//      field gives out the light it takes in (the beam's and the grille's
//      losses are made up)
//  [X] weights per output column and row worked out once per size
//  [X] incremental: only the source rows that changed (or the rows the
//      caller says may have), and the output rows their spots reach
//  [X] the inner loop in the compiler's vector extensions, eight floats at a
//      time, built again for AVX2 and FMA where the host has them
//  [X] no light computed across an output row's columns where every spot
//      reaching them is black
//  [ ] a curved screen, a vignette, noise or a phosphor's afterglow
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "colour.h"

namespace platform {

struct crt_rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    friend bool operator==(const crt_rect&, const crt_rect&) = default;
};

// The largest 4:3 rectangle inside a drawable of `width` x `height`,
// centred: the box the sharp scaler draws into. Never smaller than 1 x 1.
crt_rect crt_picture_box(int width, int height);

// How the beam lines lie in a picture `height` rows tall: `lines` beam lines
// (400 or 200), `pitch` output rows apart, the first centred at row
// coordinate `first_centre` (row y covers [y, y + 1)); the lines fill rows
// [top, top + lines * pitch).
struct crt_scan {
    int lines = 0;
    double pitch = 0;
    double top = 0;
    double first_centre = 0;
};
crt_scan crt_scan_for(int height);

// The spot's shape. Down, its light falls off as exp(-|d / w|^3) from the
// line's centre (steeper than a Gaussian: the beam's edge is sharp, and a
// dark line between bright ones stays dark), w a fraction of the lines'
// pitch growing from a dark spot's to one at full drive. Across, a Gaussian
// of sigma crt_spot_across source pixels. Exposed for the tests.
inline constexpr double crt_spot_dark = 0.30;
inline constexpr double crt_spot_bright = 0.58;
inline constexpr double crt_spot_power = 3;
inline constexpr double crt_spot_across = 0.50;
inline constexpr double crt_grille_dark = 0.50;  // what a stripe passes of the other colours
inline constexpr int crt_grille_period = 3;      // output columns a red, green, blue triad

// The tube's and the display's transfer functions, 0..1 both ways.
double crt_decode(double encoded);  // the tube: encoded ^ 2.4
double srgb_encode(double linear);
double srgb_decode(double encoded);

// Draws refreshes of mode 13h as the monitor showed them into a picture of
// width x height 32-bit pixels (the box from crt_picture_box, laid out by the
// caller).
class crt_renderer {
public:
    crt_renderer() = default;
    crt_renderer(int width, int height, pixel_layout layout = {}) { resize(width, height, layout); }
    // A new size forgets what was drawn: the next update draws everything.
    void resize(int width, int height, pixel_layout layout = {});
    int width() const { return width_; }
    int height() const { return height_; }
    const crt_scan& scan() const { return scan_; }

    // Draws into `out` (rows `pitch` pixels apart) what differs from the
    // refresh of the previous call and returns the rectangles it drew, apart
    // from each other, top to bottom (none when nothing changed): the output
    // rows the spots of the changed source rows reach, across the columns
    // whose spots read their changed columns. Every pixel of every rectangle
    // is written, and nothing in `out` is read. Everything is drawn on the
    // first call, after resize, when the colour table changed or when
    // `everything` is set. `rows`, when given, says which source rows may
    // differ from the previous call's (the others are not compared). The
    // answer holds until the next call.
    using source_rows = std::array<bool, screen_height>;
    const std::vector<crt_rect>& update(std::span<const std::uint8_t, framebuffer_size> pixels,
                                        std::span<const std::uint8_t, dac_size> dac, std::uint32_t* out,
                                        int pitch, bool everything = false,
                                        const source_rows* rows = nullptr);

    // What a rectangle costs beyond its pixels, in pixels drawn needlessly
    // (the sharp scaler's figure): rows share one while that costs less.
    static constexpr std::int64_t rectangle_cost = 512;

    // The output rows [first, last) that source row r's spots reach.
    int rows_from(int r) const { return rows_from_[static_cast<std::size_t>(r)]; }
    int rows_to(int r) const { return rows_to_[static_cast<std::size_t>(r)]; }

private:
    // What a source row gives an output row, for a spot of linear drive v:
    // v * (a + b v + c v^2).
    struct reach {
        int row;
        float a, b, c;
    };
    void across(int r, int x0, int x1);                       // one source row's spots across, into across_
    void draw_row(int y, int x0, int x1, std::uint32_t* to);  // one output row, columns [x0, x1)
    void find_lit(int r);                                     // source row r's runs of light, into lit_
    // Spans of light in a row fewer output columns apart than this are drawn as one.
    static constexpr int lit_merge = 32;

    int width_ = 0, height_ = 0;
    pixel_layout layout_;
    crt_scan scan_;
    // Per output column: the four source columns its spot reads and their weights.
    std::vector<std::int16_t> tap_;           // the first of the four, in row_light_'s columns
    std::vector<float> tap_weight_;           // 4 a column
    std::vector<float> row_light_;            // a source row in linear light, 2 columns more each side
    std::vector<int> reads_from_, reads_to_;  // per source column: the output columns [from, to) reading it
    // Per output row: the source rows whose spots reach it ([reach_at_[y], reach_at_[y + 1]) of reaches_).
    std::vector<reach> reaches_;
    std::vector<std::size_t> reach_at_;
    std::vector<int> rows_from_, rows_to_;
    // Per output column and channel: 1 where the grille's stripe is that channel's.
    std::vector<float> stripe_;
    std::vector<float> across_;        // per source row: its spots across, red, green, blue a column, linear
    std::vector<std::int32_t> steps_;  // one output row's light as steps of the encoding
    std::array<float, 256 * 3> linear_{};  // the colour table in the tube's linear light
    std::array<bool, 256> black_{};        // per colour: no light at all
    // Per source row: the output columns [from, to) reading its runs of
    // colours not black (the other columns' spots from it are black).
    std::vector<std::vector<std::array<int, 2>>> lit_;
    std::vector<std::array<int, 2>> spans_;  // one output row's spans of light
    std::uint32_t black_pixel_ = 0;
    std::array<std::uint32_t, 256> last_colours_{};
    std::vector<std::uint8_t> last_pixels_;  // the refresh drawn last (empty: none)
    // Linear light in 4096 steps to the display's 8 bits (one table for
    // the three channels: 4 KB, so it stays in the nearest cache).
    std::vector<std::uint8_t> encoded_;
    std::vector<int> row_from_, row_to_;  // per output row: the columns [from, to) to draw
    std::vector<crt_rect> drawn_;         // what update returns
};

// A whole drawable of `width` x `height` as red, green, blue bytes: black,
// with the monitor's picture in crt_picture_box. For callers that draw once
// (the tests' reference).
std::vector<std::uint8_t> crt_frame_rgb(std::span<const std::uint8_t, framebuffer_size> pixels,
                                        std::span<const std::uint8_t, dac_size> dac, int width, int height);

}  // namespace platform
