// make_art: draws the intro's built-in artwork and words.
//
// Writes into <repo>/data:
//   picture.png      320x200 indexed scene: the board's logo over a lighthouse
//                    on a rocky coast at night; the lower right is the dark sea
//                    the scroller and its reflection run over
//   font.png         320x200 indexed sheet of 30x30 scroller glyphs, same palette
//   exit_screen.bin  80x9 text screen (character, attribute) shown on exit
//   message.txt      the scroller's text
//
// Every output is checked before it is written; a failed check aborts.
// The output is deterministic: nothing depends on time or on randomness
// other than the fixed hash below.
//
// Build:  cmake -S tools/art -B build-art && cmake --build build-art
// Run:    build-art/make_art . [preview-dir]
// With a preview directory it also writes 3x previews of the picture, the
// font sheet and the exit screen there, and prints the exit screen.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "png_io.h"

namespace fs = std::filesystem;

namespace {

// Aborts instead of throwing, so no handler can let the run go on and write later outputs. Being
// noreturn, it lets tiny() end on a call to it without returning a value.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "make_art: check failed: %s\n", what.c_str());
    std::abort();
}
// Unlike assert, this stays active when NDEBUG is defined. The message is an ordinary argument, so
// callers build it even when the test passes.
void check(bool ok, const std::string& what) {
    if (!ok) fail(what);
}

constexpr int W = 320;
constexpr int H = 200;
constexpr float PI = 3.14159265358979f;

// ---------------------------------------------------------------------------
// Colours. Scene colours are floats on the 6-bit DAC scale (0..63).

struct Col {
    float r = 0, g = 0, b = 0;
};
Col operator+(Col a, Col b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Col operator*(Col a, float s) { return {a.r * s, a.g * s, a.b * s}; }
Col mix(Col a, Col b, float t) { return a * (1 - t) + b * t; }
// Painting adds light without a limit, so a channel can pass 63. make_picture clamps before it
// judges brightness and again after the dither, which can push a channel below 0 or above 63.
Col clamp63(Col c) {
    return {std::clamp(c.r, 0.f, 63.f), std::clamp(c.g, 0.f, 63.f), std::clamp(c.b, 0.f, 63.f)};
}

float clamp01(float t) { return std::clamp(t, 0.f, 1.f); }
// Rises from 0 at `a` to 1 at `b` with no slope at either end; `a` and `b` must differ, or the
// division has no meaning. smoothstep(4, 10, 5.5) has t = 0.25 and gives 0.0625 * 2.5 = 0.156.
float smoothstep(float a, float b, float x) {
    float t = clamp01((x - a) / (b - a));
    return t * t * (3 - 2 * t);
}

// A ramp: key colours at positions 0..1, sampled both for the palette and for
// painting, so painted colours land on (or between) palette entries.
struct Keys {
    // Positions must rise strictly, since two equal neighbours would make at() divide by zero, and
    // there must be at least one entry for back().
    std::vector<std::pair<float, Col>> k;
    Col at(float t) const {
        t = clamp01(t);
        for (size_t i = 1; i < k.size(); ++i)
            if (t <= k[i].first) {
                // K_SKY at 0.9 lies halfway between the keys at 0.8 and 1, so f is 0.5 and the
                // colour is (6.5, 6.5, 18.5).
                float f = (t - k[i - 1].first) / (k[i].first - k[i - 1].first);
                return mix(k[i - 1].second, k[i].second, f);
            }
        // A table whose last key sits at 1 has already returned from the loop, because t is
        // clamped; this serves a table that ends earlier or has a single key.
        return k.back().second;
    }
};

struct Range {
    int first, count;
    int last() const { return first + count - 1; }
    // The clamp keeps the result inside the range whatever t is. SKY.at(0.5) is 1 + lround(13.5) =
    // 15, as lround rounds halves away from zero.
    int at(float t) const { return first + int(std::lround(clamp01(t) * float(count - 1))); }
};

// Palette layout.
constexpr Range SKY{1, 28};       // night sky, zenith to horizon haze
constexpr Range HAZE{29, 18};     // dim beam light over the dark sky
constexpr Range GLOW{47, 30};     // lamp, beam core, lit windows
constexpr Range SEA{77, 14};      // glints and surf on the night water
constexpr Range ROCK{91, 26};     // moonlit granite
constexpr Range GRASS{117, 12};   // turf on the headland
constexpr Range WALL{129, 20};    // whitewash of the tower and the cottage
constexpr Range RED{149, 16};     // the tower's red bands, dome, cottage roof
constexpr Range MOON{165, 12};    // moon and bright stars
constexpr Range COBALT{177, 32};  // logo: cobalt chrome
constexpr Range GOLD{209, 24};    // logo: gold, caption
constexpr Range STEEL{233, 7};    // small lettering under the logo
constexpr int SPARK = 255;        // white glints
constexpr int INK_SHADOW = 247;   // shadow of the small lettering
// MIRROR covers 240..246 and FONT 248..254. The two gaps, 247 and 255, are INK_SHADOW and SPARK,
// the sole entries above 239 that make_picture accepts in the picture.
constexpr Range MIRROR{240, 7};   // scroller reflection (fixed)
constexpr Range FONT{248, 7};     // scroller glyphs (fixed)

const Keys K_SKY{{{0.f, {0, 0, 3}}, {0.45f, {1, 1, 8}}, {0.8f, {4, 4, 15}}, {1.f, {9, 9, 22}}}};
const Keys K_HAZE{{{0.f, {3, 3, 10}}, {0.4f, {10, 10, 17}}, {0.75f, {19, 18, 21}}, {1.f, {28, 26, 24}}}};
const Keys K_GLOW{{{0.f, {18, 14, 12}},
                   {0.3f, {36, 28, 14}},
                   {0.6f, {52, 44, 22}},
                   {0.85f, {61, 56, 36}},
                   {1.f, {63, 63, 54}}}};
const Keys K_SEA{{{0.f, {0, 1, 4}}, {0.35f, {3, 7, 13}}, {0.7f, {12, 20, 28}}, {1.f, {40, 46, 52}}}};
const Keys K_ROCK{{{0.f, {1, 1, 3}}, {0.3f, {6, 6, 9}}, {0.65f, {15, 14, 17}}, {1.f, {30, 29, 31}}}};
const Keys K_GRASS{{{0.f, {1, 2, 2}}, {0.5f, {5, 9, 6}}, {1.f, {13, 19, 11}}}};
const Keys K_WALL{{{0.f, {4, 5, 9}}, {0.35f, {18, 20, 28}}, {0.75f, {42, 44, 50}}, {1.f, {59, 60, 62}}}};
const Keys K_RED{{{0.f, {3, 0, 1}}, {0.35f, {20, 3, 4}}, {0.75f, {42, 10, 8}}, {1.f, {56, 20, 13}}}};
const Keys K_MOON{{{0.f, {26, 28, 34}}, {0.6f, {48, 49, 50}}, {1.f, {63, 63, 57}}}};
const Keys K_COBALT{{{0.f, {0, 0, 4}},
                     {0.2f, {1, 2, 17}},
                     {0.45f, {3, 9, 36}},
                     {0.7f, {12, 24, 54}},
                     {0.88f, {36, 48, 62}},
                     {1.f, {61, 63, 63}}}};
const Keys K_GOLD{
    {{0.f, {8, 3, 0}}, {0.3f, {30, 14, 2}}, {0.6f, {50, 32, 6}}, {0.85f, {61, 50, 20}}, {1.f, {63, 62, 44}}}};
const Keys K_STEEL{{{0.f, {14, 18, 30}}, {1.f, {44, 50, 60}}}};

// Each channel is on the 0..63 scale; as_indexed and write_preview widen it to 8 bits.
struct Rgb6 {
    uint8_t r, g, b;
};
using Palette = std::array<Rgb6, 256>;

// Spreads positions 0..1 evenly over the entries, the same spacing Range::at uses, so an index
// chosen by position shows the ramp's colour at that position. A range of one entry takes position
// 0, which avoids dividing 0 by 0.
void fill_ramp(Palette& p, Range r, const Keys& k) {
    for (int i = 0; i < r.count; ++i) {
        Col c = k.at(r.count == 1 ? 0.f : float(i) / float(r.count - 1));
        p[r.first + i] = {uint8_t(std::lround(c.r)), uint8_t(std::lround(c.g)), uint8_t(std::lround(c.b))};
    }
}

Palette make_palette() {
    Palette p{};
    fill_ramp(p, SKY, K_SKY);
    fill_ramp(p, HAZE, K_HAZE);
    fill_ramp(p, GLOW, K_GLOW);
    fill_ramp(p, SEA, K_SEA);
    fill_ramp(p, ROCK, K_ROCK);
    fill_ramp(p, GRASS, K_GRASS);
    fill_ramp(p, WALL, K_WALL);
    fill_ramp(p, RED, K_RED);
    fill_ramp(p, MOON, K_MOON);
    fill_ramp(p, COBALT, K_COBALT);
    fill_ramp(p, GOLD, K_GOLD);
    fill_ramp(p, STEEL, K_STEEL);
    // Entry 0 belongs to no ramp. Besides being black it stands for "no ink" in the logo layer,
    // the tagline layer and the font sheet, so no drawn mark may use it.
    p[0] = {0, 0, 0};
    p[INK_SHADOW] = {4, 5, 12};
    p[SPARK] = {63, 63, 63};
    const Rgb6 mirror[7] = {{0, 0, 0},  {0, 1, 7},  {0, 2, 14}, {0, 4, 23},
                            {0, 6, 29}, {0, 8, 39}, {0, 10, 49}};
    const Rgb6 font[7] = {{0, 7, 22}, {0, 7, 36},  {0, 8, 39}, {0, 9, 49},
                          {0, 9, 54}, {0, 10, 60}, {0, 10, 61}};
    // Seven is the count of both MIRROR and FONT; resizing either range means changing its colour
    // table and this loop as well.
    for (int i = 0; i < 7; ++i) {
        p[MIRROR.first + i] = mirror[i];
        p[FONT.first + i] = font[i];
    }
    // Ranges must tile 1..239 without overlap.
    const Range all[] = {SKY, HAZE, GLOW, SEA, ROCK, GRASS, WALL, RED, MOON, COBALT, GOLD, STEEL};
    // `next` is the first entry not yet claimed: SKY moves it from 1 to 29, HAZE from 29 to 47,
    // and so on until STEEL takes it from 233 to 240. A gap or an overlap shows up as a range
    // whose first entry differs from it.
    int next = 1;
    for (const Range& r : all) {
        check(r.first == next, "palette ranges are contiguous at " + std::to_string(r.first));
        next = r.first + r.count;
    }
    check(next == 240, "palette ranges end at 239");
    // as_indexed shifts these values left by two and stores them in a byte, where 64 would wrap
    // round to 0.
    for (const Rgb6& c : p) check(c.r < 64 && c.g < 64 && c.b < 64, "palette values are 6-bit");
    return p;
}

// ---------------------------------------------------------------------------
// PNG files.

// Through the project's PNG code, so the files are written and read back
// exactly as the build reads them.
png_io::indexed_image as_indexed(const std::vector<uint8_t>& px, const Palette& pal) {
    png_io::indexed_image image{W, H, px, {}};
    // Copies the top two bits into the bottom so that 63 becomes 255 and not 252. 32 becomes 128 |
    // 2 = 130, and verify_png recovers it as 130 >> 2 = 32.
    for (const Rgb6& c : pal)
        for (uint8_t v : {c.r, c.g, c.b}) image.palette.push_back(uint8_t((v << 2) | (v >> 4)));
    return image;
}

void write_png_indexed(const fs::path& path, const std::vector<uint8_t>& px, const Palette& pal) {
    png_io::write_indexed(path.string(), as_indexed(px, pal));
}

// Reads a file back the way the build will and compares it with what was meant.
void verify_png(const fs::path& path, const std::vector<uint8_t>& px, const Palette& pal) {
    const png_io::indexed_image back = png_io::read_indexed(path.string());
    check(back.width == W && back.height == H, path.string() + " is 320x200");
    // The loop below indexes 768 bytes directly, so this size test has to stand before it.
    check(back.palette.size() == 768, path.string() + " has 256 palette entries");
    for (int i = 0; i < 256; ++i)
        check(back.palette[3 * i] >> 2 == pal[i].r && back.palette[3 * i + 1] >> 2 == pal[i].g &&
                  back.palette[3 * i + 2] >> 2 == pal[i].b,
              path.string() + " palette entry " + std::to_string(i));
    check(back.pixels == px, path.string() + " pixels read back");
}

void write_png_rgb(const fs::path& path, int w, int h, const std::vector<uint8_t>& rgb) {
    png_io::write_rgb(path.string(), w, h, rgb);
}

// Nearest-neighbour enlargement of a region, through the palette.
void write_preview(const fs::path& path, const std::vector<uint8_t>& px, const Palette& pal, int scale,
                   int x0 = 0, int y0 = 0, int w = W, int h = H) {
    std::vector<uint8_t> rgb(size_t(w) * scale * h * scale * 3);
    for (int y = 0; y < h * scale; ++y)
        for (int x = 0; x < w * scale; ++x) {
            // Integer division repeats each source pixel: at scale 3, output columns 0, 1 and 2
            // read x0, and column 3 reads x0 + 1. The region has to lie inside the 320x200
            // picture, as the index is used directly.
            const Rgb6 c = pal[px[size_t(y0 + y / scale) * W + x0 + x / scale]];
            uint8_t* o = &rgb[(size_t(y) * w * scale + x) * 3];
            o[0] = uint8_t((c.r << 2) | (c.r >> 4));
            o[1] = uint8_t((c.g << 2) | (c.g >> 4));
            o[2] = uint8_t((c.b << 2) | (c.b >> 4));
        }
    write_png_rgb(path, w * scale, h * scale, rgb);
}

// ---------------------------------------------------------------------------
// Fonts.

std::string find_font(const char* pattern, const char* want_family, const char* want_style) {
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    // FcFontMatch expects a pattern that has been through both substitutions. It returns the
    // closest font installed, which may be another family altogether, so a result alone does not
    // prove that the wanted font exists.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* m = FcFontMatch(nullptr, pat, &res);
    check(m != nullptr, std::string("font found for ") + pattern);
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    FcChar8* style = nullptr;
    // The strings returned here belong to `m`. They are copied into std::string before
    // FcPatternDestroy, after which the pointers would dangle.
    FcPatternGetString(m, FC_FILE, 0, &file);
    FcPatternGetString(m, FC_FAMILY, 0, &family);
    FcPatternGetString(m, FC_STYLE, 0, &style);
    // A missing name becomes an empty string, so it fails the comparison below instead of being
    // read through a null pointer.
    std::string fam = family ? reinterpret_cast<char*>(family) : "";
    std::string sty = style ? reinterpret_cast<char*>(style) : "";
    // A silent fallback to another face would change the art.
    check(fam == want_family && sty.find(want_style) != std::string::npos,
          std::string("font ") + pattern + " resolved to " + fam + " " + sty);
    std::string out = reinterpret_cast<char*>(file);
    FcPatternDestroy(m);
    FcPatternDestroy(pat);
    return out;
}

// Coverage mask, 0..1 per pixel.
struct Mask {
    int w = 0, h = 0;
    std::vector<float> a;
    // Reads outside the mask give 0, which lets the bevel gradient in stamp_word sample beyond the
    // edge without tests of its own.
    float at(int x, int y) const { return (x < 0 || y < 0 || x >= w || y >= h) ? 0.f : a[size_t(y) * w + x]; }
};

constexpr int OS = 8;  // oversampling used for all glyph rendering

// Renders one text line with kerning and extra tracking (in output pixels).
// Returns the coverage at output resolution; `baseline` receives the baseline
// row inside the mask and `cap` the measured cap height in output pixels.
Mask render_line(FT_Face face, const std::string& s, float px_size, float tracking, float xscale,
                 int& baseline, float& cap, float embolden = 0.f) {
    // The face is set to eight times the wanted size, so the glyph metrics, the pen and the
    // bitmaps below are in oversampled pixels until the final averaging.
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(std::lround(px_size * OS)));
    // The matrix is 16.16 fixed point, where 0x10000 is 1. Just the horizontal scale varies, so a
    // squeezed letter keeps its height.
    FT_Matrix mtx{FT_Fixed(xscale * 65536), 0, 0, 0x10000};
    FT_Set_Transform(face, &mtx, nullptr);
    check(FT_Load_Char(face, 'H', FT_LOAD_NO_HINTING) == 0, "load H");
    // Metrics are in 1/64 pixel, hence the division by 64 and then by the oversampling. The value
    // is taken before any emboldening, so callers that pass `embolden` must allow for the extra
    // height themselves.
    cap = float(face->glyph->metrics.height) / 64.f / OS;

    struct Placed {
        int x, y, w, h;
        std::vector<uint8_t> bits;
    };
    std::vector<Placed> glyphs;
    float pen = 0;
    FT_UInt prev = 0;
    // The ink box starts inverted and is widened by each glyph that has pixels. The text must
    // contain at least one such glyph, or the canvas size below is computed from these starting
    // values.
    int minx = 1 << 30, maxx = -(1 << 30), miny = 1 << 30, maxy = -(1 << 30);
    for (char ch : s) {
        FT_UInt gi = FT_Get_Char_Index(face, FT_ULong(ch));
        if (prev && gi && FT_HAS_KERNING(face)) {
            FT_Vector k;
            FT_Get_Kerning(face, prev, gi, FT_KERNING_UNFITTED, &k);
            // FreeType applies the transform to outlines and advances but not to kerning, so the
            // horizontal scale is applied here by hand.
            pen += float(k.x) / 64.f * xscale;
        }
        check(FT_Load_Glyph(face, gi, FT_LOAD_NO_HINTING) == 0, "load glyph");
        // The strength is in 1/64 of an oversampled pixel: 1.0 becomes 1 * 8 * 64 = 512 units,
        // which is one output pixel. It is applied after the load has transformed the outline, so
        // the added weight is not squeezed by `xscale`.
        if (embolden > 0 && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
            FT_Outline_Embolden(&face->glyph->outline, FT_Pos(embolden * OS * 64));
        check(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0, "render glyph");
        FT_Bitmap& bm = face->glyph->bitmap;
        Placed p;
        p.x = int(std::lround(pen)) + face->glyph->bitmap_left;
        // bitmap_top counts upwards from the baseline while rows count downwards. With the sign
        // turned, the baseline is y = 0 and ink above it has negative rows.
        p.y = -face->glyph->bitmap_top;
        p.w = int(bm.width);
        p.h = int(bm.rows);
        p.bits.resize(size_t(p.w) * p.h);
        // The slot's bitmap is overwritten by the next glyph, so its pixels are copied now. Rows
        // are stepped by pitch, which can be larger than the width.
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) p.bits[size_t(y) * p.w + x] = bm.buffer[y * bm.pitch + x];
        // A space has an empty bitmap; its position must not widen the ink box, though its advance
        // still moves the pen.
        if (p.w > 0) {
            minx = std::min(minx, p.x);
            maxx = std::max(maxx, p.x + p.w);
            miny = std::min(miny, p.y);
            maxy = std::max(maxy, p.y + p.h);
        }
        pen += float(face->glyph->advance.x) / 64.f + tracking * OS;
        prev = gi;
        glyphs.push_back(std::move(p));
    }
    FT_Set_Transform(face, nullptr, nullptr);
    // Align the oversampled canvas so the baseline falls on a pixel boundary.
    int ox = minx - ((minx % OS) + OS) % OS;
    int oy = miny - ((miny % OS) + OS) % OS;
    int cw = (maxx - ox + OS - 1) / OS, ch = (maxy - oy + OS - 1) / OS;
    Mask m;
    m.w = cw;
    m.h = ch;
    m.a.assign(size_t(cw) * ch, 0.f);
    std::vector<float> big(size_t(cw) * OS * ch * OS, 0.f);
    for (const Placed& p : glyphs)
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                float v = p.bits[size_t(y) * p.w + x] / 255.f;
                float& d = big[size_t(p.y + y - oy) * cw * OS + (p.x + x - ox)];
                // Neighbouring glyphs can overlap after kerning. Taking the larger coverage keeps
                // the overlap at 1 or less, where a sum could exceed it.
                d = std::max(d, v);
            }
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            float sum = 0;
            for (int j = 0; j < OS; ++j)
                for (int i = 0; i < OS; ++i) sum += big[size_t(y * OS + j) * cw * OS + x * OS + i];
            m.a[size_t(y) * cw + x] = sum / (OS * OS);
        }
    // `oy` is a multiple of 8, so the division is exact: -272 gives 34. That is the first row
    // below the baseline, and the feet of the capitals stand on the row before it.
    baseline = -oy / OS;
    return m;
}

// ---------------------------------------------------------------------------
// Deterministic noise.

uint32_t hash3(int x, int y, uint32_t seed) {
    // Unsigned arithmetic wraps by definition, and negative coordinates convert modulo 2^32, so
    // the same inputs give the same picture on every machine.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}
// Keeps 24 bits, which a float holds exactly, and divides by 2^24. The result can be 0 but not 1,
// so int(rnd * n) stays below n for the small counts used here.
float rnd(int x, int y, uint32_t seed) { return float(hash3(x, y, seed) & 0xFFFFFF) / float(0x1000000); }
// Blends the random values at the four surrounding lattice points. floor, unlike a cast, also
// gives the lower neighbour for negative coordinates. The smoothed weights have no slope at
// lattice lines, which would otherwise show as creases.
float vnoise(float x, float y, uint32_t seed) {
    int xi = int(std::floor(x)), yi = int(std::floor(y));
    float fx = x - float(xi), fy = y - float(yi);
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    float a = rnd(xi, yi, seed), b = rnd(xi + 1, yi, seed), c = rnd(xi, yi + 1, seed),
          d = rnd(xi + 1, yi + 1, seed);
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
}
// Adds octaves of half the strength and about twice the frequency; the factor 2.03 keeps their
// lattices from lining up. Four octaves weigh 0.9375 in total, and dividing by that brings the
// result back to 0..1. Callers that want a signed wobble subtract 0.5.
float fbm(float x, float y, uint32_t seed, int oct = 4) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int i = 0; i < oct; ++i) {
        sum += vnoise(x, y, seed + uint32_t(i) * 101u) * amp;
        norm += amp;
        amp *= 0.5f;
        x *= 2.03f;
        y *= 2.03f;
    }
    return sum / norm;
}

// ---------------------------------------------------------------------------
// The scene, painted at 4x and filtered down.

constexpr float HORIZON = 102.5f;  // sea begins on row 103
constexpr float LAMP_X = 52.f, LAMP_Y = 43.f;
constexpr float MOON_X = 22.f, MOON_Y = 17.f, MOON_R = 7.5f;
const Col WARM{63, 58, 40};
const Col BEAM{60, 56, 34};

// These values index count[5] in paint_scene and select the ramps in ramps_for. A new kind needs
// room in that array, a wider max_element range and a case of its own.
enum Mat : uint8_t { M_SKY, M_MOON, M_LAND, M_BUILDING, M_SEA };

float beam(float u, float v) {
    float dx = u - LAMP_X, dy = v - LAMP_Y;
    float d = std::max(1.f, std::sqrt(dx * dx + dy * dy));
    float a = std::atan2(dy, dx);
    auto lobe = [&](float a0, float width, float strength, float reach) {
        // Wraps the difference into -PI..PI. The left lobe points at PI + 0.10, about 3.24, while
        // atan2 reports that direction as about -3.04; the raw difference of -6.28 becomes almost
        // 0.
        float da = std::remainder(a - a0, 2 * PI);
        float q = da / width;
        // The fourth power gives a flat core with quick edges: at one `width` off the axis the
        // strength has dropped to 1/e, about 0.37.
        return strength * std::exp(-q * q * q * q) * std::exp(-d / reach);
    };
    float i = lobe(-0.10f, 0.12f, 0.45f, 260.f) + lobe(-0.10f, 0.05f, 0.5f, 300.f) +
              lobe(PI + 0.10f, 0.12f, 0.4f, 70.f) + lobe(PI + 0.10f, 0.05f, 0.35f, 80.f);
    // The beam is suppressed within 4 pixels of the lamp and complete from 10 on, leaving the lamp
    // itself to lamp_glow.
    return i * smoothstep(4.f, 10.f, d);
}

float lamp_glow(float u, float v) {
    float dx = u - LAMP_X, dy = v - LAMP_Y;
    float d = std::sqrt(dx * dx + dy * dy);
    return 1.3f * std::exp(-(d / 3.2f) * (d / 3.2f)) + 0.35f * std::exp(-d / 9.f) +
           0.10f * std::exp(-d / 32.f);
}

// Gives the row where the land begins, a smaller number being higher. Up to u = 97 it wavers
// around 92.6; from there it falls to about 154 at u = 139. The factor k * (1 - k) is 0 at both
// ends of the slope, so the extra roughness joins the rest without a step.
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
// Runs from about row 180 at the left edge to 206 at u = 104, with noise of at most 5 rows. Even
// its highest value there, 201, is below the picture, so the u < 104 limit in paint leaves no
// visible cut edge.
float fore_top(float u) {
    float k = u / 104.f;
    return 180.f + 26.f * k * k + 5.f * (fbm(u * 0.12f, 1.7f, 14, 3) - 0.5f) * 2;
}

struct Boulder {
    // Centre and half-axes of an ellipse, in picture pixels. paint tries the boulders in table
    // order and takes the first that matches, so an earlier entry lies in front of a later one.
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
    // Central differences of the height field give the slope. The factor 6 below exaggerates the
    // relief, and since v grows downwards, a negative light component in v means light from above.
    float gx = (hgt(u + e, v) - hgt(u - e, v)) / (2 * e);
    float gy = (hgt(u, v + e) - hgt(u, v - e)) / (2 * e);
    float nx = -gx * 6.f, ny = -gy * 6.f, nz = 1.f;
    float nl = std::sqrt(nx * nx + ny * ny + nz * nz);
    const float lx = -0.55f, ly = -0.6f, lz = 0.58f;
    return std::max(0.f, (nx * lx + ny * ly + nz * lz) / nl);
}

// Blocky facets of broken granite: each cell of a jittered grid has its own
// tilt; the seams between cells read as cracks.
struct Facet {
    float light;  // moonlight on the facet, 0..1
    float seam;   // 0 on a crack, 1 well inside a facet
};
Facet facet(float u, float v, float sx, float sy, uint32_t seed) {
    // `sx` and `sy` are the cell size in pixels. Distances are measured after scaling back to
    // pixels, so cells that are not square still get seams of even width.
    float gx = u / sx, gy = v / sy;
    int cx = int(std::floor(gx)), cy = int(std::floor(gy));
    float d1 = 1e9f, d2 = 1e9f;
    int bx = 0, by = 0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            int x = cx + i, y = cy + j;
            // The jitter of 0.15 to 0.85 keeps each point off the border of its own cell, so
            // points of adjacent cells cannot coincide.
            float px = float(x) + 0.15f + 0.7f * rnd(x, y, seed),
                  py = float(y) + 0.15f + 0.7f * rnd(x, y, seed + 1);
            float dx = (gx - px) * sx, dy = (gy - py) * sy;
            float d = std::sqrt(dx * dx + dy * dy);
            if (d < d1) {
                // The old nearest point becomes the second nearest, so this copy has to happen
                // before d1 is replaced.
                d2 = d1;
                d1 = d;
                bx = x;
                by = y;
            } else if (d < d2) {
                d2 = d;
            }
        }
    // The tilt is hashed from the winning cell and is therefore constant over one facet. The -0.35
    // turns the facets upwards on average, towards the light.
    float nx = (rnd(bx, by, seed + 2) - 0.5f) * 1.6f, ny = (rnd(bx, by, seed + 3) - 0.5f) * 1.2f - 0.35f,
          nz = 1.f;
    float nl = std::sqrt(nx * nx + ny * ny + nz * nz);
    const float lx = -0.55f, ly = -0.6f, lz = 0.58f;
    Facet f;
    f.light = std::max(0.f, (nx * lx + ny * ly + nz * lz) / nl);
    // Where the two nearest points are equally far the difference is 0, which marks the seam.
    // Below 0.15 pixel it is full crack, above 0.9 plain stone.
    f.seam = smoothstep(0.15f, 0.9f, d2 - d1);
    return f;
}

Col sky(float u, float v, Mat& mat) {
    mat = M_SKY;
    Col c = K_SKY.at(v / HORIZON);
    // Wisps of cloud low over the water, lit by the moon and by the beam.
    float cl = fbm(u * 0.016f, v * 0.21f, 7, 5);
    // The clouds fade in over rows 52 to 70 and out again over rows 90 to 101, so none reaches the
    // horizon line.
    float band = smoothstep(52.f, 70.f, v) * (1 - smoothstep(90.f, 101.f, v));
    float dens = smoothstep(0.55f, 0.74f, cl) * band;
    float b = beam(u, v);
    c = mix(c, Col{5, 6, 14} + WARM * (b * 0.35f), dens * 0.55f);
    // Moon and its halo.
    float dm = std::hypot(u - MOON_X, v - MOON_Y);
    if (dm < MOON_R) {
        float dc = std::hypot(u - (MOON_X + 3.3f), v - (MOON_Y - 1.9f));
        // A second disc of radius 6.7, set 3.3 to the right and 1.9 up, cuts the moon to a
        // crescent. Points inside it keep the material M_SKY and get a slight tint, so the dark
        // part is still visible against the sky.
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
        // Splits the shore into houses 4 pixels wide. The height is hashed from the house number,
        // so a roof is level across its width; it ranges from 1.5 to 5.5 rows before the
        // adjustments below.
        int bi = int((u - 232) / 4.f);
        float hgt = 1.5f + 4.f * rnd(bi, 0, 41);
        // At u = 271 the spire is 6 + 3 * 1.6 = 10.8 rows high, which puts its tip near row 92.
        // paint_scene lights the pixel at column 271, row 93, so the two have to move together.
        if (u > 268 && u < 274) hgt = std::max(hgt, 6.f + (3 - std::fabs(u - 271)) * 1.6f);
        if (u > 300) hgt *= 0.6f;
        hgt *= smoothstep(232.f, 246.f, u);
        if (v > HORIZON - hgt) return Col{1.2f, 1.2f, 3.5f};
    }
    return c + BEAM * (b * 0.75f) + WARM * (lamp_glow(u, v) * 0.5f);
}

// Returns true and sets `c` when the point is on the tower, and leaves `c` alone otherwise. The
// parts are tested in order and the first match wins: the lantern room hides the railing where
// they share rows 45.5 to 48.5, so the railing shows on either side of it.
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
        // The dome is half an ellipse: t is 0 at its foot, where the half-width is 6.4, and 1 at
        // row 33, where the width closes to 0.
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
        // A top rail 0.8 rows thick, with posts 0.6 wide at every second pixel. Points between the
        // posts return false, so the scene behind shows through.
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
        // The half-width grows from 6.5 at row 52 to 10.2 at row 93.6, which is 41.6 rows lower;
        // halfway down, at row 72.8, it is 8.35.
        float hw = 6.5f + (10.2f - 6.5f) * (v - 52.f) / 41.6f;
        if (std::fabs(du) >= hw) return false;
        float s = du / hw;
        // Treats the tower as a cylinder: asin(s) is the angle round it, and the offset of 0.85
        // puts the brightest line at s = -0.75, left of the middle. The return above guarantees
        // that |s| is below 1, as asin requires.
        float lam = std::max(0.f, std::cos(std::asin(s) + 0.85f));
        float t = 0.1f + 0.78f * lam;
        t += 0.22f * std::exp(-(v - 52.f) / 6.f);  // lit from the gallery above
        // Bends the bands to look round: in the middle they sit 1.1 rows higher than at the edges.
        // Bands are 8.3 rows high and the odd ones are red, so the first red one starts at row
        // 60.3 at the edge and 59.2 in the middle.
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

// Follows the same contract as tower(). The chimney is tested before the roof because both cover
// rows 76.5 to 78, and the chimney has to stand in front.
bool cottage(float u, float v, Col& c) {
    // Chimney.
    if (u >= 88.f && u < 90.6f && v >= 73.f && v < 78.f) {
        c = K_ROCK.at(v < 74.f ? 0.55f : 0.35f);
        return true;
    }
    // Hipped roof.
    if (v >= 76.5f && v < 83.5f) {
        // k runs from 0 at the ridge to 1 at the eaves. The roof widens from 71..91.5 to 66.5..96,
        // overhanging walls that span 68.5..94.
        float k = (v - 76.5f) / 7.f;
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
        float t = 0.34f + 0.1f * (94.f - u) / 25.5f - (v < 84.5f ? 0.12f : 0.f);
        c = K_WALL.at(t + 0.06f * (fbm(u * 0.6f, v * 0.6f, 51, 2) - 0.5f));
        return true;
    }
    return false;
}

Col sea(float u, float v) {
    Col c{};
    // The water's light is full up to column 112 and gone by 138. Further right the sea is pure
    // black, which make_picture needs: it insists on index 0 throughout the scroller panel from
    // column 150.
    float fade = 1 - smoothstep(112.f, 138.f, u);
    if (fade <= 0) return c;
    float near = clamp01((v - HORIZON) / 97.f);
    // Broken ripples catching the moonlight.
    float n = vnoise(u * 0.16f, v * 1.0f, 21) * 0.7f + vnoise(u * 0.5f, v * 2.f, 22) * 0.3f;
    // Only the peaks of the noise above 0.68 become ripples, and they grow stronger towards the
    // viewer, from 0.3 of full strength at the horizon.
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

// Tests the layers from front to back and returns at the first hit: buildings, headland, boulders,
// foreground rock with its foam, then sea and sky. Coordinates are picture pixels with fractions.
// Every path has to set `mat`, since paint_scene passes an uninitialised variable and uses the
// result as an index.
Col paint(float u, float v, Mat& mat) {
    Col c;
    // Both functions write `c` just when they return true, and the cottage is not tried once the
    // tower has matched.
    if (tower(u, v, c) || cottage(u, v, c)) {
        mat = M_BUILDING;
        return c + WARM * (lamp_glow(u, v) * 0.25f);
    }
    float top = cliff_top(u), wl = water_line(u);
    if (v >= top && v < wl) {
        mat = M_LAND;
        float depth = clamp01((v - top) / 50.f);
        float turf = 2.2f + 1.8f * fbm(u * 0.4f, 2.f, 71, 2);
        float lam = stone_light(u, v, 81);
        // Turf is 2.2 to 4 rows deep and stops at column 100, near where the headland begins to
        // fall; beyond that the bare rock reaches the edge.
        if (u < 100.f && v - top < turf) {
            float t = 0.3f + 0.55f * lam + 0.25f * (v - top < 0.8f ? 1.f : 0.f);
            return K_GRASS.at(t * (1 - 0.25f * (v - top) / turf)) + WARM * (lamp_glow(u, v) * 0.2f);
        }
        float rim = (v - top < 1.0f) ? 0.2f : 0.f;
        Facet f = facet(u, v, 7.f, 9.f, 83);
        Facet g = facet(u, v, 3.f, 3.5f, 84);
        float light = 0.6f * f.light + 0.25f * g.light + 0.3f * lam;
        // Squaring the light deepens the contrast between facets, and the last factor darkens the
        // face with depth, to 0.4 at 50 rows below the top.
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
        // A quarter of the half-height below its centre the boulder is cut off flat by the water.
        // For the first one that is row 163.5 + 1.125, and a strip of foam 1.6 rows high follows
        // directly beneath.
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
    if (u < 104.f && v >= ft - 1.8f && v >= wl) {
        mat = M_SEA;
        return foam(u, v) * 0.55f;
    }
    if (v >= HORIZON) {
        mat = M_SEA;
        // A line of surf, 1.2 to 2.8 rows deep, follows the water line where there is land above
        // it; without the last test it would also run across open water.
        if (v >= wl && v < wl + 1.2f + 1.6f * vnoise(u * 0.5f, 3.f, 62) && top < wl) return foam(u, v);
        return sea(u, v);
    }
    return sky(u, v, mat);
}

struct Scene {
    std::vector<Col> rgb;  // 320x200
    std::vector<Mat> mat;
};

Scene paint_scene() {
    constexpr int S = 4;
    Scene sc;
    sc.rgb.assign(size_t(W) * H, Col{});
    sc.mat.assign(size_t(W) * H, M_SKY);
    // Starts at row 1, so row 0 keeps its black fill. The stars and the logo also stay out of that
    // row, and make_picture checks it at the end.
    for (int y = 1; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Col sum{};
            int count[5] = {};
            for (int j = 0; j < S; ++j)
                for (int i = 0; i < S; ++i) {
                    Mat m;
                    // Takes 16 samples at the centres of a 4x4 grid, at offsets 0.125, 0.375,
                    // 0.625 and 0.875, so no sample falls on a pixel border.
                    sum = sum + paint(float(x) + (float(i) + 0.5f) / S, float(y) + (float(j) + 0.5f) / S, m);
                    ++count[m];
                }
            sc.rgb[size_t(y) * W + x] = sum * (1.f / (S * S));
            // The pixel gets the material most of its samples hit. On a tie max_element returns
            // the first, so the kind earlier in Mat wins.
            sc.mat[size_t(y) * W + x] = Mat(std::max_element(count, count + 5) - count);
        }
    // Stars: more of them high up, none low in the haze.
    for (int i = 0; i < 260; ++i) {
        // The second argument of rnd picks a separate random number for the same star: 1 for the
        // column, 2 for the row, 3 for the brightness.
        int x = int(rnd(i, 1, 5) * W);
        // The power crowds stars towards the top: a random value of 0.25 becomes 0.125 and lands
        // on row 12, not on row 23. Rows run from 1 to 88.
        int y = 1 + int(std::pow(rnd(i, 2, 5), 1.5f) * 88.f);
        float b = 0.25f + 0.75f * std::pow(rnd(i, 3, 5), 2.5f);
        b *= 1 - smoothstep(60.f, 92.f, float(y));
        size_t at = size_t(y) * W + x;
        // Leaves out stars that would fall on land or buildings, on the moon, or within 3 pixels
        // of its rim.
        if (sc.mat[at] != M_SKY || std::hypot(x - MOON_X, y - MOON_Y) < MOON_R + 3) continue;
        Col star = K_MOON.at(0.3f + 0.7f * b) * b;
        sc.rgb[at] = sc.rgb[at] + star;
        if (b > 0.72f) {  // a few with a soft cross
            for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                int xx = x + dx, yy = y + dy;
                // Rows start at 1 here too, so the arm of a star on row 1 cannot mark the black
                // row 0.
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
        // The roofs were painted with a blue of 3.5 and the sky behind them is much bluer, so the
        // blue channel tells whether the chosen pixel is on a house.
        if (prev.b > 4.5f) continue;  // sky, not a roof
        sc.rgb[size_t(y) * W + x] = K_GLOW.at(0.25f + 0.4f * rnd(i, 3, 43));
    }
    // Red light on the spire.
    sc.rgb[size_t(93) * W + 271] = K_RED.at(0.95f);
    return sc;
}

// Nearest palette entry among the scene ramps, after an ordered dither.
const int BAYER4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Each kind of surface picks only from the ramps painted for it, so a dim
// warm glow on the sky never lands on the turf greens.
std::vector<Range> ramps_for(Mat m) {
    switch (m) {
        case M_SKY:
            // The scene's small lights lie on pixels marked M_SKY: stars need MOON, the town's
            // windows GLOW and the lamp on the spire RED. Dropping one of these ramps would
            // recolour them.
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
    return {};
}

uint8_t nearest(const Palette& pal, Col c, const std::vector<Range>& ramps) {
    int best = 0;
    float bd = 1e30f;
    auto consider = [&](int i) {
        float dr = c.r - pal[i].r, dg = c.g - pal[i].g, db = c.b - pal[i].b;
        // Weighs green most and blue least, roughly as the eye does. It is a squared distance,
        // which is enough for comparing.
        float d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < bd) {
            bd = d;
            best = i;
        }
    };
    // Black competes for every kind of surface, though no ramp contains it. A later entry must be
    // strictly closer to win, so ties go to the earlier ramp.
    consider(0);
    for (const Range& r : ramps)
        for (int i = r.first; i <= r.last(); ++i) consider(i);
    return uint8_t(best);
}

// ---------------------------------------------------------------------------
// Logo.

struct Logo {
    std::vector<uint8_t> idx;   // palette index or 0 where the logo leaves the scene
    std::vector<float> shadow;  // darkening of the scene behind it, 0..1
    // Picture coordinates of the spark centres. make_picture draws up to 5 columns and 3 rows away
    // from each without testing bounds, so they have to keep that far from the edges.
    std::vector<std::pair<int, int>> glints;
};

// Chessboard distance to the nearest pixel outside the mask (1 = edge pixel).
std::vector<int> inner_distance(const std::vector<uint8_t>& in, int w, int h) {
    std::vector<int> d(size_t(w) * h, 0);
    // 1000 stands for "not known yet" and has to be larger than any distance that can occur in the
    // mask.
    for (size_t i = 0; i < d.size(); ++i) d[i] = in[i] ? 1000 : 0;
    for (int pass = 0; pass < 2; ++pass)
        for (int yy = 0; yy < h; ++yy)
            for (int xx = 0; xx < w; ++xx) {
                // The first pass runs from the top left down and the second from the bottom right
                // up. Each looks only at neighbours it has already visited, so two passes settle
                // all distances. Across a stroke five pixels wide they read 1 2 3 2 1.
                int x = pass ? w - 1 - xx : xx, y = pass ? h - 1 - yy : yy;
                int& v = d[size_t(y) * w + x];
                if (!v) continue;
                int s = pass ? 1 : -1;
                for (auto [dx, dy] : {std::pair{s, 0}, {0, s}, {s, s}, {-s, s}}) {
                    int nx = x + dx, ny = y + dy;
                    // Beyond the mask counts as outside, so a letter that touches the mask's
                    // border still has an edge there.
                    int o = (nx < 0 || ny < 0 || nx >= w || ny >= h) ? 0 : d[size_t(ny) * w + nx];
                    v = std::min(v, o + 1);
                }
            }
    return d;
}

// Places one shaded line of lettering into the logo layers.
void stamp_word(Logo& logo, const Mask& m, int ox, int oy, int cap_top, int cap_h, const Keys& shade_keys,
                Range ramp, bool chrome) {
    std::vector<uint8_t> in(size_t(m.w) * m.h);
    // Turns soft coverage into a yes or no, because an indexed pixel cannot be half letter and
    // half scene.
    for (size_t i = 0; i < in.size(); ++i) in[i] = m.a[i] >= 0.5f;
    std::vector<int> dist = inner_distance(in, m.w, m.h);
    (void)shade_keys;
    // The loop runs past the mask on all sides: the outline needs one pixel, and the shadow
    // reaches three further to the right and down.
    for (int y = -2; y < m.h + 4; ++y)
        for (int x = -2; x < m.w + 4; ++x) {
            int px = ox + x, py = oy + y;
            if (px < 0 || px >= W || py < 1 || py >= H) continue;
            size_t at = size_t(py) * W + px;
            bool inside = x >= 0 && y >= 0 && x < m.w && y < m.h && in[size_t(y) * m.w + x];
            if (inside) {
                // t is 0 at the top of the capitals and 1 at the baseline, whatever the margins of
                // the mask.
                float t = float(y - cap_top) / float(cap_h);
                float s;
                if (chrome) {
                    // Chrome fades from 0.98 to 0.48 over the upper half, drops to 0.16 at the
                    // middle and climbs to 0.76, giving a hard horizon across the letters. The
                    // gold below has the same shape with a gentler drop, from 0.67 to 0.42.
                    s = t < 0.5f ? 0.98f - 0.5f * (t / 0.5f) : 0.16f + 0.6f * (t - 0.5f) / 0.5f;
                } else {
                    s = t < 0.5f ? 0.97f - 0.3f * (t / 0.5f) : 0.42f + 0.4f * (t - 0.5f) / 0.5f;
                }
                // Bevel: light from the upper left on the rim.
                int dd = dist[size_t(y) * m.w + x];
                // Just the two outermost pixels of a stroke are bevelled, the inner one at half
                // strength. The gradient points into the letter, so rims on the upper left get
                // lighter and those on the lower right darker.
                if (dd <= 2) {
                    float gx = m.at(x + 1, y) - m.at(x - 1, y) +
                               0.5f * (m.at(x + 1, y - 1) - m.at(x - 1, y - 1) + m.at(x + 1, y + 1) -
                                       m.at(x - 1, y + 1));
                    float gy = m.at(x, y + 1) - m.at(x, y - 1) +
                               0.5f * (m.at(x - 1, y + 1) - m.at(x - 1, y - 1) + m.at(x + 1, y + 1) -
                                       m.at(x + 1, y - 1));
                    float gl = std::sqrt(gx * gx + gy * gy);
                    if (gl > 1e-3f) {
                        // Outward normal is -grad; the light comes from (-1,-1).
                        float lit = (gx + gy) / gl * 0.7071f;
                        s += (dd == 1 ? 0.28f : 0.14f) * lit;
                    }
                }
                // The lower limit of 0.08 keeps the face off the first entry of the ramp, which
                // the outline uses: for COBALT it gives 177 + 2 = 179.
                logo.idx[at] = uint8_t(ramp.at(std::clamp(s, 0.08f, 1.f)));
            } else {
                // Outline: any inside pixel among the 8 neighbours.
                bool near = false;
                for (int j = -1; j <= 1 && !near; ++j)
                    for (int i = -1; i <= 1 && !near; ++i) {
                        int xx = x + i, yy = y + j;
                        near = xx >= 0 && yy >= 0 && xx < m.w && yy < m.h && in[size_t(yy) * m.w + xx];
                    }
                // The test keeps the outline from covering lettering that is already in the layer.
                if (near && !logo.idx[at]) logo.idx[at] = uint8_t(ramp.first);
            }
            // Drop shadow, down and right.
            int sx = x - 3, sy = y - 3;
            // The larger value is kept, not the sum, so overlapping shadows do not darken twice.
            // make_picture leaves a quarter of the scene's light where the value is 0.75.
            if (sx >= 0 && sy >= 0 && sx < m.w && sy < m.h && m.a[size_t(sy) * m.w + sx] > 0.2f)
                logo.shadow[at] = std::max(logo.shadow[at], 0.75f);
        }
}

struct LogoPlacement {
    int x0, x1, y0, y1;
};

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
    Mask probe = render_line(face, "H", 100.f, 0, 1.f, base1, c1);
    // The probe at size 100 measures how high a capital comes out, and the wanted heights follow
    // in proportion. Both sizes have to be computed here, because the next call overwrites c1.
    float px1 = 100.f * cap1 / c1, px2 = 100.f * cap2 / c1;
    Mask m1 = render_line(face, "COBALT", px1, 1.f, 1.f, base1, c1);
    Mask m2 = render_line(face, "LIGHTHOUSE", px2, 0.f, 1.f, base2, c2);
    // The second word has ten letters and so nine gaps. If it is 18 pixels narrower than the
    // first, each gap grows by 2. Tracking after the last letter moves the pen but adds no ink.
    float track = float(m1.w - m2.w) / 9.f;
    m2 = render_line(face, "LIGHTHOUSE", px2, track, 1.f, base2, c2);
    (void)probe;

    const int cx = 206;
    const int top1 = 11;  // cap top of the first line
    // base1 less the cap height is the row of the cap top inside the mask. With a baseline of 36
    // and capitals of 33 rows that is row 3, so the mask goes to row 8 to put the cap top on row
    // 11.
    int ox1 = cx - m1.w / 2, oy1 = top1 - (base1 - int(std::lround(c1)));
    int top2 = top1 + int(std::lround(c1)) + 8;
    int ox2 = cx - m2.w / 2, oy2 = top2 - (base2 - int(std::lround(c2)));
    stamp_word(logo, m1, ox1, oy1, base1 - int(std::lround(c1)), int(std::lround(c1)), K_COBALT, COBALT,
               true);
    stamp_word(logo, m2, ox2, oy2, base2 - int(std::lround(c2)), int(std::lround(c2)), K_GOLD, GOLD, false);
    // The box allows one pixel for the outline on the left and four on the right and at the bottom
    // for the shadow. make_picture hangs the tagline from y1 and tests the box against the
    // scroller panel.
    box = {std::min(ox1, ox2) - 1, std::max(ox1 + m1.w, ox2 + m2.w) + 4, oy1, oy2 + m2.h + 4};

    // Glints: on the shoulder of the C and the right end of the T's bar.
    auto inside = [&](const Mask& m, int x, int y) { return m.at(x, y) >= 0.5f; };
    // Scans from the top for the first row with ink in the left sixth of the word and puts the
    // glint 3 pixels right of its leftmost pixel. The next loop does the same from the right end.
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

// ---------------------------------------------------------------------------
// Small pixel lettering (caption at the foot of the picture).

struct TinyGlyph {
    char ch;
    int rise;  // rows above the small-cap line (0 small cap, 1 full cap)
    // Rows must all be as long as the first, because the width is taken from that one alone.
    std::vector<const char*> rows;
};

// Full capitals are 6 rows (194..199 at the foot), small capitals and
// figures 5 rows (195..199).
const std::vector<TinyGlyph>& tiny_font() {
    // Built once and kept until the program ends, so the references handed out by tiny() stay
    // valid. Lower-case keys hold the small capitals.
    static const std::vector<TinyGlyph> g = {
        {'C', 1, {".###", "#...", "#...", "#...", "#...", ".###"}},
        {'L', 1, {"#...", "#...", "#...", "#...", "#...", "####"}},
        {'T', 1, {"#####", "..#..", "..#..", "..#..", "..#..", "..#.."}},
        {'U', 1, {"#..#", "#..#", "#..#", "#..#", "#..#", ".##."}},
        {'H', 1, {"#..#", "#..#", "####", "#..#", "#..#", "#..#"}},
        {'B', 1, {"###.", "#..#", "###.", "#..#", "#..#", "###."}},
        {'r', 0, {"###.", "#..#", "###.", "#.#.", "#..#"}},
        {'d', 0, {"###.", "#..#", "#..#", "#..#", "###."}},
        {'N', 1, {"#..#", "##.#", "##.#", "#.##", "#.##", "#..#"}},
        {'a', 0, {".##.", "#..#", "####", "#..#", "#..#"}},
        {'w', 0, {"#...#", "#...#", "#.#.#", "#.#.#", ".#.#."}},
        {'l', 0, {"#..", "#..", "#..", "#..", "###"}},
        {'h', 0, {"#..#", "#..#", "####", "#..#", "#..#"}},
        {'e', 0, {"###", "#..", "##.", "#..", "###"}},
        {'i', 0, {"#", "#", "#", "#", "#"}},
        {'g', 0, {".###", "#...", "#.##", "#..#", ".###"}},
        {'t', 0, {"###", ".#.", ".#.", ".#.", ".#."}},
        {'o', 0, {".##.", "#..#", "#..#", "#..#", ".##."}},
        {'u', 0, {"#..#", "#..#", "#..#", "#..#", ".##."}},
        {'s', 0, {".###", "#...", ".##.", "...#", "###."}},
        {'n', 0, {"#..#", "##.#", "#.##", "#..#", "#..#"}},
        {'b', 0, {"###.", "#..#", "###.", "#..#", "###."}},
        {'c', 0, {".###", "#...", "#...", "#...", ".###"}},
        {'0', 0, {".##.", "#..#", "#..#", "#..#", ".##."}},
        {'1', 0, {".#", "##", ".#", ".#", ".#"}},
        {'2', 0, {"##.", "..#", ".#.", "#..", "###"}},
        {'3', 0, {"##.", "..#", ".#.", "..#", "##."}},
        {'4', 0, {"#.#", "#.#", "###", "..#", "..#"}},
        {'5', 0, {"###", "#..", "##.", "..#", "##."}},
        {'7', 0, {"###", "..#", ".#.", ".#.", ".#."}},
        {'.', 0, {".", ".", ".", ".", "#"}},
        {'*', 0, {"..", "..", "##", "..", ".."}},
    };
    return g;
}

const TinyGlyph& tiny(char ch) {
    for (const TinyGlyph& g : tiny_font())
        if (g.ch == ch) return g;
    fail(std::string("no small glyph for '") + ch + "'");
}

// A space counts 3 + 1 columns, the same step of 4 that draw_tiny takes; the two have to agree or
// centred and right-aligned text would shift. The gap after the last letter is dropped: "Us" is 5
// + 5 - 1 = 9.
int tiny_width(const std::string& s) {
    int w = 0;
    for (char ch : s) w += (ch == ' ' ? 3 : int(std::string(tiny(ch).rows[0]).size())) + 1;
    return w - 1;
}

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
            // Full capitals begin one row higher, so with y = 195 they fill rows 194 to 199.
            // `shade` receives the picture row and not the glyph row, which keeps both letter
            // heights on one gradient.
            int py = y - g.rise + int(r);
            for (int c = 0; c < gw; ++c)
                if (g.rows[r][c] == '#') px[size_t(py) * W + x + c] = uint8_t(shade(py));
        }
        x += gw + 1;
    }
}

// ---------------------------------------------------------------------------
// The picture.

constexpr int PANEL_X = 150, PANEL_Y0 = 103, PANEL_Y1 = 193;
// Characters other than a space need a glyph in tiny_font. make_picture counts the ink of this
// text in rows 194 and 195 and accepts just one total, so a change to the wording or to a glyph
// shape has to be matched there.
const std::string CAPTION = "Call Us Now  555.0142.7731";

// Builds the picture in layers that each overwrite the last: dithered scene, logo, glints,
// tagline, caption. The checks run at the end, on the finished pixels, because any layer could
// have strayed into the panel or row 0.
std::vector<uint8_t> make_picture(const Palette& pal, const std::string& logo_font, const fs::path& preview) {
    Scene sc = paint_scene();
    LogoPlacement box;
    Logo logo = make_logo(logo_font, box);

    std::vector<uint8_t> px(size_t(W) * H, 0);
    for (int y = 1; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            size_t at = size_t(y) * W + x;
            // The shadow dims the scene before colours are matched, so the result is still drawn
            // from the surface's own ramps.
            Col c = sc.rgb[at] * (1 - logo.shadow[at]);
            c = clamp63(c);
            float lum = std::max({c.r, c.g, c.b});
            // This must come before the dither, which would otherwise lift some black pixels into
            // a pattern. Skipped pixels keep index 0, as the scroller panel requires.
            if (lum < 0.7f) continue;  // night water and deep shadow stay black
            // Maps the matrix values 0..15 to -0.47..0.47. The same offset goes to all three
            // channels, so it shifts brightness and leaves the hue nearly alone.
            float d = (float(BAYER4[y & 3][x & 3]) + 0.5f) / 16.f - 0.5f;
            c = clamp63(c + Col{d, d, d} * 1.1f);
            px[at] = nearest(pal, c, ramps_for(sc.mat[at]));
        }
    if (!preview.empty()) {
        std::vector<uint8_t> rgb(size_t(W) * H * 3);
        for (size_t i = 0; i < sc.rgb.size(); ++i) {
            Col c = clamp63(sc.rgb[i]);
            // 63 * 4.05 is 255.15, which still fits a byte after truncation. This preview shows
            // the scene before the palette and without the logo.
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
                // The horizontal arms are 5 pixels long and the vertical ones 3.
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
        // 206 is also the centre line used in make_logo; moving the logo means changing both.
        int tx = 206 - tw / 2, ty = box.y1 + 3;
        check(ty - 1 >= 1 && ty + 5 < PANEL_Y0 - 8, "tagline sits in the sky");
        // Used with row - ty + 1, so the top row of the capitals is step 0 with position 1, and
        // their sixth row is step 5 with position 0.2.
        auto ink = [](int row) { return STEEL.at(1.f - 0.16f * float(row % 6)); };
        // The tagline is drawn on a layer of its own so that its shadow can be derived from the
        // lettering alone, without picking up pixels of the scene.
        std::vector<uint8_t> layer(px.size(), 0);
        draw_tiny(layer, tx, ty, tag, [ty, ink](int row) { return ink(row - ty + 1); });
        for (int k = 0; k < 14; ++k) {
            // Both rules leave five empty columns beside the text and fade outwards, from position
            // 0.7 to 0.05 over 14 dots.
            layer[size_t(ty + 2) * W + tx - 6 - k] = uint8_t(STEEL.at(0.7f - 0.05f * float(k)));
            layer[size_t(ty + 2) * W + tx + tw + 5 + k] = uint8_t(STEEL.at(0.7f - 0.05f * float(k)));
        }
        // The shadow is written one pixel down and right, so the loop ends one short of each edge.
        // It goes in before the lettering, which then covers any shadow it meets.
        for (int y = 1; y < H - 1; ++y)
            for (int x = 0; x < W - 1; ++x)
                if (layer[size_t(y) * W + x] && !layer[size_t(y + 1) * W + x + 1])
                    px[size_t(y + 1) * W + x + 1] = INK_SHADOW;
        for (size_t i = 0; i < px.size(); ++i)
            if (layer[i]) px[i] = layer[i];
    }

    // Caption at the foot of the dark water, right aligned.
    int cw = tiny_width(CAPTION);
    // Puts the last column of the text on 317. The caption is 106 columns wide, so it starts at
    // 212.
    int cx = 317 - cw + 1;
    check(cx >= 158, "caption fits in columns 158..317");
    draw_tiny(px, cx, 195, CAPTION, [](int row) { return GOLD.at(0.95f - 0.1f * float(row - 194)); });

    // Checks.
    for (int x = 0; x < W; ++x) check(px[x] == 0, "row 0 is black");
    for (int y = PANEL_Y0; y <= PANEL_Y1; ++y)
        for (int x = PANEL_X; x < W; ++x)
            check(px[size_t(y) * W + x] == 0,
                  "scroller panel black at " + std::to_string(x) + "," + std::to_string(y));
    int foot = 0;
    for (int y = 194; y <= 195; ++y)
        for (int x = PANEL_X; x < W; ++x) {
            bool ink = px[size_t(y) * W + x] != 0;
            if (x < 158 || x > 317) check(!ink, "foot rows black outside columns 158..317");
            foot += ink;
        }
    std::printf("caption pixels in rows 194-195: %d\n", foot);
    check(foot == 49, "exactly 49 caption pixels in rows 194-195");
    // Entries 240..246 and 248..254 are kept for the scroller; if the picture used one, its pixels
    // would share a colour with the glyphs or their reflection.
    for (uint8_t v : px)
        check(v < MIRROR.first || v == SPARK || v == INK_SHADOW,
              "picture leaves the scroller's entries alone");
    check(box.y1 < PANEL_Y0 || box.x1 < PANEL_X, "logo clear of the panel");
    return px;
}

// ---------------------------------------------------------------------------
// The scroller font sheet.

constexpr int CELL = 30;

std::vector<uint8_t> make_font_sheet(const std::string& font_file) {
    FT_Library lib;
    check(FT_Init_FreeType(&lib) == 0, "FreeType init");
    FT_Face face;
    check(FT_New_Face(lib, font_file.c_str(), 0, &face) == 0, "open glyph font");

    const float cap_want = 25.f;
    const int baseline = 27;  // cell row just below the capitals
    // 27 - 25 = 2, so capitals fill rows 2 to 26 of a cell.
    const int cap_top = baseline - int(cap_want);
    const float bold = 1.0f;  // extra stroke weight, in pixels
    int b;
    float c;
    render_line(face, "H", 100.f, 0, 1.f, b, c);
    // Emboldening adds up to one pixel of height, so the plain letter is sized for 24 rows to come
    // out at 25.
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
    // hb - 1 is the last row above the baseline. Subtracting this for each glyph puts the bottom
    // of an H on cell row 26, even if emboldening has moved its ink.
    const int sink = hy1 - (hb - 1);  // rows of ink below the baseline
    std::printf("glyph caps: %d rows\n", hy1 - hy0 + 1);

    std::vector<uint8_t> sheet(size_t(W) * H, 0);
    const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ.,";
    for (size_t n = 0; n < chars.size(); ++n) {
        // Ten cells to a row in the order of `chars`: A is at the top left, K starts the second
        // row, and the comma, number 27, ends at column 240 of the third.
        int cellx = int(n % 10) * CELL, celly = int(n / 10) * CELL;
        std::string s(1, chars[n]);
        int base;
        float cap;
        Mask m = render_line(face, s, px_size, 0, 1.f, base, cap, bold);
        // Squeeze the widest letters so they keep a side bearing in the cell.
        const int max_w = 27;
        // A letter 30 wide is drawn again at 26.5 / 30 = 0.88 of its width. The added weight is
        // not scaled with it, so the test below allows one pixel more than the limit.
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
        // Centres the visible ink and not the mask: ink 21 wide leaves 9 columns, 4 on the left
        // and 5 on the right. The 0.25 threshold is the one used for drawing.
        int ox = cellx + (CELL - inkw) / 2 - x0;
        int oy = celly + baseline - base - sink;
        // A tail that would leave the cell (the comma's) is lifted just enough.
        int y1 = -1;
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x)
                if (m.at(x, y) >= 0.25f) y1 = y;
        // If the last inked row would be row 31 of the cell, the glyph moves up by 31 - 29 = 2.
        // Glyphs that fit are not moved.
        oy -= std::max(0, oy + y1 - (celly + CELL - 1));
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x) {
                float a = m.at(x, y);
                if (a < 0.25f) continue;
                int px = ox + x, py = oy + y;
                // Row 0 of a cell has to stay empty, hence the strict comparison for py. The check
                // also keeps a glyph from running into its neighbour.
                check(px >= cellx && px < cellx + CELL && py > celly && py < celly + CELL,
                      "glyph " + s + " stays in rows 1..29 of its cell");
                int row = py - celly;
                uint8_t v;
                if (a < 0.5f) {
                    v = uint8_t(FONT.first);  // soft edge
                } else {
                    // Row 2 gives t = 0 and entry 249, row 14 gives 0.5 and entry 252, row 26
                    // gives 1 and entry 254. A tail below the baseline is clamped to the last
                    // entry.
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
            // The 28 glyphs fill two rows of ten cells and eight cells of the third, so everything
            // right of column 240 there and below row 90 has to be empty.
            bool outside = y >= 90 || (y >= 60 && x >= 240);
            if (cell_row0 || outside) check(v == 0, "font sheet empty outside glyph rows");
        }
    for (size_t n = 0; n < chars.size(); ++n) {
        int cellx = int(n % 10) * CELL, celly = int(n / 10) * CELL, ink = 0;
        for (int y = 0; y < CELL; ++y)
            for (int x = 0; x < CELL; ++x) ink += sheet[size_t(celly + y) * W + cellx + x] != 0;
        // Catches a glyph that came out blank. The full stop and the comma, from number 26 on,
        // have far less ink and get a lower limit.
        check(ink > (n < 26 ? 80 : 10), std::string("glyph has ink: ") + chars[n]);
    }
    return sheet;
}

// ---------------------------------------------------------------------------
// Exit screen.

constexpr int ROWS = 9, COLS = 80;
constexpr uint8_t A_WHITE = 0x0F, A_DARK = 0x08, A_GREY = 0x07;
constexpr uint8_t VLINE = 0xB3, HLINE = 0xC4, CROSS = 0xC5, TR = 0xBF, BL = 0xC0, BR = 0xD9, DOT = 0xFA;

struct Cell {
    // The order of the two fields matches the pairs main writes to exit_screen.bin.
    uint8_t ch = ' ', at = A_GREY;
};
using Screen = std::array<std::array<Cell, COLS>, ROWS>;

// Items joined by pairs of bright dots; a '.' inside an item becomes a single
// dark dot.
std::vector<Cell> framed_line(const std::vector<std::string>& items) {
    // Each separator takes four cells, so n items add 4 * (n - 1) to their own lengths. An item
    // must not contain two dots in a row: make_exit_screen recognises separators by adjacent dots
    // and would reject dark ones.
    std::vector<Cell> out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) {
            out.push_back({' ', A_DARK});
            out.push_back({DOT, A_WHITE});
            out.push_back({DOT, A_WHITE});
            out.push_back({' ', A_DARK});
        }
        for (char ch : items[i]) out.push_back({ch == '.' ? DOT : uint8_t(ch), A_DARK});
    }
    return out;
}

// Most of these strings go into both the exit screen and the scroller text. A new wording
// therefore has to pass the width checks of the framed lines as well as make_message's fixed
// length and its ban on digits and hyphens.
const std::vector<std::string> AFFILIATIONS = {"HarbourNet", "WaveLink", "Fogline", "Driftwood Relay"};
const std::string SOFTWARE = "Beacon BBS";
const std::string STORAGE = "2.1 GB";
const std::string HUB = "SaltNet East Coast Hub";
const std::string OTHER_NET = "Quayside Net";
const std::string PHONE1 = "555.0142.7731", PHONE2 = "555.0142.7732";
const std::string SYSOP = "Tidewalker", COSYSOP = "Mistral", CODER = "Kestrel", ARTIST = "Lumen";

Screen make_exit_screen() {
    Screen s;
    // Rows and columns count from 1 here, as they do in the checks below. Later calls overwrite
    // earlier ones, so lines are drawn whole first and then their ends and highlights are set.
    auto put = [&](int row, int col, uint8_t ch, uint8_t at) { s[row - 1][col - 1] = {ch, at}; };
    for (int r = 1; r <= ROWS; ++r)
        for (int c = 1; c <= COLS; ++c)
            put(r, c, ' ', (r >= 4 && r <= 6 && c > 3 && c < 79) ? A_DARK : A_GREY);
    put(1, 3, VLINE, A_DARK);
    put(2, 3, VLINE, A_GREY);
    for (int c = 1; c <= 78; ++c) put(3, c, HLINE, A_DARK);
    put(3, 3, CROSS, A_WHITE);
    put(3, 4, HLINE, A_WHITE);
    put(3, 2, HLINE, A_GREY);
    put(3, 5, HLINE, A_GREY);
    put(3, 79, TR, A_DARK);
    for (int r = 4; r <= 6; ++r) {
        put(r, 3, VLINE, r == 4 ? A_GREY : A_DARK);
        put(r, 79, VLINE, A_DARK);
    }
    // The highlight at the frame's corner runs over these two cells, which is why the framed text
    // has to start at column 6 or later.
    put(4, 4, ' ', A_GREY);
    put(4, 5, ' ', A_GREY);
    put(7, 3, BL, A_DARK);
    for (int c = 4; c <= 78; ++c) put(7, c, HLINE, A_DARK);
    put(7, 79, BR, A_DARK);

    std::vector<std::string> row5 = {SOFTWARE, STORAGE, HUB, OTHER_NET};
    std::vector<std::string> row6 = {PHONE1, PHONE2, "Sysop " + SYSOP, "Co " + COSYSOP};
    const std::vector<Cell> lines[3] = {framed_line(AFFILIATIONS), framed_line(row5), framed_line(row6)};
    for (int i = 0; i < 3; ++i) {
        int len = int(lines[i].size());
        // 71 is the longest text that the centring below starts at column 6: 4 + (75 - 71) / 2 =
        // 6, whereas 72 would start at 5. The first line is 52 long and starts at 15.
        check(len <= 71, "framed text fits");
        int start = 4 + (75 - len) / 2;  // centred between the frame lines
        check(start >= 6, "framed text clear of the highlight");
        for (int k = 0; k < len; ++k) s[3 + i][start - 1 + k] = lines[i][k];
    }
    std::string prog = "Programmed by " + CODER, art = "Art by " + ARTIST;
    check(prog.size() <= 26 && art.size() <= 22, "credits fit their columns");
    // Padding with spaces gives both credits their full fields, columns 14 to 39 and 40 to 61, so
    // the attribute also covers the blank cells the checks look at.
    prog.resize(26, ' ');
    art.resize(22, ' ');
    for (int k = 0; k < 26; ++k) put(8, 14 + k, uint8_t(prog[k]), A_WHITE);
    for (int k = 0; k < 22; ++k) put(8, 40 + k, uint8_t(art[k]), A_GREY);

    // Checks, cell by cell.
    auto at = [&](int r, int c) { return s[r - 1][c - 1]; };
    auto is = [&](int r, int c, uint8_t ch, uint8_t a) {
        check(at(r, c).ch == ch && at(r, c).at == a,
              "exit screen cell " + std::to_string(r) + "," + std::to_string(c));
    };
    for (int r = 1; r <= ROWS; ++r)
        for (int c = 1; c <= COLS; ++c) {
            Cell k = at(r, c);
            check(k.at == A_WHITE || k.at == A_DARK || k.at == A_GREY, "exit screen attributes");
            bool ok = std::isalnum(k.ch) || (k.ch >= 0x20 && k.ch < 0x7F && std::ispunct(k.ch)) ||
                      k.ch == ' ' || k.ch == VLINE || k.ch == HLINE || k.ch == CROSS || k.ch == TR ||
                      k.ch == BL || k.ch == BR || k.ch == DOT;
            check(ok, "exit screen characters");
            bool frame =
                k.ch == VLINE || k.ch == HLINE || k.ch == CROSS || k.ch == TR || k.ch == BL || k.ch == BR;
            // The comparison works both ways: a frame character out of place fails, and so does a
            // gap in the frame.
            bool expect_frame = ((r == 1 || r == 2) && c == 3) || (r == 3 && c <= 79) ||
                                (r >= 4 && r <= 6 && (c == 3 || c == 79)) || (r == 7 && c >= 3 && c <= 79);
            check(frame == expect_frame,
                  "frame only where drawn: " + std::to_string(r) + "," + std::to_string(c));
        }
    is(1, 3, VLINE, A_DARK);
    is(2, 3, VLINE, A_GREY);
    is(3, 1, HLINE, A_DARK);
    is(3, 2, HLINE, A_GREY);
    is(3, 3, CROSS, A_WHITE);
    is(3, 4, HLINE, A_WHITE);
    is(3, 5, HLINE, A_GREY);
    for (int c = 6; c <= 78; ++c) is(3, c, HLINE, A_DARK);
    is(3, 79, TR, A_DARK);
    check(at(3, 80).ch == ' ', "row 3 column 80 blank");
    is(4, 3, VLINE, A_GREY);
    is(4, 4, ' ', A_GREY);
    is(4, 5, ' ', A_GREY);
    for (int r = 4; r <= 6; ++r) {
        if (r > 4) is(r, 3, VLINE, A_DARK);
        is(r, 79, VLINE, A_DARK);
        for (int c = 4; c <= 78; ++c) {
            Cell k = at(r, c);
            if (k.ch == DOT) {
                // Pairs of dots are bright separators, lone dots belong to numbers.
                bool pair = (c > 4 && at(r, c - 1).ch == DOT) || (c < 78 && at(r, c + 1).ch == DOT);
                check(k.at == (pair ? A_WHITE : A_DARK), "dot colours");
            } else if (r > 4 || c > 5) {
                check(k.at == A_DARK, "framed text is dark grey");
            }
        }
    }
    is(7, 3, BL, A_DARK);
    for (int c = 4; c <= 78; ++c) is(7, c, HLINE, A_DARK);
    is(7, 79, BR, A_DARK);
    for (int c = 14; c <= 39; ++c) check(at(8, c).at == A_WHITE, "programming credit bright");
    for (int c = 40; c <= 61; ++c) check(at(8, c).at == A_GREY, "art credit light grey");
    for (int c = 1; c <= 13; ++c) check(at(8, c).ch == ' ', "credits begin at column 14");
    check(at(8, 14).ch != ' ' && at(8, 40).ch != ' ', "credits start their fields");
    for (int c = 1; c <= COLS; ++c) check(at(9, c).ch == ' ', "row 9 blank");
    for (int c = 1; c <= COLS; ++c)
        if (c != 3) {
            check(at(1, c).ch == ' ' && at(2, c).ch == ' ', "rows 1-2 blank but the line");
        }
    return s;
}

const char* cp437_utf8(uint8_t ch) {
    switch (ch) {
        case VLINE:
            return "\u2502";
        case HLINE:
            return "\u2500";
        case CROSS:
            return "\u253c";
        case TR:
            return "\u2510";
        case BL:
            return "\u2514";
        case BR:
            return "\u2518";
        case DOT:
            return "\u00b7";
        default: {
            // The buffer is shared by all calls, so the result has to be used before the next one.
            // print_exit_screen appends it at once.
            static char b[2];
            b[0] = char(ch);
            b[1] = 0;
            return b;
        }
    }
}

void print_exit_screen(const Screen& s) {
    for (int r = 0; r < ROWS; ++r) {
        std::string line, attrs;
        for (int c = 0; c < COLS; ++c) {
            line += cp437_utf8(s[r][c].ch);
            // Prints a second line below each row with one letter per cell for its attribute: W
            // for white, d for dark, a dot for grey.
            attrs += s[r][c].at == A_WHITE ? 'W' : s[r][c].at == A_DARK ? 'd' : '.';
        }
        std::printf("%s\n%s\n", line.c_str(), attrs.c_str());
    }
}

// Renders the text screen with 8x16 cells: box lines drawn directly, the
// rest with a monospaced face.
void preview_exit_screen(const Screen& s, const std::string& mono_font, const fs::path& path) {
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    check(FT_New_Face(lib, mono_font.c_str(), 0, &face) == 0, "open mono font");
    FT_Set_Pixel_Sizes(face, 0, 13);
    const int cw = 8, chh = 16, sc = 2;
    const int iw = COLS * cw, ih = ROWS * chh;
    std::vector<uint8_t> rgb(size_t(iw) * ih * 3, 0);
    auto colour = [](uint8_t a) { return a == A_WHITE ? 255 : a == A_DARK ? 85 : 170; };
    auto dot = [&](int x, int y, int v) {
        // Parts of a glyph can reach past the edge of the image, so each dot is tested before it
        // is written.
        if (x >= 0 && y >= 0 && x < iw && y < ih)
            for (int k = 0; k < 3; ++k) rgb[(size_t(y) * iw + x) * 3 + k] = uint8_t(v);
    };
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLS; ++c) {
            Cell k = s[r][c];
            int v = colour(k.at), x0 = c * cw, y0 = r * chh;
            // Each box character is split into arms that meet at column 3, row 8 of the cell. The
            // arms run to the cell borders, so adjoining cells connect without a gap.
            bool left = k.ch == HLINE || k.ch == CROSS || k.ch == TR || k.ch == BR;
            bool right = k.ch == HLINE || k.ch == CROSS || k.ch == BL;
            bool up = k.ch == VLINE || k.ch == CROSS || k.ch == BL || k.ch == BR;
            bool down = k.ch == VLINE || k.ch == CROSS || k.ch == TR;
            if (left || right || up || down) {
                if (left)
                    for (int x = 0; x <= 3; ++x) dot(x0 + x, y0 + 8, v);
                if (right)
                    for (int x = 3; x < 8; ++x) dot(x0 + x, y0 + 8, v);
                if (up)
                    for (int y = 0; y <= 8; ++y) dot(x0 + 3, y0 + y, v);
                if (down)
                    for (int y = 8; y < 16; ++y) dot(x0 + 3, y0 + y, v);
                continue;
            }
            if (k.ch == DOT) {
                dot(x0 + 3, y0 + 8, v);
                dot(x0 + 4, y0 + 8, v);
                dot(x0 + 3, y0 + 9, v);
                dot(x0 + 4, y0 + 9, v);
                continue;
            }
            if (k.ch == ' ') continue;
            FT_Load_Char(face, k.ch, FT_LOAD_RENDER);
            FT_Bitmap& bm = face->glyph->bitmap;
            for (unsigned y = 0; y < bm.rows; ++y)
                for (unsigned x = 0; x < bm.width; ++x) {
                    int a = bm.buffer[y * bm.pitch + x];
                    // Coverage is cut at 90 of 255 to give hard dots in the attribute's one grey,
                    // with no soft edges.
                    if (a > 90)
                        dot(x0 + face->glyph->bitmap_left + int(x),
                            y0 + 12 - face->glyph->bitmap_top + int(y), v);
                }
        }
    // Doubles the 640x144 image to 1280x288 by repeating each pixel.
    std::vector<uint8_t> big(size_t(iw) * sc * ih * sc * 3);
    for (int y = 0; y < ih * sc; ++y)
        for (int x = 0; x < iw * sc; ++x)
            for (int k = 0; k < 3; ++k)
                big[(size_t(y) * iw * sc + x) * 3 + k] = rgb[(size_t(y / sc) * iw + x / sc) * 3 + k];
    write_png_rgb(path, iw * sc, ih * sc, big);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

// ---------------------------------------------------------------------------
// Scroller text.

std::string make_message() {
    const std::string name = "Cobalt Lighthouse";
    std::string list;
    for (const std::string& a : AFFILIATIONS) list += a + ", ";
    list += HUB + ", " + OTHER_NET + ", Running " + SOFTWARE + ", Two Point One Gigs";
    const std::string tail = ", Sysop ... " + SYSOP + ", Co ... " + COSYSOP + ", Programming by " + CODER +
                             " ...Art by " + ARTIST + " ...";
    // The five spaces after the name and the thirteen at the end are part of the text; the checks
    // below require both, along with the exact total length.
    std::string msg = name + std::string(5, ' ') + list + tail + std::string(13, ' ');
    std::printf("message length: %zu\n", msg.size());
    check(msg.size() == 241, "message is 241 bytes");
    check(msg.rfind(name + "     ", 0) == 0 && msg[name.size() + 5] != ' ',
          "message opens with the name and five spaces");
    check(msg.substr(msg.size() - 16) == "..." + std::string(13, ' '), "message ends with ... and 13 spaces");
    // npos is the largest size_t, so a missing earlier part breaks the chain of comparisons by
    // itself. Just the last position, t, would pass while missing and needs a test of its own.
    size_t p = msg.find(", Sysop ... " + SYSOP);
    size_t q = msg.find(", Co ... " + COSYSOP);
    size_t r = msg.find(", Programming by " + CODER);
    size_t t = msg.find(" ...Art by " + ARTIST + " ...");
    check(p != std::string::npos && p < q && q < r && r < t && t != std::string::npos,
          "message credits in order");
    for (char ch : msg) {
        check(ch >= 0x20 && ch < 0x7F, "message is printable ASCII");
        check(ch != '+' && ch != '-', "no speed markers in the message");
        // isdigit is undefined for negative values other than EOF, hence the cast from char.
        check(!std::isdigit(static_cast<unsigned char>(ch)), "no digits in the message");
    }
    return msg;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_art <repo-root> [preview-dir]\n");
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path preview = argc > 2 ? fs::path(argv[2]) : fs::path();
    const fs::path data = root / "data";
    fs::create_directories(data);
    if (!preview.empty()) fs::create_directories(preview);

    // abort() need not flush stdio, so without this the figures printed before a failed check
    // could be lost.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    FcInit();
    // All three fonts are resolved before the first output is written, so a missing one stops the
    // run while the existing art is untouched.
    const std::string logo_font = find_font("DejaVu Sans:style=Bold", "DejaVu Sans", "Bold");
    const std::string glyph_font = find_font("Nimbus Sans Narrow:style=Bold", "Nimbus Sans Narrow", "Bold");
    const std::string mono_font = find_font("DejaVu Sans Mono:style=Book", "DejaVu Sans Mono", "Book");

    const Palette pal = make_palette();

    std::vector<uint8_t> picture = make_picture(pal, logo_font, preview);
    // The file is read back right after writing, so a bad one stops the run before the next output
    // is made.
    write_png_indexed(data / "picture.png", picture, pal);
    verify_png(data / "picture.png", picture, pal);

    std::vector<uint8_t> sheet = make_font_sheet(glyph_font);
    write_png_indexed(data / "font.png", sheet, pal);
    verify_png(data / "font.png", sheet, pal);

    Screen screen = make_exit_screen();
    {
        std::vector<uint8_t> bytes;
        for (const auto& row : screen)
            for (const Cell& c : row) {
                bytes.push_back(c.ch);
                bytes.push_back(c.at);
            }
        // 9 rows of 80 cells with two bytes each make 1440.
        check(bytes.size() == 1440, "exit screen is 1440 bytes");
        // The stream is a temporary that closes at the end of this statement, so the size test
        // that follows sees all the bytes. Binary mode keeps byte values from being translated as
        // line ends.
        std::ofstream(data / "exit_screen.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        check(fs::file_size(data / "exit_screen.bin") == 1440, "exit screen written");
    }

    const std::string msg = make_message();
    std::ofstream(data / "message.txt", std::ios::binary).write(msg.data(), std::streamsize(msg.size()));
    check(fs::file_size(data / "message.txt") == 241, "message written");

    if (!preview.empty()) {
        write_preview(preview / "picture_3x.png", picture, pal, 3);
        // The crop begins at column 96 and is 224 wide, ending exactly at the picture's right
        // edge; a wider one would read into the next row.
        write_preview(preview / "logo_6x.png", picture, pal, 6, 96, 0, 224, 96);
        write_preview(preview / "coast_5x.png", picture, pal, 5, 0, 20, 160, 180);
        write_preview(preview / "font_3x.png", sheet, pal, 3);
        write_preview(preview / "font_8x.png", sheet, pal, 8, 0, 0, 150, 90);
        preview_exit_screen(screen, mono_font, preview / "exit_screen.png");
        print_exit_screen(screen);
    }
    std::printf("art written to %s\n", data.string().c_str());
    return 0;
}
