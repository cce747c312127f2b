// The picture as a grid of cells of two pixels each (upper and lower half),
// and how far what a terminal shows of a pixel may be from it (its slack).
//
// Binds: nothing of the host. Needs: nothing.
//  [X] a cell's colours as 0xRRGGBB (24-bit colour) or xterm indexes
//  [X] each pixel's slack: a DAC step anywhere, more where it averages an
//      edge, so a cell may be shown within it and never drift further
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace platform::term {

// How a cell's colours are given: 0xRRGGBB, an index of the xterm
// 256-colour cube and grey ramp, or one of the 16 ANSI colours (0 to 15).
enum class colour_depth { direct, indexed, ansi16 };

// One cell: the colour of its upper and lower pixel, each 0xRRGGBB in direct
// colour, a 256-colour index or an ANSI colour.
struct cell {
    std::uint32_t top;
    std::uint32_t bottom;
    friend bool operator==(cell, cell) = default;
};

// Channel k (0 red, 1 green, 2 blue) of a 0xRRGGBB colour.
constexpr int channel(std::uint32_t colour, int k) {
    return static_cast<int>((colour >> (16 - 8 * k)) & 0xFF);
}

// The largest difference of two 0xRRGGBB colours in any channel.
inline int channel_distance(std::uint32_t a, std::uint32_t b) {
    return std::max({std::abs(channel(a, 0) - channel(b, 0)), std::abs(channel(a, 1) - channel(b, 1)),
                     std::abs(channel(a, 2) - channel(b, 2))});
}

// How far (in each of red, green and blue, 0 to 255) what a terminal shows
// in 24-bit colour may be from a pixel's exact mean: one step of the VGA's
// 6-bit DAC anywhere, and where the pixel averages unlike source pixels (an
// edge) a twelfth of their largest difference in any channel. The mean of
// such a pixel stands for detail the cell cannot show anyway; an error that
// size is a coverage error of under a twelfth, as fine as smooth edges get.
inline constexpr int dac_step_slack = 4;
inline constexpr int edge_slack_share = 12;
constexpr int pixel_slack(int spread) {
    return spread / edge_slack_share > dac_step_slack ? spread / edge_slack_share : dac_step_slack;
}

// Whether a cell shown as `shown` stands for `target` within `slack` (the
// slack of its upper and lower pixel): every channel at most that far off.
inline bool within_slack(cell shown, cell target, cell slack) {
    return channel_distance(shown.top, target.top) <= static_cast<int>(slack.top) &&
           channel_distance(shown.bottom, target.bottom) <= static_cast<int>(slack.bottom);
}

}  // namespace platform::term
