// The exit screen from what text-art editors save: a .bin with a SAUCE
// record, XBIN raw and compressed, ANSI art in iCE colour. Each fixture is
// made here byte by byte and read to its cells; damaged ones (a record cut
// short, a bad header, a width not 80, runs past the end) are refused with
// one line, whatever their lengths claim; and the tool takes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ad_format.h"
#include "ad_test_support.h"
#include "art_files.h"

namespace fs = std::filesystem;
using ad_test::ansi_safe;
using ad_test::ansi_text;
using ad_test::bin_sauce;
using ad_test::bytes;
using ad_test::character_sauce;
using ad_test::lines_of;
using ad_test::run;
using ad_test::sauce_fields;
using ad_test::xbin;
using ad_test::xbin_fields;

namespace {

const fs::path tool = BBS_INTRO_AD;

enum class kind { bin, ans, xbin };

std::vector<std::uint8_t> read_screen(kind k, const bytes& b, ad::report& r) {
    switch (k) {
        case kind::bin:
            return ad::read_bin_screen(b, "screen", r);
        case kind::ans:
            return ad::read_ans_screen(b, "screen", r);
        default:
            return ad::read_xbin_screen(b, "screen", r);
    }
}

bytes operator+(bytes a, const std::string& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
bytes operator+(const std::string& a, const bytes& b) {
    bytes out(a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

const bytes cells = ad_test::sample_cells(false);
const bytes blinking = ad_test::sample_cells(true);
const bytes text_cells = ansi_safe(cells);
const bytes text_blinking = ansi_safe(blinking);

struct read_case {
    const char* name;
    kind k;
    bytes file;
    bytes want;
    const char* warning;  // the one warning expected, or nullptr
};
void PrintTo(const read_case& c, std::ostream* out) { *out << c.name; }

std::vector<read_case> read_cases() {
    bytes ends_in_eof_byte = cells;
    ends_in_eof_byte.back() = 0x1A;  // an attribute, not an end-of-file byte
    xbin_fields own_palette = xbin(1 | 4);
    own_palette.palette[3 * 6 + 1] = 42;  // brown made yellow
    bytes old_record = ad::write_ans_screen(text_blinking);
    old_record[old_record.size() - 128 + 105] = 1;  // the flag the tool once wrote
    return {
        {"BinWithoutSauce", kind::bin, cells, cells, nullptr},
        {"BinWithSauce", kind::bin, ad_test::with_sauce(cells, bin_sauce()), cells, nullptr},
        {"BinWithSauceAndComments", kind::bin, ad_test::with_sauce(cells, bin_sauce(40, 0, 3)), cells,
         nullptr},
        {"BinWithSauceWithoutEndOfFileByte", kind::bin, ad_test::with_sauce(cells, bin_sauce(), false), cells,
         nullptr},
        {"BinWithCharacterSauce", kind::bin, ad_test::with_sauce(cells, character_sauce(80)), cells, nullptr},
        {"BinWhoseLastAttributeIs1Ah", kind::bin, ad_test::with_sauce(ends_in_eof_byte, bin_sauce()),
         ends_in_eof_byte, nullptr},
        {"BinBlinking", kind::bin, ad_test::with_sauce(blinking, bin_sauce()), blinking, nullptr},
        {"BinIceWithoutBrightBackgrounds", kind::bin, ad_test::with_sauce(cells, bin_sauce(40, 1, 1)), cells,
         nullptr},
        {"XbinRaw", kind::xbin, ad_test::xbin_file(xbin(0), cells), cells, nullptr},
        {"XbinCompressed", kind::xbin, ad_test::xbin_file(xbin(4), cells), cells, nullptr},
        {"XbinCompressedBlinking", kind::xbin, ad_test::xbin_file(xbin(4), blinking), blinking, nullptr},
        {"XbinStandardPalette", kind::xbin, ad_test::xbin_file(xbin(1 | 4), cells), cells, nullptr},
        {"XbinOwnPalette", kind::xbin, ad_test::xbin_file(own_palette, cells), cells,
         "its own palette (colour 6 differs from the VGA's) is not used"},
        {"XbinOwnFont", kind::xbin, ad_test::xbin_file(xbin(1 | 2 | 4), cells), cells,
         "its own font (16 rows) is not used"},
        {"XbinWithSauce", kind::xbin,
         ad_test::with_sauce(ad_test::xbin_file(xbin(4), cells),
                             [] {
                                 sauce_fields f;
                                 f.data_type = 6, f.file_type = 0, f.tinfo1 = 80, f.tinfo2 = 9,
                                 f.comments = 2;
                                 return f;
                             }()),
         cells, nullptr},
        {"XbinNonBlinkWithoutBrightBackgrounds", kind::xbin, ad_test::xbin_file(xbin(4 | 8), cells), cells,
         nullptr},
        {"AnsIceWithoutBlink", kind::ans, ad_test::with_sauce(ansi_text(text_cells), character_sauce(80, 1)),
         text_cells, nullptr},
        {"AnsIceTurnedOffAgain", kind::ans, "\x1b[?33h\x1b[?33l" + ansi_text(text_blinking), text_blinking,
         nullptr},
        {"AnsBlinkingAsTheToolWroteIt", kind::ans, ad::write_ans_screen(text_blinking), text_blinking,
         nullptr},
        {"AnsBlinkingAsTheToolOnceWroteIt", kind::ans, old_record, text_blinking, nullptr},
    };
}

struct ScreenFile : ::testing::TestWithParam<read_case> {};

TEST_P(ScreenFile, IsReadToItsCells) {
    const read_case& c = GetParam();
    ad::report r;
    const std::vector<std::uint8_t> got = read_screen(c.k, c.file, r);
    EXPECT_TRUE(r.errors.empty()) << ::testing::PrintToString(r.lines());
    EXPECT_TRUE(got == c.want) << "cells read otherwise";
    if (c.warning) {
        ASSERT_EQ(r.warnings.size(), 1u) << ::testing::PrintToString(r.lines());
        EXPECT_NE(r.warnings[0].find(c.warning), std::string::npos) << r.warnings[0];
    } else {
        EXPECT_TRUE(r.warnings.empty()) << ::testing::PrintToString(r.lines());
    }
}

INSTANTIATE_TEST_SUITE_P(Editors, ScreenFile, ::testing::ValuesIn(read_cases()),
                         [](const ::testing::TestParamInfo<read_case>& p) {
                             return std::string(p.param.name);
                         });

struct refused_case {
    const char* name;
    kind k;
    bytes file;
    std::string error;  // in the one line
};
// How many cells of `blinking` have the attribute's top bit, less the first.
const std::string more_bright = std::to_string([] {
    int count = 0;
    for (std::size_t i = 1; i < blinking.size(); i += 2) count += blinking[i] >> 7;
    return count - 1;
}());
void PrintTo(const refused_case& c, std::ostream* out) { *out << c.name; }

std::vector<refused_case> refused_cases() {
    const bytes bin = ad_test::with_sauce(cells, bin_sauce());
    bytes comments_missing = bin;
    comments_missing[comments_missing.size() - 128 + 104] = 2;
    const bytes raw = ad_test::xbin_file(xbin(0), cells);
    const bytes compressed = ad_test::xbin_file(xbin(4), cells);
    auto header = [](std::uint16_t width, std::uint16_t height, std::uint8_t flags) {
        xbin_fields f = xbin(flags);
        f.width = width;
        f.height = height;
        return ad_test::xbin_file(f, bytes(static_cast<std::size_t>(width) * height * 2, 7));
    };
    auto prefix = [](bytes b, std::size_t n) {
        b.resize(n);
        return b;
    };
    auto cut = [](bytes b, std::size_t by) {
        b.resize(b.size() - by);
        return b;
    };
    // 719 cells in runs, then a run of 64 cells: past the end.
    bytes overrun = ad_test::xbin_file(xbin(4), bytes(cells.begin(), cells.end() - 2));
    overrun.insert(overrun.end(), {0xC0 | 63, 'x', 0x07});
    const bytes early = ad_test::xbin_file(xbin(4), bytes(cells.begin(), cells.begin() + 1400));
    xbin_fields no_font_size = xbin(2);
    no_font_size.font_size = 0;
    no_font_size.font.clear();
    const bytes text = ansi_text(text_blinking);
    return {
        {"BinSauceCutShort", kind::bin, cut(bin, 60), "its SAUCE record (at byte 1442) is cut short: 68 of"},
        {"BinSauceOnlyItsName", kind::bin, cells + std::string("\x1aSAUCE00"), "is cut short: 7 of its 128"},
        {"BinCommentsMissing", kind::bin, comments_missing, "counts 2 comment lines, but no comment block"},
        {"BinSauceWidth160", kind::bin, ad_test::with_sauce(cells, bin_sauce(80)),
         "its SAUCE record gives a width of 160 columns; the exit screen is 80 columns wide"},
        {"BinSauceWidth40", kind::bin, ad_test::with_sauce(cells, bin_sauce(20)), "a width of 40 columns"},
        {"BinCharacterSauceWidth132", kind::bin, ad_test::with_sauce(cells, character_sauce(132)),
         "a width of 132 columns"},
        {"BinIceBrightBackgrounds", kind::bin, ad_test::with_sauce(blinking, bin_sauce(40, 1)),
         ("row 4, column 5 has a bright background (and " + more_bright +
          " more cells), by its SAUCE record's iCE colour flag")},
        {"BinTenRowsWithSauce", kind::bin, ad_test::with_sauce(bytes(1600, 7), bin_sauce()),
         "10 rows of 80 cells before its SAUCE record; the exit screen has 9"},
        {"XbinBadName", kind::xbin, "XBIM" + bytes(raw.begin() + 4, raw.end()), "not an XBIN"},
        {"XbinNoEndOfFileByteInName", kind::xbin, "XBIN " + bytes(raw.begin() + 5, raw.end()), "not an XBIN"},
        {"XbinEmpty", kind::xbin, {}, "not an XBIN"},
        {"XbinHeaderCutShort", kind::xbin, bytes(raw.begin(), raw.begin() + 8),
         "its XBIN header is cut short: 8 of its 11 bytes"},
        {"XbinWidth160", kind::xbin, header(160, 9, 0),
         "its XBIN header gives a width of 160 columns; the exit screen is 80"},
        {"XbinWidth0", kind::xbin, header(0, 9, 0), "a width of 0 columns"},
        {"XbinHeight25", kind::xbin, header(80, 25, 4),
         "25 rows of 80 cells (its XBIN header); the exit screen has 9 (1440 bytes), rows 10 and on"},
        {"XbinHeight8", kind::xbin, header(80, 8, 0), "8 rows of 80 cells (its XBIN header)"},
        {"XbinUnusedFlags", kind::xbin, header(80, 9, 0x20), "flags are 32: bits 5 to 7 are not used"},
        {"XbinRawCutShort", kind::xbin, cut(raw, 100), "its cells is cut short: 1340 of its 1440 bytes"},
        {"XbinPaletteCutShort", kind::xbin, prefix(header(80, 9, 1), 31),
         "its XBIN palette is cut short: 20 of its 48 bytes"},
        {"XbinFontCutShort", kind::xbin, prefix(header(80, 9, 2), 1011),
         "its XBIN font is cut short: 1000 of its 4096 bytes"},
        {"XbinFontOfNoRows", kind::xbin, ad_test::xbin_file(no_font_size, cells), "a font of 0 rows"},
        {"Xbin512Characters", kind::xbin, ad_test::xbin_file(xbin(2 | 16), cells), "two fonts"},
        {"XbinRunPastTheEnd", kind::xbin, overrun,
         "of 64 cells runs past the end of row 9 (cell 720 of 720)"},
        {"XbinRunCutShort", kind::xbin, cut(compressed, 1), "is cut short"},
        {"XbinRunsEndEarly", kind::xbin, early, "its compressed cells end at row 9, column 61"},
        {"XbinBytesAfterItsCells", kind::xbin, raw + std::string("abcde"), "5 bytes after its 80 x 9 cells"},
        {"XbinNonBlinkBrightBackgrounds", kind::xbin, ad_test::xbin_file(xbin(4 | 8), blinking),
         "has a bright background (and " + more_bright +
             " more cells), by its XBIN header's non-blink (iCE colour) flag"},
        {"XbinSauceCutShort", kind::xbin, cut(ad_test::with_sauce(compressed, bin_sauce()), 1),
         "is cut short"},
        {"AnsIceBlink", kind::ans, ad_test::with_sauce(text, character_sauce(80, 1)),
         "has a bright background (blink under iCE colour, the SAUCE record's flag)"},
        {"AnsIceByEscape", kind::ans, "\x1b[?33h" + text,
         "has a bright background (blink under iCE colour, ESC[?33h at byte 1 (row 1, column 1))"},
        {"AnsSauceCutShort", kind::ans, cut(ad_test::with_sauce(text, character_sauce(80)), 100),
         "its SAUCE record"},
    };
}

struct DamagedScreenFile : ::testing::TestWithParam<refused_case> {};

TEST_P(DamagedScreenFile, IsRefusedInOneLine) {
    const refused_case& c = GetParam();
    ad::report r;
    EXPECT_TRUE(read_screen(c.k, c.file, r).empty());
    ASSERT_EQ(r.errors.size(), 1u) << ::testing::PrintToString(r.lines());
    EXPECT_EQ(r.errors[0].rfind("screen: error: ", 0), 0u) << r.errors[0];
    EXPECT_NE(r.errors[0].find(c.error), std::string::npos) << r.errors[0];
}

INSTANTIATE_TEST_SUITE_P(Editors, DamagedScreenFile, ::testing::ValuesIn(refused_cases()),
                         [](const ::testing::TestParamInfo<refused_case>& p) {
                             return std::string(p.param.name);
                         });

// The fixture's compression has runs of every kind, so the reader meets
// them all.
TEST(XbinRuns, TheSampleCompressesWithEveryKindOfRun) {
    const bytes runs = ad_test::xbin_runs(cells);
    bool seen[4] = {false, false, false, false};
    std::size_t at = 0;
    while (at < runs.size()) {
        const int k = runs[at] >> 6;
        const std::size_t count = (runs[at] & 0x3F) + 1u;
        seen[k] = true;
        at += 1 + (k == 0 ? 2 * count : k == 3 ? 2 : 1 + count);
    }
    EXPECT_EQ(at, runs.size());
    EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
    EXPECT_LT(runs.size(), cells.size());
}

// A file cut anywhere is read or refused in one line: nothing in it is
// trusted beyond its length.
TEST(ScreenFileCutAnywhere, IsReadOrRefusedInOneLine) {
    xbin_fields everything = xbin(1 | 2 | 4);
    struct whole {
        kind k;
        bytes file;
    };
    sauce_fields xbin_sauce;
    xbin_sauce.data_type = 6, xbin_sauce.tinfo1 = 80, xbin_sauce.comments = 2;
    const std::vector<whole> files = {
        {kind::bin, ad_test::with_sauce(cells, bin_sauce(40, 1, 2))},
        {kind::xbin, ad_test::with_sauce(ad_test::xbin_file(everything, cells), xbin_sauce)},
        {kind::xbin, ad_test::xbin_file(xbin(0), cells)},
    };
    for (const whole& w : files)
        for (std::size_t n = 0; n < w.file.size(); ++n) {
            ad::report r;
            const std::vector<std::uint8_t> got =
                read_screen(w.k, bytes(w.file.begin(), w.file.begin() + long(n)), r);
            if (got.empty()) {
                EXPECT_EQ(r.errors.size(), 1u) << n << " bytes: " << ::testing::PrintToString(r.lines());
            } else {
                EXPECT_TRUE(r.errors.empty()) << n << " bytes";
                EXPECT_EQ(got, cells) << n << " bytes";
            }
        }
}

// The tool takes each as the exit screen, in the form the ad keeps; into
// ANSI art only cells it can carry.
TEST(ScreenCommand, TakesABinWithSauceAndAnXbin) {
    const fs::path work = ad_test::work_folder();
    struct use {
        const char* given;
        bytes file;
        bool ad_keeps_bin;
        bytes want;
        std::string line;  // the one line printed, or ""
    };
    const std::string font_warning = ": warning: its own font (16 rows) is not used";
    bytes with_escape = text_cells;
    with_escape[(4 * 80 + 11) * 2] = 0x1B;
    const std::vector<use> uses = {
        {"board.bin", ad_test::with_sauce(cells, bin_sauce(40, 0, 1)), true, cells, ""},
        {"board.bin", ad_test::with_sauce(text_cells, bin_sauce(40, 0, 1)), false, text_cells, ""},
        {"board.XB", ad_test::xbin_file(xbin(1 | 2 | 4), cells), true, cells, "board.XB" + font_warning},
        {"board.xb", ad_test::xbin_file(xbin(4), text_blinking), false, text_blinking, ""},
        {"control.xb",
         ad_test::xbin_file(xbin(4), with_escape),
         false,
         {},
         "control.xb: error: row 5, column 12 holds character 27, which ANSI art cannot carry (a control "
         "byte "
         "there); the ad's exit screen is exit_screen.ans: make it an exit_screen.bin to take this one"},
    };
    int n = 0;
    for (const use& u : uses) {
        const fs::path dir = work / ("ad" + std::to_string(n++));
        if (u.ad_keeps_bin)
            ad_test::copy_builtin(dir);
        else
            ASSERT_EQ(run({tool.string(), "new", dir.string()}).status(), 0);
        ad::report before_report;
        const auto before = ad::load(dir, before_report);
        ASSERT_TRUE(before.has_value());
        ad_test::write_bytes(work / u.given, u.file);
        const test_support::result r =
            run({tool.string(), "screen", (work / u.given).string(), dir.string()});
        const std::string what =
            std::string(u.given) + (u.ad_keeps_bin ? " into a .bin ad" : " into an .ans ad");
        EXPECT_EQ(r.status(), u.want.empty() ? 1 : 0) << what << ": " << r.err;
        const std::vector<std::string> lines = lines_of(r.err);
        if (u.line.empty()) {
            EXPECT_EQ(r.err, "") << what;
        } else {
            ASSERT_EQ(lines.size(), 1u) << what << ": " << r.err;
            EXPECT_EQ(lines[0].rfind((work / u.line).string(), 0), 0u) << what << ": " << lines[0];
        }
        ad::report check;
        const auto loaded = ad::load(dir, check);
        ASSERT_TRUE(loaded.has_value()) << what << ": " << ::testing::PrintToString(check.lines());
        EXPECT_TRUE(loaded->screen == (u.want.empty() ? before->screen : u.want)) << what;
        if (u.ad_keeps_bin) {
            EXPECT_EQ(ad_test::read_bytes(dir / ad::screen_bin_file), u.want) << what;
        }
    }
}

TEST(ScreenCommand, ADamagedXbinIsOneLineAndChangesNothing) {
    const fs::path work = ad_test::work_folder(), dir = work / "ad";
    ASSERT_EQ(run({tool.string(), "new", dir.string()}).status(), 0);
    const bytes before = ad_test::read_bytes(dir / ad::screen_ans_file);
    bytes file = ad_test::xbin_file(xbin(4), cells);
    file.resize(file.size() - 1);
    ad_test::write_bytes(work / "cut.xb", file);
    const test_support::result r = run({tool.string(), "screen", (work / "cut.xb").string(), dir.string()});
    EXPECT_EQ(r.status(), 1);
    const std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0].rfind((work / "cut.xb").string() + ": error: its compressed run at byte ", 0), 0u)
        << lines[0];
    EXPECT_EQ(ad_test::read_bytes(dir / ad::screen_ans_file), before);
}

// The ad's own exit_screen.bin may keep the record an editor saved with it.
TEST(AdExitScreen, ABinWithSauceAndCommentsIsTheScreen) {
    const fs::path dir = ad_test::work_folder() / "ad";
    ad_test::copy_builtin(dir);
    ad_test::write_bytes(dir / ad::screen_bin_file, ad_test::with_sauce(cells, bin_sauce(40, 0, 200)));
    const test_support::result r = run({tool.string(), "check", dir.string()});
    EXPECT_EQ(r.status(), 0) << r.err;
    EXPECT_EQ(r.err, "");
    ad::report check;
    const auto loaded = ad::load(dir, check);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->screen == cells);
}

}  // namespace
