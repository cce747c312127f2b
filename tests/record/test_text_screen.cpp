// The text-screen image: cell geometry, colours, the ninth column, and a
// font whose line-drawing characters meet their neighbours.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "colour.h"
#include "dos.h"
#include "text_image.h"
#include "text_screen.h"
#include "vga_tables.h"

namespace {

using textmode::text_font;

std::vector<std::uint8_t> blank_screen(int rows) {
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(rows) * 160);
    for (std::size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ', cells[i + 1] = 0x07;
    return cells;
}

struct cell_case {
    const char* name;
    std::uint8_t character, attribute;
    int fg, bg;          // the colour-table entries expected for dots on and off
    bool ninth_repeats;  // the ninth column repeats the eighth
};

// Test names, not bytes, when a case fails or ctest lists it.
void PrintTo(const cell_case& c, std::ostream* os) { *os << c.name; }

class RecordTextCells : public testing::TestWithParam<cell_case> {};

TEST_P(RecordTextCells, DrawWithTheAdapterColoursAndNineDotsACell) {
    const cell_case& c = GetParam();
    const auto dac = platform::default_dac(video_mode_text);
    auto cells = blank_screen(25);
    const int row = 3, column = 10;
    cells[(row * 80 + column) * 2] = c.character;
    cells[(row * 80 + column) * 2 + 1] = c.attribute;
    const textmode::text_image img = textmode::render_text_screen(cells, 25, dac);
    ASSERT_EQ(img.width, 720);
    ASSERT_EQ(img.height, 16 * 4) << "rows through the last that shows anything";
    auto colour = [&](int entry) {
        return std::vector<std::uint8_t>{platform::expand6(dac[3u * entry]),
                                         platform::expand6(dac[3u * entry + 1]),
                                         platform::expand6(dac[3u * entry + 2])};
    };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 9; ++x) {
            const std::uint8_t* px =
                &img.rgb[((static_cast<std::size_t>(row) * 16 + y) * 720 + column * 9 + x) * 3];
            const bool on = x < 8 ? (text_font[c.character][y] >> (7 - x)) & 1
                                  : c.ninth_repeats && (text_font[c.character][y] & 1);
            EXPECT_EQ(std::vector<std::uint8_t>(px, px + 3), colour(on ? c.fg : c.bg)) << x << "," << y;
        }
    // The cell before it is a blank on black.
    const std::uint8_t* before =
        &img.rgb[((static_cast<std::size_t>(row) * 16 + 5) * 720 + (column - 1) * 9 + 4) * 3];
    EXPECT_EQ(std::vector<std::uint8_t>(before, before + 3), colour(0));
}

INSTANTIATE_TEST_SUITE_P(Cells, RecordTextCells,
                         testing::Values(
                             // Colour c is drawn with entry text_palette_register[c]: brown (6) is entry 20,
                             // light colours 56 to 63.
                             cell_case{"LetterWhiteOnBlue", 'A', 0x1F, 63, 1, false},
                             cell_case{"BrownOnCyan", 'g', 0x36, 20, 3, false},
                             cell_case{"BlinkBitIsNotBackground", 0xDB, 0xCE, 62, 4, true},
                             cell_case{"HorizontalLineReachesNinthColumn", 0xC4, 0x0A, 58, 0, true},
                             cell_case{"VerticalLineB3HasNoNinthColumn", 0xB3, 0x0B, 59, 0, false},
                             cell_case{"ShadeHasNoNinthColumn", 0xB1, 0x4E, 62, 4, false}),
                         [](const auto& test) { return std::string(test.param.name); });

// The rows drawn: those in use by the machine's rule (text_screen.h), at least one.
struct rows_case {
    const char* name;
    int row;  // where the one cell goes; -1: none
    std::uint8_t character, attribute;
    int drawn;
};

TEST(RecordTextImage, DrawsTheRowsInUseAndAtLeastOne) {
    const std::vector<rows_case> cases = {
        {"blank_screen", -1, ' ', 0x07, 1},
        {"letter_on_row_9", 8, 'x', 0x07, 9},
        {"space_on_blue_shows", 20, ' ', 0x17, 21},
        {"nul_and_ff_on_black_show_nothing", 5, 0xFF, 0x0F, 1},
        {"blink_on_black_shows_nothing", 5, 0, 0x8F, 1},
        {"last_row", 24, '.', 0x07, 25},
    };
    const auto dac = platform::default_dac(video_mode_text);
    for (const rows_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cells = blank_screen(25);
        if (c.row >= 0) {
            cells[platform::cell_offset(c.row, 40)] = c.character;
            cells[platform::cell_offset(c.row, 40) + 1] = c.attribute;
        }
        EXPECT_EQ(textmode::rows_shown(cells, 25), c.drawn);
        EXPECT_EQ(textmode::rows_shown(cells, 25), std::max(1, platform::rows_in_use(cells, 25)));
        EXPECT_EQ(textmode::render_text_screen(cells, 25, dac).height, 16 * c.drawn);
    }
}

TEST(RecordFont, PrintableCharactersAllDifferAndShowSomething) {
    std::set<std::array<std::uint8_t, 16>> seen;
    for (int c = 0x21; c < 0x7F; ++c) {
        std::array<std::uint8_t, 16> g;
        std::copy(text_font[c], text_font[c] + 16, g.begin());
        EXPECT_NE(g, (std::array<std::uint8_t, 16>{})) << "character " << c;
        EXPECT_TRUE(seen.insert(g).second) << "character " << static_cast<char>(c) << " repeats another";
    }
    for (int c : {0x00, 0x20, 0xFF}) {
        for (int y = 0; y < 16; ++y) EXPECT_EQ(text_font[c][y], 0) << c;
    }
    // Descenders stay inside the cell and capitals stand on the same baseline.
    for (int c = 'A'; c <= 'Z'; ++c)
        if (c != 'Q') {
            EXPECT_EQ(text_font[c][12] | text_font[c][13] | text_font[c][14] | text_font[c][15], 0)
                << static_cast<char>(c);
        }
    EXPECT_NE(text_font['g'][13] | text_font['g'][14], 0);
}

// Arms of B3h to DAh: up, down, left, right; 0 none, 1 single, 2 double.
struct box_case {
    std::uint8_t character;
    int up, down, left, right;
};

TEST(RecordFont, LineDrawingMeetsItsNeighboursAtTheCellEdges) {
    const std::vector<box_case> boxes = {
        {0xB3, 1, 1, 0, 0}, {0xB4, 1, 1, 1, 0}, {0xB9, 2, 2, 2, 0}, {0xBA, 2, 2, 0, 0}, {0xBB, 0, 2, 2, 0},
        {0xBC, 2, 0, 2, 0}, {0xBF, 0, 1, 1, 0}, {0xC0, 1, 0, 0, 1}, {0xC4, 0, 0, 1, 1}, {0xC5, 1, 1, 1, 1},
        {0xC8, 2, 0, 0, 2}, {0xC9, 0, 2, 0, 2}, {0xCD, 0, 0, 2, 2}, {0xCE, 2, 2, 2, 2}, {0xD1, 0, 1, 2, 2},
        {0xD6, 0, 2, 0, 1}, {0xD7, 2, 2, 1, 1}, {0xD8, 1, 1, 2, 2}, {0xD9, 1, 0, 1, 0}, {0xDA, 0, 1, 0, 1}};
    // What the edge rows and columns must hold: vertical strokes two dots
    // wide (single at 3-4, double at 2-3 and 5-6), horizontal ones one dot
    // high (single at row 8, double at rows 7 and 9).
    const std::uint8_t vertical_edge[3] = {0x00, 0x18, 0x36};
    auto column_bits = [](std::uint8_t ch, int x) {
        std::uint16_t bits = 0;
        for (int y = 0; y < 16; ++y)
            if ((text_font[ch][y] >> (7 - x)) & 1) bits |= static_cast<std::uint16_t>(1 << y);
        return bits;
    };
    const std::uint16_t horizontal_edge[3] = {0, 1 << 8, (1 << 7) | (1 << 9)};
    for (const box_case& b : boxes) {
        SCOPED_TRACE(testing::Message() << std::hex << int(b.character));
        EXPECT_EQ(text_font[b.character][0], vertical_edge[b.up]);
        EXPECT_EQ(text_font[b.character][15], vertical_edge[b.down]);
        EXPECT_EQ(column_bits(b.character, 0), horizontal_edge[b.left]);
        EXPECT_EQ(column_bits(b.character, 7), horizontal_edge[b.right]);
    }
    // The inside of a double corner stays open: in ╔ nothing is drawn between the two strokes.
    EXPECT_EQ((text_font[0xC9][8] >> (7 - 4)) & 1, 0);
}

}  // namespace
