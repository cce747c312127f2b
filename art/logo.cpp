/*
 * Turns two words into palette indices and a shadow layer, both the size of the picture. make_logo
 * renders each word to a coverage mask, works out its place and hands it to stamp_word, which
 * shades the letters with the help of inner_distance and adds outline and shadow to the shared
 * Logo. The scene itself is not touched: an index of 0 lets it show through. The glints are looked
 * up in the first word's mask, and the FreeType face has to stay open until the last render_line
 * call.
 */
#include "logo.h"

#include <algorithm>
#include <cmath>

#include "fonts.h"
#include "palette.h"

namespace art {

namespace {

// Chessboard distance to the nearest pixel outside the mask (1 = edge pixel).
std::vector<int> inner_distance(const std::vector<uint8_t>& in, int w, int h) {
    std::vector<int> d(size_t(w) * h, 0);
    for (size_t i = 0; i < d.size(); ++i) d[i] = in[i] ? 1000 : 0;
    // The first pass takes distances from the left and upper neighbours, the second runs back from
    // the bottom right with the offsets mirrored. Both are needed: down a wide bar five rows high
    // the first leaves 1 2 3 4 5, and the second lowers that to 1 2 3 2 1.
    for (int pass = 0; pass < 2; ++pass)
        for (int yy = 0; yy < h; ++yy)
            for (int xx = 0; xx < w; ++xx) {
                int x = pass ? w - 1 - xx : xx, y = pass ? h - 1 - yy : yy;
                int& v = d[size_t(y) * w + x];
                if (!v) continue;
                int s = pass ? 1 : -1;
                for (auto [dx, dy] : {std::pair{s, 0}, {0, s}, {s, s}, {-s, s}}) {
                    int nx = x + dx, ny = y + dy;
                    // Beyond the mask's border counts as outside, so ink that touches the border
                    // still gets distance 1.
                    int o = (nx < 0 || ny < 0 || nx >= w || ny >= h) ? 0 : d[size_t(ny) * w + nx];
                    v = std::min(v, o + 1);
                }
            }
    return d;
}

// Places one shaded line of lettering into the logo layers.
void stamp_word(Logo& logo, const Mask& m, int ox, int oy, int cap_top, int cap_h, Range ramp, bool chrome) {
    std::vector<uint8_t> in(size_t(m.w) * m.h);
    for (size_t i = 0; i < in.size(); ++i) in[i] = m.a[i] >= 0.5f;
    std::vector<int> dist = inner_distance(in, m.w, m.h);
    for (int y = -2; y < m.h + 4; ++y)
        for (int x = -2; x < m.w + 4; ++x) {
            int px = ox + x, py = oy + y;
            // Row 0 is left out as well as everything off the picture, because make_picture aborts
            // unless that row is black.
            if (px < 0 || px >= W || py < 1 || py >= H) continue;
            size_t at = size_t(py) * W + px;
            bool inside = x >= 0 && y >= 0 && x < m.w && y < m.h && in[size_t(y) * m.w + x];
            if (inside) {
                float t = float(y - cap_top) / float(cap_h);
                float s;
                // t is 0 at the cap top and 1 at the baseline. Chrome falls from 0.98 to 0.48 at
                // mid-height, jumps to 0.16 and climbs to 0.76, which makes a hard horizon; gold
                // drops only from 0.67 to 0.42 there.
                if (chrome) {
                    s = t < 0.5f ? 0.98f - 0.5f * (t / 0.5f) : 0.16f + 0.6f * (t - 0.5f) / 0.5f;
                } else {
                    s = t < 0.5f ? 0.97f - 0.3f * (t / 0.5f) : 0.42f + 0.4f * (t - 0.5f) / 0.5f;
                }
                // Bevel: light from the upper left on the rim.
                int dd = dist[size_t(y) * m.w + x];
                if (dd <= 2) {
                    float gx = m.at(x + 1, y) - m.at(x - 1, y) +
                               0.5f * (m.at(x + 1, y - 1) - m.at(x - 1, y - 1) + m.at(x + 1, y + 1) -
                                       m.at(x - 1, y + 1));
                    float gy = m.at(x, y + 1) - m.at(x, y - 1) +
                               0.5f * (m.at(x - 1, y + 1) - m.at(x - 1, y - 1) + m.at(x + 1, y + 1) -
                                       m.at(x + 1, y - 1));
                    float gl = std::sqrt(gx * gx + gy * gy);
                    // A flat spot has no direction, and the test also prevents a division by zero.
                    if (gl > 1e-3f) {
                        // Outward normal is -grad; the light comes from (-1,-1).
                        float lit = (gx + gy) / gl * 0.7071f;
                        // On an upper-left rim ink grows rightwards and downwards, so lit reaches
                        // +1 and adds 0.28 on the edge pixel and 0.14 on the next one in; a
                        // lower-right rim loses as much.
                        s += (dd == 1 ? 0.28f : 0.14f) * lit;
                    }
                }
                logo.idx[at] = uint8_t(ramp.at(std::clamp(s, 0.08f, 1.f)));
            } else {
                // Outline: any inside pixel among the 8 neighbours.
                bool near = false;
                for (int j = -1; j <= 1 && !near; ++j)
                    for (int i = -1; i <= 1 && !near; ++i) {
                        int xx = x + i, yy = y + j;
                        near = xx >= 0 && yy >= 0 && xx < m.w && yy < m.h && in[size_t(yy) * m.w + xx];
                    }
                // Only empty pixels take the outline, so it cannot eat into letters already
                // stamped.
                if (near && !logo.idx[at]) logo.idx[at] = uint8_t(ramp.first);
            }
            // Drop shadow, down and right.
            int sx = x - 3, sy = y - 3;
            if (sx >= 0 && sy >= 0 && sx < m.w && sy < m.h && m.a[size_t(sy) * m.w + sx] > 0.2f)
                logo.shadow[at] = std::max(logo.shadow[at], 0.75f);
        }
}

}  // namespace

Logo make_logo(const std::string& font_file, LogoPlacement& box) {
    FT_Library lib;
    check(FT_Init_FreeType(&lib) == 0, "FreeType init");
    FT_Face face;
    check(FT_New_Face(lib, font_file.c_str(), 0, &face) == 0, "open logo font");

    Logo logo;
    logo.idx.assign(size_t(W) * H, 0);
    logo.shadow.assign(size_t(W) * H, 0.f);

    // First line sets the width; the second is tracked out to match it.
    const float cap1 = 33.f, cap2 = 17.f;
    int base1, base2;
    float c1, c2;
    render_line(face, "H", 100.f, 0, 1.f, base1, c1);
    // Both sizes scale from the H measured at size 100, so they must be worked out before the next
    // call overwrites c1.
    float px1 = 100.f * cap1 / c1, px2 = 100.f * cap2 / c1;
    Mask m1 = render_line(face, "COBALT", px1, 1.f, 1.f, base1, c1);
    Mask m2 = render_line(face, "LIGHTHOUSE", px2, 0.f, 1.f, base2, c2);
    // Ten letters have nine gaps: if the second word is 45 pixels short, each gap gets 5 more.
    float track = float(m1.w - m2.w) / 9.f;
    m2 = render_line(face, "LIGHTHOUSE", px2, track, 1.f, base2, c2);

    const int cx = 206;
    const int top1 = 11;  // cap top of the first line
    // The baseline less the cap height is the cap top within the mask; subtracting it puts the
    // capitals' top on row 11 of the picture.
    int ox1 = cx - m1.w / 2, oy1 = top1 - (base1 - int(std::lround(c1)));
    int top2 = top1 + int(std::lround(c1)) + 8;
    int ox2 = cx - m2.w / 2, oy2 = top2 - (base2 - int(std::lround(c2)));
    stamp_word(logo, m1, ox1, oy1, base1 - int(std::lround(c1)), int(std::lround(c1)), COBALT, true);
    stamp_word(logo, m2, ox2, oy2, base2 - int(std::lround(c2)), int(std::lround(c2)), GOLD, false);
    // The right and bottom edges lie 4 past the masks, where stamp_word's loops stop, so they
    // include the shadow.
    box = {std::min(ox1, ox2) - 1, std::max(ox1 + m1.w, ox2 + m2.w) + 4, oy1, oy2 + m2.h + 4};

    // Glints: on the shoulder of the C and the right end of the T's bar.
    auto inside = [&](const Mask& m, int x, int y) { return m.at(x, y) >= 0.5f; };
    // Takes the leftmost ink of the topmost row that has any in the left sixth of the word; the
    // second search mirrors this in the right sixth.
    for (int y = 0; y < m1.h; ++y) {
        int found = -1;
        for (int x = 0; x < m1.w / 6 && found < 0; ++x)
            if (inside(m1, x, y)) found = x;
        if (found >= 0) {
            logo.glints.push_back({ox1 + found + 3, oy1 + y});
            break;
        }
    }
    for (int y = 0; y < m1.h; ++y) {
        int found = -1;
        for (int x = m1.w - 1; x > m1.w * 5 / 6 && found < 0; --x)
            if (inside(m1, x, y)) found = x;
        if (found >= 0) {
            logo.glints.push_back({ox1 + found - 1, oy1 + y});
            break;
        }
    }
    check(logo.glints.size() == 2, "logo glints placed");

    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return logo;
}

}  // namespace art
