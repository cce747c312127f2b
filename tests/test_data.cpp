// The built-in data: the properties the effects rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "builtin.h"
#include "effects.h"

namespace {

std::array<std::uint8_t, 3> entry(int n) {
    return {intro_palette[static_cast<std::size_t>(3 * n)],
            intro_palette[static_cast<std::size_t>(3 * n + 1)],
            intro_palette[static_cast<std::size_t>(3 * n + 2)]};
}

std::uint8_t cell(int row, int column) {  // character, rows and columns from 1
    return exit_screen[static_cast<std::size_t>(160 * (row - 1) + 2 * (column - 1))];
}

std::uint8_t attribute(int row, int column) {
    return exit_screen[static_cast<std::size_t>(160 * (row - 1) + 2 * (column - 1) + 1)];
}

}  // namespace

TEST(BuiltinPalette, HoldsSixBitColoursAndTheScrollersRamps) {
    for (std::uint8_t v : intro_palette) ASSERT_LE(v, 63);
    EXPECT_EQ(entry(0), (std::array<std::uint8_t, 3>{0, 0, 0}));
    const std::array<std::array<std::uint8_t, 3>, 7> font = {
        {{0, 7, 22}, {0, 7, 36}, {0, 8, 39}, {0, 9, 49}, {0, 9, 54}, {0, 10, 60}, {0, 10, 61}}};
    const std::array<std::array<std::uint8_t, 3>, 7> mirror = {
        {{0, 0, 0}, {0, 1, 7}, {0, 2, 14}, {0, 4, 23}, {0, 6, 29}, {0, 8, 39}, {0, 10, 49}}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(entry(248 + i), font[static_cast<std::size_t>(i)]) << 248 + i;
        EXPECT_EQ(entry(240 + i), mirror[static_cast<std::size_t>(i)]) << 240 + i;
        // The mirror draws font colour p as p - 8: a darker shade of the same ramp.
        const auto lit = entry(248 + i);
        const auto dark = entry(248 + i - 8);
        EXPECT_LE(dark[2], lit[2]);
    }
}

TEST(BuiltinPicture, LeavesTheScrollersAreasBlack) {
    for (int x = 0; x < 320; ++x) ASSERT_EQ(intro_picture[static_cast<std::size_t>(x)], 0) << "row 0";
    for (int y = 103; y <= 193; ++y)
        for (int x = 150; x < 320; ++x)
            ASSERT_EQ(intro_picture[static_cast<std::size_t>(320 * y + x)], 0) << x << "," << y;
    // The top of the lettering along the bottom, which the lowest mirror covers.
    int lettering = 0;
    for (int y = 194; y <= 195; ++y)
        for (int x = 150; x < 320; ++x)
            if (intro_picture[static_cast<std::size_t>(320 * y + x)] != 0) {
                ++lettering;
                EXPECT_TRUE(x >= 158 && x <= 317) << x << "," << y;
            }
    EXPECT_EQ(lettering, 49);
    // And it is a picture: most of the rest is not black, and it uses many colours.
    int lit = 0;
    std::array<bool, 256> used{};
    for (int y = 1; y < 200; ++y)
        for (int x = 0; x < 150; ++x) {
            const std::uint8_t p = intro_picture[static_cast<std::size_t>(320 * y + x)];
            lit += p != 0;
            used[p] = true;
        }
    EXPECT_GT(lit, 199 * 150 / 2);
    EXPECT_GT(std::count(used.begin(), used.end(), true), 32);
}

TEST(BuiltinFont, CellsHoldShadedGlyphsBelowAnEmptyTopRow) {
    for (std::size_t i = 0; i < font_sheet.size(); ++i) {
        const std::uint8_t p = font_sheet[i];
        ASSERT_TRUE(p == 0 || (p >= 248 && p <= 254)) << i;
        if (i >= 320 * 90) {
            ASSERT_EQ(p, 0) << "row " << i / 320;
        }
    }
    for (int c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ.,")) {
        const cell_origin o = glyph_cell_origin(static_cast<std::uint8_t>(c));
        int pixels = 0;
        int top = 255, bottom = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) {
                const std::uint8_t p = font_sheet[static_cast<std::size_t>(320 * (o.y + y) + o.x + x)];
                if (y == 0) {
                    ASSERT_EQ(p, 0) << static_cast<char>(c) << " top row";
                }
                if (p) {
                    ++pixels;
                    if (y < 10) top = std::min<int>(top, p);
                    if (y > 20) bottom = std::max<int>(bottom, p);
                }
            }
        EXPECT_GT(pixels, c == '.' || c == ',' ? 8 : 80) << static_cast<char>(c);
        // Shaded top to bottom along the ramp.
        if (c != '.' && c != ',') {
            EXPECT_LT(top, bottom) << static_cast<char>(c);
        }
    }
    // The blank cell and everything right of the sheet's last glyph are empty.
    for (int y = 60; y < 90; ++y)
        for (int x = 240; x < 320; ++x) ASSERT_EQ(font_sheet[static_cast<std::size_t>(320 * y + x)], 0);
}

TEST(BuiltinWaveTable, FollowsTheSineAndNeverJumps) {
    for (int k = 0; k < 320; ++k) {
        ASSERT_EQ(wave_table[static_cast<std::size_t>(k)],
                  static_cast<int>(std::floor(10.0 + 10.0 * std::sin(0.03937 * k))))
            << k;
        ASSERT_LE(wave_table[static_cast<std::size_t>(k)], 19);
        const int next = wave_table[static_cast<std::size_t>((k + 1) % 320)];
        ASSERT_LE(std::abs(next - wave_table[static_cast<std::size_t>(k)]), 1) << k;
    }
    const std::array<int, 8> first = {10, 10, 10, 11, 11, 11, 12, 12};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(wave_table[static_cast<std::size_t>(k)], first[static_cast<std::size_t>(k)]);
    EXPECT_EQ(wave_table[40], 19);
    for (int k = 29; k <= 51; ++k) EXPECT_EQ(wave_table[static_cast<std::size_t>(k)], 19) << k;
    for (int k = 189; k <= 210; ++k) EXPECT_EQ(wave_table[static_cast<std::size_t>(k)], 19) << k;
    for (int k = 109; k <= 131; ++k) EXPECT_EQ(wave_table[static_cast<std::size_t>(k)], 0) << k;
    for (int k = 268; k <= 290; ++k) EXPECT_EQ(wave_table[static_cast<std::size_t>(k)], 0) << k;
    EXPECT_EQ(wave_table[316], 8);
    EXPECT_EQ(wave_table[317], 9);
    EXPECT_EQ(wave_table[318], 9);
    EXPECT_EQ(wave_table[319], 9);
}

TEST(BuiltinExitScreen, FramesTheBoardsDetails) {
    for (int row = 1; row <= 9; ++row)
        for (int column = 1; column <= 80; ++column) {
            const std::uint8_t a = attribute(row, column);
            ASSERT_TRUE(a == 0x0F || a == 0x08 || a == 0x07) << row << "," << column;
            const std::uint8_t c = cell(row, column);
            ASSERT_TRUE((c >= 0x20 && c < 0x7F) || std::strchr("\xB3\xC4\xC5\xBF\xC0\xD9\xFA", c))
                << row << "," << column;
        }
    EXPECT_EQ(cell(1, 3), 0xB3);
    EXPECT_EQ(cell(2, 3), 0xB3);
    for (int column = 1; column <= 78; ++column)
        EXPECT_EQ(cell(3, column), column == 3 ? 0xC5 : 0xC4) << column;
    EXPECT_EQ(cell(3, 79), 0xBF);
    for (int row = 4; row <= 6; ++row) {
        EXPECT_EQ(cell(row, 3), 0xB3) << row;
        EXPECT_EQ(cell(row, 79), 0xB3) << row;
    }
    EXPECT_EQ(cell(7, 3), 0xC0);
    for (int column = 4; column <= 78; ++column) EXPECT_EQ(cell(7, column), 0xC4);
    EXPECT_EQ(cell(7, 79), 0xD9);
    for (int column = 1; column <= 80; ++column) {
        EXPECT_EQ(cell(9, column), ' ');
        if (column < 3 || column > 79) {
            for (int row : {4, 5, 6, 7}) EXPECT_EQ(cell(row, column), ' ') << row << "," << column;
        }
    }
    // The highlight around the crossing; the rest of the frame dark grey.
    EXPECT_EQ(attribute(1, 3), 0x08);
    EXPECT_EQ(attribute(2, 3), 0x07);
    EXPECT_EQ(attribute(3, 2), 0x07);
    EXPECT_EQ(attribute(3, 3), 0x0F);
    EXPECT_EQ(attribute(3, 4), 0x0F);
    EXPECT_EQ(attribute(3, 5), 0x07);
    for (int column = 3; column <= 5; ++column) EXPECT_EQ(attribute(4, column), 0x07);
    for (int column = 6; column <= 79; ++column) EXPECT_EQ(attribute(3, column), 0x08) << column;
    EXPECT_EQ(attribute(3, 1), 0x08);
    for (int row = 5; row <= 6; ++row) EXPECT_EQ(attribute(row, 3), 0x08);
    for (int row = 4; row <= 7; ++row) EXPECT_EQ(attribute(row, 79), 0x08);
    // Framed text dark grey; items apart by bright white pairs of dots.
    int pairs = 0;
    for (int row = 4; row <= 6; ++row)
        for (int column = 6; column <= 78; ++column) {
            const std::uint8_t c = cell(row, column);
            if (c == 0xFA && cell(row, column + 1) == 0xFA) {
                EXPECT_EQ(attribute(row, column), 0x0F);
                EXPECT_EQ(attribute(row, column + 1), 0x0F);
                ++pairs;
                ++column;
            } else if (c != ' ') {
                EXPECT_EQ(attribute(row, column), 0x08) << row << "," << column;
            }
        }
    EXPECT_GE(pairs, 6);
    // The credits: programming in bright white from column 14, art in light grey.
    for (int column = 1; column < 14; ++column) EXPECT_EQ(cell(8, column), ' ');
    EXPECT_NE(cell(8, 14), ' ');
    for (int column = 14; column <= 39; ++column) EXPECT_EQ(attribute(8, column), 0x0F) << column;
    for (int column = 40; column <= 61; ++column) EXPECT_EQ(attribute(8, column), 0x07) << column;
    for (int column = 62; column <= 80; ++column) EXPECT_EQ(cell(8, column), ' ');
}

TEST(BuiltinMessage, HoldsItsItemsInOrder) {
    const std::string message(scroll_message.data());
    ASSERT_EQ(message.size(), 241u);
    EXPECT_EQ(scroll_message[241], '\0');
    EXPECT_EQ(message.find_first_of("+-"), std::string::npos) << "no speed markers";
    const std::size_t name_end = message.find("     ");
    ASSERT_NE(name_end, std::string::npos);
    EXPECT_GT(name_end, 0u);
    EXPECT_NE(message[name_end + 5], ' ');
    std::size_t at = name_end;
    for (const char* item : {", Sysop ... ", ", Co ... ", ", Programming by ", " ...Art by ", " ..."}) {
        const std::size_t found = message.find(item, at);
        ASSERT_NE(found, std::string::npos) << item;
        at = found + std::strlen(item);
    }
    EXPECT_EQ(message.substr(at), std::string(13, ' '));
    EXPECT_EQ(message.size() - at, 13u);
}
