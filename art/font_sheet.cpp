/*
 * Draws the alphabet, full stop and comma into a 320x200 sheet of palette indices. A trial capital
 * H fixes one pixel size and one baseline correction, which the other glyphs share so that they
 * line up. Each character is then rendered by render_line, narrowed if too wide, centred in its
 * cell and shaded from top to bottom. Last, the finished sheet is checked for stray colours, ink
 * outside the cells in use and glyphs that came out nearly empty.
 */
#include "font_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "art.h"
#include "fonts.h"
#include "palette.h"

namespace art {

namespace {

// Ten cells take 300 of the 320 columns, and the three rows in use take 90 of the 200.
constexpr int CELL = 30;

}  // namespace

std::vector<uint8_t> make_font_sheet(const std::string& font_file) {
    FT_Library lib;
    check(FT_Init_FreeType(&lib) == 0, "FreeType init");
    FT_Face face;
    check(FT_New_Face(lib, font_file.c_str(), 0, &face) == 0, "open glyph font");

    const float cap_want = 25.f;
    const int baseline = 27;  // cell row just below the capitals
    // Row 2, so a capital fills rows 2 to 26 of its cell.
    const int cap_top = baseline - int(cap_want);
    const float bold = 1.0f;  // extra stroke weight, in pixels
    int b;
    float c;
    render_line(face, "H", 100.f, 0, 1.f, b, c);
    // Height grows in proportion to size, so the trial at 100 pixels gives the scale. The measured
    // cap height leaves out the emboldening, so its pixel is taken off first: were c 72, the size
    // would be 100 * 24 / 72 = 33.3.
    const float px_size = 100.f * (cap_want - bold) / c;
    // Where the emboldened H's ink sits relative to the baseline.
    int hb;
    Mask hm = render_line(face, "H", px_size, 0, 1.f, hb, c, bold);
    int hy0 = hm.h, hy1 = -1;
    for (int y = 0; y < hm.h; ++y)
        for (int x = 0; x < hm.w; ++x)
            if (hm.at(x, y) >= 0.5f) {
                hy0 = std::min(hy0, y);
                hy1 = std::max(hy1, y);
            }
    // Zero when the H ends just above the baseline; with hb 25 and the last ink on row 25 it is 1.
    const int sink = hy1 - (hb - 1);  // rows of ink below the baseline
    std::printf("glyph caps: %d rows\n", hy1 - hy0 + 1);

    std::vector<uint8_t> sheet(size_t(W) * H, 0);
    // The order fixes the cells: the comma, number 27, goes to column 7 of row 2, at pixel 210,
    // 60. The ink check at the end relies on the letters coming first.
    const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ.,";
    for (size_t n = 0; n < chars.size(); ++n) {
        int cellx = int(n % 10) * CELL, celly = int(n / 10) * CELL;
        std::string s(1, chars[n]);
        int base;
        float cap;
        Mask m = render_line(face, s, px_size, 0, 1.f, base, cap, bold);
        // Squeeze the widest letters so they keep a side bearing in the cell.
        const int max_w = 27;
        // Rendered again at a narrower scale instead of shrinking the mask: a width of 32 gives
        // 26.5 / 32 = 0.83. The emboldening is not narrowed with it, so the check below allows a
        // pixel more.
        if (m.w > max_w)
            m = render_line(face, s, px_size, 0, float(max_w - 0.5f) / float(m.w), base, cap, bold);
        check(m.w <= max_w + 1, "glyph width for " + s);
        // Centre on the ink.
        int x0 = m.w, x1 = -1;
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x)
                if (m.at(x, y) >= 0.25f) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                }
        int inkw = x1 - x0 + 1;
        // Taking off x0 discounts empty columns at the mask's left: ink 21 wide begins 4 pixels
        // into the cell.
        int ox = cellx + (CELL - inkw) / 2 - x0;
        // Puts the last ink row of a capital, base - 1 + sink in the mask, on row 26 of the cell.
        int oy = celly + baseline - base - sink;
        // A tail that would leave the cell (the comma's) is lifted just enough.
        int y1 = -1;
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x)
                if (m.at(x, y) >= 0.25f) y1 = y;
        // Row 29 is the last in the cell; a tail reaching row 31 lifts the glyph by 2, and one
        // that fits is not moved.
        oy -= std::max(0, oy + y1 - (celly + CELL - 1));
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x) {
                float a = m.at(x, y);
                // The same threshold as in the ink measurements above, so what was centred is what
                // gets drawn.
                if (a < 0.25f) continue;
                int px = ox + x, py = oy + y;
                check(px >= cellx && px < cellx + CELL && py > celly && py < celly + CELL,
                      "glyph " + s + " stays in rows 1..29 of its cell");
                int row = py - celly;
                uint8_t v;
                if (a < 0.5f) {
                    v = uint8_t(FONT.first);  // soft edge
                } else {
                    // Row 2 gives 0 and row 26 gives 1, spread over the six entries after the soft
                    // edge; row 14 gives 0.5 and so entry FONT.first + 4. A tail below row 26 is
                    // clamped to the last.
                    float t = float(row - cap_top) / float(baseline - cap_top - 1);
                    v = uint8_t(FONT.first + 1 + int(std::lround(clamp01(t) * 5.f)));
                }
                sheet[size_t(py) * W + px] = v;
            }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    // Checks.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t v = sheet[size_t(y) * W + x];
            check(v == 0 || (v >= FONT.first && v <= FONT.last()), "font sheet uses only 0 and 248..254");
            bool cell_row0 = y % CELL == 0;
            // The third row of cells holds eight glyphs, 8 * 30 = 240 pixels.
            bool outside = y >= 90 || (y >= 60 && x >= 240);
            if (cell_row0 || outside) check(v == 0, "font sheet empty outside glyph rows");
        }
    for (size_t n = 0; n < chars.size(); ++n) {
        int cellx = int(n % 10) * CELL, celly = int(n / 10) * CELL, ink = 0;
        for (int y = 0; y < CELL; ++y)
            for (int x = 0; x < CELL; ++x) ink += sheet[size_t(celly + y) * W + cellx + x] != 0;
        check(ink > (n < 26 ? 80 : 10), std::string("glyph has ink: ") + chars[n]);
    }
    return sheet;
}

}  // namespace art
