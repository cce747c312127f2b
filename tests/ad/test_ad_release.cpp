// An ad's release (release.h, zip_writer.h): the still held to ansilove's
// drawing of the exit screen as the intro shows it, its lines and SAUCE
// record read back; the DOS download's names, FILE_ID.DIZ and read-me; the
// zips tested by Debian's unzip and read back header by header.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ad_format.h"
#include "ad_test_support.h"
#include "ansi_cells.h"
#include "ansi_colours.h"
#include "ansilove_drawing.h"
#include "art_files.h"
#include "picture_scaler.h"
#include "release.h"
#include "release_reading.h"
#include "zip_writer.h"

namespace fs = std::filesystem;
using release_test::bytes;

namespace {

constexpr int cell_width = test_support::ansilove_cell_width,
              cell_height = test_support::ansilove_cell_height;

bool have_ansilove() { return !std::string(ANSILOVE_PROGRAM).empty(); }

int ansi_of_vga(int c) { return (c & 8) | (c & 1) << 2 | (c & 2) | (c & 4) >> 2; }

ad::ad_data builtin() {
    ad::report r;
    std::optional<ad::ad_data> a = ad::load(AD_BUILTIN_DIR, r);
    EXPECT_TRUE(a) << ::testing::PrintToString(r.lines());
    return a ? *a : ad::ad_data{};
}

// The sample cells of the art tests with their 80th column blank (the still
// keeps 79) and the bytes ANSI art cannot carry made dots.
bytes sample_screen(bool blink) {
    bytes cells = ad_test::ansi_safe(ad_test::sample_cells(blink));
    for (int row = 0; row < ad::screen_rows; ++row) {
        cells[static_cast<std::size_t>(row * 80 + 79) * 2] = ' ';
        cells[static_cast<std::size_t>(row * 80 + 79) * 2 + 1] = 0x07;
    }
    return cells;
}

ad::release_time a_day() { return {2026, 3, 14, 15, 9, 26}; }

// ---------------------------------------------------------------- the still

struct still_case {
    const char* name;
    bool picture;
    bool sample;  // the sample cells as the exit screen, else the built-in's
};
void PrintTo(const still_case& c, std::ostream* out) { *out << c.name; }

struct AdReleaseStill : ::testing::TestWithParam<still_case> {};

// Every cell of the exit screen is drawn by ansilove from the still as it
// is from the cells themselves (a plain .bin, as the intro leaves them on
// the text screen): dot for dot, a blinking cell's glyph where it shows.
TEST_P(AdReleaseStill, AnsiloveDrawsTheExitScreenAsTheIntroShowsIt) {
    if (!have_ansilove()) GTEST_SKIP() << "no ansilove on PATH (Debian's package ansilove)";
    const still_case& c = GetParam();
    ad::ad_data a = builtin();
    if (c.sample) a.screen = sample_screen(true);
    std::vector<std::string> notes;
    const bytes still = ad::still_ans(a, c.picture, a_day(), notes);
    EXPECT_TRUE(notes.empty()) << ::testing::PrintToString(notes);
    const fs::path work = ad_test::work_folder(), file = work / "still.ans", plain = work / "cells.bin";
    ad_test::write_bytes(file, still);
    ad_test::write_bytes(plain, a.screen);
    const test_support::ansilove_drawing art =
        test_support::draw_with_ansilove(ANSILOVE_PROGRAM, file, false);
    const test_support::ansilove_drawing want =
        test_support::draw_with_ansilove(ANSILOVE_PROGRAM, plain, false);
    const int first = c.picture ? ad::still_picture_rows : 0;
    ASSERT_GE(want.height, 9 * cell_height);
    int drawn_otherwise = 0, off_colour = 0, rows_compared = 0;
    for (int row = 0; row < 9; ++row) {
        const bool drawn = (first + row + 1) * cell_height <= art.height;
        for (int column = 0; column < 80; ++column) {
            const std::size_t at = static_cast<std::size_t>(row * 80 + column) * 2;
            const int a8 = a.screen[at + 1];
            const std::uint32_t fg = platform::term::ansi16_rgb(ansi_of_vga(a8 & 15)),
                                bg = platform::term::ansi16_rgb(ansi_of_vga((a8 >> 4) & 7));
            if (!drawn) {
                // A row left out: blank on black, as the intro's screen shows it.
                const std::uint8_t ch = a.screen[at];
                drawn_otherwise += !((ch == ' ' || ch == 0 || ch == 0xFF) && (a8 & 0x70) == 0);
                continue;
            }
            bool same = true, own = true;
            for (int y = 0; y < cell_height; ++y)
                for (int x = column * cell_width; x < (column + 1) * cell_width; ++x) {
                    const std::uint32_t dot = art.at(x, (first + row) * cell_height + y),
                                        wanted = want.at(x, row * cell_height + y);
                    same =
                        same && (dot == wanted || (a8 & 0x80 && (fg == bg || (dot != fg && wanted != fg))));
                    own = own && (dot == fg || dot == bg || a8 & 0x80);
                }
            drawn_otherwise += !same;
            off_colour += !own;
        }
        rows_compared += drawn;
    }
    EXPECT_EQ(drawn_otherwise, 0) << "cells ansilove draws otherwise from the still";
    EXPECT_EQ(off_colour, 0) << "cells with dots of other colours";
    EXPECT_GE(rows_compared, c.sample ? 9 : 8);
}

// Each line ends in CR LF and fills at most 79 columns, without relying on
// a terminal's wrap; the SAUCE record says the width and the lines there
// are, and is titled with the board's name.
TEST_P(AdReleaseStill, LinesWithinSeventyNineColumnsAndSauceReadsBack) {
    const still_case& c = GetParam();
    ad::ad_data a = builtin();
    if (c.sample) a.screen = sample_screen(true);
    a.board = "Harbour Lights Over The Bay Of Fog";
    std::vector<std::string> notes;
    const bytes still = ad::still_ans(a, c.picture, a_day(), notes);
    const release_test::text_lines t = release_test::split_crlf(still);
    EXPECT_EQ(t.bare, 0) << "CR or LF alone";
    EXPECT_FALSE(t.unended) << "text after the last CR LF";
    int widest = 0;
    for (std::size_t i = 0; i < t.lines.size(); ++i) {
        const int columns = release_test::ansi_columns(t.lines[i]);
        EXPECT_GE(columns, 0) << "line " << i + 1 << ": an escape other than SGR";
        EXPECT_LE(columns, ad::release_columns) << "line " << i + 1;
        widest = std::max(widest, columns);
        // Every line leaves the pen as it found it.
        if (const std::size_t last = t.lines[i].rfind("\x1b["); last != std::string::npos) {
            const std::string pen = t.lines[i].substr(last, t.lines[i].find('m', last) + 1 - last);
            EXPECT_TRUE(pen == "\x1b[0m" || pen == "\x1b[0;37;40m")
                << "line " << i + 1 << " ends with pen " << pen.substr(1);
        }
    }
    const release_test::sauce s = release_test::read_sauce(still);
    ASSERT_TRUE(s.found);
    EXPECT_EQ(release_test::trimmed(s.title), a.board);
    EXPECT_EQ(release_test::trimmed(s.group), "Harbour Lights Over");  // whole words within 20
    EXPECT_EQ(release_test::trimmed(s.author), "");
    EXPECT_EQ(s.date, "20260314");
    EXPECT_EQ(s.data_type, 1);
    EXPECT_EQ(s.file_type, 1);
    EXPECT_EQ(s.tinfo1, widest);
    EXPECT_EQ(s.tinfo2, static_cast<int>(t.lines.size()));
    EXPECT_EQ(s.flags & 1, 0) << "iCE colour";
    EXPECT_EQ(s.comments, 0);
    EXPECT_EQ(s.font, "IBM VGA");
    ASSERT_GE(s.eof_at, 0) << "no end-of-file byte before the record";
    EXPECT_EQ(s.file_size, static_cast<std::uint32_t>(s.eof_at));
    EXPECT_EQ(t.lines.size(), (c.picture ? 27u : 0u) + (c.sample ? 9u : 8u));
}

INSTANTIATE_TEST_SUITE_P(Ads, AdReleaseStill,
                         ::testing::Values(still_case{"BuiltIn", false, false},
                                           still_case{"BuiltInWithPicture", true, false},
                                           still_case{"SampleCells", false, true},
                                           still_case{"SampleCellsWithPicture", true, true}),
                         [](const ::testing::TestParamInfo<still_case>& p) {
                             return std::string(p.param.name);
                         });

// The still without the picture is read back by the ad's own reader as the
// exit screen (blanks being blanks: their foreground shows nowhere).
TEST(AdReleaseStillRead, ReadsBackAsTheExitScreen) {
    for (const bool sample : {false, true}) {
        SCOPED_TRACE(sample ? "the sample cells" : "the built-in exit screen");
        ad::ad_data a = builtin();
        if (sample) a.screen = sample_screen(true);  // blinking cells among them
        std::vector<std::string> notes;
        const bytes still = ad::still_ans(a, false, a_day(), notes);
        ad::report r;
        const bytes cells = ad::read_ans_screen(still, "still.ans", r);
        ASSERT_TRUE(r.ok()) << ::testing::PrintToString(r.lines());
        ASSERT_EQ(cells.size(), ad::screen_bytes);
        int differ = 0;
        for (std::size_t i = 0; i < cells.size(); i += 2) {
            const auto blank = [](std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 0xFF; };
            if (blank(a.screen[i]))
                differ += !blank(cells[i]) || (cells[i + 1] & 0x70) != (a.screen[i + 1] & 0x70);
            else
                differ += cells[i] != a.screen[i] || cells[i + 1] != a.screen[i + 1];
        }
        EXPECT_EQ(differ, 0);
    }
}

// The half-block picture: each cell's upper and lower half drawn by
// ansilove in the colours the terminal's 16-colour scaler gives the picture
// as the reveal leaves it, where no background is bright.
TEST(AdReleasePicture, AnsiloveDrawsEachHalfInItsColour) {
    if (!have_ansilove()) GTEST_SKIP() << "no ansilove on PATH (Debian's package ansilove)";
    using namespace platform::term;
    const ad::ad_data a = builtin();
    std::vector<std::string> notes;
    const fs::path file = ad_test::work_folder() / "still.ans";
    ad_test::write_bytes(file, ad::still_ans(a, true, a_day(), notes));
    const test_support::ansilove_drawing d = test_support::draw_with_ansilove(ANSILOVE_PROGRAM, file, false);

    std::array<std::uint8_t, framebuffer_size> screen{};
    std::copy(a.picture.begin() + 320, a.picture.end(), screen.begin());
    std::array<std::uint8_t, platform::dac_size> dac{};
    std::copy(a.palette.begin(), a.palette.end(), dac.begin());
    layout at;
    at.columns = 80, at.rows = ad::still_picture_rows, at.left = ad::still_picture_left;
    at.width = ad::still_picture_columns, at.height = ad::still_picture_rows, at.fits = true;
    const std::vector<cell> want = ansi_showable(frame_cells(screen, dac, at, colour_depth::ansi16),
                                                 {charset::cp437, bright_backgrounds::none});
    ASSERT_GE(d.height, at.height * cell_height);
    int wrong = 0, left_wrong = 0;
    std::set<std::uint32_t> colours;
    for (int y = 0; y < at.height; ++y) {
        for (int x = 0; x < at.left; ++x)
            left_wrong += d.at(x * cell_width + cell_width / 2, y * cell_height + cell_height / 2) != 0;
        for (int x = 0; x < at.width; ++x) {
            const cell c = want[static_cast<std::size_t>(y * at.width + x)];
            const int px = (at.left + x) * cell_width + cell_width / 2, py = y * cell_height;
            wrong += d.at(px, py + cell_height / 4) != ansi16_rgb(static_cast<int>(c.top)) ||
                     d.at(px, py + 3 * cell_height / 4) != ansi16_rgb(static_cast<int>(c.bottom));
            colours.insert(c.top);
            colours.insert(c.bottom);
        }
    }
    EXPECT_EQ(wrong, 0) << "halves drawn in other colours";
    EXPECT_EQ(left_wrong, 0) << "the margin left of the picture is not black";
    EXPECT_GE(colours.size(), 6u) << "a picture of a few colours only";
    // 4:3: the picture's half-block pixels are square in ansilove's cells.
    EXPECT_EQ(ad::still_picture_columns * 3, ad::still_picture_rows * 2 * 4);
}

// A picture of 16 stripes in the 16 text colours exactly: the middle of
// each stripe is its colour in the still, whatever the scaler does between.
TEST(AdReleasePicture, StripesOfTheTextColoursKeepThem) {
    if (!have_ansilove()) GTEST_SKIP() << "no ansilove on PATH (Debian's package ansilove)";
    ad::ad_data a = builtin();
    const bytes standard = ad_test::standard_palette();  // VGA colours, 6-bit
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k)
            a.palette[static_cast<std::size_t>(16 + i) * 3 + static_cast<std::size_t>(k)] =
                standard[static_cast<std::size_t>(i) * 3 + static_cast<std::size_t>(k)];
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            a.picture[static_cast<std::size_t>(y * 320 + x)] = static_cast<std::uint8_t>(16 + x / 20);
    std::vector<std::string> notes;
    const fs::path file = ad_test::work_folder() / "stripes.ans";
    ad_test::write_bytes(file, ad::still_ans(a, true, a_day(), notes));
    const test_support::ansilove_drawing d = test_support::draw_with_ansilove(ANSILOVE_PROGRAM, file, false);
    int wrong = 0;
    for (int stripe = 0; stripe < 16; ++stripe) {
        const int column = ad::still_picture_left + (stripe * 20 + 10) * ad::still_picture_columns / 320;
        const std::uint32_t want = platform::term::ansi16_rgb(ansi_of_vga(stripe));
        for (int row = 1; row + 1 < ad::still_picture_rows; ++row)
            for (const int y : {cell_height / 4, 3 * cell_height / 4})
                wrong += d.at(column * cell_width + cell_width / 2, row * cell_height + y) != want;
    }
    EXPECT_EQ(wrong, 0);
}

// A screen that uses the 80th column, or holds bytes ANSI art takes as
// commands: the still leaves them blank and says so, one line each.
TEST(AdReleaseStillNotes, WhatTheStillCannotHoldIsSaid) {
    struct odd {
        const char* name;
        int row, column;
        std::uint8_t character;
        const char* said;
    };
    const odd cases[] = {
        {"EightiethColumn", 3, 80, 'X', "80th column is left out of the still on row 3"},
        {"Escape", 2, 10, 0x1B, "row 2, column 10 holds character 27"},
        {"EndOfFile", 5, 1, 0x1A, "row 5, column 1 holds character 26"},
        {"LineFeed", 1, 40, 0x0A, "row 1, column 40 holds character 10"},
    };
    for (const odd& c : cases) {
        SCOPED_TRACE(c.name);
        ad::ad_data a = builtin();
        const std::size_t at = static_cast<std::size_t>((c.row - 1) * 80 + c.column - 1) * 2;
        a.screen[at] = c.character;
        a.screen[at + 1] = 0x1F;
        std::vector<std::string> notes;
        const bytes still = ad::still_ans(a, false, a_day(), notes);
        ASSERT_EQ(notes.size(), 1u) << ::testing::PrintToString(notes);
        EXPECT_NE(notes[0].find(c.said), std::string::npos) << notes[0];
        for (const std::string& line : release_test::split_crlf(still).lines)
            EXPECT_LE(release_test::ansi_columns(line), ad::release_columns);
        const release_test::text_lines t = release_test::split_crlf(still);
        EXPECT_EQ(t.bare, 0);
        for (const std::string& line : t.lines) EXPECT_EQ(line.find('\x1a'), std::string::npos);
    }
}

// ------------------------------------------------------------ the DOS names

TEST(AdReleaseNames, TheProgramIsNamedAfterTheBoardIn83) {
    struct named {
        const char* board;
        const char* stem;
    };
    const named table[] = {
        {"Cobalt Lighthouse", "COBALTLI"},
        {"The Harbour's Light!", "THEHARBO"},
        {"A.B.C. Net", "ABCNET"},
        {"42", "42"},
        {"9600 Baud Club", "9600BAUD"},
        {"---", "INTRO"},
        {"!!! *** ???", "INTRO"},
        {"x", "X"},
        {"Supercalifragilisticexpialidocious Board of Fog", "SUPERCAL"},
        {"ab_cd-ef gh", "ABCDEFGH"},
        {"C:\\DOS\\CON", "CDOSCON"},
    };
    for (const named& n : table) {
        SCOPED_TRACE(n.board);
        EXPECT_EQ(ad::dos_stem(n.board), n.stem);
        ad::ad_data a;
        a.board = n.board;
        for (const std::string& name : {ad::dos_exe_name(a), ad::dos_read_me_name(a), ad::dos_zip_name(a)}) {
            EXPECT_TRUE(ad::is_dos_name(name)) << name;
            EXPECT_EQ(name.substr(0, name.find('.')), n.stem);
        }
    }
}

TEST(AdReleaseNames, WhatIsAnUpperCase83Name) {
    const std::pair<const char*, bool> table[] = {
        {"INTRO.EXE", true},      {"FILE_ID.DIZ", true}, {"A", true},          {"ABCDEFGH.TXT", true},
        {"ABCDEFGHI.TXT", false}, {"ABC.TEXT", false},   {"intro.exe", false}, {".EXE", false},
        {"INTRO.", false},        {"IN TRO.EXE", false}, {"A.B.C", false},     {"", false},
    };
    for (const auto& [name, ok] : table) EXPECT_EQ(ad::is_dos_name(name), ok) << '"' << name << '"';
}

// -------------------------------------------------------------- FILE_ID.DIZ

struct diz_case {
    const char* name;
    std::string board, message;
    std::vector<std::pair<int, std::string>> screen_rows;  // row (1-9) and its text
    std::string contact;  // a line the DIZ must hold, empty: none of "Call"/"telnet"
};
void PrintTo(const diz_case& c, std::ostream* out) { *out << c.name; }

struct AdReleaseDiz : ::testing::TestWithParam<diz_case> {};

TEST_P(AdReleaseDiz, AtMostFortyFiveColumnsByTenLines) {
    const diz_case& c = GetParam();
    ad::ad_data a = builtin();
    if (!c.board.empty()) a.board = c.board;
    if (!c.message.empty()) a.message = c.message;
    if (!c.screen_rows.empty()) {
        for (std::size_t i = 0; i < a.screen.size(); i += 2) a.screen[i] = ' ', a.screen[i + 1] = 0x07;
        for (const auto& [row, text] : c.screen_rows)
            for (std::size_t k = 0; k < text.size() && k < 80; ++k)
                a.screen[(static_cast<std::size_t>(row - 1) * 80 + k) * 2] =
                    static_cast<std::uint8_t>(text[k]);
    }
    const bytes diz = ad::file_id_diz(a);
    const release_test::text_lines t = release_test::split_crlf(diz);
    EXPECT_EQ(t.bare, 0);
    EXPECT_FALSE(t.unended);
    EXPECT_EQ(std::count(diz.begin(), diz.end(), 0x1A), 0);
    ASSERT_GE(t.lines.size(), 2u);
    EXPECT_LE(t.lines.size(), static_cast<std::size_t>(ad::diz_lines));
    for (const std::string& line : t.lines) {
        EXPECT_LE(line.size(), static_cast<std::size_t>(ad::diz_columns)) << line;
        for (const char ch : line)
            EXPECT_GE(static_cast<std::uint8_t>(ch), 0x20) << "a control byte in: " << line;
        EXPECT_FALSE(line.ends_with(" ")) << '"' << line << '"';
    }
    EXPECT_EQ(t.lines[0], a.board.substr(0, ad::diz_columns));
    bool has_contact = false, any_contact = false;
    for (const std::string& line : t.lines) {
        has_contact = has_contact || (!c.contact.empty() && line == c.contact);
        any_contact = any_contact || line.starts_with("Call ") || line.starts_with("telnet ");
    }
    if (c.contact.empty())
        EXPECT_FALSE(any_contact) << ::testing::PrintToString(t.lines);
    else
        EXPECT_TRUE(has_contact) << c.contact << " not in " << ::testing::PrintToString(t.lines);
    // Some of the message's words are there, after the board's name.
    const std::string words = ad::message_words(a);
    if (!words.empty()) {
        const std::string first = words.substr(0, std::min(words.find(' '), std::size_t{ad::diz_columns}));
        bool found = false;
        for (std::size_t i = 1; i < t.lines.size(); ++i) found = found || t.lines[i].find(first) == 0;
        EXPECT_TRUE(found) << '"' << first << "\" not in " << ::testing::PrintToString(t.lines);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, AdReleaseDiz,
    ::testing::Values(
        diz_case{"BuiltIn", "", "", {}, "Call 555.0142.7731 or 555.0142.7732"},
        diz_case{"Telnet",
                 "Fogline",
                 "Fogline   the harbour's own board   ",
                 {{2, "  Telnet: fogline.example.net:2323   Sysop Gull"}},
                 "telnet fogline.example.net:2323"},
        diz_case{"TelnetUrlAndPhone",
                 "Quay",
                 "Quay   come in   ",
                 {{1, "telnet://bbs.quay.example.org"}, {3, "Node 1: 555-0199-1234"}},
                 "Call 555-0199-1234"},
        diz_case{"NoContact",
                 "Driftwood Relay",
                 "Driftwood Relay   echoes and files for all   ",
                 {{1, "   Driftwood Relay   Sysop Tern   est. nineteen ninety"}},
                 ""},
        diz_case{
            "LongName", "Harbour Lights Over The Bay Of Fog", "", {}, "Call 555.0142.7731 or 555.0142.7732"},
        diz_case{"OneLongWord",
                 "Word",
                 "Word   " + std::string(300, 'W') + "      ",
                 {{4, "  2 400 baud only"}},
                 ""},
        diz_case{"ControlBytesAndMarkers",
                 "Tide Pool",
                 "Tide Pool  ++fast\tand\x01 slow--  ends      ",
                 {{2, "555 0142 7731"}},
                 "Call 555 0142 7731"}),
    [](const ::testing::TestParamInfo<diz_case>& p) { return std::string(p.param.name); });

// ------------------------------------------------------------------ read-me

TEST(AdReleaseReadMe, CodePage437LinesWithCrLfAndSauce) {
    ad::ad_data a = builtin();
    a.screen[2 * (3 * 80 + 5)] = 0x1A;  // an end-of-file byte on the screen is no end of the read-me
    const bytes text = ad::dos_read_me(a, "COBALTLI.EXE", a_day());
    const release_test::text_lines t = release_test::split_crlf(text);
    EXPECT_EQ(t.bare, 0);
    EXPECT_FALSE(t.unended);
    std::size_t widest = 0;
    std::string all;
    for (const std::string& line : t.lines) {
        EXPECT_LE(line.size(), static_cast<std::size_t>(ad::release_columns)) << line;
        for (const char ch : line)
            EXPECT_GE(static_cast<std::uint8_t>(ch), 0x20) << "a control byte in: " << line;
        widest = std::max(widest, line.size());
        all += line + "\n";
    }
    EXPECT_EQ(t.lines[0], a.board);
    EXPECT_NE(all.find("COBALTLI.EXE"), std::string::npos);
    EXPECT_NE(all.find("386"), std::string::npos);
    // The exit screen's rows are there in code page 437 (its box corners).
    EXPECT_NE(all.find("\xC4\xC4\xC5\xC4"), std::string::npos);
    EXPECT_NE(all.find("555\xFA"
                       "0142\xFA"
                       "7731"),
              std::string::npos);
    const release_test::sauce s = release_test::read_sauce(text);
    ASSERT_TRUE(s.found);
    EXPECT_EQ(release_test::trimmed(s.title), a.board);
    EXPECT_EQ(s.data_type, 1);
    EXPECT_EQ(s.file_type, 0);  // ASCII
    EXPECT_EQ(s.tinfo1, static_cast<int>(widest));
    EXPECT_EQ(s.tinfo2, static_cast<int>(t.lines.size()));
    EXPECT_EQ(s.date, "20260314");
    ASSERT_GE(s.eof_at, 0);
    EXPECT_EQ(s.file_size, static_cast<std::uint32_t>(s.eof_at));
    EXPECT_EQ(std::count(text.begin(), text.begin() + s.eof_at, 0x1A), 0);
}

// -------------------------------------------------------------------- zips

// Runs Debian's unzip on `zip`: `unzip -t` must pass, `unzip -Z1` list the
// names, `unzip -p` give each file's bytes.
void unzip_agrees(const fs::path& zip, const std::vector<ad::zip_entry>& entries) {
    if (std::string(UNZIP_PROGRAM).empty()) GTEST_SKIP() << "no unzip on PATH (Debian's package unzip)";
    const test_support::result tested = ad_test::run({UNZIP_PROGRAM, "-t", zip.string()});
    EXPECT_EQ(tested.status(), 0) << tested.describe() << tested.out << tested.err;
    EXPECT_NE(tested.out.find("No errors detected"), std::string::npos) << tested.out;
    const test_support::result listed = ad_test::run({UNZIP_PROGRAM, "-Z1", zip.string()});
    EXPECT_EQ(listed.status(), 0) << listed.err;
    std::vector<std::string> want;
    for (const ad::zip_entry& e : entries) want.push_back(e.name);
    EXPECT_EQ(ad_test::lines_of(listed.out), want);
    for (const ad::zip_entry& e : entries) {
        const test_support::result got = ad_test::run({UNZIP_PROGRAM, "-p", zip.string(), e.name});
        EXPECT_EQ(got.status(), 0) << got.err;
        EXPECT_TRUE(got.out == std::string(e.bytes.begin(), e.bytes.end())) << e.name << " differs";
    }
}

bytes random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 g(seed);
    bytes b(n);
    for (std::uint8_t& x : b) x = static_cast<std::uint8_t>(g());
    return b;
}

bytes program_like(std::size_t n) {
    bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i % 97 < 40 ? 0 : (i * 7) % 251);
    b[0] = 'M', b[1] = 'Z';
    return b;
}

struct zip_case {
    const char* name;
    bytes exe;
    int method;  // the program's: 0 stored, 8 deflated
};
void PrintTo(const zip_case& c, std::ostream* out) { *out << c.name; }
struct AdReleaseDosZip : ::testing::TestWithParam<zip_case> {};

TEST_P(AdReleaseDosZip, UnzipTestsItAndItReadsBack) {
    const ad::ad_data a = builtin();
    const bytes zip = ad::dos_zip(a, GetParam().exe, a_day());
    const std::vector<ad::zip_entry> want = {{"COBALTLI.EXE", GetParam().exe},
                                             {"FILE_ID.DIZ", ad::file_id_diz(a)},
                                             {"COBALTLI.TXT", ad::dos_read_me(a, "COBALTLI.EXE", a_day())}};
    const release_test::zip_archive back = release_test::read_zip(zip);
    EXPECT_EQ(back.problem, "");
    EXPECT_EQ(back.comment, "Cobalt Lighthouse");
    ASSERT_EQ(back.files.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(back.files[i].name, want[i].name);
        EXPECT_TRUE(ad::is_dos_name(back.files[i].name));
        EXPECT_TRUE(back.files[i].data == want[i].bytes) << want[i].name;
        // 2026-03-14 15:09:26 as DOS keeps it (seconds halved).
        EXPECT_EQ(back.files[i].dos_date, (2026 - 1980) << 9 | 3 << 5 | 14);
        EXPECT_EQ(back.files[i].dos_time, 15 << 11 | 9 << 5 | 13);
        // Incompressible bytes are stored, others deflated.
        if (i == 0) {
            EXPECT_EQ(back.files[i].method, GetParam().method);
        }
    }
    const fs::path file = ad_test::work_folder() / "COBALTLI.ZIP";
    ad_test::write_bytes(file, zip);
    unzip_agrees(file, want);
    if (!std::string(UNZIP_PROGRAM).empty()) {
        const test_support::result comment = ad_test::run({UNZIP_PROGRAM, "-z", file.string()});
        EXPECT_NE(comment.out.find("\nCobalt Lighthouse"), std::string::npos) << comment.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, AdReleaseDosZip,
                         ::testing::Values(zip_case{"LikeAProgram", program_like(33'000), 8},
                                           zip_case{"Incompressible", random_bytes(20'000, 7), 0},
                                           zip_case{"Empty", {}, 0}, zip_case{"OneByte", {0x4D}, 0}),
                         [](const ::testing::TestParamInfo<zip_case>& p) {
                             return std::string(p.param.name);
                         });

TEST(AdReleaseZip, StoresWhatDeflatingWouldGrow) {
    const bytes noise = random_bytes(5000, 3), text(8000, 'a');
    const release_test::zip_archive back =
        release_test::read_zip(ad::write_zip({{"NOISE.BIN", noise}, {"TEXT.TXT", text}}, a_day()));
    ASSERT_EQ(back.problem, "");
    ASSERT_EQ(back.files.size(), 2u);
    EXPECT_EQ(back.files[0].method, 0);
    EXPECT_EQ(back.files[1].method, 8);
}

TEST(AdReleaseZip, RefusesNamesAZipOfFilesCannotHold) {
    const std::vector<std::vector<std::string>> bad = {
        {""},
        {"."},
        {".."},
        {"web/index.html"},
        {"..\\x"},
        {"C:X"},
        {"tab\there"},
        {"INTRO.EXE", "intro.exe"},
        {std::string(256, 'A')},
        {"\xE9t\xE9.txt"},
    };
    for (const std::vector<std::string>& names : bad) {
        std::vector<ad::zip_entry> entries;
        for (const std::string& n : names) entries.push_back({n, {1, 2, 3}});
        EXPECT_THROW(ad::write_zip(entries, a_day()), std::invalid_argument)
            << ::testing::PrintToString(names);
    }
    EXPECT_NO_THROW(ad::write_zip({{"index.html", {}}, {"ad.bin", {1}}, {".hidden", {2}}}, a_day()));
    for (const std::string& comment :
         {std::string("two\nlines"), std::string("\x1b[31m"), std::string(70'000, 'c')})
        EXPECT_THROW(ad::write_zip({{"A", {1}}}, a_day(), comment), std::invalid_argument);
}

TEST(AdReleaseZip, DatesOutsideDosYearsAreItsEnds) {
    const std::pair<ad::release_time, std::pair<int, int>> table[] = {
        {{1970, 1, 1, 0, 0, 0}, {0 << 9 | 1 << 5 | 1, 0}},
        {{2200, 5, 5, 5, 5, 5}, {127 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29}},
        {{1980, 1, 1, 0, 0, 1}, {1 << 5 | 1, 0}},
    };
    for (const auto& [when, want] : table) {
        const release_test::zip_archive back = release_test::read_zip(ad::write_zip({{"A", {1}}}, when));
        ASSERT_EQ(back.files.size(), 1u);
        EXPECT_EQ(back.files[0].dos_date, want.first) << when.year;
        EXPECT_EQ(back.files[0].dos_time, want.second) << when.year;
    }
}

TEST(AdReleaseZip, TheClockIsSourceDateEpochWhenSet) {
    const char* before = std::getenv("SOURCE_DATE_EPOCH");
    const std::string kept = before ? before : "";
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);  // 2023-11-14 22:13:20 UTC
    const ad::release_time t = ad::release_clock();
    if (before)
        setenv("SOURCE_DATE_EPOCH", kept.c_str(), 1);
    else
        unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_EQ(ad::sauce_date(t), "20231114");
    EXPECT_EQ(t.hour, 22);
    EXPECT_EQ(t.minute, 13);
    EXPECT_EQ(t.second, 20);
}

TEST(AdReleaseWebZip, TheFolderFilesFlatInNameOrder) {
    const fs::path work = ad_test::work_folder(), web = work / "web";
    fs::create_directories(web);
    const std::vector<ad::zip_entry> files = {{"ad.bin", random_bytes(3000, 1)},
                                              {"index.html", bytes(2000, '<')},
                                              {"index.wasm", program_like(40'000)}};
    for (auto it = files.rbegin(); it != files.rend(); ++it) ad_test::write_bytes(web / it->name, it->bytes);
    const bytes zip = ad::web_zip(web, a_day());
    const release_test::zip_archive back = release_test::read_zip(zip);
    EXPECT_EQ(back.problem, "");
    ASSERT_EQ(back.files.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(back.files[i].name, files[i].name);
        EXPECT_TRUE(back.files[i].data == files[i].bytes);
    }
    ad_test::write_bytes(work / "web.zip", zip);
    unzip_agrees(work / "web.zip", files);

    // Anything but files in it is refused, naming it.
    fs::create_directories(web / "sub");
    try {
        ad::web_zip(web, a_day());
        ADD_FAILURE() << "a folder inside was zipped";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("sub"), std::string::npos) << e.what();
    }
    fs::remove(web / "sub");
    fs::create_symlink("index.html", web / "link.html");
    EXPECT_THROW(ad::web_zip(web, a_day()), std::runtime_error);
}

}  // namespace
