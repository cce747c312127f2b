// bbs-intro-ad check and the build's embed_data on ads with one fault each:
// exactly that fault, naming the file and the place; nothing on the
// built-in ad and on the ads the tool makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ad_faults.h"
#include "ad_format.h"
#include "ad_test_support.h"
#include "cp437.h"
#include "png_io.h"
#include "png_write.h"

namespace fs = std::filesystem;
using ad_test::lines_of;
using ad_test::run;

namespace {

const fs::path tool = BBS_INTRO_AD;
const fs::path embed = EMBED_DATA;

using ad_test::ans_screen;
using ad_test::fault;
using ad_test::faults;
using ad_test::png_header_only;
using ad_test::write_text;

struct CheckFindsTheFault : ::testing::TestWithParam<fault> {};

TEST_P(CheckFindsTheFault, AndOnlyIt) {
    const fault& f = GetParam();
    const fs::path dir = ad_test::work_folder() / "ad";
    ad_test::copy_builtin(dir);
    f.make(dir);

    ad::report r;
    EXPECT_FALSE(ad::load(dir, r).has_value());
    ASSERT_EQ(r.errors.size(), 1u) << ::testing::PrintToString(r.lines());
    for (const std::string& part : f.error)
        EXPECT_NE(r.errors[0].find(part), std::string::npos) << r.errors[0];
    EXPECT_EQ(static_cast<int>(r.warnings.size()), f.warnings) << ::testing::PrintToString(r.warnings);

    // The tool and the build say the same, the build writing nothing.
    const test_support::result checked = run({tool.string(), "check", dir.string()});
    EXPECT_EQ(checked.status(), 1);
    EXPECT_EQ(lines_of(checked.err), r.lines());
    const fs::path out = dir.parent_path() / "builtin_data.cpp";
    const test_support::result built = run({embed.string(), dir.string(), out.string()});
    EXPECT_EQ(built.status(), 1);
    std::vector<std::string> build_lines = lines_of(built.err);
    ASSERT_EQ(build_lines.size(), r.lines().size() + 1);
    build_lines.pop_back();  // "... is not a valid ad"
    EXPECT_EQ(build_lines, r.lines());
    EXPECT_FALSE(fs::exists(out));
}

template <class T>
std::string case_name(const ::testing::TestParamInfo<T>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(OneFaultEach, CheckFindsTheFault, ::testing::ValuesIn(faults()), case_name<fault>);

// What a sysop may not mean: a warning, and the ad still builds.
struct doubt {
    const char* name;
    std::string message;
    std::vector<std::string> warning;
};
void PrintTo(const doubt& d, std::ostream* out) { *out << d.name; }

struct CheckWarns : ::testing::TestWithParam<doubt> {};

TEST_P(CheckWarns, AndTheAdStillBuilds) {
    const doubt& d = GetParam();
    const fs::path dir = ad_test::work_folder() / "ad";
    ad_test::copy_builtin(dir);
    write_text(dir / "message.txt", d.message);
    ad::report r;
    EXPECT_TRUE(ad::load(dir, r).has_value());
    EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.errors);
    ASSERT_EQ(r.warnings.size(), 1u) << ::testing::PrintToString(r.warnings);
    for (const std::string& part : d.warning)
        EXPECT_NE(r.warnings[0].find(part), std::string::npos) << r.warnings[0];
    const test_support::result checked = run({tool.string(), "check", dir.string()});
    EXPECT_EQ(checked.status(), 0);
    EXPECT_EQ(lines_of(checked.err), r.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Message, CheckWarns,
    ::testing::Values(
        doubt{"Digits",
              "CALL 555       ",
              {"message.txt: warning:", "'5' at character 6 (3 times)", "no glyph"}},
        doubt{"Punctuation", "HELLO!       ", {"'!' at character 6", "no glyph"}},
        doubt{"HighBytes", "CAF\xe9       ", {"byte 233 at character 4", "no glyph"}},
        doubt{"TelephoneNumberMarkers",
              "CALL NOW  +  ... -       ",
              {"'+' at character 11 changes the scroll speed", "555.0142.7731"}},
        doubt{"NoRoomAtTheEnd", "COBALT LIGHTHOUSE", {"ends with 0 blank cells", "6 spaces"}},
        doubt{"TooLittleRoomAtTheEnd", "COBALT LIGHTHOUSE   ", {"ends with 3 blank cells (90 pixels)"}}),
    case_name<doubt>);

TEST(CheckOnGoodAds, TheBuiltInAdHasNothingToReport) {
    ad::report r;
    EXPECT_TRUE(ad::load(AD_BUILTIN_DIR, r).has_value());
    EXPECT_TRUE(r.lines().empty()) << ::testing::PrintToString(r.lines());
    const test_support::result checked = run({tool.string(), "check", AD_BUILTIN_DIR});
    EXPECT_EQ(checked.status(), 0);
    EXPECT_EQ(checked.err, "");
    EXPECT_EQ(checked.out, "");
}

// An ad made before the board's name was part of it: a warning, and the
// name taken from the message's first words.
TEST(CheckOnGoodAds, WithoutBoardTxtTheNameComesFromTheMessage) {
    struct named {
        std::string message, board;
    };
    for (const named& n :
         std::vector<named>{{"Harbour Lights BBS     Ten nodes       ", "Harbour Lights BBS"},
                            {"  WAVES       ", "BBS intro"},
                            {"CAF\xe9 DU PORT       ", "BBS intro"},
                            {std::string(40, 'A') + "       ", "BBS intro"},
                            {"SALT NET", "SALT NET"}}) {
        const fs::path dir = ad_test::work_folder() / "ad";
        ad_test::copy_builtin(dir);
        fs::remove(dir / "board.txt");
        write_text(dir / "message.txt", n.message);
        EXPECT_EQ(ad::board_from_message(n.message), n.board);
        ad::report r;
        const auto loaded = ad::load(dir, r);
        ASSERT_TRUE(loaded.has_value()) << ::testing::PrintToString(r.lines());
        EXPECT_EQ(loaded->board, n.board);
        ASSERT_FALSE(r.warnings.empty());
        EXPECT_EQ(r.warnings.back(),
                  (dir / "board.txt").string() + ": warning: missing; the board's name is taken to be '" +
                      n.board + "' (the message's first words" +
                      (n.board == "BBS intro" ? " make no name" : "") + "); write it in board.txt");
    }
}

TEST(CheckOnGoodAds, ATrailingLineEndIsDropped) {
    const fs::path dir = ad_test::work_folder() / "ad";
    ad_test::copy_builtin(dir);
    std::vector<std::uint8_t> m = ad_test::read_bytes(dir / "message.txt");
    for (const char* end : {"\n", "\r\n"}) {
        std::vector<std::uint8_t> with = m;
        with.insert(with.end(), end, end + std::char_traits<char>::length(end));
        ad_test::write_bytes(dir / "message.txt", with);
        ad::report r;
        const auto loaded = ad::load(dir, r);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->message, std::string(m.begin(), m.end()));
        EXPECT_TRUE(r.lines().empty());
    }
}

TEST(ExitScreenAsAnsiArt, TheBuiltInScreenReadsBackCellForCell) {
    ad::report r;
    const std::vector<std::uint8_t> cells =
        ad::read_bin_screen(ad_test::read_bytes(AD_BUILTIN_DIR "/exit_screen.bin"), "exit_screen.bin", r);
    const std::vector<std::uint8_t> art = ad::write_ans_screen(cells);
    EXPECT_EQ(ad::read_ans_screen(art, "exit_screen.ans", r), cells);
    EXPECT_TRUE(r.lines().empty());
}

TEST(ExitScreenAsAnsiArt, ColoursBlinkCursorForwardAndLineEnds) {
    // Bold gives the bright colours, 5 blink, ESC[nC skips cells (they stay
    // blank light grey), a line end after the 80th column ends that row.
    std::string art = "\x1b[1;34mA\x1b[0;5;31;42mB\x1b[3CC\x1b[0m\r\n";
    art += std::string(80, '=') + "\r\n";
    art += "\x1b[93mY\x1b[0m\x1a";
    ad::report r;
    const std::vector<std::uint8_t> cells = ad::read_ans_screen({art.begin(), art.end()}, "s.ans", r);
    ASSERT_TRUE(r.ok()) << ::testing::PrintToString(r.lines());
    ASSERT_EQ(cells.size(), 1440u);
    auto cell = [&](int row, int column) {
        const std::size_t at = static_cast<std::size_t>((row * 80 + column) * 2);
        return std::pair<int, int>{cells[at], cells[at + 1]};
    };
    EXPECT_EQ(cell(0, 0), (std::pair<int, int>{'A', 0x09}));
    EXPECT_EQ(cell(0, 1), (std::pair<int, int>{'B', 0x80 | 0x20 | 0x04}));
    EXPECT_EQ(cell(0, 2), (std::pair<int, int>{' ', 0x07}));
    EXPECT_EQ(cell(0, 5), (std::pair<int, int>{'C', 0x80 | 0x20 | 0x04}));
    EXPECT_EQ(cell(1, 79), (std::pair<int, int>{'=', 0x07}));
    EXPECT_EQ(cell(2, 0), (std::pair<int, int>{'Y', 0x0E}));
    EXPECT_EQ(cell(3, 0), (std::pair<int, int>{' ', 0x07}));
}

TEST(ExitScreenAsAnsiArt, ASauceRecordWiderThanTheScreenIsReported) {
    ad::report r;
    std::vector<std::uint8_t> art = ad::write_ans_screen(std::vector<std::uint8_t>(1440, 7));
    art[art.size() - 128 + 96] = 132;  // TInfo1, the width
    EXPECT_TRUE(ad::read_ans_screen(art, "s.ans", r).empty());
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].find("width of 132 columns"), std::string::npos) << r.errors[0];
}

// What the tool makes has nothing to report.
TEST(AdsTheToolMakes, NewPictureFontAndScreenLeaveAGoodAd) {
    const fs::path work = ad_test::work_folder(), dir = work / "ad";
    test_support::result r = run({tool.string(), "new", dir.string()});
    EXPECT_EQ(r.status(), 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(dir / "exit_screen.ans"));
    {
        // The same ad as the built-in one, its exit screen now ANSI art.
        ad::report made, builtin;
        const auto copy = ad::load(dir, made);
        const auto original = ad::load(AD_BUILTIN_DIR, builtin);
        ASSERT_TRUE(copy && original);
        EXPECT_EQ(copy->screen, original->screen);
        EXPECT_EQ(copy->message, original->message);
        EXPECT_EQ(copy->palette, original->palette);
        EXPECT_EQ(copy->picture, original->picture);
        EXPECT_EQ(copy->font, original->font);
    }

    for (const char* photo : {"photo.jpg", "photo.png"}) {
        ad_test::write_photo(work / photo, 900, 600);
        r = run({tool.string(), "picture", (work / photo).string(), dir.string()});
        EXPECT_EQ(r.status(), 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(fs::exists(dir / "picture-preview.png"));
        EXPECT_EQ(png_io::read_header((dir / "picture-preview.png").string()).height, 720u);
    }
    for (const char* font : {"DejaVuSans-Bold.ttf", "DejaVuSerif.ttf"}) {
        r = run(
            {tool.string(), "font", std::string("/usr/share/fonts/truetype/dejavu/") + font, dir.string()});
        EXPECT_EQ(r.status(), 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    r = run({tool.string(), "screen", AD_BUILTIN_DIR "/exit_screen.bin", dir.string()});
    EXPECT_EQ(r.status(), 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = run({tool.string(), "check", dir.string()});
    EXPECT_EQ(r.status(), 0);
    EXPECT_EQ(r.err, "");
}

TEST(AdsTheToolMakes, NewRefusesAFolderWithFiles) {
    const fs::path dir = ad_test::work_folder();
    ad_test::write_bytes(dir / "mine.txt", {'x'});
    const test_support::result r = run({tool.string(), "new", dir.string()});
    EXPECT_EQ(r.status(), 1);
    EXPECT_NE(r.err.find("not empty"), std::string::npos) << r.err;
    EXPECT_EQ(ad_test::read_bytes(dir / "mine.txt"), std::vector<std::uint8_t>{'x'});
    EXPECT_FALSE(fs::exists(dir / "picture.png"));
}

TEST(AdsTheToolMakes, APictureTheToolCannotReadIsNamedAndChangesNothing) {
    const fs::path work = ad_test::work_folder(), dir = work / "ad";
    ad_test::copy_builtin(dir);
    const std::vector<std::uint8_t> before = ad_test::read_bytes(dir / "picture.png");
    struct bad {
        const char* file;
        std::vector<std::uint8_t> bytes;
        const char* says;
    };
    // A real JPEG whose frame header (SOF0) claims 30000 x 30000.
    ad_test::write_photo(work / "small.jpg", 16, 16);
    std::vector<std::uint8_t> huge_jpeg = ad_test::read_bytes(work / "small.jpg");
    for (std::size_t i = 0; i + 8 < huge_jpeg.size(); ++i)
        if (huge_jpeg[i] == 0xFF && huge_jpeg[i + 1] == 0xC0) {
            for (std::size_t k : {i + 5, i + 7}) {
                huge_jpeg[k] = 0x75;
                huge_jpeg[k + 1] = 0x30;
            }
            break;
        }
    const std::vector<bad> cases = {
        {"notes.txt", {'h', 'i'}, "not a PNG or JPEG file"},
        {"cut.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}, "cut short or damaged"},
        {"huge.jpg", huge_jpeg, "30000 x 30000 pixels, more than"},
    };
    for (const bad& b : cases) {
        ad_test::write_bytes(work / b.file, b.bytes);
        const test_support::result r =
            run({tool.string(), "picture", (work / b.file).string(), dir.string()});
        EXPECT_EQ(r.status(), 1) << b.file;
        EXPECT_NE(r.err.find((work / b.file).string()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    }
    png_header_only(work / "huge.png", 30000, 30000);
    const test_support::result r =
        run({tool.string(), "picture", (work / "huge.png").string(), dir.string()});
    EXPECT_EQ(r.status(), 1);
    EXPECT_NE(r.err.find("30000 x 30000 pixels, more than"), std::string::npos) << r.err;
    EXPECT_EQ(ad_test::read_bytes(dir / "picture.png"), before);
}

TEST(AdsTheToolMakes, UsageErrorsAreStatusTwo) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"frobnicate", "x"}, {"check"}, {"picture", "only-one"}, {"check", "a", "b"}, {"--bogus"}}) {
        std::vector<std::string> argv = {tool.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const test_support::result r = run(argv);
        EXPECT_EQ(r.status(), 2) << ::testing::PrintToString(args);
        EXPECT_NE(r.err.find("bbs-intro-ad: "), std::string::npos);
    }
    const test_support::result help = run({tool.string(), "--help"});
    EXPECT_EQ(help.status(), 0);
    EXPECT_NE(help.out.find("check DIR"), std::string::npos);
    const test_support::result version = run({tool.string(), "--version"});
    EXPECT_EQ(version.status(), 0);
    EXPECT_EQ(version.out.rfind("bbs-intro-ad ", 0), 0u);
}

}  // namespace

namespace {

// Every byte but NUL in the message: the generated file compiles, and
// holds the bytes as they are.
TEST(EmbedData, EveryByteOfAMessageBuilds) {
    const fs::path work = ad_test::work_folder(), dir = work / "ad";
    ad_test::copy_builtin(dir);
    std::vector<std::uint8_t> message;
    for (int b = 1; b < 256; ++b) message.push_back(static_cast<std::uint8_t>(b));
    message.insert(message.end(), 6, ' ');
    ad_test::write_bytes(dir / "message.txt", message);
    const fs::path out = work / "builtin_data.cpp";
    const test_support::result built = run({embed.string(), dir.string(), out.string()});
    ASSERT_EQ(built.status(), 0) << built.err;
    const test_support::result compiled = run({CXX_COMPILER, "-std=c++20", "-fsyntax-only", "-Wall",
                                               "-Werror", "-I", AD_BUILTIN_DIR, out.string()});
    EXPECT_EQ(compiled.status(), 0) << compiled.err;
    // The array's first bytes are the message's; those above 127 as
    // character literals, which fit a signed or an unsigned char.
    const std::vector<std::uint8_t> text = ad_test::read_bytes(out);
    const std::string generated(text.begin(), text.end());
    const std::size_t at = generated.find("scroll_message = {");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(generated.find("126, 127, '\\x80', '\\x81',", at), std::string::npos);
}

// With a third file embed_data writes the exit screen's rows there as plain
// UTF-8 lines without their trailing blanks, down to the last row that is
// not blank (the page's board's details), the same from the screen as cells
// or as ANSI art.
TEST(EmbedData, TheExitScreensRowsAsText) {
    ad::report r;
    const std::vector<std::uint8_t> cells =
        ad::read_bin_screen(ad_test::read_bytes(AD_BUILTIN_DIR "/exit_screen.bin"), "exit_screen.bin", r);
    std::string rows;
    for (int row = 0; row < ad::screen_rows; ++row) {
        std::string line;
        for (int column = 0; column < ad::screen_columns; ++column)
            line += platform::cp437_to_utf8(
                cells[static_cast<std::size_t>((row * ad::screen_columns + column) * 2)]);
        line.erase(line.find_last_not_of(' ') + 1);
        rows += line + "\n";
    }
    while (rows.ends_with("\n\n")) rows.pop_back();
    ASSERT_NE(rows.find("\xE2\x94\x82"), std::string::npos);  // the frame's line drawing, as UTF-8
    for (const bool ansi : {false, true}) {
        const fs::path work = ad_test::work_folder(), dir = work / "ad";
        ad_test::copy_builtin(dir);
        if (ansi) ans_screen(dir, "", "");
        const fs::path out = work / "builtin_data.cpp", details = work / "board_details.txt";
        const test_support::result built =
            run({embed.string(), dir.string(), out.string(), details.string()});
        ASSERT_EQ(built.status(), 0) << built.err;
        const std::vector<std::uint8_t> written = ad_test::read_bytes(details);
        EXPECT_EQ(std::string(written.begin(), written.end()), rows) << (ansi ? "ANSI" : "cells");
    }
}

// With a fourth file embed_data writes the board's name there, one line,
// and into the arrays.
TEST(EmbedData, TheBoardsName) {
    const fs::path work = ad_test::work_folder(), dir = work / "ad";
    ad_test::copy_builtin(dir);
    write_text(dir / "board.txt", "Harbour <Lights> & Co\r\n");
    const fs::path out = work / "builtin_data.cpp", details = work / "details.txt",
                   board = work / "board.txt";
    const test_support::result built =
        run({embed.string(), dir.string(), out.string(), details.string(), board.string()});
    ASSERT_EQ(built.status(), 0) << built.err;
    const std::vector<std::uint8_t> name = ad_test::read_bytes(board);
    EXPECT_EQ(std::string(name.begin(), name.end()), "Harbour <Lights> & Co\n");
    // The board's details beside it, as with three files.
    EXPECT_NE(ad_test::read_bytes(details).size(), 0u);
    const std::vector<std::uint8_t> text = ad_test::read_bytes(out);
    const std::string generated(text.begin(), text.end());
    EXPECT_NE(generated.find("board_name = {\n    72, 97, 114,"), std::string::npos);
}

}  // namespace
