// A sysop's round trip, in three steps that ctest runs in order (fixtures):
// MakesTheAd makes an ad with the tool (a photo, a font from Debian's
// fonts, a message of 100 characters with a line end, ANSI art for the exit
// screen); build_ad.cmake builds the intro from it in a build folder of its
// own; PlaysTheAd holds that build's headless frames to the scroller model
// over the ad's font and message, and its console to the exit screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ad_format.h"
#include "ad_test_support.h"
#include "cp437.h"
#include "png_io.h"
#include "scroller_model.h"

namespace fs = std::filesystem;

namespace {

const fs::path tool = BBS_INTRO_AD;
const fs::path ad_dir = AD_ROUNDTRIP_DIR "/ad";
const fs::path build_dir = AD_ROUNDTRIP_DIR "/build";

// 100 characters: letters, spaces, full stops and commas, the last words
// carried out of the window by the spaces at the end.
const std::string message =
    "Harbour Lights BBS     Ten nodes, all night, Fidonet and more. Call the sysop, Wren, today.         ";

// ANSI art as an editor saves it: colours, bright and blinking text,
// cursor-forward runs, line ends and a SAUCE record.
std::string exit_art() {
    std::string a = "\x1b[0m\x1b[2J";
    a += "\x1b[1;36m" + std::string(20, '=') + "\x1b[0;34m" + std::string(60, '-') + "\r\n";
    a += "\x1b[5C\x1b[1;33mHarbour Lights BBS\x1b[0m\x1b[3C\x1b[37mTen nodes\r\n";
    a += "\r\n";
    a += "\x1b[10C\x1b[5;31mCall now\x1b[0m \xfa\xfa \x1b[32mnumber on the board\r\n";
    a += "\x1b[1;30mSysop Wren\x1b[0m\r\n";
    a += "\x1b[0m\x1a";
    std::string sauce(128, ' ');
    sauce.replace(0, 7, "SAUCE00");
    sauce[94] = 1;
    sauce[95] = 1;
    sauce[96] = 80;
    sauce[97] = 0;
    sauce[98] = 5;
    sauce[99] = 0;
    sauce[104] = 0;
    return a + sauce;
}

TEST(RoundTrip, MakesTheAd) {
    // A fresh ad; the build folder stays, so a second run rebuilds only
    // what the ad changes.
    fs::remove_all(ad_dir);
    fs::create_directories(AD_ROUNDTRIP_DIR);
    const fs::path work = AD_ROUNDTRIP_DIR;
    test_support::result r = ad_test::run({tool.string(), "new", ad_dir.string()});
    ASSERT_EQ(r.status(), 0) << r.err;
    ad_test::write_photo(work / "harbour.jpg", 1280, 853);
    r = ad_test::run({tool.string(), "picture", (work / "harbour.jpg").string(), ad_dir.string()});
    ASSERT_EQ(r.status(), 0) << r.err;
    std::printf("%s", r.out.c_str());
    r = ad_test::run(
        {tool.string(), "font", "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf", ad_dir.string()});
    ASSERT_EQ(r.status(), 0) << r.err;
    ASSERT_EQ(message.size(), 100u);
    std::vector<std::uint8_t> with_end(message.begin(), message.end());
    with_end.push_back('\n');
    ad_test::write_bytes(ad_dir / "message.txt", with_end);
    const std::string art = exit_art();
    ad_test::write_bytes(work / "board.ans", std::vector<std::uint8_t>(art.begin(), art.end()));
    r = ad_test::run({tool.string(), "screen", (work / "board.ans").string(), ad_dir.string()});
    ASSERT_EQ(r.status(), 0) << r.err;
    r = ad_test::run({tool.string(), "check", ad_dir.string()});
    EXPECT_EQ(r.status(), 0);
    EXPECT_EQ(r.err, "");
}

std::array<std::uint8_t, 320> wave_of_the_format() {
    std::array<std::uint8_t, 320> w{};
    for (int k = 0; k < 320; ++k)
        w[static_cast<std::size_t>(k)] =
            static_cast<std::uint8_t>(std::floor(10.0 + 10.0 * std::sin(0.03937 * k)));
    return w;
}

struct cell_xy {
    int x, y;
};
cell_xy cell_of(std::uint8_t c) {
    const auto cell = ad::glyph_cell(c);
    return cell ? cell_xy{cell->x, cell->y} : cell_xy{100, 100};
}

// The scroller's area: columns 150 to 319 of rows 102 to 194.
std::vector<std::uint8_t> scroller_area(const std::vector<std::uint8_t>& screen) {
    std::vector<std::uint8_t> a;
    for (int y = 102; y <= 194; ++y)
        a.insert(a.end(), screen.begin() + y * 320 + 150, screen.begin() + y * 320 + 320);
    return a;
}

TEST(RoundTrip, PlaysTheAd) {
    const fs::path frames = fs::path(AD_ROUNDTRIP_DIR) / "frames";
    fs::remove_all(frames);
    // The reveal and the first 60 glyphs.
    const test_support::result recorded = ad_test::run(
        {(build_dir / "bbs-intro-record").string(), "--quiet", "--to", "14", frames.string() + "/"});
    ASSERT_EQ(recorded.status(), 0) << recorded.err;
    std::vector<std::vector<std::uint8_t>> shown;
    for (int n = 1;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", n);
        if (!fs::exists(frames / name)) break;
        shown.push_back(scroller_area(png_io::read_indexed((frames / name).string()).pixels));
    }
    ASSERT_GT(shown.size(), 900u);

    const png_io::indexed_image font = png_io::read_indexed((ad_dir / "font.png").string());
    std::array<std::uint8_t, 64000> sheet{};
    std::copy(font.pixels.begin(), font.pixels.end(), sheet.begin());
    const std::array<std::uint8_t, 320> wave = wave_of_the_format();
    const scroller_model::scroll_case c{message};
    const std::vector<scroller_model::model_frame> want = scroller_model::model(c, 800, sheet, wave, cell_of);

    // The refresh that shows model frame 0 (after the reveal), from which on
    // every refresh shows the next model frame.
    std::vector<std::vector<std::uint8_t>> expected;
    int frames_with_ink = 0;
    for (const scroller_model::model_frame& f : want) {
        expected.push_back(scroller_area(scroller_model::expected_window(c, f)));
        frames_with_ink += std::any_of(expected.back().begin(), expected.back().end(),
                                       [](std::uint8_t v) { return v >= 248; });
    }
    auto matches_from = [&](std::size_t first) {
        for (std::size_t f = 0; f < expected.size(); ++f)
            if (first + f >= shown.size() || shown[first + f] != expected[f]) return f;
        return expected.size();
    };
    std::size_t first = 0, best = 0, best_first = 0;
    for (; first < 300; ++first) {
        const std::size_t n = matches_from(first);
        if (n > best) {
            best = n;
            best_first = first;
        }
        if (n == expected.size()) break;
    }
    EXPECT_EQ(best, expected.size()) << "the refreshes from " << best_first + 1 << " match the model for "
                                     << best << " scroller frames only";
    // It is the message: its letters go by, ink in most frames.
    EXPECT_GT(frames_with_ink, 700);
    EXPECT_EQ(want.back().message_index, 53);

    // The console shows the exit screen: the .ans's rows in code page 437.
    ad::report r;
    const std::vector<std::uint8_t> art = ad_test::read_bytes(ad_dir / "exit_screen.ans");
    const std::vector<std::uint8_t> cells = ad::read_ans_screen(art, "exit_screen.ans", r);
    ASSERT_TRUE(r.ok());
    std::vector<std::string> expected_rows;
    for (int row = 0; row < 9; ++row) {
        std::string line;
        for (int column = 0; column < 80; ++column)
            line += platform::cp437_to_utf8(cells[static_cast<std::size_t>((row * 80 + column) * 2)]);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        expected_rows.push_back(line);
    }
    while (!expected_rows.empty() && expected_rows.back().empty()) expected_rows.pop_back();
    const test_support::result console = ad_test::run({(build_dir / "bbs-intro-headless").string()});
    EXPECT_EQ(console.status(), 0);
    std::vector<std::string> rows = ad_test::lines_of(console.out);
    for (std::string& row : rows)
        while (!row.empty() && (row.back() == ' ' || row.back() == '\r')) row.pop_back();
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    while (!rows.empty() && rows.front().empty()) rows.erase(rows.begin());
    EXPECT_EQ(rows, expected_rows);
    EXPECT_NE(console.out.find("Harbour Lights BBS"), std::string::npos);
    EXPECT_NE(console.out.find("\u00b7\u00b7"), std::string::npos) << "the two small dots";
}

// The same ad given to the main build's recorder and headless player with
// --ad, as its folder and packed: the same frames (the animated PNG's
// bytes), the same exit screen, the same console as its own build's.
TEST(RoundTrip, PlaysTheSameGivenAtRunTime) {
    const fs::path work = AD_ROUNDTRIP_DIR;
    const fs::path packed = work / "ad.bin";
    fs::remove(packed);
    test_support::result r = ad_test::run({tool.string(), "pack", ad_dir.string(), packed.string()});
    ASSERT_EQ(r.status(), 0) << r.err;
    auto record = [&](const fs::path& program, const std::vector<std::string>& more) {
        const fs::path animation = work / "run.png", text = work / "run-text.png";
        fs::remove(animation);
        fs::remove(text);
        std::vector<std::string> argv = {program.string(), "--quiet",    "--level", "1",
                                         "--text-screen",  text.string()};
        argv.insert(argv.end(), more.begin(), more.end());
        argv.push_back(animation.string());
        const test_support::result recorded = ad_test::run(argv);
        EXPECT_EQ(recorded.status(), 0) << recorded.err;
        EXPECT_EQ(recorded.err, "");
        return std::pair{ad_test::read_bytes(animation), ad_test::read_bytes(text)};
    };
    const auto built = record(build_dir / "bbs-intro-record", {});
    ASSERT_GT(built.first.size(), 10000u);
    const test_support::result console = ad_test::run({(build_dir / "bbs-intro-headless").string()});
    ASSERT_EQ(console.status(), 0);
    for (const fs::path& given : {ad_dir, packed}) {
        const auto got = record(BBS_INTRO_RECORD, {"--ad", given.string()});
        EXPECT_TRUE(got.first == built.first) << given << ": other frames";
        EXPECT_TRUE(got.second == built.second) << given << ": another exit screen";
        const test_support::result played = ad_test::run({BBS_INTRO_HEADLESS, "--ad", given.string()});
        EXPECT_EQ(played.status(), 0);
        EXPECT_EQ(played.err, "");
        EXPECT_EQ(played.out, console.out) << given;
    }
}

}  // namespace
