/*
 * Hashes lattice points to fixed values, blends them into smooth noise and sums that in octaves.
 */
#include "noise.h"

#include <cmath>

namespace art {

namespace {

uint32_t hash3(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

}  // namespace

// Keeps 24 bits, which a float holds exactly, so the result stays below 1.
float rnd(int x, int y, uint32_t seed) { return float(hash3(x, y, seed) & 0xFFFFFF) / float(0x1000000); }
float vnoise(float x, float y, uint32_t seed) {
    // floor, unlike a plain cast, keeps cells continuous across negative coordinates.
    int xi = int(std::floor(x)), yi = int(std::floor(y));
    float fx = x - float(xi), fy = y - float(yi);
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    float a = rnd(xi, yi, seed), b = rnd(xi + 1, yi, seed), c = rnd(xi, yi + 1, seed),
          d = rnd(xi + 1, yi + 1, seed);
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}
float fbm(float x, float y, uint32_t seed, int oct) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int i = 0; i < oct; ++i) {
        sum += vnoise(x, y, seed + uint32_t(i) * 101u) * amp;
        norm += amp;
        amp *= 0.5f;
        x *= 2.03f;
        y *= 2.03f;
    }
    // Four octaves weigh 0.9375 in all; dividing restores the full range. oct must be at least 1.
    return sum / norm;
}

}  // namespace art
