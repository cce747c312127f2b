// The files bbs-intro-ad reads: JPEG in CMYK as well as RGB, a large JPEG
// decoded at a reduced scale within bounded memory, a JPEG cut short
// refused as a PNG cut short is, a FIFO refused without waiting, a symbol
// font warned of.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ad_test_support.h"
#include "image_import.h"

namespace fs = std::filesystem;
using ad_test::lines_of;
using ad_test::run;

namespace {

const fs::path tool = BBS_INTRO_AD;

// The mean difference of two images of the same size, 0 to 255.
double mean_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

struct cmyk_case {
    const char* name;
    ad_test::jpeg_colours colours;
};
void PrintTo(const cmyk_case& c, std::ostream* out) { *out << c.name; }

struct CmykJpeg : ::testing::TestWithParam<cmyk_case> {};

// The photo in CMYK (no black ink, each colour's ink its complement): read
// back it is the photo, within what JPEG's compression changes.
TEST_P(CmykJpeg, IsReadAsItsColours) {
    const fs::path work = ad_test::work_folder(), file = work / "cmyk.jpg";
    constexpr int w = 400, h = 300;
    const std::vector<std::uint8_t> photo = ad_test::photo_pixels(w, h);
    ad_test::write_jpeg(file, w, h, GetParam().colours, [&](int y, std::uint8_t* row) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c)
                row[x * 4 + c] =
                    static_cast<std::uint8_t>(255 - photo[(static_cast<std::size_t>(y) * w + x) * 3 + c]);
            row[x * 4 + 3] = 0;
        }
    });
    const ad::rgb_image image = ad::read_image(file);
    ASSERT_EQ(image.width, w);
    ASSERT_EQ(image.height, h);
    EXPECT_LT(mean_difference(image.rgb, photo), 4.0);

    const fs::path dir = work / "ad";
    ASSERT_EQ(run({tool.string(), "new", dir.string()}).status(), 0);
    const test_support::result r = run({tool.string(), "picture", file.string(), dir.string()});
    EXPECT_EQ(r.status(), 0) << r.err;
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Inks, CmykJpeg,
                         ::testing::Values(cmyk_case{"AdobeInverted", ad_test::jpeg_colours::cmyk_adobe},
                                           cmyk_case{"Plain", ad_test::jpeg_colours::cmyk_plain}),
                         [](const ::testing::TestParamInfo<cmyk_case>& p) {
                             return std::string(p.param.name);
                         });

// 12000 x 12000 (the largest side accepted), a few kilobytes of JPEG: read
// at 1/8 scale, and the tool's picture made from it in far less memory than
// its 144 million pixels would take.
TEST(LargeJpeg, IsDecodedAtAReducedScaleInBoundedMemory) {
    const fs::path work = ad_test::work_folder(), file = work / "large.jpg";
    constexpr int side = 12000;
    ad_test::write_jpeg(
        file, side, side, ad_test::jpeg_colours::rgb,
        [&](int y, std::uint8_t* row) {
            for (int x = 0; x < side; ++x) {
                row[x * 3] = static_cast<std::uint8_t>(x * 255 / side);
                row[x * 3 + 1] = static_cast<std::uint8_t>(y * 255 / side);
                row[x * 3 + 2] = 96;
            }
        },
        50);
    const ad::rgb_image image = ad::read_image(file);
    EXPECT_EQ(image.width, side / 8);
    EXPECT_EQ(image.height, side / 8);
    EXPECT_EQ(image.file_width, side);
    EXPECT_EQ(image.file_height, side);

    const fs::path dir = work / "ad";
    ASSERT_EQ(run({tool.string(), "new", dir.string()}).status(), 0);
    const test_support::result r = run({tool.string(), "picture", file.string(), dir.string()});
    EXPECT_EQ(r.status(), 0) << r.err;
    EXPECT_NE(r.out.find("(12000 x 12000)"), std::string::npos) << r.out;
    // The largest of the children waited for: the tool's runs.
    rusage used{};
    getrusage(RUSAGE_CHILDREN, &used);
    EXPECT_LT(used.ru_maxrss, 400L << 10) << "kilobytes at most";
}

// Half a JPEG: libjpeg would fill the rest with grey.
TEST(CutJpeg, IsRefusedAndChangesNothing) {
    const fs::path work = ad_test::work_folder(), dir = work / "ad";
    ASSERT_EQ(run({tool.string(), "new", dir.string()}).status(), 0);
    const std::vector<std::uint8_t> before = ad_test::read_bytes(dir / "picture.png");
    ad_test::write_photo(work / "photo.jpg", 900, 600);
    std::vector<std::uint8_t> half = ad_test::read_bytes(work / "photo.jpg");
    half.resize(half.size() / 2);
    ad_test::write_bytes(work / "cut.jpg", half);
    EXPECT_THROW(ad::read_image(work / "cut.jpg"), std::runtime_error);
    const test_support::result r = run({tool.string(), "picture", (work / "cut.jpg").string(), dir.string()});
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(lines_of(r.err), std::vector<std::string>{"bbs-intro-ad: " + (work / "cut.jpg").string() +
                                                        ": the JPEG data is cut short or damaged"});
    EXPECT_EQ(ad_test::read_bytes(dir / "picture.png"), before);
}

}  // namespace

namespace {

// A FIFO where a file is read (an ad's file, or one given to a command) is
// refused at once, naming it, by the tool and by the build; nothing waits
// for a writer that never comes.
TEST(NotARegularFile, IsRefusedWithoutWaiting) {
    const fs::path work = ad_test::work_folder();
    ad_test::write_photo(work / "photo.jpg", 400, 300);
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    struct fifo_case {
        const char* fifo;               // in the ad, or beside it
        std::vector<std::string> args;  // AD and FIFO stand for the ad and the FIFO
        bool build;                     // embed_data rather than bbs-intro-ad
    };
    const std::vector<fifo_case> cases = {
        {"picture.png", {"check", "AD"}, false},
        {"font.png", {"check", "AD"}, false},
        {"message.txt", {"check", "AD"}, false},
        {"exit_screen.ans", {"check", "AD"}, false},
        {"picture.png", {"AD", "OUT"}, true},
        {"font.png", {"AD", "OUT"}, true},
        {"font.png", {"picture", (work / "photo.jpg").string(), "AD"}, false},
        {"picture.png", {"font", font, "AD"}, false},
        {"../given.jpg", {"picture", "FIFO", "AD"}, false},
        {"../given.ttf", {"font", "FIFO", "AD"}, false},
        {"../given.ans", {"screen", "FIFO", "AD"}, false},
    };
    int n = 0;
    for (const fifo_case& c : cases) {
        const fs::path dir = work / ("ad" + std::to_string(n++));
        ASSERT_EQ(run({tool.string(), "new", dir.string()}).status(), 0);
        const fs::path fifo = (dir / c.fifo).lexically_normal();
        fs::remove(fifo);
        ASSERT_EQ(run({"mkfifo", fifo.string()}).status(), 0);
        std::vector<std::string> argv = {c.build ? std::string(EMBED_DATA) : tool.string()};
        for (const std::string& a : c.args)
            argv.push_back(a == "AD"     ? dir.string()
                           : a == "FIFO" ? fifo.string()
                           : a == "OUT"  ? (work / "out.cpp").string()
                                         : a);
        const test_support::result r = test_support::run(argv, {}, std::chrono::seconds(60));
        const std::string what = c.fifo + std::string(" for ") + c.args[0];
        EXPECT_FALSE(r.timed_out) << what;
        EXPECT_EQ(r.status(), 1) << what << ": " << r.err;
        EXPECT_NE(r.err.find(fifo.string()), std::string::npos) << what << ": " << r.err;
        EXPECT_NE(r.err.find("a FIFO, not a regular file"), std::string::npos) << what << ": " << r.err;
        fs::remove(fifo);
    }
}

}  // namespace

namespace {

struct font_case {
    const char* name;
    const char* file;
    bool symbols;  // no Latin letters: warned of
};
void PrintTo(const font_case& f, std::ostream* out) { *out << f.name; }

struct FontLetters : ::testing::TestWithParam<font_case> {};

// A symbol font is drawn (it may be what the sysop wants) with one warning
// line; a font of letters with none.
TEST_P(FontLetters, ASymbolFontIsWarnedOf) {
    const font_case& f = GetParam();
    const fs::path dir = ad_test::work_folder() / "ad";
    ASSERT_EQ(run({tool.string(), "new", dir.string()}).status(), 0);
    const test_support::result r = run({tool.string(), "font", f.file, dir.string()});
    EXPECT_EQ(r.status(), 0) << r.err;
    if (f.symbols) {
        const std::vector<std::string> lines = lines_of(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_EQ(lines[0].rfind(std::string(f.file) + ": warning: no Latin letters: a symbol font", 0), 0u)
            << lines[0];
    } else {
        EXPECT_EQ(r.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, FontLetters,
    ::testing::Values(
        font_case{"Dingbats", "/usr/share/fonts/opentype/urw-base35/D050000L.otf", true},
        font_case{"GreekSymbols", "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf", true},
        font_case{"OpenTypeLetters", "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", false},
        font_case{"TrueTypeLetters", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false}),
    [](const ::testing::TestParamInfo<font_case>& p) { return std::string(p.param.name); });

}  // namespace
