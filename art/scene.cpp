/*
 * Paints the night scene by formula and supplies the pieces that match its colours to a palette.
 * paint_scene samples paint at 16 points in a pixel, averages the colours and lets the points vote
 * for the material. For each point, paint tries the layers from front to back and returns the
 * first that covers it, ending with the sky. Stars, town windows and the spire light go on
 * afterwards, since they depend on the finished materials and colours. ramps_for then narrows the
 * palette by material, and nearest searches what is left.
 */
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "noise.h"
#include "palette.h"

namespace art {

namespace {

constexpr float HORIZON = 102.5f;  // sea begins on row 103
// Positions are in picture pixels with v growing downward, so a smaller v is higher up.
constexpr float LAMP_X = 52.f, LAMP_Y = 43.f;
constexpr float MOON_X = 22.f, MOON_Y = 17.f, MOON_R = 7.5f;
// Colour components use the palette's 6-bit scale, where 63 is full; nearest compares them with
// palette entries directly.
const Col WARM{63, 58, 40};
const Col BEAM{60, 56, 34};

// Brightness of the lamp's beam at a point: a wide and a narrow lobe on each side, both sides
// tilted slightly upward. The left pair is weaker and dies out sooner.
float beam(float u, float v) {
    float dx = u - LAMP_X, dy = v - LAMP_Y;
    float d = std::max(1.f, std::sqrt(dx * dx + dy * dy));
    float a = std::atan2(dy, dx);
    auto lobe = [&](float a0, float width, float strength, float reach) {
        // Wraps the angle difference into -PI to PI. The left lobe's centre, PI + 0.10, lies
        // beyond what atan2 returns, so without this a point at -3.04 would seem a full turn away
        // instead of on the axis.
        float da = std::remainder(a - a0, 2 * PI);
        float q = da / width;
        // The fourth power gives the beam a flat middle and quick edges, where a square would give
        // a soft bell.
        return strength * std::exp(-q * q * q * q) * std::exp(-d / reach);
    };
    float i = lobe(-0.10f, 0.12f, 0.45f, 260.f) + lobe(-0.10f, 0.05f, 0.5f, 300.f) +
              lobe(PI + 0.10f, 0.12f, 0.4f, 70.f) + lobe(PI + 0.10f, 0.05f, 0.35f, 80.f);
    // Fades the beam out close to the lamp, where the angle changes too fast to give a clean
    // shape.
    return i * smoothstep(4.f, 10.f, d);
}

// A tight core, a glow and a wide halo added together. The sum reaches 1.75 at the lamp itself, so
// callers scale it.
float lamp_glow(float u, float v) {
    float dx = u - LAMP_X, dy = v - LAMP_Y;
    float d = std::sqrt(dx * dx + dy * dy);
    return 1.3f * std::exp(-(d / 3.2f) * (d / 3.2f)) + 0.35f * std::exp(-d / 9.f) +
           0.10f * std::exp(-d / 32.f);
}

// Height of the cliff edge in column u. It stays near row 92.6 up to column 97, then drops to
// about 154 at column 139. At column 118, k is 0.5 and the edge is near row 117.5 before the
// noise. The k * (1 - k) factor takes the added roughness to zero at both ends of the slope, so it
// joins without a step.
float cliff_top(float u) {
    float t = 92.6f + 1.3f * (fbm(u * 0.09f, 3.1f, 11, 3) - 0.5f) * 2;
    if (u > 97) {
        float k = clamp01((u - 97) / 42.f);
        t += (154.f - 92.6f) * std::pow(k, 1.3f) + 9.f * (fbm(u * 0.16f, 5.5f, 12, 4) - 0.5f) * k * (1 - k);
        t += 2.5f * std::sin(u * 0.45f) * k * (1 - k);
    }
    return t;
}
float water_line(float u) { return 151.5f + 3.f * (fbm(u * 0.09f, 9.1f, 13, 3) - 0.5f) * 2; }
// The near rocks start around row 180 at the left and sink with the square of u, leaving the
// bottom of the picture at about column 91 before noise.
float fore_top(float u) {
    float k = u / 104.f;
    return 180.f + 26.f * k * k + 5.f * (fbm(u * 0.12f, 1.7f, 14, 3) - 0.5f) * 2;
}

// An ellipse in picture pixels: centre, then half width and half height. Where two overlap, the
// earlier one in the table is drawn.
struct Boulder {
    float x, y, rx, ry;
};
const Boulder BOULDERS[] = {{109.f, 163.5f, 8.f, 4.5f},  {126.f, 158.f, 6.5f, 4.f},
                            {136.5f, 154.f, 3.5f, 2.2f}, {14.f, 154.f, 9.f, 5.f},
                            {33.f, 156.f, 6.f, 3.5f},    {78.f, 155.f, 7.f, 4.f},
                            {92.f, 153.5f, 5.f, 3.f},    {62.f, 158.f, 4.f, 2.5f}};

// Shading term for rough stone: moonlight from the upper left on a noise relief.
float stone_light(float u, float v, uint32_t seed) {
    auto hgt = [&](float x, float y) {
        return fbm(x * 0.13f, y * 0.09f, seed, 4) + 0.4f * fbm(x * 0.5f, y * 0.5f, seed + 7, 2);
    };
    const float e = 0.3f;
    // Central differences give the slope of the relief, and the factor 6 below exaggerates it so
    // that small noise still shows as light and shade.
    float gx = (hgt(u + e, v) - hgt(u - e, v)) / (2 * e);
    float gy = (hgt(u, v + e) - hgt(u, v - e)) / (2 * e);
    float nx = -gx * 6.f, ny = -gy * 6.f, nz = 1.f;
    float nl = std::sqrt(nx * nx + ny * ny + nz * nz);
    // The light direction is already about one unit long, so only the normal is divided by its
    // length. Flat stone gets 0.58.
    const float lx = -0.55f, ly = -0.6f, lz = 0.58f;
    return std::max(0.f, (nx * lx + ny * ly + nz * lz) / nl);
}

// Blocky facets of broken granite: each cell of a jittered grid has its own
// tilt; the seams between cells read as cracks.
struct Facet {
    float light;  // moonlight on the facet, 0..1
    float seam;   // 0 on a crack, 1 well inside a facet
};
// Each grid cell holds one jittered point, and the nearest point decides which facet this is. The
// search covers the 3 x 3 cells around the position because the nearest point can lie in a
// neighbouring cell. Distances are scaled back to pixels, so cracks keep a similar width whatever
// the cell size.
Facet facet(float u, float v, float sx, float sy, uint32_t seed) {
    float gx = u / sx, gy = v / sy;
    int cx = int(std::floor(gx)), cy = int(std::floor(gy));
    float d1 = 1e9f, d2 = 1e9f;
    int bx = 0, by = 0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            int x = cx + i, y = cy + j;
            float px = float(x) + 0.15f + 0.7f * rnd(x, y, seed),
                  py = float(y) + 0.15f + 0.7f * rnd(x, y, seed + 1);
            float dx = (gx - px) * sx, dy = (gy - py) * sy;
            float d = std::sqrt(dx * dx + dy * dy);
            if (d < d1) {
                d2 = d1;
                d1 = d;
                bx = x;
                by = y;
            } else if (d < d2) {
                d2 = d;
            }
        }
    // The tilt comes from the winning cell alone, so a facet is evenly lit. The -0.35 leans facets
    // upward, toward the light.
    float nx = (rnd(bx, by, seed + 2) - 0.5f) * 1.6f, ny = (rnd(bx, by, seed + 3) - 0.5f) * 1.2f - 0.35f,
          nz = 1.f;
    float nl = std::sqrt(nx * nx + ny * ny + nz * nz);
    const float lx = -0.55f, ly = -0.6f, lz = 0.58f;
    Facet f;
    f.light = std::max(0.f, (nx * lx + ny * ly + nz * lz) / nl);
    // The two nearest points are equally far away on a border, so the difference is 0 on a crack
    // and grows inward.
    f.seam = smoothstep(0.15f, 0.9f, d2 - d1);
    return f;
}

Col sky(float u, float v, Mat& mat) {
    mat = M_SKY;
    Col c = K_SKY.at(v / HORIZON);
    // Wisps of cloud low over the water, lit by the moon and by the beam.
    float cl = fbm(u * 0.016f, v * 0.21f, 7, 5);
    // Clouds fade in over rows 52 to 70 and out again over rows 90 to 101.
    float band = smoothstep(52.f, 70.f, v) * (1 - smoothstep(90.f, 101.f, v));
    float dens = smoothstep(0.55f, 0.74f, cl) * band;
    float b = beam(u, v);
    c = mix(c, Col{5, 6, 14} + WARM * (b * 0.35f), dens * 0.55f);
    // Moon and its halo.
    float dm = std::hypot(u - MOON_X, v - MOON_Y);
    if (dm < MOON_R) {
        // A second circle, shifted up and to the right, hides part of the disc and leaves a
        // crescent lit at the lower left. The disc's centre is 3.8 from that circle's centre,
        // inside 6.7, so it is dark. The hidden part remains M_SKY and is only slightly
        // brightened.
        float dc = std::hypot(u - (MOON_X + 3.3f), v - (MOON_Y - 1.9f));
        if (dc > 6.7f) {
            mat = M_MOON;
            float limb = std::sqrt(clamp01(1 - (dm / MOON_R) * (dm / MOON_R)));
            float crater = fbm(u * 0.5f, v * 0.5f, 31, 3);
            return K_MOON.at(0.45f + 0.45f * limb + 0.35f * (crater - 0.5f));
        }
        c = c + Col{1.5f, 1.5f, 3.f};
    } else {
        c = c + Col{9, 10, 15} * (0.55f * std::exp(-(dm - MOON_R) / 5.f)) +
            Col{3, 3, 6} * std::exp(-(dm - MOON_R) / 22.f);
    }
    // Harbour town on the far shore: a low row of roofs and a church spire.
    if (u > 232 && v > 92) {
        // Each 4-pixel block of columns shares one random roof height. Near column 271 the spire
        // overrides it, peaking at 10.8 rows above the horizon.
        int bi = int((u - 232) / 4.f);
        float hgt = 1.5f + 4.f * rnd(bi, 0, 41);
        if (u > 268 && u < 274) hgt = std::max(hgt, 6.f + (3 - std::fabs(u - 271)) * 1.6f);
        if (u > 300) hgt *= 0.6f;
        hgt *= smoothstep(232.f, 246.f, u);
        // Roofs return a flat dark colour but keep M_SKY, so code that must tell them from sky
        // goes by colour.
        if (v > HORIZON - hgt) return Col{1.2f, 1.2f, 3.5f};
    }
    return c + BEAM * (b * 0.75f) + WARM * (lamp_glow(u, v) * 0.5f);
}

// Returns true and sets c when the point is on the tower, and leaves c alone otherwise. Parts are
// tested roughly from the top down and the first hit wins. Shading uses s, the offset from the
// axis as a share of the half width, with the left side brighter.
bool tower(float u, float v, Col& c) {
    const float cx = LAMP_X;
    const float du = u - cx;
    // Lightning rod and vent ball.
    if (v >= 28.5f && v < 33.f && std::fabs(du) < 0.55f) {
        c = K_RED.at(0.2f);
        return true;
    }
    if (std::hypot(du, v - 32.4f) < 1.25f) {
        c = K_RED.at(0.45f + 0.4f * clamp01(-du));
        return true;
    }
    // Dome.
    if (v >= 33.f && v < 38.5f) {
        float t = (38.5f - v) / 5.5f;
        float hw = 6.4f * std::sqrt(std::max(0.f, 1 - t * t));
        if (std::fabs(du) < hw) {
            float s = du / hw;
            c = K_RED.at(0.25f + 0.45f * clamp01(-s + 0.2f) + 0.25f * (1 - t));
            return true;
        }
        return false;
    }
    // Lantern room: glass full of light, dark astragals.
    if (v >= 38.5f && v < 48.5f && std::fabs(du) < 5.f) {
        float s = du / 5.f;
        if (std::fabs(s + 0.55f) < 0.09f || std::fabs(s - 0.55f) < 0.09f || std::fabs(s) < 0.07f ||
            v < 39.3f) {
            c = K_RED.at(0.22f);
            return true;
        }
        float g = lamp_glow(u, v);
        c = K_GLOW.at(0.55f + 0.5f * clamp01(g - 0.3f));
        return true;
    }
    // Gallery railing.
    if (v >= 45.5f && v < 49.5f && std::fabs(du) < 8.6f) {
        // A top rail and a post every 2 pixels. A gap returns false, so whatever lies behind shows
        // through. The lantern room was tested first and hides the railing where they overlap.
        bool rail = v < 46.3f || std::fmod(u + 100.f, 2.f) < 0.6f;
        if (rail) {
            c = K_RED.at(0.12f) + WARM * (0.25f * lamp_glow(u, v));
            return true;
        }
        return false;
    }
    // Gallery deck.
    if (v >= 49.5f && v < 52.f && std::fabs(du) < 9.2f) {
        float s = du / 9.2f;
        c = K_RED.at(0.18f + 0.3f * clamp01(-s) + (v < 50.5f ? 0.2f : 0.f));
        return true;
    }
    // Tapered tower with red bands.
    if (v >= 52.f && v < 93.6f) {
        float hw = 6.5f + (10.2f - 6.5f) * (v - 52.f) / 41.6f;
        // Beyond this test s is strictly between -1 and 1, which asin below needs.
        if (std::fabs(du) >= hw) return false;
        float s = du / hw;
        // Treats the wall as a cylinder lit from the left: brightest near s = -0.75 and with no
        // direct light past about s = 0.66.
        float lam = std::max(0.f, std::cos(std::asin(s) + 0.85f));
        float t = 0.1f + 0.78f * lam;
        t += 0.22f * std::exp(-(v - 52.f) / 6.f);  // lit from the gallery above
        // Adds up to 1.1 rows in the middle, so the band edges bow upward as on a round wall. At v
        // = 61 on the axis, vb is 62.1 and the band is 1, a red one.
        float vb = v + 1.1f * (1 - s * s);
        int band = int((vb - 52.f) / 8.3f);
        bool red = band % 2 == 1;
        // Door and windows, glowing faintly.
        if (std::fabs(du) < 1.8f && v > 88.f) {
            c = K_GLOW.at(0.05f + 0.15f * (v - 88.f) / 5.6f) * 0.7f;
            return true;
        }
        if (std::fabs(du + 1.f) < 0.8f && ((v > 61.5f && v < 64.5f) || (v > 74.5f && v < 77.5f))) {
            c = K_GLOW.at(0.02f) * 0.55f;
            return true;
        }
        c = red ? K_RED.at(t * 0.95f) : K_WALL.at(t);
        return true;
    }
    return false;
}

// Same contract as tower: true with c set, or false with c untouched. The chimney comes before the
// roof so that it stands in front of it.
bool cottage(float u, float v, Col& c) {
    // Chimney.
    if (u >= 88.f && u < 90.6f && v >= 73.f && v < 78.f) {
        c = K_ROCK.at(v < 74.f ? 0.55f : 0.35f);
        return true;
    }
    // Hipped roof.
    if (v >= 76.5f && v < 83.5f) {
        float k = (v - 76.5f) / 7.f;
        // The roof widens from columns 71 to 91.5 at the ridge to 66.5 to 96 at the eaves.
        float l = 71.f - 4.5f * k, r = 91.5f + 4.5f * k;
        if (u >= l && u < r) {
            float edge = (u - l < 1.2f) ? 0.15f : 0.f;
            c = K_RED.at(0.2f + 0.35f * (1 - k) + edge - 0.1f * (r - u < 4.f ? 1.f : 0.f));
            return true;
        }
        return false;
    }
    if (v >= 83.5f && v < 93.6f && u >= 68.5f && u < 94.f) {
        auto window = [&](float x0) { return u >= x0 && u < x0 + 3.5f && v >= 85.6f && v < 89.4f; };
        if (window(71.f) || window(77.f)) {
            bool bar = std::fabs(u - std::floor(u) - 0.5f) < 0.0f || (v > 87.3f && v < 87.8f);
            c = bar ? K_RED.at(0.15f) : K_GLOW.at(0.45f + 0.2f * (89.4f - v) / 3.8f);
            return true;
        }
        if (u >= 86.f && u < 89.f && v >= 86.f) {
            c = K_RED.at(0.18f);
            return true;
        }
        // The wall darkens toward the right and gets a shadow in the row under the eaves.
        float t = 0.34f + 0.1f * (94.f - u) / 25.5f - (v < 84.5f ? 0.12f : 0.f);
        c = K_WALL.at(t + 0.06f * (fbm(u * 0.6f, v * 0.6f, 51, 2) - 0.5f));
        return true;
    }
    return false;
}

// Adds ripples, lamp light and moon glitter to black. All water to the right of column 138 stays
// black.
Col sea(float u, float v) {
    Col c{};
    float fade = 1 - smoothstep(112.f, 138.f, u);
    if (fade <= 0) return c;
    float near = clamp01((v - HORIZON) / 97.f);
    // Broken ripples catching the moonlight.
    float n = vnoise(u * 0.16f, v * 1.0f, 21) * 0.7f + vnoise(u * 0.5f, v * 2.f, 22) * 0.3f;
    float g = smoothstep(0.68f, 0.9f, n) * fade * (0.3f + 0.7f * near);
    c = c + K_SEA.at(0.25f + 0.45f * g) * g;
    // The lamp's light laid on the water in a broken column.
    float width = 3.5f + (v - 150.f) * 0.09f;
    float rc = std::exp(-((u - LAMP_X) / width) * ((u - LAMP_X) / width));
    float streak = smoothstep(0.45f, 0.8f, vnoise(u * 0.3f, v * 1.25f, 23));
    float fall = std::exp(-(v - 150.f) / 38.f);
    c = c + WARM * (rc * streak * fall * 0.75f);
    // Moon glitter, fainter.
    float mw = 3.f + (v - 150.f) * 0.05f;
    float mc = std::exp(-((u - MOON_X) / mw) * ((u - MOON_X) / mw));
    float ms = smoothstep(0.55f, 0.85f, vnoise(u * 0.35f, v * 1.4f, 24));
    c = c + K_SEA.at(0.8f) * (mc * ms * 0.4f * std::exp(-(v - 150.f) / 60.f));
    return c;
}

Col foam(float u, float v) {
    float n = vnoise(u * 0.7f, v * 0.9f, 61);
    return K_SEA.at(0.55f + 0.45f * n) * (0.6f + 0.4f * n);
}

// Colour and material of one point. Every path sets mat, which the caller relies on for its vote.
// The order of the tests is the order of depth, so moving a block changes what hides what.
Col paint(float u, float v, Mat& mat) {
    Col c;
    if (tower(u, v, c) || cottage(u, v, c)) {
        mat = M_BUILDING;
        return c + WARM * (lamp_glow(u, v) * 0.25f);
    }
    float top = cliff_top(u), wl = water_line(u);
    // There is land only where the cliff edge is above the water line; once the slope has sunk
    // below it, the point falls through to the later layers.
    if (v >= top && v < wl) {
        mat = M_LAND;
        float depth = clamp01((v - top) / 50.f);
        float turf = 2.2f + 1.8f * fbm(u * 0.4f, 2.f, 71, 2);
        float lam = stone_light(u, v, 81);
        if (u < 100.f && v - top < turf) {
            float t = 0.3f + 0.55f * lam + 0.25f * (v - top < 0.8f ? 1.f : 0.f);
            return K_GRASS.at(t * (1 - 0.25f * (v - top) / turf)) + WARM * (lamp_glow(u, v) * 0.2f);
        }
        float rim = (v - top < 1.0f) ? 0.2f : 0.f;
        Facet f = facet(u, v, 7.f, 9.f, 83);
        Facet g = facet(u, v, 3.f, 3.5f, 84);
        float light = 0.6f * f.light + 0.25f * g.light + 0.3f * lam;
        // Squaring the light deepens the contrast, and depth below the edge darkens the face by up
        // to 60 percent.
        float t = 0.04f + 0.95f * light * light * (1 - 0.6f * depth);
        t *= 0.55f + 0.45f * f.seam;
        t *= 0.85f + 0.15f * g.seam;
        t *= 1 - 0.3f * smoothstep(97.f, 130.f, u);
        // Vertical fissures down the face.
        float fis = fbm(u * 0.22f, v * 0.025f, 85, 3);
        t *= 1 - 0.6f * smoothstep(0.56f, 0.68f, fis);
        return K_ROCK.at(t + rim) + WARM * (lamp_glow(u, v) * 0.15f);
    }
    for (const Boulder& b : BOULDERS) {
        float dx = (u - b.x) / b.rx, dy = (v - b.y) / b.ry;
        float r = 1.f + 0.18f * (vnoise(u * 0.5f, v * 0.5f, 91) - 0.5f);
        float d = std::sqrt(dx * dx + dy * dy);
        // Only the part above the boulder's own water line is stone. For the first boulder that
        // line is at 163.5 + 1.125, and the 1.6 rows below it are foam.
        if (v < b.y + b.ry * 0.25f && d < r) {
            mat = M_LAND;
            Facet f = facet(u, v, 3.5f, 3.f, 94);
            float t = (0.14f + 0.75f * f.light * clamp01(1.3f - d)) * (0.6f + 0.4f * f.seam);
            return K_ROCK.at(t + (d > r - 0.2f && dy < 0 && dx < 0.3f ? 0.2f : 0.f));
        }
        if (v >= b.y + b.ry * 0.25f && v < b.y + b.ry * 0.25f + 1.6f && std::fabs(dx) < r * 1.05f) {
            mat = M_SEA;
            return foam(u, v) * (0.7f * (1 - std::fabs(dx) / 1.2f));
        }
    }
    float ft = fore_top(u);
    if (u < 104.f && v >= ft) {
        mat = M_LAND;
        Facet f = facet(u, v, 9.f, 6.f, 95);
        float lam = stone_light(u, v, 93);
        float t = (0.03f + 0.22f * f.light + 0.1f * lam) * (0.5f + 0.5f * f.seam);
        return K_ROCK.at(t + (v - ft < 1.1f ? 0.28f : 0.f));
    }
    // A strip of foam 1.8 rows high above the near rocks, drawn only where there is water behind
    // them.
    if (u < 104.f && v >= ft - 1.8f && v >= wl) {
        mat = M_SEA;
        return foam(u, v) * 0.55f;
    }
    if (v >= HORIZON) {
        mat = M_SEA;
        // Surf at the foot of the cliff, limited to columns where the cliff really rises above the
        // water.
        if (v >= wl && v < wl + 1.2f + 1.6f * vnoise(u * 0.5f, 3.f, 62) && top < wl) return foam(u, v);
        return sea(u, v);
    }
    return sky(u, v, mat);
}

}  // namespace

Scene paint_scene() {
    constexpr int S = 4;
    Scene sc;
    sc.rgb.assign(size_t(W) * H, Col{});
    sc.mat.assign(size_t(W) * H, M_SKY);
    // Row 0 is not painted and keeps the black M_SKY set above; the star loops leave it alone too.
    for (int y = 1; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Col sum{};
            // One counter per material, indexed by the Mat value, so a new material needs a larger
            // array here and in the vote below.
            int count[5] = {};
            for (int j = 0; j < S; ++j)
                for (int i = 0; i < S; ++i) {
                    Mat m;
                    // Samples sit at the centres of a 4 x 4 grid: 0.125, 0.375, 0.625 and 0.875
                    // into the pixel.
                    sum = sum + paint(float(x) + (float(i) + 0.5f) / S, float(y) + (float(j) + 0.5f) / S, m);
                    ++count[m];
                }
            sc.rgb[size_t(y) * W + x] = sum * (1.f / (S * S));
            // On a tie max_element returns the first, so the material with the lower value wins.
            sc.mat[size_t(y) * W + x] = Mat(std::max_element(count, count + 5) - count);
        }
    // Stars: more of them high up, none low in the haze.
    for (int i = 0; i < 260; ++i) {
        int x = int(rnd(i, 1, 5) * W);
        // The power crowds stars toward the top: a random 0.5 gives row 32, not 45. The one below
        // likewise makes most stars faint.
        int y = 1 + int(std::pow(rnd(i, 2, 5), 1.5f) * 88.f);
        float b = 0.25f + 0.75f * std::pow(rnd(i, 3, 5), 2.5f);
        b *= 1 - smoothstep(60.f, 92.f, float(y));
        size_t at = size_t(y) * W + x;
        // The distance test is needed besides the material, because the dark part of the moon
        // counts as M_SKY and would otherwise get stars.
        if (sc.mat[at] != M_SKY || std::hypot(float(x) - MOON_X, float(y) - MOON_Y) < MOON_R + 3) continue;
        Col star = K_MOON.at(0.3f + 0.7f * b) * b;
        sc.rgb[at] = sc.rgb[at] + star;
        if (b > 0.72f) {  // a few with a soft cross
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                int xx = x + dx, yy = y + dy;
                if (xx < 0 || xx >= W || yy < 1 || yy >= H) continue;
                size_t a2 = size_t(yy) * W + xx;
                if (sc.mat[a2] == M_SKY) sc.rgb[a2] = sc.rgb[a2] + star * 0.35f;
            }
        }
    }
    // Lit windows in the town on the far shore.
    for (int i = 0; i < 26; ++i) {
        int x = 240 + int(rnd(i, 1, 43) * 76.f);
        int y = 99 + int(rnd(i, 2, 43) * 3.f);
        Col prev = sc.rgb[size_t(y) * W + x];
        if (prev.b > 4.5f) continue;  // sky, not a roof
        sc.rgb[size_t(y) * W + x] = K_GLOW.at(0.25f + 0.4f * rnd(i, 3, 43));
    }
    // Red light on the spire.
    sc.rgb[size_t(93) * W + 271] = K_RED.at(0.95f);
    return sc;
}

// Palette ranges allowed for a material. Sky includes GLOW and RED because the town windows and
// the spire light are painted on pixels that are still M_SKY.
std::vector<Range> ramps_for(Mat m) {
    switch (m) {
        case M_SKY:
            return {SKY, HAZE, GLOW, MOON, RED};
        case M_MOON:
            return {MOON, SKY, HAZE};
        case M_LAND:
            return {ROCK, GRASS, SEA, GLOW};
        case M_BUILDING:
            return {WALL, RED, GLOW, ROCK};
        case M_SEA:
            return {SEA, GLOW, ROCK};
    }
    // With no ranges, nearest can only return entry 0.
    return {};
}

// Index of the closest palette entry within the given ramps. Entry 0 is a candidate for every
// material. The comparison is strict, so on a tie the entry tried first stays, which makes the
// order of the ramps matter.
uint8_t nearest(const Palette& pal, Col c, const std::vector<Range>& ramps) {
    int best = 0;
    float bd = 1e30f;
    auto consider = [&](int i) {
        float dr = c.r - pal[i].r, dg = c.g - pal[i].g, db = c.b - pal[i].b;
        // Squared distance weighted by channel: one step of green costs 4, of red 3 and of blue 2.
        float d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < bd) {
            bd = d;
            best = i;
        }
    };
    consider(0);
    for (const Range& r : ramps)
        for (int i = r.first; i <= r.last(); ++i) consider(i);
    return uint8_t(best);
}

}  // namespace art
