/*
 * Finds a font file through fontconfig and turns a line of text into a coverage mask with
 * FreeType. render_line draws each glyph at OS times the wanted size, places it along a pen
 * position and gathers the bounds, then merges the glyphs on one large canvas and averages that
 * down to output pixels. FreeType reuses one glyph slot per face, so bitmaps are copied out before
 * the next character is loaded.
 */
#include "fonts.h"

#include FT_OUTLINE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace art {

std::string find_font(const char* pattern, const char* want_family, const char* want_style) {
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    // Both substitutions must come before FcFontMatch, which expects a pattern already filled in
    // by the configuration and the defaults.
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res;
    FcPattern* m = FcFontMatch(nullptr, pat, &res);
    check(m != nullptr, std::string("font found for ") + pattern);
    FcChar8* file = nullptr;
    FcChar8* family = nullptr;
    FcChar8* style = nullptr;
    // The strings belong to the matched pattern and die with it, so they are copied before
    // FcPatternDestroy. A property the face lacks leaves its pointer null, and the family and
    // style then become empty text.
    FcPatternGetString(m, FC_FILE, 0, &file);
    FcPatternGetString(m, FC_FAMILY, 0, &family);
    FcPatternGetString(m, FC_STYLE, 0, &style);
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

Mask render_line(FT_Face face, const std::string& s, float px_size, float tracking, float xscale,
                 int& baseline, float& cap, float embolden) {
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(std::lround(px_size * OS)));
    // Fixed point with 16 fraction bits, so 0x10000 is 1: widths are scaled and heights are left
    // alone.
    FT_Matrix mtx{FT_Fixed(xscale * 65536), 0, 0, 0x10000};
    FT_Set_Transform(face, &mtx, nullptr);
    check(FT_Load_Char(face, 'H', FT_LOAD_NO_HINTING) == 0, "load H");
    // Metrics come in 64ths of an oversampled pixel: 12288 / 64 / 8 = 24 output pixels. Read
    // before any emboldening, so the added weight is not in it.
    cap = float(face->glyph->metrics.height) / 64.f / OS;

    struct Placed {
        int x, y, w, h;
        std::vector<uint8_t> bits;
    };
    std::vector<Placed> glyphs;
    // Counted in oversampled pixels, kept as a float and rounded for each glyph, so that rounding
    // errors do not add up along the line.
    float pen = 0;
    FT_UInt prev = 0;
    int minx = 1 << 30, maxx = -(1 << 30), miny = 1 << 30, maxy = -(1 << 30);
    for (char ch : s) {
        FT_UInt gi = FT_Get_Char_Index(face, FT_ULong(ch));
        if (prev && gi && FT_HAS_KERNING(face)) {
            FT_Vector k;
            FT_Get_Kerning(face, prev, gi, FT_KERNING_UNFITTED, &k);
            // Kerning does not pass through the face's transform, so xscale is applied by hand;
            // the advance added further down has been through it already.
            pen += float(k.x) / 64.f * xscale;
        }
        check(FT_Load_Glyph(face, gi, FT_LOAD_NO_HINTING) == 0, "load glyph");
        if (embolden > 0 && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
            FT_Outline_Embolden(&face->glyph->outline, FT_Pos(embolden * OS * 64));
        check(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0, "render glyph");
        FT_Bitmap& bm = face->glyph->bitmap;
        Placed p;
        p.x = int(std::lround(pen)) + face->glyph->bitmap_left;
        // bitmap_top counts upwards from the baseline; negated, rows grow downwards with the
        // baseline at 0.
        p.y = -face->glyph->bitmap_top;
        p.w = int(bm.width);
        p.h = int(bm.rows);
        p.bits.resize(size_t(p.w) * p.h);
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) p.bits[size_t(y) * p.w + x] = bm.buffer[y * bm.pitch + x];
        // A space has no bitmap and must not stretch the bounds; its advance still moves the pen.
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
    // The transform stays set on the face between calls, so it is cleared for the next user.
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
                // The larger value wins where neighbouring glyphs overlap; a sum could pass 1.
                d = std::max(d, v);
            }
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            float sum = 0;
            for (int j = 0; j < OS; ++j)
                for (int i = 0; i < OS; ++i) sum += big[size_t(y * OS + j) * cw * OS + x * OS + i];
            m.a[size_t(y) * cw + x] = sum / (OS * OS);
        }
    // oy is a multiple of OS, so the division is exact: -200 gives row 25, the first row below the
    // baseline.
    baseline = -oy / OS;
    return m;
}

}  // namespace art
