// Fonts: finding the faces the art is drawn with, and rendering a line of
// text into a coverage mask.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "art.h"

namespace art {

// The file of the face fontconfig picks for `pattern`; aborts unless it is
// the family and style asked for (a silent fallback would change the art).
std::string find_font(const char* pattern, const char* want_family, const char* want_style);

// Coverage mask, 0..1 per pixel.
struct Mask {
    int w = 0, h = 0;
    std::vector<float> a;
    float at(int x, int y) const { return (x < 0 || y < 0 || x >= w || y >= h) ? 0.f : a[size_t(y) * w + x]; }
};

inline constexpr int OS = 8;  // oversampling used for all glyph rendering

// Renders one text line with kerning and extra tracking (in output pixels).
// Returns the coverage at output resolution; `baseline` receives the baseline
// row inside the mask and `cap` the measured cap height in output pixels.
Mask render_line(FT_Face face, const std::string& s, float px_size, float tracking, float xscale,
                 int& baseline, float& cap, float embolden = 0.f);

}  // namespace art
