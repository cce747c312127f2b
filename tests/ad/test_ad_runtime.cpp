// An ad given at run time: the players' --ad refuses every broken ad of
// the check's table with the check's lines, before anything is shown; the
// packed ad file reads back what was packed and refuses every damaged or
// hostile file; bbs-intro-ad pack writes it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ad_faults.h"
#include "ad_format.h"
#include "ad_load.h"
#include "ad_pack.h"
#include "ad_test_support.h"

namespace fs = std::filesystem;
using ad_test::lines_of;
using ad_test::run;

namespace {

const fs::path tool = BBS_INTRO_AD;

template <class T>
std::string case_name(const ::testing::TestParamInfo<T>& param) {
    return param.param.name;
}

// The programs that take --ad, and the arguments each needs besides.
struct player {
    const char* name;
    const char* path;
    std::vector<std::string> more;  // OUTPUT is replaced by a path in the test's folder
};
const std::vector<player>& players() {
    static const std::vector<player> all = {
        {"bbs-intro-headless", BBS_INTRO_HEADLESS, {}},
        {"bbs-intro-record", BBS_INTRO_RECORD, {"--quiet", "OUTPUT"}},
        {"bbs-intro", BBS_INTRO, {}},
        {"bbs-intro-term", BBS_INTRO_TERM, {}},
        {"bbs-intro-door", BBS_INTRO_DOOR, {"--stdio"}},
    };
    return all;
}

// Runs a player on the ad at `ad`; OUTPUT in its arguments becomes `output`.
test_support::result play(const player& p, const fs::path& ad, const fs::path& output) {
    std::vector<std::string> argv = {p.path, "--ad", ad.string()};
    for (const std::string& a : p.more) argv.push_back(a == "OUTPUT" ? output.string() : a);
    // No desktop and no terminal: a player that got past the ad would say so.
    test_support::options how;
    how.environment = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"TERM", std::nullopt}};
    return test_support::run(argv, how, std::chrono::minutes(2));
}

// The check's lines, as a player prints them.
std::vector<std::string> prefixed(const char* program, const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines) out.push_back(std::string(program) + ": " + l);
    return out;
}

struct AdOptionRefuses : ::testing::TestWithParam<ad_test::fault> {};

TEST_P(AdOptionRefuses, TheCheckedFaultWithTheChecksLines) {
    const ad_test::fault& f = GetParam();
    const fs::path work = ad_test::work_folder(), dir = work / "ad";
    ad_test::copy_builtin(dir);
    f.make(dir);
    ad::report r;
    ASSERT_FALSE(ad::load(dir, r).has_value());
    const test_support::result checked = run({tool.string(), "check", dir.string()});
    ASSERT_EQ(lines_of(checked.err), r.lines());
    for (const player& p : players()) {
        const fs::path output = work / "recorded.png";
        const test_support::result played = play(p, dir, output);
        EXPECT_EQ(played.status(), 1) << p.name << ": " << played.err;
        EXPECT_EQ(lines_of(played.err), prefixed(p.name, r.lines())) << p.name;
        EXPECT_EQ(played.out, "") << p.name;
        EXPECT_FALSE(fs::exists(output)) << p.name;
    }
}

INSTANTIATE_TEST_SUITE_P(OneFaultEach, AdOptionRefuses, ::testing::ValuesIn(ad_test::faults()),
                         case_name<ad_test::fault>);

TEST(AdOption, WarningsAreSaidAndTheAdPlays) {
    const fs::path dir = ad_test::work_folder() / "ad";
    ad_test::copy_builtin(dir);
    ad_test::write_text(dir / "message.txt", "CALL HARBOUR LIGHTS 555       ");
    fs::remove(dir / "board.txt");
    ad::report r;
    ASSERT_TRUE(ad::load(dir, r).has_value());
    ASSERT_EQ(r.warnings.size(), 2u) << ::testing::PrintToString(r.warnings);
    const test_support::result played = play(players()[0], dir, {});
    EXPECT_EQ(played.status(), 0) << played.err;
    EXPECT_EQ(lines_of(played.err), prefixed("bbs-intro-headless", r.lines()));
    EXPECT_NE(played.out.find("Programmed by"), std::string::npos) << "the exit screen";
}

TEST(AdOption, WrongUseIsStatusTwo) {
    const std::vector<std::vector<std::string>> uses = {
        {"--ad"}, {"--ad="}, {"--ad", ""}, {"--ad", AD_BUILTIN_DIR, "--ad", AD_BUILTIN_DIR}};
    for (const player& p : players())
        for (const std::vector<std::string>& use : uses) {
            std::vector<std::string> argv = {p.path};
            argv.insert(argv.end(), use.begin(), use.end());
            const test_support::result r = run(argv);
            EXPECT_EQ(r.status(), 2) << p.name << " " << ::testing::PrintToString(use);
            EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
            EXPECT_EQ(r.err.rfind(std::string(p.name) + ": ", 0), 0u) << r.err;
        }
}

TEST(AdOption, NeitherAFolderNorAFile) {
    const fs::path missing = ad_test::work_folder() / "nowhere";
    for (const player& p : players()) {
        const test_support::result r = play(p, missing, ad_test::work_folder() / "out.png");
        EXPECT_EQ(r.status(), 1);
        EXPECT_EQ(r.err, std::string(p.name) + ": " + missing.string() +
                             ": error: no such ad folder or packed ad file\n");
    }
}

// The packed ad.

std::vector<std::uint8_t> packed_builtin() {
    ad::report r;
    const auto ad = ad::load(AD_BUILTIN_DIR, r);
    EXPECT_TRUE(ad.has_value());
    return ad::pack(*ad);
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}

TEST(PackedAd, HoldsTheAdAsItsFolderDoes) {
    // zlib's check value.
    const std::string nine = "123456789";
    EXPECT_EQ(ad::crc32({reinterpret_cast<const std::uint8_t*>(nine.data()), nine.size()}), 0xCBF43926u);
    ad::report r;
    const auto folder = ad::load(AD_BUILTIN_DIR, r);
    ASSERT_TRUE(folder);
    const std::vector<std::uint8_t> bytes = ad::pack(*folder);
    EXPECT_EQ(bytes.size(), ad::packed_header_bytes + 768 + 64000 + 64000 + 1440 + folder->message.size() +
                                folder->board.size());
    const auto back = ad::unpack(bytes, "ad.bin", r);
    ASSERT_TRUE(back) << ::testing::PrintToString(r.lines());
    EXPECT_TRUE(r.lines().empty());
    EXPECT_EQ(back->palette, folder->palette);
    EXPECT_EQ(back->picture, folder->picture);
    EXPECT_EQ(back->font, folder->font);
    EXPECT_EQ(back->screen, folder->screen);
    EXPECT_EQ(back->message, folder->message);
    EXPECT_EQ(back->board, "Cobalt Lighthouse");
}

struct damage {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> make;
    std::vector<std::string> error;  // the one error line holds each of these
};
void PrintTo(const damage& d, std::ostream* out) { *out << d.name; }

// A changed ad packed again with a right CRC: the content's rules.
std::function<void(std::vector<std::uint8_t>&)> repacked(const std::function<void(ad::ad_data&)>& change) {
    return [change](std::vector<std::uint8_t>& b) {
        ad::report r;
        ad::ad_data ad = *ad::unpack(b, "x", r);
        change(ad);
        b = ad::pack(ad);
    };
}

const std::vector<damage>& damages() {
    static const std::vector<damage> all = {
        {"Empty", [](auto& b) { b.clear(); }, {"error: not a packed ad"}},
        {"CutInTheMark", [](auto& b) { b.resize(5); }, {"error: not a packed ad"}},
        {"CutInTheHeader", [](auto& b) { b.resize(20); }, {"error: cut short: 20 bytes"}},
        {"CutInThePicture", [](auto& b) { b.resize(5000); }, {"error: 5000 bytes, not the", "(cut short)"}},
        {"LastByteMissing", [](auto& b) { b.pop_back(); }, {"its header describes (cut short)"}},
        {"ByteAfterIt", [](auto& b) { b.push_back(0); }, {"its header describes (bytes after the ad)"}},
        {"WrongMark", [](auto& b) { b[0] = 'b'; }, {"error: not a packed ad"}},
        {"LineEndsMadeUnix", [](auto& b) { b.erase(b.begin() + 6); }, {"error: not a packed ad"}},
        {"LaterVersion",
         [](auto& b) { put32(b, 8, 2); },
         {"error: a packed ad of version 2", "reads version 1"}},
        {"HugeMessage",
         [](auto& b) { put32(b, 28, 0xFFFFFFFFu); },
         {"error: its header gives the message 4294967295 bytes, not 1 to 500"}},
        {"HugePicture",
         [](auto& b) { put32(b, 16, 0x7FFFFFFFu); },
         {"error: its header gives the picture 2147483647 bytes, not 64000"}},
        {"PaletteOneShort", [](auto& b) { put32(b, 12, 767); }, {"the palette 767 bytes, not 768"}},
        {"NoBoardName", [](auto& b) { put32(b, 32, 0); }, {"the board's name 0 bytes, not 1 to 35"}},
        {"SizesMovedSameTotal",
         [](auto& b) {
             put32(b, 28, b[28] + 1u);  // the message a byte longer, the name a byte shorter
             put32(b, 32, b[32] - 1u);
         },
         {"error: damaged: its CRC-32 is"}},
        {"CrcChanged", [](auto& b) { b[36] ^= 0x10; }, {"error: damaged"}},
        {"PictureByteChanged", [](auto& b) { b[40 + 768 + 32000] ^= 0x01; }, {"error: damaged"}},
        {"LevelAboveSixBits",
         repacked([](ad::ad_data& a) { a.palette[3 * 17] = 200; }),
         {"ad.bin (picture.png): error: palette entry 17 red is 200, more than the 6-bit 63"}},
        {"FontRampChanged",
         repacked([](ad::ad_data& a) { a.palette[3 * 250 + 2] = 20; }),
         {"ad.bin (picture.png): error: palette entry 250 is 0, 8, 20, not 0, 8, 39"}},
        {"PictureInkInTheBand",
         repacked([](ad::ad_data& a) { a.picture[120 * 320 + 200] = 100; }),
         {"ad.bin (picture.png): error: pixel (200, 120) is entry 100", "band"}},
        {"FontInkInTheBlankCell",
         repacked([](ad::ad_data& a) { a.font[100 * 320 + 100] = 250; }),
         {"ad.bin (font.png): error: pixel (100, 100)", "rows 90 to 199"}},
        {"MessageWithANul",
         repacked([](ad::ad_data& a) { a.message[2] = '\0'; }),
         {"ad.bin (message.txt): error: character 3 is a NUL byte"}},
        {"BoardWithAnEscape",
         repacked([](ad::ad_data& a) { a.board[3] = '\x1b'; }),
         {"ad.bin (board.txt): error: character 4 is byte 27"}},
        {"BoardWithAScript",
         repacked([](ad::ad_data& a) { a.board = "<script>alert(1)</script>\n"; }),
         {"ad.bin (board.txt): error: character 26 ends a line"}},
    };
    return all;
}

struct PackedAdRefuses : ::testing::TestWithParam<damage> {};

TEST_P(PackedAdRefuses, WithOneLine) {
    const damage& d = GetParam();
    std::vector<std::uint8_t> bytes = packed_builtin();
    d.make(bytes);
    ad::report r;
    EXPECT_FALSE(ad::unpack(bytes, "ad.bin", r).has_value());
    ASSERT_EQ(r.errors.size(), 1u) << ::testing::PrintToString(r.lines());
    for (const std::string& part : d.error)
        EXPECT_NE(r.errors[0].find(part), std::string::npos) << r.errors[0];
    // The check and a player say the same of the file.
    const fs::path work = ad_test::work_folder(), file = work / "ad.bin";
    ad_test::write_bytes(file, bytes);
    ad::report from_file;
    EXPECT_FALSE(ad::load_any(file, from_file).has_value());
    const test_support::result checked = run({tool.string(), "check", file.string()});
    EXPECT_EQ(checked.status(), 1);
    EXPECT_EQ(lines_of(checked.err), from_file.lines());
    const test_support::result played = play(players()[0], file, {});
    EXPECT_EQ(played.status(), 1);
    EXPECT_EQ(lines_of(played.err), prefixed("bbs-intro-headless", from_file.lines()));
    EXPECT_EQ(played.out, "");
}

INSTANTIATE_TEST_SUITE_P(Damaged, PackedAdRefuses, ::testing::ValuesIn(damages()), case_name<damage>);

// Every byte of the header changed, and bytes all through the rest; cut at
// every length of the header and all through the rest; random bytes after a
// right mark and version: always one error, never a crash (the sanitizer
// build runs this too).
TEST(PackedAd, NoDamageGoesUnseen) {
    const std::vector<std::uint8_t> good = packed_builtin();
    auto refused = [](const std::vector<std::uint8_t>& b) {
        ad::report r;
        return !ad::unpack(b, "ad.bin", r).has_value() && r.errors.size() == 1;
    };
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < ad::packed_header_bytes; ++i) places.push_back(i);
    for (std::size_t i = ad::packed_header_bytes; i < good.size(); i += 251) places.push_back(i);
    places.push_back(good.size() - 1);
    for (const std::size_t i : places)
        for (const std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
            std::vector<std::uint8_t> b = good;
            b[i] ^= flip;
            EXPECT_TRUE(refused(b)) << "byte " << i << " ^ " << int(flip);
        }
    for (const std::size_t n : places) {
        const std::vector<std::uint8_t> b(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_TRUE(refused(b)) << "cut to " << n;
    }
    std::mt19937 random(20261226);
    for (int k = 0; k < 200; ++k) {
        std::vector<std::uint8_t> b(good.begin(), good.begin() + 12);
        b.resize(12 + random() % 200000);
        for (std::size_t i = 12; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(random());
        EXPECT_TRUE(refused(b)) << "random file " << k;
    }
}

TEST(PackedAd, AFileLargerThanAnyAdIsNotRead) {
    const fs::path work = ad_test::work_folder();
    std::vector<std::uint8_t> bytes = packed_builtin();
    bytes.resize(ad::packed_max_bytes + 1);
    ad_test::write_bytes(work / "big.bin", bytes);
    ad::report r;
    EXPECT_FALSE(ad::load_packed(work / "big.bin", r));
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_NE(r.errors[0].find(std::to_string(ad::packed_max_bytes + 1) + " bytes, more than the " +
                               std::to_string(ad::packed_max_bytes)),
              std::string::npos)
        << r.errors[0];
    // A FIFO is not waited on.
    ASSERT_EQ(mkfifo((work / "fifo").c_str(), 0600), 0);
    ad::report fifo;
    EXPECT_FALSE(ad::load_any(work / "fifo", fifo));
    ASSERT_EQ(fifo.errors.size(), 1u);
    EXPECT_NE(fifo.errors[0].find("a FIFO"), std::string::npos) << fifo.errors[0];
}

TEST(PackCommand, WritesAPackedAdAndReplacesOnlyOne) {
    const fs::path work = ad_test::work_folder(), dir = work / "ad", file = work / "ad.bin";
    ad_test::copy_builtin(dir);
    test_support::result r = run({tool.string(), "pack", dir.string(), file.string()});
    ASSERT_EQ(r.status(), 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ad_test::read_bytes(file), packed_builtin());
    r = run({tool.string(), "check", file.string()});
    EXPECT_EQ(r.status(), 0);
    EXPECT_EQ(r.err, "");
    // Again over its own file, with another name.
    ad_test::write_text(dir / "board.txt", "Harbour Lights\n");
    r = run({tool.string(), "pack", dir.string(), file.string()});
    ASSERT_EQ(r.status(), 0) << r.err;
    ad::report read;
    EXPECT_EQ(ad::load_packed(file, read)->board, "Harbour Lights");
    // Not over a file of someone else's, nor from a bad ad.
    const fs::path notes = work / "notes.txt";
    ad_test::write_text(notes, "mine");
    r = run({tool.string(), "pack", dir.string(), notes.string()});
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(r.err,
              "bbs-intro-ad: " + notes.string() + ": exists and is not a packed ad; it is left as it is\n");
    EXPECT_EQ(ad_test::read_bytes(notes), std::vector<std::uint8_t>({'m', 'i', 'n', 'e'}));
    ad_test::write_text(dir / "message.txt", "\n");
    r = run({tool.string(), "pack", dir.string(), (work / "bad.bin").string()});
    EXPECT_EQ(r.status(), 1);
    EXPECT_NE(r.err.find("message.txt: error: is empty"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(work / "bad.bin"));
    r = run({tool.string(), "pack", dir.string()});
    EXPECT_EQ(r.status(), 2);
}

}  // namespace
