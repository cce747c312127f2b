// Build-time tool: makes the text screen's 8 x 16 code page 437 font. Letters,
// digits and symbols are DejaVu Sans Mono rasterised by FreeType in black and
// white at the size whose advance fits 8 dots; the shades, blocks and
// line-drawing characters (B0h to DFh) are drawn here instead, so that they
// meet their neighbours edge to edge as on a VGA card.
//
//   text_font_gen FONT.ttf OUTPUT.cpp
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cp437.h"
#include "program_options.h"

namespace {

constexpr platform::program_about about{
    "text_font_gen",
    "usage: text_font_gen FONT.ttf OUTPUT.cpp\n"
    "\n"
    "Build-time tool: makes the text screen's 8 x 16 code page 437 font from a\n"
    "monospaced TrueType font (the shades, blocks and line-drawing characters are\n"
    "drawn, not taken from it), written to OUTPUT.cpp.\n"
    "\n"
    "Options: --help (this text), --version.\n"
    "Exit status: 0 written, 1 the font cannot be loaded or the file written,\n"
    "2 bad usage.\n",
    INTRO_VERSION};

using glyph = std::array<std::uint8_t, 16>;

constexpr int baseline = 12;  // rows 0 to 11 above it, as in the VGA ROM font

void set(glyph& g, int x, int y) {
    if (x >= 0 && x < 8 && y >= 0 && y < 16) g[y] |= static_cast<std::uint8_t>(0x80 >> x);
}

// Line drawing. Arms: up, down, left, right; 0 none, 1 single, 2 double.
struct arms {
    int up, down, left, right;
};

// B3h to DAh in order.
constexpr arms box_arms[] = {
    {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 2, 1, 0}, {0, 2, 1, 0}, {0, 1, 2, 0}, {2, 2, 2, 0},
    {2, 2, 0, 0}, {0, 2, 2, 0}, {2, 0, 2, 0}, {2, 0, 1, 0}, {1, 0, 2, 0}, {0, 1, 1, 0}, {1, 0, 0, 1},
    {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {1, 1, 0, 2}, {2, 2, 0, 1},
    {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 0, 2, 2}, {0, 2, 2, 2}, {2, 2, 0, 2}, {0, 0, 2, 2}, {2, 2, 2, 2},
    {1, 0, 2, 2}, {2, 0, 1, 1}, {0, 1, 2, 2}, {0, 2, 1, 1}, {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 2},
    {0, 2, 0, 1}, {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 1, 0, 1}};

// Vertical strokes are two dots wide, horizontal ones one dot high.
constexpr int v_single = 3, v_left = 2, v_right = 5;  // first column of each stroke
constexpr int h_single = 8, h_top = 7, h_bottom = 9;

glyph draw_box(const arms& a) {
    glyph g{};
    // Horizontal arms: left (x from 0) and right (x to 7).
    auto horizontal = [&](int weight, bool left_arm) {
        if (!weight) return;
        const int opposite = left_arm ? a.right : a.left;
        const int across = std::max(a.up, a.down);  // the vertical strokes' weight
        const bool through = a.up && a.down;
        for (int line = 0; line < weight; ++line) {
            const int y = weight == 1 ? h_single : (line == 0 ? h_top : h_bottom);
            const int side = weight == 1 ? 0 : (line == 0 ? a.up : a.down);  // the arm on this line's side
            int reach;  // how far past the edge toward the middle: the last (or first) column drawn
            enum { near_stroke, far_stroke, centre, full } stop;
            if (weight == 2 && side == 2)
                stop = near_stroke;
            else if (opposite == weight)
                stop = full;
            else if (across == 2)
                stop = (weight == 1 && through) ? near_stroke : far_stroke;
            else
                stop = centre;
            if (left_arm) {
                reach = stop == full          ? 7
                        : stop == centre      ? v_single + 1
                        : stop == near_stroke ? v_left + 1
                                              : v_right + 1;
                for (int x = 0; x <= reach; ++x) set(g, x, y);
            } else {
                reach = stop == full ? 0 : stop == centre ? v_single : stop == near_stroke ? v_right : v_left;
                for (int x = reach; x < 8; ++x) set(g, x, y);
            }
        }
    };
    auto vertical = [&](int weight, bool up_arm) {
        if (!weight) return;
        const int opposite = up_arm ? a.down : a.up;
        const int across = std::max(a.left, a.right);
        const bool through = a.left && a.right;
        for (int line = 0; line < weight; ++line) {
            const int x = weight == 1 ? v_single : (line == 0 ? v_left : v_right);
            const int side = weight == 1 ? 0 : (line == 0 ? a.left : a.right);
            enum { near_stroke, far_stroke, centre, full } stop;
            if (weight == 2 && side == 2)
                stop = near_stroke;
            else if (opposite == weight)
                stop = full;
            else if (across == 2)
                stop = (weight == 1 && through) ? near_stroke : far_stroke;
            else
                stop = centre;
            int from, to;
            if (up_arm) {
                from = 0;
                to = stop == full ? 15 : stop == centre ? h_single : stop == near_stroke ? h_top : h_bottom;
            } else {
                to = 15;
                from = stop == full ? 0 : stop == centre ? h_single : stop == near_stroke ? h_bottom : h_top;
            }
            for (int y = from; y <= to; ++y) {
                set(g, x, y);
                set(g, x + 1, y);
            }
        }
    };
    horizontal(a.left, true);
    horizontal(a.right, false);
    vertical(a.up, true);
    vertical(a.down, false);
    return g;
}

glyph drawn(int c) {
    glyph g{};
    switch (c) {
        case 0xB0:  // light shade, a quarter of the dots
            for (int y = 0; y < 16; ++y) g[y] = y % 2 ? 0x88 : 0x22;
            return g;
        case 0xB1:  // medium shade, a checkerboard
            for (int y = 0; y < 16; ++y) g[y] = y % 2 ? 0xAA : 0x55;
            return g;
        case 0xB2:  // dark shade, three dots in four
            for (int y = 0; y < 16; ++y) g[y] = y % 2 ? 0x77 : 0xDD;
            return g;
        case 0xDB:
            g.fill(0xFF);
            return g;
        case 0xDC:
            for (int y = 8; y < 16; ++y) g[y] = 0xFF;
            return g;
        case 0xDD:
            g.fill(0xF0);
            return g;
        case 0xDE:
            g.fill(0x0F);
            return g;
        case 0xDF:
            for (int y = 0; y < 8; ++y) g[y] = 0xFF;
            return g;
        default:
            return draw_box(box_arms[c - 0xB3]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && argv[1][0] == '-' && argv[1][1])
        if (const auto status = platform::read_command_line(argc, argv, about)) return *status;
    if (argc != 3) {
        std::fprintf(stderr, "usage: text_font_gen FONT.ttf OUTPUT.cpp\n");
        return 2;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face)) {
        std::fprintf(stderr, "text_font_gen: cannot load %s\n", argv[1]);
        return 1;
    }
    // The largest size whose advance is at most 8 dots and whose ink stays in 16 rows.
    int size = 16;
    for (; size > 8; --size) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
        FT_Load_Char(face, 'M', FT_LOAD_DEFAULT);
        if ((face->glyph->advance.x >> 6) <= 8) break;
    }
    std::array<glyph, 256> font{};
    for (int c = 0; c < 256; ++c) {
        if (c >= 0xB0 && c <= 0xDF) {
            font[c] = drawn(c);
            continue;
        }
        const char32_t cp = platform::cp437_to_unicode(static_cast<std::uint8_t>(c));
        if (c == 0 || c == 0x20 || c == 0xFF || cp == 0) continue;
        if (FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) continue;
        const FT_GlyphSlot s = face->glyph;
        const FT_Bitmap& b = s->bitmap;
        const int advance = static_cast<int>(s->advance.x >> 6);
        const int left = s->bitmap_left + (8 - advance) / 2;
        for (unsigned row = 0; row < b.rows; ++row)
            for (unsigned col = 0; col < b.width; ++col) {
                const std::uint8_t byte = b.buffer[row * static_cast<unsigned>(b.pitch) + col / 8];
                const bool on = b.pixel_mode == FT_PIXEL_MODE_MONO
                                    ? (byte >> (7 - col % 8)) & 1
                                    : b.buffer[row * static_cast<unsigned>(b.pitch) + col] >= 128;
                if (on)
                    set(font[c], left + static_cast<int>(col),
                        baseline - s->bitmap_top + static_cast<int>(row));
            }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    std::FILE* out = std::fopen(argv[2], "w");
    if (!out) {
        std::fprintf(stderr, "text_font_gen: cannot write %s\n", argv[2]);
        return 1;
    }
    std::fprintf(out, "// Made by text_font_gen from DejaVu Sans Mono at %d px; do not edit.\n", size);
    std::fprintf(
        out,
        "#include \"text_image.h\"\n\nnamespace textmode {\n\nconst std::uint8_t text_font[256][16] = {\n");
    for (int c = 0; c < 256; ++c) {
        std::fprintf(out, "    {");
        for (int y = 0; y < 16; ++y) std::fprintf(out, "0x%02X%s", font[c][y], y < 15 ? ", " : "");
        std::fprintf(out, "},\n");
    }
    std::fprintf(out, "};\n\n}  // namespace textmode\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
