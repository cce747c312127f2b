// bbs-intro-ad check and the build's embed_data on ads with one fault each:
// exactly that fault, naming the file and the place; nothing on the
// built-in ad and on the ads the tool makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// Edits of one of the ad's PNG sheets, through its pixels or palette.
void edit_sheet(const fs::path& file, const std::function<void(png_io::indexed_image&)>& edit) {
    png_io::indexed_image image = png_io::read_indexed(file.string());
    edit(image);
    png_io::write_indexed(file.string(), image);
}
void set_pixel(const fs::path& file, int x, int y, std::uint8_t v) {
    edit_sheet(file, [&](png_io::indexed_image& i) { i.pixels[static_cast<std::size_t>(y * 320 + x)] = v; });
}
void write_text(const fs::path& file, const std::string& text) {
    ad_test::write_bytes(file, std::vector<std::uint8_t>(text.begin(), text.end()));
}
// The built-in exit screen as ANSI art with `extra` after it.
void ans_screen(const fs::path& dir, const std::string& before, const std::string& after) {
    fs::remove(dir / "exit_screen.bin");
    std::vector<std::uint8_t> ans(before.begin(), before.end());
    ad::report r;
    const std::vector<std::uint8_t> cells =
        ad::read_bin_screen(ad_test::read_bytes(AD_BUILTIN_DIR "/exit_screen.bin"), "x", r);
    std::vector<std::uint8_t> art = ad::write_ans_screen(cells);
    // Before the end-of-file byte and the SAUCE record.
    const auto eof = std::find(art.begin(), art.end(), 0x1A);
    art.erase(eof, art.end());
    ans.insert(ans.end(), art.begin(), art.end());
    ans.insert(ans.end(), after.begin(), after.end());
    ad_test::write_bytes(dir / "exit_screen.ans", ans);
}
// A PNG whose header says width x height, and nothing after it.
void png_header_only(const fs::path& file, std::uint32_t width, std::uint32_t height) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    png_write::start(out);
    std::vector<std::uint8_t> ihdr;
    png_write::put32(ihdr, width);
    png_write::put32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});
    png_write::chunk(out, "IHDR", ihdr);
    std::fclose(out);
}

struct fault {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> error;  // the one error line holds each of these
    int warnings = 0;                // warnings that come with it
};

void PrintTo(const fault& f, std::ostream* out) { *out << f.name; }

const std::vector<fault>& faults() {
    static const std::vector<fault> all = {
        {"HugePictureHeader",
         [](const fs::path& d) { png_header_only(d / "picture.png", 30000, 30000); },
         {"picture.png: error:", "30000 x 30000 pixels, not 320 x 200"}},
        {"PictureNotIndexed",
         [](const fs::path& d) {
             png_io::write_rgb((d / "picture.png").string(), 320, 200, std::vector<std::uint8_t>(192000, 0));
         },
         {"picture.png: error:", "not an 8-bit indexed PNG"}},
        {"PictureCutShort",
         [](const fs::path& d) {
             std::vector<std::uint8_t> b = ad_test::read_bytes(d / "picture.png");
             b.resize(b.size() / 2);
             ad_test::write_bytes(d / "picture.png", b);
         },
         {"picture.png: error:"}},
        {"PictureLongerThanItsFormatAllows",
         [](const fs::path& d) {
             std::vector<std::uint8_t> b = ad_test::read_bytes(d / "picture.png");
             b.resize(3u << 20, 0);
             ad_test::write_bytes(d / "picture.png", b);
         },
         {"picture.png: error:", "3145728 bytes, more than the 1048576"}},
        {"PaletteNotSixBit",
         [](const fs::path& d) {
             for (const char* f : {"picture.png", "font.png"})
                 edit_sheet(d / f, [](png_io::indexed_image& i) { i.palette[3 * 17] = 131; });
         },
         {"picture.png: error:", "palette entry 17 red is 131"}},
        {"FontRampChanged",
         [](const fs::path& d) {
             for (const char* f : {"picture.png", "font.png"})
                 edit_sheet(d / f,
                            [](png_io::indexed_image& i) { i.palette[3 * 250 + 2] = ad::stored_level(20); });
         },
         {"picture.png: error:", "palette entry 250 is 0, 8, 20, not 0, 8, 39"}},
        {"MirrorRampChanged",
         [](const fs::path& d) {
             for (const char* f : {"picture.png", "font.png"})
                 edit_sheet(d / f,
                            [](png_io::indexed_image& i) { i.palette[3 * 243 + 1] = ad::stored_level(9); });
         },
         {"picture.png: error:", "palette entry 243 is 0, 9, 23", "mirror"}},
        {"EntryZeroNotBlack",
         [](const fs::path& d) {
             for (const char* f : {"picture.png", "font.png"})
                 edit_sheet(d / f, [](png_io::indexed_image& i) { i.palette[0] = ad::stored_level(1); });
         },
         {"picture.png: error:", "palette entry 0 is 1, 0, 0, not 0, 0, 0 (black"}},
        {"PictureInkInTheBand",
         [](const fs::path& d) { set_pixel(d / "picture.png", 200, 120, 100); },
         {"picture.png: error:", "pixel (200, 120) is entry 100", "band"}},
        {"PictureInkInTheMirror",
         [](const fs::path& d) { set_pixel(d / "picture.png", 319, 193, 100); },
         {"picture.png: error:", "pixel (319, 193) is entry 100", "mirror"}},
        {"FontPaletteNotThePictures",
         [](const fs::path& d) {
             edit_sheet(d / "font.png", [](png_io::indexed_image& i) { i.palette[3 * 5] ^= 4; });
         },
         {"font.png: error:", "palette entry 5 differs from picture.png"}},
        {"FontInkInACellsTopRow",
         [](const fs::path& d) { set_pixel(d / "font.png", 40, 30, 250); },
         {"font.png: error:", "glyph 'L' (cell at (30, 30))", "pixel (40, 30)", "top row"}},
        {"FontInkInTheBlankCell",
         [](const fs::path& d) { set_pixel(d / "font.png", 100, 100, 250); },
         {"font.png: error:", "pixel (100, 100)", "rows 90 to 199"}},
        {"FontInkBesideTheCells",
         [](const fs::path& d) { set_pixel(d / "font.png", 305, 10, 250); },
         {"font.png: error:", "pixel (305, 10)", "outside the glyph cells"}},
        {"FontColourOffTheRamp",
         [](const fs::path& d) { set_pixel(d / "font.png", 15, 15, 17); },
         {"font.png: error:", "pixel (15, 15) is entry 17", "248 to 254"}},
        {"FontMissing",
         [](const fs::path& d) { fs::remove(d / "font.png"); },
         {"font.png: error:", "missing"}},
        {"MessageEmpty",
         [](const fs::path& d) { write_text(d / "message.txt", "\n"); },
         {"message.txt: error:", "is empty"}},
        {"MessageTooLong",
         [](const fs::path& d) { write_text(d / "message.txt", std::string(501, 'A') + "      "); },
         {"message.txt: error:", "507 bytes, more than the 502"}},
        {"MessageOverFiveHundred",
         [](const fs::path& d) { write_text(d / "message.txt", std::string(495, 'A') + "      "); },
         {"message.txt: error:", "501 characters, more than the 500"}},
        {"MessageWithANul",
         [](const fs::path& d) { write_text(d / "message.txt", std::string("AB\0CD", 5) + "      "); },
         {"message.txt: error:", "character 3 is a NUL byte"}},
        {"MessageSpeedDrifts",
         [](const fs::path& d) { write_text(d / "message.txt", "FAST+ER       "); },
         {"message.txt: error:", "add up to +1"},
         1},
        {"MessageSpeedBelowOne",
         [](const fs::path& d) { write_text(d / "message.txt", "SLOW--ER++       "); },
         {"message.txt: error:", "on the first pass, at character 6 the speed becomes 0"},
         1},
        {"ScreenBinTenRows",
         [](const fs::path& d) {
             ad_test::write_bytes(d / "exit_screen.bin", std::vector<std::uint8_t>(1600, 7));
         },
         {"exit_screen.bin: error:", "10 rows of 80 cells; the exit screen has 9"}},
        {"ScreenBinNotRows",
         [](const fs::path& d) {
             ad_test::write_bytes(d / "exit_screen.bin", std::vector<std::uint8_t>(1000, 7));
         },
         {"exit_screen.bin: error:", "1000 bytes, not rows of 80 cells"}},
        {"ScreenAnsTextBelowRowNine",
         [](const fs::path& d) { ans_screen(d, "", "More text\r\n"); },
         {"exit_screen.ans: error:", "row 10, column 1", "the exit screen has 9 rows"}},
        {"ScreenAnsColouredBlanksBelowRowNine",
         [](const fs::path& d) { ans_screen(d, "", "  \x1b[44m  \x1b[0m\r\n   \r\n"); },
         {"exit_screen.ans: error:", "row 10, column 3", "the exit screen has 9 rows"}},
        {"ScreenAns256Colours",
         [](const fs::path& d) { ans_screen(d, "\x1b[38;5;200m", ""); },
         {"exit_screen.ans: error:", "SGR 38", "row 1, column 1", "outside the 16 text colours"}},
        {"ScreenAnsBrightBackground",
         [](const fs::path& d) { ans_screen(d, "\x1b[104m", ""); },
         {"exit_screen.ans: error:", "SGR 104", "bright background"}},
        {"ScreenAnsPastColumnEighty",
         [](const fs::path& d) { ans_screen(d, "\x1b[80C\r", ""); },
         {"exit_screen.ans: error:", "runs past column 80"}},
        {"ScreenAnsUnknownSequence",
         [](const fs::path& d) { ans_screen(d, "\x1b[3q", ""); },
         {"exit_screen.ans: error:", "ESC[3q", "not supported"}},
        {"ScreenAnsQuestionMarkInSgr",
         [](const fs::path& d) { ans_screen(d, "\x1b[1;?m", ""); },
         {"exit_screen.ans: error:", "ESC[1;?m", "not a number"}},
        {"ScreenAnsQuestionMarksInAMode",
         [](const fs::path& d) { ans_screen(d, "\x1b[??h", ""); },
         {"exit_screen.ans: error:", "ESC[??h", "not a number"}},
        {"ScreenAnsQuestionMarksInAnUnknownSequence",
         [](const fs::path& d) { ans_screen(d, "\x1b[?;?x", ""); },
         {"exit_screen.ans: error:", "ESC[?;?x", "not a number"}},
        {"ScreenBothForms",
         [](const fs::path& d) { write_text(d / "exit_screen.ans", "A"); },
         {"exit_screen.ans: error:", "both there"}},
        {"ScreenMissing",
         [](const fs::path& d) { fs::remove(d / "exit_screen.bin"); },
         {"exit_screen.bin: error:", "missing"}},
    };
    return all;
}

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

}  // namespace
