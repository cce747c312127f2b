// The exit screen's readers held to a real renderer: ansilove (Debian's
// ANSI art renderer, which reads SAUCE records and XBIN itself) draws each
// editor's file, and the drawing is dot for dot ansilove's drawing of the
// cells the ad's reader gives, written as a plain .bin; each cell's dots are
// its own two colours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ad_format.h"
#include "ad_test_support.h"
#include "ansi_colours.h"
#include "ansilove_drawing.h"
#include "art_files.h"

namespace fs = std::filesystem;
using ad_test::bytes;

namespace {

constexpr int cell_width = test_support::ansilove_cell_width,
              cell_height = test_support::ansilove_cell_height;

// ANSI colour of VGA text colour c (the red and blue bits swapped).
int ansi_of_vga(int c) { return (c & 8) | (c & 1) << 2 | (c & 2) | (c & 4) >> 2; }

struct art_case {
    const char* name;
    const char* file;  // its extension picks the readers
    bytes art;
    bool ice;  // drawn in iCE colour
};
void PrintTo(const art_case& c, std::ostream* out) { *out << c.name; }

std::vector<art_case> art_cases() {
    const bytes cells = ad_test::sample_cells(false), blinking = ad_test::sample_cells(true);
    ad_test::sauce_fields xbin_sauce;
    xbin_sauce.data_type = 6, xbin_sauce.file_type = 0, xbin_sauce.tinfo1 = 80, xbin_sauce.tinfo2 = 9;
    return {
        {"BinWithSauce", "board.bin", ad_test::with_sauce(blinking, ad_test::bin_sauce()), false},
        {"BinWithSauceAndComments", "board.bin", ad_test::with_sauce(cells, ad_test::bin_sauce(40, 0, 2)),
         false},
        {"BinInIceColour", "board.bin", ad_test::with_sauce(cells, ad_test::bin_sauce(40, 1)), true},
        {"XbinRaw", "board.xb", ad_test::xbin_file(ad_test::xbin(0), cells), false},
        {"XbinCompressed", "board.xb", ad_test::xbin_file(ad_test::xbin(4), cells), false},
        {"XbinCompressedWithSauce", "board.xb",
         ad_test::with_sauce(ad_test::xbin_file(ad_test::xbin(4), cells), xbin_sauce), false},
        {"AnsiAsTheToolWritesIt", "board.ans", ad::write_ans_screen(ad_test::ansi_safe(blinking)), false},
        {"AnsiInIceColour", "board.ans",
         ad_test::with_sauce(ad_test::ansi_text(ad_test::ansi_safe(cells)), ad_test::character_sauce(80, 1)),
         true},
    };
}

struct AnsiloveDrawing : ::testing::TestWithParam<art_case> {};

TEST_P(AnsiloveDrawing, IsTheCellsTheReaderGives) {
    if (std::string(ANSILOVE_PROGRAM).empty())
        GTEST_SKIP() << "no ansilove on PATH (Debian's package ansilove)";
    const art_case& c = GetParam();
    const fs::path work = ad_test::work_folder(), file = work / c.file, plain = work / "cells.bin";
    ad_test::write_bytes(file, c.art);
    const std::string extension = file.extension().string();
    ad::report r;
    const std::vector<std::uint8_t> cells = extension == ".bin"  ? ad::read_bin_screen(c.art, file, r)
                                            : extension == ".xb" ? ad::read_xbin_screen(c.art, file, r)
                                                                 : ad::read_ans_screen(c.art, file, r);
    ASSERT_TRUE(r.lines().empty()) << ::testing::PrintToString(r.lines());
    ASSERT_EQ(cells.size(), ad::screen_bytes);
    ad_test::write_bytes(plain, cells);

    const test_support::ansilove_drawing art =
        test_support::draw_with_ansilove(ANSILOVE_PROGRAM, file, c.ice);
    const test_support::ansilove_drawing want =
        test_support::draw_with_ansilove(ANSILOVE_PROGRAM, plain, c.ice);
    ASSERT_GE(art.height, 9 * cell_height);
    ASSERT_GE(want.height, 9 * cell_height);
    int drawn_otherwise = 0, off_colour = 0;
    for (int row = 0; row < 9; ++row)
        for (int column = 0; column < 80; ++column) {
            const int a = cells[static_cast<std::size_t>(row * 80 + column) * 2 + 1];
            const std::uint32_t fg = platform::term::ansi16_rgb(ansi_of_vga(a & 15)),
                                bg = platform::term::ansi16_rgb(ansi_of_vga((a >> 4) & 7));
            bool same = true, own = true;
            for (int y = row * cell_height; y < (row + 1) * cell_height; ++y)
                for (int x = column * cell_width; x < (column + 1) * cell_width; ++x) {
                    // A blinking cell's background is ansilove's choice (its
                    // .bin and ANSI readers differ on black): its glyph's
                    // dots are compared, where they show.
                    const std::uint32_t dot = art.at(x, y), wanted = want.at(x, y);
                    same = same && (dot == wanted || (a & 0x80 && (fg == bg || (dot != fg && wanted != fg))));
                    own = own && (dot == fg || dot == bg || a & 0x80);
                }
            drawn_otherwise += !same;
            off_colour += !own;
        }
    EXPECT_EQ(drawn_otherwise, 0) << "cells ansilove draws otherwise from " << c.file;
    EXPECT_EQ(off_colour, 0) << "cells with dots of other colours";
}

INSTANTIATE_TEST_SUITE_P(Editors, AnsiloveDrawing, ::testing::ValuesIn(art_cases()),
                         [](const ::testing::TestParamInfo<art_case>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
