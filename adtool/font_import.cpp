#include "font_import.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "ad_format.h"

namespace ad {

namespace fs = std::filesystem;

namespace {

constexpr int oversample = 8;
constexpr std::uintmax_t font_max_bytes = std::uintmax_t{64} << 20;

// Coverage, 0 to 1 a pixel, with the baseline's row.
struct mask {
    int w = 0, h = 0, baseline = 0;
    std::vector<float> a;
    float at(int x, int y) const {
        return x < 0 || y < 0 || x >= w || y >= h ? 0.f : a[static_cast<std::size_t>(y) * w + x];
    }
};

struct face_closer {
    void operator()(FT_Face f) const { FT_Done_Face(f); }
};
struct library_closer {
    void operator()(FT_Library l) const { FT_Done_FreeType(l); }
};

// One character at `px_size` pixels, squeezed across by `xscale`, made
// `embolden` pixels bolder, rendered 8 x 8 finer and averaged down.
mask render(FT_Face face, const std::string& file, char ch, float px_size, float xscale, float embolden) {
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::lround(px_size * oversample)));
    FT_Matrix matrix{static_cast<FT_Fixed>(xscale * 65536), 0, 0, 0x10000};
    FT_Set_Transform(face, &matrix, nullptr);
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(static_cast<unsigned char>(ch)));
    if (index == 0)
        throw std::runtime_error(file + ": the font has no glyph for '" + std::string(1, ch) + "'");
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING) != 0)
        throw std::runtime_error(file + ": FreeType cannot load the glyph for '" + std::string(1, ch) + "'");
    if (embolden > 0 && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
        FT_Outline_Embolden(&face->glyph->outline, static_cast<FT_Pos>(embolden * oversample * 64));
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        throw std::runtime_error(file + ": FreeType cannot draw the glyph for '" + std::string(1, ch) + "'");
    FT_Set_Transform(face, nullptr, nullptr);
    const FT_Bitmap& bm = face->glyph->bitmap;
    const int bx = face->glyph->bitmap_left, by = -face->glyph->bitmap_top;
    // Align the fine canvas so the baseline falls on a pixel boundary.
    const int ox = bx - ((bx % oversample) + oversample) % oversample;
    const int oy = by - ((by % oversample) + oversample) % oversample;
    mask m;
    m.w = (bx + static_cast<int>(bm.width) - ox + oversample - 1) / oversample;
    m.h = (by + static_cast<int>(bm.rows) - oy + oversample - 1) / oversample;
    m.baseline = -oy / oversample;
    m.a.assign(static_cast<std::size_t>(std::max(0, m.w * m.h)), 0.f);
    for (unsigned y = 0; y < bm.rows; ++y)
        for (unsigned x = 0; x < bm.width; ++x) {
            const int fx = bx + static_cast<int>(x) - ox, fy = by + static_cast<int>(y) - oy;
            const float v = bm.buffer[static_cast<long>(y) * bm.pitch + x] / 255.f;
            m.a[static_cast<std::size_t>(fy / oversample) * m.w + fx / oversample] +=
                v / (oversample * oversample);
        }
    return m;
}

// Rows and columns where coverage reaches `level`.
struct ink_box {
    int x0, y0, x1, y1;
    bool empty() const { return x1 < x0; }
};
ink_box ink(const mask& m, float level) {
    ink_box b{m.w, m.h, -1, -1};
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            if (m.at(x, y) >= level) {
                b.x0 = std::min(b.x0, x);
                b.x1 = std::max(b.x1, x);
                b.y0 = std::min(b.y0, y);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

// Whether a glyph's name (when the font names its glyphs) is the letter's:
// "A", "A.alt", "A_1", "uni0041" or "u0041".
bool named_as(const std::string& name, char letter) {
    const std::string base = name.substr(0, name.find_first_of("._"));
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(static_cast<unsigned char>(letter)));
    return base == std::string(1, letter) || base == std::string("uni") + hex ||
           base == std::string("u") + hex;
}

// A font whose glyphs for the letters all have names, none of them a
// letter's: a symbol font, whose pictures (stars, arrows, Greek) its
// character map gives for A to Z. Without glyph names it cannot be told.
bool without_latin_letters(FT_Face face) {
    if (!FT_HAS_GLYPH_NAMES(face)) return false;
    bool named = false;
    for (const char* set : {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"})
        for (const char* c = set; *c; ++c) {
            const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(*c));
            char name[64] = {};
            if (index == 0 || FT_Get_Glyph_Name(face, index, name, sizeof name) != 0 || !name[0]) continue;
            named = true;
            if (named_as(name, *c)) return false;
        }
    return named;
}

}  // namespace

std::vector<std::uint8_t> render_font_sheet(const fs::path& font, std::string* warning) {
    const std::string file = font.string();
    std::string why;
    const auto in = open_regular(font, why);
    if (!in) throw std::runtime_error("cannot open " + file + ": " + why);
    struct stat st {};
    fstat(fileno(in.get()), &st);
    const auto bytes = static_cast<std::uintmax_t>(st.st_size);
    if (bytes > font_max_bytes)
        throw std::runtime_error(file + ": " + std::to_string(bytes) + " bytes, more than the " +
                                 std::to_string(font_max_bytes) + " accepted");
    std::vector<FT_Byte> data(static_cast<std::size_t>(bytes));
    if (std::fread(data.data(), 1, data.size(), in.get()) != data.size())
        throw std::runtime_error(
            "cannot read " + file + ": " +
            (std::ferror(in.get()) ? std::strerror(errno) : "it was cut short while read"));
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType cannot start");
    std::unique_ptr<FT_LibraryRec_, library_closer> library_owner(library);
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), 0, &face) != 0)
        throw std::runtime_error(file + ": not a font FreeType can read (TrueType or OpenType)");
    std::unique_ptr<FT_FaceRec_, face_closer> face_owner(face);
    if (!FT_IS_SCALABLE(face))
        throw std::runtime_error(file + ": a bitmap font; the glyphs are drawn from outlines");

    if (warning && without_latin_letters(face)) {
        char name[64] = {};
        FT_Get_Glyph_Name(face, FT_Get_Char_Index(face, 'A'), name, sizeof name);
        *warning = std::string("no Latin letters: a symbol font (its glyph for 'A' is \"") + name +
                   "\"); the scroller shows its symbols";
    }

    constexpr float cap_want = 25.f, bold = 1.f;
    constexpr int baseline = 27, cap_top = baseline - 25, widest = 27;
    // The size at which the emboldened H is 25 rows tall.
    const mask probe = render(face, file, 'H', 100.f, 1.f, 0.f);
    const ink_box probe_ink = ink(probe, 0.5f);
    if (probe_ink.empty()) throw std::runtime_error(file + ": the glyph for 'H' is empty");
    const float cap_at_100 = float(probe_ink.y1 - probe_ink.y0 + 1);
    const float px_size = 100.f * (cap_want - bold) / cap_at_100;
    const mask h = render(face, file, 'H', px_size, 1.f, bold);
    const ink_box h_ink = ink(h, 0.5f);
    const int sink = h_ink.y1 - (h.baseline - 1);  // rows of ink below the baseline

    std::vector<std::uint8_t> sheet(sheet_bytes, 0);
    for (const char* c = glyph_characters; *c; ++c) {
        const cell at = *glyph_cell(static_cast<std::uint8_t>(*c));
        mask m = render(face, file, *c, px_size, 1.f, bold);
        if (m.w > widest) m = render(face, file, *c, px_size, (float(widest) - 0.5f) / float(m.w), bold);
        const ink_box box = ink(m, 0.25f);
        if (box.empty()) continue;  // check reports the empty cell
        int ox = at.x + (glyph_size - (box.x1 - box.x0 + 1)) / 2 - box.x0;
        int oy = at.y + baseline - m.baseline - sink;
        // Kept inside rows 1 to 29 and the cell's columns: a tail is lifted, a
        // tall accent or a wide letter cut (check would refuse it otherwise).
        oy -= std::max(0, oy + box.y1 - (at.y + glyph_size - 1));
        oy += std::max(0, at.y + 1 - (oy + box.y0));
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x) {
                const float a = m.at(x, y);
                if (a < 0.25f) continue;
                const int px = ox + x, py = oy + y;
                if (px < at.x || px >= at.x + glyph_size || py <= at.y || py >= at.y + glyph_size) continue;
                const int row = py - at.y;
                std::uint8_t v = static_cast<std::uint8_t>(font_ramp_first);  // soft edge
                if (a >= 0.5f) {
                    const float t =
                        std::clamp(float(row - cap_top) / float(baseline - cap_top - 1), 0.f, 1.f);
                    v = static_cast<std::uint8_t>(font_ramp_first + 1 + std::lround(t * 5.f));
                }
                sheet[static_cast<std::size_t>(py) * sheet_width + px] = v;
            }
    }
    return sheet;
}

}  // namespace ad
