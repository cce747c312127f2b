// The 16-colour output as ANSI art: the picture's cells and the text screen
// written as a board's caller receives them, drawn by ansilove (Debian's
// ANSI art renderer, its own VGA font and colours), and every cell of the
// drawing held to what it should show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ansi_cells.h"
#include "ansi_colours.h"
#include "ansi_text.h"
#include "ansilove_drawing.h"
#include "builtin.h"
#include "intro_program.h"
#include "layout.h"
#include "picture_scaler.h"

namespace {

using namespace platform::term;
namespace fs = std::filesystem;

constexpr int cell_width = test_support::ansilove_cell_width,
              cell_height = test_support::ansilove_cell_height;
using drawing = test_support::ansilove_drawing;

class AnsiArt : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(ANSILOVE_PROGRAM).empty())
            GTEST_SKIP() << "no ansilove on PATH (Debian's package ansilove)";
        folder_ =
            fs::temp_directory_path() / ("ansi-art-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override {
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    // The bytes drawn by ansilove, 80 columns, iCE colour when asked.
    drawing draw(const std::string& bytes, bool ice) {
        const fs::path art = folder_ / "art.ans";
        std::ofstream(art, std::ios::binary) << bytes;
        return test_support::draw_with_ansilove(ANSILOVE_PROGRAM, art, ice);
    }

    fs::path folder_;
};

TEST_F(AnsiArt, ThePicturesCellsAreTheColoursTheyShouldBe) {
    platform::headless_script script;
    script.key_at_refresh = 3000;
    script.record = [](std::uint64_t r) { return r == 400 || r == 1200; };
    const platform::headless_result run = platform::run_headless(intro_program(), std::move(script));
    ASSERT_EQ(run.frames.size(), 2u);
    const layout at = fit_picture(80, 25);
    for (const bool ice : {false, true}) {
        const ansi_options options{charset::cp437, ice ? bright_backgrounds::ice : bright_backgrounds::none};
        for (const auto& frame : run.frames) {
            SCOPED_TRACE("refresh " + std::to_string(frame.refresh) + (ice ? ", iCE colour" : ""));
            ansi_cells encoder(options);
            encoder.reset(at);
            std::string bytes;
            ASSERT_TRUE(encoder.draw(frame.pixels, frame.dac, bytes));
            const std::vector<cell> want =
                ansi_showable(frame_cells(frame.pixels, frame.dac, at, colour_depth::ansi16), options);
            const drawing d = draw(bytes, ice);
            ASSERT_GE(d.height, (at.top + at.height) * cell_height);
            int wrong = 0;
            for (int y = 0; y < at.height; ++y)
                for (int x = 0; x < at.width; ++x) {
                    const cell c = want[static_cast<std::size_t>(y * at.width + x)];
                    const int px = (at.left + x) * cell_width + cell_width / 2,
                              py = (at.top + y) * cell_height;
                    wrong += d.at(px, py + cell_height / 4) != ansi16_rgb(static_cast<int>(c.top)) ||
                             d.at(px, py + 3 * cell_height / 4) != ansi16_rgb(static_cast<int>(c.bottom));
                }
            EXPECT_EQ(wrong, 0) << "cells drawn otherwise";
        }
    }
}

TEST_F(AnsiArt, TheExitScreenIsItsCharactersInTheirColours) {
    const std::vector<std::uint8_t> cells(::exit_screen.begin(), ::exit_screen.end());
    const std::array<std::uint8_t, platform::dac_size> dac{};
    const platform::text_screen screen{
        .cells = cells, .rows = 9, .cursor_column = 1, .cursor_row = 10, .dac = dac};
    const drawing d = draw(ansi_text_rows(screen, charset::cp437, 80), false);
    int wrong = 0, rows_seen = 0;
    for (int row = 0; row < 9 && (row + 1) * cell_height <= d.height; ++row, ++rows_seen)
        for (int column = 0; column < 80; ++column) {
            const std::uint8_t c = cells[platform::cell_offset(row, column)];
            const std::uint8_t a = cells[platform::cell_offset(row, column) + 1];
            const std::uint32_t fg = ansi16_rgb(ansi_of_vga(a & 15)),
                                bg = ansi16_rgb(ansi_of_vga((a >> 4) & 7));
            const bool blank = c == ' ' || c == 0 || c == 0xFF;
            int fg_dots = 0, bg_dots = 0, other = 0;
            for (int y = 0; y < cell_height; ++y)
                for (int x = 0; x < cell_width; ++x) {
                    const std::uint32_t dot = d.at(column * cell_width + x, row * cell_height + y);
                    fg_dots += dot == fg;
                    bg_dots += dot == bg;
                    other += dot != fg && dot != bg;
                }
            // Every dot one of the cell's two colours; a character shows its
            // foreground, a blank only its background.
            wrong += other != 0 || (blank ? fg_dots != 0 && fg != bg : fg_dots == 0);
        }
    EXPECT_GE(rows_seen, 8) << "the rows in use all drawn";
    EXPECT_EQ(wrong, 0);
}

}  // namespace
