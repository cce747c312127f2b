/*
 * Paints the scene, reduces it to palette indices and lays the lettering over it. The layers go
 * down in a fixed order, each overwriting the last: scene darkened by the logo's shadow, logo,
 * glints, tagline, caption. The tagline's place depends on the box that make_logo fills in. The
 * checks at the end read the finished pixels, so anything drawn later would escape them.
 */
#include "picture.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "board.h"
#include "lettering.h"
#include "logo.h"
#include "palette.h"
#include "png_files.h"
#include "scene.h"

namespace art {

namespace {

// The rows are inclusive at both ends; rows 194 and 195 below have a check of their own, since the
// caption's ornament may use them.
constexpr int PANEL_X = 150, PANEL_Y0 = 103, PANEL_Y1 = 193;

}  // namespace

std::vector<uint8_t> make_picture(const Palette& pal, const std::string& logo_font,
                                  const std::filesystem::path& preview) {
    Scene sc = paint_scene();
    LogoPlacement box;
    Logo logo = make_logo(logo_font, box);

    std::vector<uint8_t> px(size_t(W) * H, 0);
    for (int y = 1; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            size_t at = size_t(y) * W + x;
            Col c = sc.rgb[at] * (1 - logo.shadow[at]);
            c = clamp63(c);
            float lum = std::max({c.r, c.g, c.b});
            // Tested before the dither is added, so the dither cannot lift black areas into
            // speckle and break the panel check.
            if (lum < 0.7f) continue;  // night water and deep shadow stay black
            // Centres the threshold on zero: an entry of 0 gives -0.469 and one of 15 gives
            // +0.469, so the picture gets no brighter or darker on average.
            float d = (float(BAYER4[y & 3][x & 3]) + 0.5f) / 16.f - 0.5f;
            c = clamp63(c + Col{d, d, d} * 1.1f);
            px[at] = nearest(pal, c, ramps_for(sc.mat[at]));
        }
    if (!preview.empty()) {
        std::vector<uint8_t> rgb(size_t(W) * H * 3);
        for (size_t i = 0; i < sc.rgb.size(); ++i) {
            Col c = clamp63(sc.rgb[i]);
            // 63 * 4.05 is 255.15, which still fits a byte once truncated.
            rgb[i * 3] = uint8_t(c.r * 4.05f);
            rgb[i * 3 + 1] = uint8_t(c.g * 4.05f);
            rgb[i * 3 + 2] = uint8_t(c.b * 4.05f);
        }
        write_png_rgb(preview / "scene_rgb.png", W, H, rgb);
    }
    for (size_t i = 0; i < px.size(); ++i)
        if (logo.idx[i]) px[i] = logo.idx[i];

    // A four-point glint on the chrome.
    for (auto [gx, gy] : logo.glints) {
        px[size_t(gy) * W + gx] = SPARK;
        const float fall[] = {1.f, 0.8f, 0.55f, 0.3f, 0.1f};
        for (int k = 1; k <= 5; ++k) {
            uint8_t v = uint8_t(MOON.at(fall[k - 1]));
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                // The upright arms stop after three pixels while the level ones run to five.
                if (dy != 0 && k > 3) continue;
                px[size_t(gy + dy * k) * W + gx + dx * k] = k == 1 ? uint8_t(SPARK) : v;
            }
        }
        for (auto [dx, dy] : {std::pair{1, 1}, {-1, 1}, {1, -1}, {-1, -1}})
            px[size_t(gy + dy) * W + gx + dx] = uint8_t(MOON.at(0.7f));
    }

    // Tagline under the logo, with a rule either side.
    {
        const std::string tag = "Harbour Town Bulletin Board";
        int tw = tiny_width(tag);
        // 206 is the column make_logo centres both words on.
        int tx = 206 - tw / 2, ty = box.y1 + 3;
        check(ty - 1 >= 1 && ty + 5 < PANEL_Y0 - 8, "tagline sits in the sky");
        // The tagline's top row, ty - 1, passes 0 and gets the full 1.0; each row below loses
        // 0.16.
        auto ink = [](int row) { return STEEL.at(1.f - 0.16f * float(row % 6)); };
        // A layer of its own tells the tagline's ink from the picture beneath, so the shadow falls
        // only where no letter or rule stands; the ink is copied over afterwards.
        std::vector<uint8_t> layer(px.size(), 0);
        draw_tiny(layer, tx, ty, tag, [ty, ink](int row) { return ink(row - ty + 1); });
        for (int k = 0; k < 14; ++k) {
            layer[size_t(ty + 2) * W + tx - 6 - k] = uint8_t(STEEL.at(0.7f - 0.05f * float(k)));
            layer[size_t(ty + 2) * W + tx + tw + 5 + k] = uint8_t(STEEL.at(0.7f - 0.05f * float(k)));
        }
        for (int y = 1; y < H - 1; ++y)
            for (int x = 0; x < W - 1; ++x)
                if (layer[size_t(y) * W + x] && !layer[size_t(y + 1) * W + x + 1])
                    px[size_t(y + 1) * W + x + 1] = INK_SHADOW;
        for (size_t i = 0; i < px.size(); ++i)
            if (layer[i]) px[i] = layer[i];
    }

    // Caption at the foot of the dark water, right aligned: the letters on
    // rows 196 to 199, their ornament on the rows the lowest mirror takes.
    const std::string caption = "Call Us Now  " + PHONE1;
    int cw = foot_width(caption);
    // Column 317 is the last one used: a caption 160 pixels wide starts at 158, the leftmost
    // column allowed.
    int cx = 317 - cw + 1;
    check(cx >= 158, "caption fits in columns 158..317");
    // The letters bright at the top, the ornament a little dimmer.
    const int ornament = draw_foot(px, cx, caption, [](int row) {
        return row < FOOT_LETTERS ? GOLD.at(0.7f + 0.1f * float(row - FOOT_TOP))
                                  : GOLD.at(0.95f - 0.1f * float(row - FOOT_LETTERS));
    });
    check(ornament == 49, "the caption's ornament is 49 pixels");

    // Checks.
    for (int x = 0; x < W; ++x) check(px[x] == 0, "row 0 is black");
    // Nothing above clears the panel: the scene must already come out black here and the lettering
    // must stay off it.
    for (int y = PANEL_Y0; y <= PANEL_Y1; ++y)
        for (int x = PANEL_X; x < W; ++x)
            check(px[size_t(y) * W + x] == 0,
                  "scroller panel black at " + std::to_string(x) + "," + std::to_string(y));
    int foot = 0;
    for (int y = 194; y <= 195; ++y)
        for (int x = PANEL_X; x < W; ++x) {
            bool ink = px[size_t(y) * W + x] != 0;
            if (x < 158 || x > 317) check(!ink, "foot rows black outside columns 158..317");
            // Counts whatever is lit in these rows, so stray scene pixels fail the check even when
            // draw_foot's own count is right.
            foot += ink;
        }
    std::printf("caption pixels in rows 194-195: %d\n", foot);
    check(foot == 49, "exactly 49 caption pixels in rows 194-195");
    // Entries 240 to 246 and 248 to 254 belong to the scroller; of those from 240 up, only 247 and
    // 255 may appear.
    for (uint8_t v : px)
        check(v < MIRROR.first || v == SPARK || v == INK_SHADOW,
              "picture leaves the scroller's entries alone");
    check(box.y1 < PANEL_Y0 || box.x1 < PANEL_X, "logo clear of the panel");
    return px;
}

}  // namespace art
