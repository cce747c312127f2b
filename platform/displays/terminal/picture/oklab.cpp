#include "oklab.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace platform::term {

double linear_of(double v) {
    v /= 255;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

oklab oklab_of_linear(double r, double g, double b) {
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

oklab oklab_of(double r, double g, double b) {
    return oklab_of_linear(linear_of(r), linear_of(g), linear_of(b));
}

double distance2(const oklab& p, const oklab& q) {
    const double dl = p.l - q.l, da = p.a - q.a, db = p.b - q.b;
    return dl * dl + da * da + db * db;
}

colour_mix nearest_mix(const std::array<double, 3>& want, const std::array<double, 3>& a,
                       const std::array<double, 3>& b, int steps) {
    double dot = 0, len = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        dot += (want[k] - a[k]) * (b[k] - a[k]);
        len += (b[k] - a[k]) * (b[k] - a[k]);
    }
    if (len <= 0) return {0, {}};
    const int share = std::clamp(static_cast<int>(std::lround(dot / len * steps)), 0, steps / 2);
    if (share == 0) return {0, {}};
    const double f = static_cast<double>(share) / steps;
    return {share,
            oklab_of_linear(a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2]))};
}

}  // namespace platform::term
