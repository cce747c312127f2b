// Colours as the eye tells them apart: OKLab, where a straight distance
// follows how different two colours look far better than in red, green and
// blue (whose distance calls a dark night blue nearer to grey than to the
// darkest blues). The 256-colour picture chooses its colours by it.
//
// Binds: nothing of the host. Needs: nothing.
//  [X] sRGB (0 to 255 a channel) to linear light and to OKLab
//  [X] the share of a second colour whose mix with a first comes nearest a
//      third, as the dithers of the 256 and the 16 colours mix them
#pragma once

#include <array>

namespace platform::term {

struct oklab {
    double l, a, b;
};

// An sRGB channel value (0 to 255, fractions allowed) in linear light, 0 to 1.
double linear_of(double v);
// A colour in linear light (each channel 0 to 1) in OKLab.
oklab oklab_of_linear(double r, double g, double b);
// An sRGB colour (0 to 255 a channel) in OKLab.
oklab oklab_of(double r, double g, double b);
// The square of the straight distance of two colours.
double distance2(const oklab& p, const oklab& q);

// A mix of colour `a` with `share` of `steps` pixels of colour `b` (all in
// linear light): the share (at most half, or `b` would be the nearer) whose
// mix comes nearest `want` in linear light, and that mix in OKLab. Share 0
// when no share of `b` brings it nearer.
struct colour_mix {
    int share;
    oklab mix;
};
colour_mix nearest_mix(const std::array<double, 3>& want, const std::array<double, 3>& a,
                       const std::array<double, 3>& b, int steps);

}  // namespace platform::term
