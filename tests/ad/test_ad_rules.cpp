// The ad's rules and the packed ad without the folder reader: this test
// links ad_pack and the built-in arrays only (no PNG library), as the page
// does, and holds the lines it gives to those `bbs-intro-ad check` prints
// about the same bytes in a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ad_pack.h"
#include "builtin.h"
#include "child_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ad::ad_data builtin_ad() {
    ad::ad_data a;
    a.palette.assign(intro_palette.begin(), intro_palette.end());
    a.picture.assign(intro_picture.begin(), intro_picture.end());
    a.font.assign(font_sheet.begin(), font_sheet.end());
    a.screen.assign(exit_screen.begin(), exit_screen.end());
    a.message = scroll_message.data();
    a.board = board_name.data();
    return a;
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}
// The header's CRC made right again.
void seal(std::vector<std::uint8_t>& b) {
    const std::span<const std::uint8_t> all(b);
    put32(b, 36, ad::crc32(all.subspan(ad::packed_header_bytes), ad::crc32(all.first(36))));
}

// A folder of the running test's own (not ad_test_support's, which reads
// PNG files).
fs::path work_folder() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    const fs::path dir = fs::path(AD_TEST_WORK) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// What `bbs-intro-ad check NAME` prints about `bytes` in a file NAME.
std::vector<std::string> tool_lines(const std::vector<std::uint8_t>& bytes) {
    const fs::path file = work_folder() / "ad.bin";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const test_support::result r = test_support::run({BBS_INTRO_AD, "check", file.string()}, {}, 60s);
    std::vector<std::string> lines;
    std::string line;
    for (const char c : r.err) {
        if (c != '\n') {
            line += c;
            continue;
        }
        // The tool names the file by its path; the reader here as "ad.bin".
        if (line.starts_with(file.string())) line = "ad.bin" + line.substr(file.string().size());
        lines.push_back(line);
        line.clear();
    }
    return lines;
}

TEST(AdRules, TheBuiltInAdPacksAndReadsBackWithoutAnyLine) {
    const ad::ad_data a = builtin_ad();
    ad::report r;
    const auto back = ad::unpack(ad::pack(a), "ad.bin", r);
    ASSERT_TRUE(back) << ::testing::PrintToString(r.lines());
    EXPECT_EQ(r.lines(), std::vector<std::string>{});
    EXPECT_EQ(back->palette, a.palette);
    EXPECT_EQ(back->picture, a.picture);
    EXPECT_EQ(back->font, a.font);
    EXPECT_EQ(back->screen, a.screen);
    EXPECT_EQ(back->message, a.message);
    EXPECT_EQ(back->board, a.board);
}

struct change {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> make;
};
void PrintTo(const change& c, std::ostream* out) { *out << c.name; }

class AdRulesLikeTheTool : public ::testing::TestWithParam<change> {};

// Each damage is refused by the reader the page builds with the lines the
// tool prints (a line of the header's, or of a part's content).
TEST_P(AdRulesLikeTheTool, RefusesWithTheToolsLines) {
    std::vector<std::uint8_t> b = ad::pack(builtin_ad());
    GetParam().make(b);
    ad::report r;
    EXPECT_FALSE(ad::unpack(b, "ad.bin", r).has_value());
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.lines(), tool_lines(b));
}

constexpr std::size_t picture_at = ad::packed_header_bytes + 768;
constexpr std::size_t font_at = picture_at + ad::sheet_bytes;
INSTANTIATE_TEST_SUITE_P(Damages, AdRulesLikeTheTool,
                         ::testing::Values(change{"CutShort", [](auto& b) { b.resize(70000); }},
                                           change{"NotAPackedAd", [](auto& b) { b.assign(100, '<'); }},
                                           change{"WrongCrc", [](auto& b) { b[picture_at + 500] ^= 1; }},
                                           change{"HugeSize",
                                                  [](auto& b) {
                                                      put32(b, 16, 0xFFFFFFF0u);
                                                      seal(b);
                                                  }},
                                           change{"LaterVersion",
                                                  [](auto& b) {
                                                      put32(b, 8, 2);
                                                      seal(b);
                                                  }},
                                           change{"PaletteLevelAbove63",
                                                  [](auto& b) {
                                                      b[ad::packed_header_bytes + 3] = 200;
                                                      seal(b);
                                                  }},
                                           change{"PictureInkInTheBand",
                                                  [](auto& b) {
                                                      b[picture_at + 120 * 320 + 200] = 17;
                                                      seal(b);
                                                  }},
                                           change{"FontInkOutsideTheCells",
                                                  [](auto& b) {
                                                      b[font_at + 150 * 320 + 10] = 250;
                                                      seal(b);
                                                  }},
                                           change{"ControlCharacterInTheBoardsName",
                                                  [](auto& b) {
                                                      b.back() = 7;
                                                      seal(b);
                                                  }}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(AdRules, ALongerFileIsTheLineTheFileReaderGives) {
    std::vector<std::uint8_t> b = ad::pack(builtin_ad());
    b.resize(ad::packed_max_bytes + 1, 'x');
    EXPECT_EQ(tool_lines(b),
              std::vector<std::string>{"ad.bin: error: " +
                                       ad::too_large(ad::packed_max_bytes + 1, ad::packed_max_bytes)});
    EXPECT_EQ(ad::too_large(200000, 130783, false),
              "at least 200000 bytes, more than the 130783 it may hold");
}

}  // namespace
