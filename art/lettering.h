// Small pixel lettering: the tagline under the logo and the caption at the
// foot of the picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "art.h"

namespace art {

// A glyph as rows of ink ('#') and gaps.
struct TinyGlyph {
    char ch;
    int rise;  // rows above the small-cap line (0 small cap, 1 full cap)
    std::vector<const char*> rows;
};

// The glyph for a character; aborts if there is none.
const TinyGlyph& tiny(char ch);
// The width of a line in pixels.
int tiny_width(const std::string& s);

// Draws text whose small-cap line starts on row `y` (full capitals start a row
// higher); `shade(row)` gives the palette index for each picture row.
template <class Shade>
void draw_tiny(std::vector<uint8_t>& px, int x, int y, const std::string& s, Shade shade) {
    for (char ch : s) {
        if (ch == ' ') {
            x += 4;
            continue;
        }
        const TinyGlyph& g = tiny(ch);
        int gw = int(std::string(g.rows[0]).size());
        for (size_t r = 0; r < g.rows.size(); ++r) {
            int py = y - g.rise + int(r);
            for (int c = 0; c < gw; ++c)
                if (g.rows[r][c] == '#') px[size_t(py) * W + x + c] = uint8_t(shade(py));
        }
        x += gw + 1;
    }
}

// The caption at the foot of the picture. The lowest mirror image of the
// scroller draws over picture rows 194 and 195 and leaves them black, so
// the letters stand on rows 196 to 199 alone (four rows, capitals and small
// capitals alike) and rows 194 and 195 hold only their ornament: a dotted
// rule in row 194 over each word, solid over each capital and over the
// ends of the telephone number, and row 195 black between it and the
// letters.
struct FootGlyph {
    char ch;
    std::vector<const char*> rows;  // four rows
};
inline constexpr int FOOT_TOP = 194, FOOT_LETTERS = 196;
// The width of a caption in pixels.
int foot_width(const std::string& s);
// Draws the caption from column `x`; `shade(row)` gives the palette index
// for each picture row. Returns the pixels drawn in rows 194 and 195.
int draw_foot(std::vector<uint8_t>& px, int x, const std::string& s, int (*shade)(int row));

}  // namespace art
