/*
 * Turns finished art into something a person can look at: enlarged picture regions and a drawing
 * of the exit screen, both as RGB PNGs, and a text dump on standard output. The functions share no
 * state. Both image makers fill a plain RGB buffer and pass it to write_png_rgb, while both exit
 * screen functions find a cell by its offset and read the character there and the attribute in the
 * next byte.
 */
#include "previews.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>

#include "cp437.h"
#include "exit_screen.h"
#include "png_files.h"
#include "text_screen.h"

namespace art {

namespace fs = std::filesystem;

void write_preview(const fs::path& path, const std::vector<uint8_t>& px, const Palette& pal, int scale,
                   int x0, int y0, int w, int h) {
    std::vector<uint8_t> rgb(size_t(w) * scale * h * scale * 3);
    for (int y = 0; y < h * scale; ++y)
        for (int x = 0; x < w * scale; ++x) {
            // Integer division repeats each source pixel: at scale 3, output columns 0 to 2 all
            // read column x0. Nothing clips here, so the region must lie inside the picture.
            const Rgb6 c = pal[px[size_t(y0 + y / scale) * W + x0 + x / scale]];
            uint8_t* o = &rgb[(size_t(y) * w * scale + x) * 3];
            // Widens 6 bits to 8 by repeating the top two bits at the bottom, so 63 becomes 255
            // and 32 becomes 130.
            o[0] = uint8_t((c.r << 2) | (c.r >> 4));
            o[1] = uint8_t((c.g << 2) | (c.g >> 4));
            o[2] = uint8_t((c.b << 2) | (c.b >> 4));
        }
    write_png_rgb(path, w * scale, h * scale, rgb);
}

void preview_exit_screen(std::span<const uint8_t> cells, const std::string& mono_font, const fs::path& path) {
    FT_Library lib;
    FT_Init_FreeType(&lib);
    FT_Face face;
    check(FT_New_Face(lib, mono_font.c_str(), 0, &face) == 0, "open mono font");
    FT_Set_Pixel_Sizes(face, 0, 13);
    const int cw = 8, chh = 16, sc = 2;
    const int iw = COLS * cw, ih = ROWS * chh;
    std::vector<uint8_t> rgb(size_t(iw) * ih * 3, 0);
    auto colour = [](uint8_t a) { return a == A_WHITE ? 255 : a == A_DARK ? 85 : 170; };
    // Clips to the image, because a glyph may overhang the cell it is placed in.
    auto dot = [&](int x, int y, int v) {
        if (x >= 0 && y >= 0 && x < iw && y < ih)
            for (int k = 0; k < 3; ++k) rgb[(size_t(y) * iw + x) * 3 + k] = uint8_t(v);
    };
    // Only the cells that show something are drawn.
    const int rows = platform::rows_in_use(cells, ROWS);
    for (int r = 0; r < rows; ++r) {
        const int columns = platform::columns_in_use(cells, r);
        for (int c = 0; c < columns; ++c) {
            const size_t at = platform::cell_offset(r, c);
            const uint8_t ch = cells[at], attribute = cells[at + 1];
            if (platform::blank_cell(ch, attribute)) continue;
            int v = colour(attribute), x0 = c * cw, y0 = r * chh;
            // Each box character is split into arms that meet at column 3, row 8 of the cell and
            // run to its edges, so lines in neighbouring cells join.
            bool left = ch == HLINE || ch == CROSS || ch == TR || ch == BR;
            bool right = ch == HLINE || ch == CROSS || ch == BL;
            bool up = ch == VLINE || ch == CROSS || ch == BL || ch == BR;
            bool down = ch == VLINE || ch == CROSS || ch == TR;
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
            if (ch == DOT) {
                dot(x0 + 3, y0 + 8, v);
                dot(x0 + 4, y0 + 8, v);
                dot(x0 + 3, y0 + 9, v);
                dot(x0 + 4, y0 + 9, v);
                continue;
            }
            FT_Load_Char(face, platform::cp437_to_unicode(ch), FT_LOAD_RENDER);
            // The bitmap belongs to the face and the next FT_Load_Char replaces it, so it is drawn
            // at once.
            FT_Bitmap& bm = face->glyph->bitmap;
            for (unsigned y = 0; y < bm.rows; ++y)
                for (unsigned x = 0; x < bm.width; ++x) {
                    int a = bm.buffer[y * bm.pitch + x];
                    // Coverage above 90 of 255 becomes a solid dot, which leaves no soft edges.
                    // The baseline is 12 rows down the cell: a bitmap_top of 9 starts the glyph on
                    // row 3.
                    if (a > 90)
                        dot(x0 + face->glyph->bitmap_left + int(x),
                            y0 + 12 - face->glyph->bitmap_top + int(y), v);
                }
        }
    }
    std::vector<uint8_t> big(size_t(iw) * sc * ih * sc * 3);
    for (int y = 0; y < ih * sc; ++y)
        for (int x = 0; x < iw * sc; ++x)
            for (int k = 0; k < 3; ++k)
                big[(size_t(y) * iw * sc + x) * 3 + k] = rgb[(size_t(y / sc) * iw + x / sc) * 3 + k];
    write_png_rgb(path, iw * sc, ih * sc, big);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

void print_exit_screen(std::span<const uint8_t> cells) {
    for (int r = 0; r < ROWS; ++r) {
        std::string line, attrs;
        for (int c = 0; c < COLS; ++c) {
            const size_t at = platform::cell_offset(r, c);
            line += platform::cp437_to_utf8(cells[at]);
            // One letter per cell keeps the attributes lined up under the text.
            attrs += cells[at + 1] == A_WHITE ? 'W' : cells[at + 1] == A_DARK ? 'd' : '.';
        }
        std::printf("%s\n%s\n", line.c_str(), attrs.c_str());
    }
}

}  // namespace art
