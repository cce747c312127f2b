// The art generator's common ground: failing a check, the size of the
// pictures, scene colours and the ramps they are sampled from, the palette.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace art {

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "make_art: check failed: %s\n", what.c_str());
    std::abort();
}
inline void check(bool ok, const std::string& what) {
    if (!ok) fail(what);
}

// Both pictures (the scene and the font sheet) are 320x200.
constexpr int W = 320;
constexpr int H = 200;
constexpr float PI = 3.14159265358979f;

// Colours. Scene colours are floats on the 6-bit DAC scale (0..63).
struct Col {
    float r = 0, g = 0, b = 0;
};
inline Col operator+(Col a, Col b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Col operator*(Col a, float s) { return {a.r * s, a.g * s, a.b * s}; }
inline Col mix(Col a, Col b, float t) { return a * (1 - t) + b * t; }
inline Col clamp63(Col c) {
    return {std::clamp(c.r, 0.f, 63.f), std::clamp(c.g, 0.f, 63.f), std::clamp(c.b, 0.f, 63.f)};
}

inline float clamp01(float t) { return std::clamp(t, 0.f, 1.f); }
inline float smoothstep(float a, float b, float x) {
    float t = clamp01((x - a) / (b - a));
    return t * t * (3 - 2 * t);
}

// A ramp: key colours at positions 0..1, sampled both for the palette and for
// painting, so painted colours land on (or between) palette entries.
struct Keys {
    std::vector<std::pair<float, Col>> k;
    Col at(float t) const {
        t = clamp01(t);
        for (size_t i = 1; i < k.size(); ++i)
            if (t <= k[i].first) {
                float f = (t - k[i - 1].first) / (k[i].first - k[i - 1].first);
                return mix(k[i - 1].second, k[i].second, f);
            }
        return k.back().second;
    }
};

// A run of palette entries.
struct Range {
    int first, count;
    int last() const { return first + count - 1; }
    int at(float t) const { return first + int(std::lround(clamp01(t) * float(count - 1))); }
};

// A palette entry on the 6-bit DAC scale.
struct Rgb6 {
    uint8_t r, g, b;
};
using Palette = std::array<Rgb6, 256>;

}  // namespace art
