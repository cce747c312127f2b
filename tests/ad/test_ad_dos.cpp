// bbs-intro-ad dos: the DOS program of an ad from the prebuilt one, without
// a compiler. MakesTheAd makes an ad unlike the built-in one (a photo, a
// font from Debian's fonts, a message and a board's name of its own);
// build_ad.cmake builds its DOS program as `make dos AD=` does, in a build
// folder of its own; WritesTheBuildsBytes holds what the command writes,
// from either build's program, to the bytes of the build of that ad. The
// other cases need no second build: a bad ad, a file in the way, a prebuilt
// program that is not one, an ad whose data does not fit the 64 KiB file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ad_faults.h"
#include "ad_format.h"
#include "ad_pack.h"
#include "ad_test_support.h"
#include "dos_pack.h"
#include "dos_program.h"

namespace fs = std::filesystem;
using ad_test::lines_of;
using ad_test::read_bytes;
using ad_test::run;

namespace {

const fs::path tool = BBS_INTRO_AD;
// The DOS build of this build folder (the built-in ad, or INTRO_AD's).
const fs::path this_build_exe = INTRO_DOS_EXE;
const fs::path other_ad = AD_DOS_DIR "/ad";
const fs::path other_build_exe = AD_DOS_DIR "/build/dos/INTRO.EXE";

template <class T>
std::string case_name(const ::testing::TestParamInfo<T>& param) {
    return param.param.name;
}

TEST(AdDos, MakesTheAd) {
    fs::remove_all(other_ad);
    fs::create_directories(AD_DOS_DIR);
    test_support::result r = run({tool.string(), "new", other_ad.string()});
    ASSERT_EQ(r.status(), 0) << r.err;
    ad_test::write_photo(fs::path(AD_DOS_DIR) / "harbour.jpg", 1280, 853);
    r = run({tool.string(), "picture", (fs::path(AD_DOS_DIR) / "harbour.jpg").string(), other_ad.string()});
    ASSERT_EQ(r.status(), 0) << r.err;
    r = run(
        {tool.string(), "font", "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf", other_ad.string()});
    ASSERT_EQ(r.status(), 0) << r.err;
    ad_test::write_text(other_ad / "message.txt", "Harbour Lights BBS     Ten nodes, all night.        \n");
    ad_test::write_text(other_ad / "board.txt", "Harbour Lights\n");
    r = run({tool.string(), "check", other_ad.string()});
    ASSERT_EQ(r.status(), 0) << r.err;
}

// The ad the command is given, the prebuilt program it starts from and the
// build whose INTRO.EXE it must equal.
struct same_bytes {
    const char* name;
    std::function<fs::path(const fs::path& work)> ad;
    fs::path base;  // empty: the default, this build folder's own
    fs::path expected;
};

fs::path builtin_ad(const fs::path&) { return AD_BUILTIN_DIR; }
fs::path the_other_ad(const fs::path&) { return other_ad; }
fs::path the_other_ad_packed(const fs::path& work) {
    const fs::path packed = work / "harbour.bin";
    const test_support::result r = run({tool.string(), "pack", other_ad.string(), packed.string()});
    EXPECT_EQ(r.status(), 0) << r.err;
    return packed;
}

struct WritesTheBuildsBytes : ::testing::TestWithParam<same_bytes> {};

TEST_P(WritesTheBuildsBytes, OfTheAdsOwnDosBuild) {
    const same_bytes& c = GetParam();
    const fs::path work = ad_test::work_folder(), out = work / "HARBOUR.EXE";
    const fs::path ad = c.ad(work);
    std::vector<std::string> argv = {tool.string(), "dos", ad.string(), out.string()};
    if (!c.base.empty()) argv.insert(argv.begin() + 2, {"--dos-base", c.base.string()});
    const test_support::result r = run(argv);
    ASSERT_EQ(r.status(), 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, out.string() + ": the DOS program of the ad in " + ad.string() + " (" +
                         std::to_string(fs::file_size(out)) + " bytes)\n");
    const std::vector<std::uint8_t> written = read_bytes(out), expected = read_bytes(c.expected);
    ASSERT_FALSE(expected.empty()) << c.expected;
    ASSERT_EQ(written.size(), expected.size());
    const auto differ = std::mismatch(written.begin(), written.end(), expected.begin());
    EXPECT_TRUE(differ.first == written.end())
        << "first difference at byte " << (differ.first - written.begin());
    // The two builds' programs are not the same bytes, or nothing is shown.
    EXPECT_NE(read_bytes(this_build_exe), read_bytes(other_build_exe));
}

INSTANTIATE_TEST_SUITE_P(BothWays, WritesTheBuildsBytes,
                         ::testing::Values(same_bytes{"BuiltInFromTheOtherAdsProgram", builtin_ad,
                                                      other_build_exe, this_build_exe},
                                           same_bytes{"OtherAdFromTheBuiltInProgram", the_other_ad,
                                                      this_build_exe, other_build_exe},
                                           same_bytes{"OtherAdPackedFromTheBuiltInProgram",
                                                      the_other_ad_packed, this_build_exe, other_build_exe},
                                           same_bytes{"OtherAdFromThisBuildFoldersProgram", the_other_ad,
                                                      fs::path(), other_build_exe}),
                         case_name<same_bytes>);

// The function other commands call: the built-in ad from this build's own
// program gives its bytes back, and its layout is the file's.
TEST(DosProgram, OfTheBuiltInAdFromThisBuildsProgramIsThatProgram) {
    ad::report r;
    const std::optional<ad::ad_data> builtin = ad::load(AD_BUILTIN_DIR, r);
    ASSERT_TRUE(builtin) << testing::PrintToString(r.lines());
    const std::vector<std::uint8_t> program = read_bytes(this_build_exe);
    std::string why;
    const std::optional<ad::dos_layout> layout = ad::read_dos_layout(program, why);
    ASSERT_TRUE(layout) << why;
    EXPECT_EQ(layout->stream_offset + layout->stream_size, program.size());
    EXPECT_EQ(layout->stream_crc, ad::crc32(std::span(program).subspan(layout->stream_offset),
                                            ad::crc32(ad::dos_board(builtin->board))));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(program.data()) + 0x34), builtin->board);
    EXPECT_EQ(ad::dos_unpack(std::span(program).subspan(layout->stream_offset)), ad::dos_data(*builtin));
    EXPECT_EQ(ad::dos_program(program, *builtin), program);
    EXPECT_TRUE(ad::is_dos_program_file(this_build_exe));
    EXPECT_FALSE(ad::is_dos_program_file(fs::path(AD_BUILTIN_DIR) / "picture.png"));
}

// A bad ad: the check's lines, status 1, and no file.
struct DosRefusesTheAd : ::testing::TestWithParam<ad_test::fault> {};

TEST_P(DosRefusesTheAd, WithTheChecksLinesAndNoFile) {
    const ad_test::fault& f = GetParam();
    const fs::path work = ad_test::work_folder(), dir = work / "ad", out = work / "INTRO.EXE";
    ad_test::copy_builtin(dir);
    f.make(dir);
    const test_support::result checked = run({tool.string(), "check", dir.string()});
    ASSERT_EQ(checked.status(), 1);
    const test_support::result r =
        run({tool.string(), "dos", "--dos-base", this_build_exe.string(), dir.string(), out.string()});
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(lines_of(r.err), lines_of(checked.err));
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1) << "a file was left";
}

INSTANTIATE_TEST_SUITE_P(OneFaultEach, DosRefusesTheAd, ::testing::ValuesIn(ad_test::faults()),
                         case_name<ad_test::fault>);

// What is at OUT.EXE already: only a DOS program of the intro is replaced
// without --force.
struct in_the_way {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool replaced;  // without --force
};

struct DosOutput : ::testing::TestWithParam<in_the_way> {};

TEST_P(DosOutput, IsReplacedOnlyWhenItIsADosProgramOrForced) {
    const in_the_way& c = GetParam();
    const fs::path work = ad_test::work_folder(), out = work / "INTRO.EXE";
    c.make(out);
    const std::vector<std::uint8_t> before = read_bytes(out);
    const std::vector<std::string> argv = {tool.string(),           "dos",          "--dos-base",
                                           this_build_exe.string(), AD_BUILTIN_DIR, out.string()};
    test_support::result r = run(argv);
    if (c.replaced) {
        EXPECT_EQ(r.status(), 0) << r.err;
        EXPECT_EQ(read_bytes(out), read_bytes(this_build_exe));
    } else {
        EXPECT_EQ(r.status(), 1);
        EXPECT_EQ(lines_of(r.err),
                  std::vector<std::string>{"bbs-intro-ad: " + out.string() +
                                           ": exists and is not a DOS program of the intro; it "
                                           "is left as it is (--force replaces it)"});
        EXPECT_EQ(read_bytes(out), before);
        std::vector<std::string> forced = argv;
        forced.push_back("--force");
        r = run(forced);
        EXPECT_EQ(r.status(), 0) << r.err;
        EXPECT_EQ(read_bytes(out), read_bytes(this_build_exe));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1)
        << "a temporary was left";
}

void write(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    ad_test::write_bytes(file, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DosOutput,
    ::testing::Values(
        in_the_way{"TextFile", [](const fs::path& f) { ad_test::write_text(f, "a sysop's notes\n"); }, false},
        in_the_way{"EmptyFile", [](const fs::path& f) { write(f, {}); }, false},
        in_the_way{"AnotherDosProgram",
                   [](const fs::path& f) {
                       std::vector<std::uint8_t> mz(512, 0);
                       mz[0] = 'M';
                       mz[1] = 'Z';
                       write(f, mz);
                   },
                   false},
        in_the_way{"TheIntrosDosProgram",
                   [](const fs::path& f) {
                       // Another ad's, as the command wrote it.
                       const fs::path dir = f.parent_path() / "other";
                       ad_test::copy_builtin(dir);
                       ad_test::write_text(dir / "message.txt", "HARBOUR LIGHTS       \n");
                       const test_support::result r =
                           run({tool.string(), "dos", "--dos-base", this_build_exe.string(), dir.string(),
                                f.string()});
                       ASSERT_EQ(r.status(), 0) << r.err;
                       fs::remove_all(dir);
                       ASSERT_NE(read_bytes(f), read_bytes(this_build_exe));
                   },
                   true}),
    case_name<in_the_way>);

// A prebuilt program that is not one: one line naming it, status 1, no file.
struct broken_base {
    const char* name;
    std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t>)> change;
    const char* says;
};

struct DosBase : ::testing::TestWithParam<broken_base> {};

TEST_P(DosBase, ThatIsNotTheIntrosIsRefused) {
    const broken_base& c = GetParam();
    const fs::path work = ad_test::work_folder(), base = work / "BASE.EXE", out = work / "OUT.EXE";
    ad_test::write_bytes(base, c.change(read_bytes(this_build_exe)));
    const test_support::result r =
        run({tool.string(), "dos", "--dos-base", base.string(), AD_BUILTIN_DIR, out.string()});
    EXPECT_EQ(r.status(), 1);
    const std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_TRUE(lines[0].starts_with("bbs-intro-ad: " + base.string() + ": ")) << lines[0];
    EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
    EXPECT_FALSE(fs::exists(out));
}

std::vector<std::uint8_t> flip(std::vector<std::uint8_t> b, std::size_t at) {
    b.at(at) ^= 0x40;
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DosBase,
    ::testing::Values(
        broken_base{"NotMz", [](std::vector<std::uint8_t> b) { return flip(b, 0); }, "no MZ header"},
        broken_base{"NoLayoutBlock", [](std::vector<std::uint8_t> b) { return flip(b, 0x21); },
                    "no layout block"},
        broken_base{"CutShort",
                    [](std::vector<std::uint8_t> b) {
                        b.pop_back();
                        return b;
                    },
                    "cut short"},
        broken_base{"DamagedStream", [](std::vector<std::uint8_t> b) { return flip(b, b.size() - 100); },
                    "CRC-32"},
        broken_base{"DamagedBoardName", [](std::vector<std::uint8_t> b) { return flip(b, 0x35); }, "CRC-32"},
        broken_base{"StreamLengthWrong", [](std::vector<std::uint8_t> b) { return flip(b, 0x2C); },
                    "layout block does not match"},
        broken_base{"AllocationWrong", [](std::vector<std::uint8_t> b) { return flip(b, 0x0A); },
                    "memory allocation"},
        broken_base{"Empty", [](std::vector<std::uint8_t>) { return std::vector<std::uint8_t>{}; },
                    "no MZ header"}),
    case_name<broken_base>);

TEST(DosBase, ThatIsMissingIsNamed) {
    const fs::path work = ad_test::work_folder(), base = work / "NONE.EXE", out = work / "OUT.EXE";
    const test_support::result r =
        run({tool.string(), "dos", "--dos-base", base.string(), AD_BUILTIN_DIR, out.string()});
    EXPECT_EQ(r.status(), 1);
    const std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find(base.string()), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("--dos-base"), std::string::npos) << lines[0];
    EXPECT_FALSE(fs::exists(out));
}

// An ad whose picture is noise in every colour wherever the scroller does
// not draw, and whose glyphs are noise in the font's colours, packs to more than the 64 KiB file holds beside
// the code: refused with one line, as the DOS build refuses to link it.
TEST(DosData, TooLargeForTheFileIsRefused) {
    const fs::path work = ad_test::work_folder(), dir = work / "ad", out = work / "OUT.EXE";
    ad_test::copy_builtin(dir);
    std::mt19937 random(7);
    ad_test::edit_sheet(dir / "picture.png", [&](png_io::indexed_image& image) {
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                if (x < 150 || y < 103 || y > 195)
                    image.pixels[static_cast<std::size_t>(y * 320 + x)] =
                        static_cast<std::uint8_t>(1 + random() % 239);
    });
    // And every glyph noise in the font's colours.
    ad_test::edit_sheet(dir / "font.png", [&](png_io::indexed_image& image) {
        for (const char c : std::string_view(ad::glyph_characters)) {
            const ad::cell at = *ad::glyph_cell(static_cast<std::uint8_t>(c));
            for (int y = at.y + 1; y < at.y + ad::glyph_size; ++y)
                for (int x = at.x; x < at.x + ad::glyph_size; ++x)
                    image.pixels[static_cast<std::size_t>(y * 320 + x)] =
                        static_cast<std::uint8_t>(random() % 8 == 0 ? 0 : 248 + random() % 7);
        }
    });
    const test_support::result checked = run({tool.string(), "check", dir.string()});
    ASSERT_EQ(checked.status(), 0) << checked.err;
    const test_support::result r =
        run({tool.string(), "dos", "--dos-base", this_build_exe.string(), dir.string(), out.string()});
    EXPECT_EQ(r.status(), 1) << r.out;
    const std::vector<std::string> lines = lines_of(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_TRUE(lines[0].starts_with("bbs-intro-ad: " + dir.string() + ": the ad's data packs into "))
        << lines[0];
    EXPECT_NE(lines[0].find("64 KiB"), std::string::npos) << lines[0];
    EXPECT_FALSE(fs::exists(out));
}

// The options belong to dos alone.
TEST(DosOptions, OnAnotherCommandAreWrongUsage) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", "--force", AD_BUILTIN_DIR},
          std::vector<std::string>{"check", "--dos-base", "X.EXE", AD_BUILTIN_DIR},
          std::vector<std::string>{"dos", AD_BUILTIN_DIR, "OUT.EXE", "--dos-base"}}) {
        std::vector<std::string> argv = {tool.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const test_support::result r = run(argv);
        EXPECT_EQ(r.status(), 2) << args[1];
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    }
}

// The unpacker refuses a stream that is cut short or reaches before its
// start, as a damaged prebuilt program's would.
TEST(DosPack, UnpackRefusesABrokenStream) {
    const std::vector<std::uint8_t> data = ad::wave_table();
    const std::vector<std::uint8_t> packed = ad::dos_pack(data);
    ASSERT_EQ(ad::dos_unpack(packed), data);
    ASSERT_LT(packed.size(), data.size());
    for (std::size_t cut = 1; cut < packed.size(); ++cut) {
        const auto unpacked = ad::dos_unpack(std::span(packed).first(cut));
        EXPECT_TRUE(!unpacked || unpacked->size() < data.size()) << cut;
    }
    EXPECT_FALSE(ad::dos_unpack(std::vector<std::uint8_t>{0x80, 1, 0}));          // a copy from nothing
    EXPECT_FALSE(ad::dos_unpack(std::vector<std::uint8_t>{0, 'a', 0x80, 2, 0}));  // two back from one byte
    EXPECT_FALSE(ad::dos_unpack(std::vector<std::uint8_t>{0, 'a', 0x80, 0, 0}));  // no distance
    EXPECT_FALSE(ad::dos_unpack(std::vector<std::uint8_t>{5, 'a'}));              // literals cut short
}

}  // namespace
