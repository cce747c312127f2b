// INTRO.EXE in emulators nobody here wrote, against the headless display.
// DOSBox: the reveal's refreshes each a state part-way through it, then from
// the finished picture to the last fade step every refresh equal to the
// headless one (pixels and colour table), the text screen, cursor and status
// after the exit, also when a program before left mode 13h with a picture;
// the keys only the enhanced keyboard calls report; the allocation failure
// with too little memory and a damaged file, on the screen with standard
// output redirected. Bochs, which enforces segment limits: the program runs
// to the same exit screen, also with a key waiting before it starts and
// standard input a file, and refuses a machine without a VGA. And a program
// bbs-intro-ad dos wrote for another ad shows that ad.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#ifdef BBS_INTRO_AD
#include "ad_faults.h"
#include "ad_format.h"
#include "ad_test_support.h"
#endif
#include "builtin.h"
#include "child_process.h"
#include "colour.h"
#include "intro_program.h"

using namespace platform;

namespace {

// The colour table as built in (a headless run's fade darkens intro_palette).
const std::array<std::uint8_t, 768> built_in_palette = intro_palette;

constexpr std::size_t raw_frame_size = framebuffer_size + 1024;  // ffmpeg's pal8: pixels, then 256 x BGRA

struct captured_frame {
    std::array<std::uint8_t, framebuffer_size> pixels;
    std::array<std::uint8_t, dac_size> dac;  // back to 6-bit components
    bool dac_is_6_bit;                       // every entry as expand6 widens it
};

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<captured_frame> read_capture(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> raw = read_bytes(path);
    std::vector<captured_frame> frames(raw.size() / raw_frame_size);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const std::uint8_t* at = raw.data() + f * raw_frame_size;
        std::copy(at, at + framebuffer_size, frames[f].pixels.begin());
        frames[f].dac_is_6_bit = true;
        for (std::size_t i = 0; i < 256; ++i)
            for (std::size_t c = 0; c < 3; ++c) {
                const std::uint8_t wide = at[framebuffer_size + 4 * i + (2 - c)];  // B, G, R, A
                frames[f].dac[3 * i + c] = static_cast<std::uint8_t>(wide >> 2);
                frames[f].dac_is_6_bit &= expand6(static_cast<std::uint8_t>(wide >> 2)) == wide;
            }
    }
    return frames;
}

// What one DOSBox run left behind (run_dosbox.sh).
struct dosbox_run {
    std::filesystem::path dir;
    int script_status = -1;
    std::vector<captured_frame> frames;
    std::vector<std::uint8_t> screen;  // 4000 cells, then column, row, mode
    std::string status;                // the ERRORLEVEL markers the batch made
};

// `last` is the scroller's seconds (intro, picture) or INTRO's argument
// (argument); `key` the one that ends the scroller (xdotool's name).
dosbox_run run_dosbox(const std::string& mode, int cycles, const std::string& last, const std::string& name,
                      const std::string& exe = INTRO_EXE, const std::string& key = "space") {
    dosbox_run run;
    run.dir = std::filesystem::path(DOS_TEST_WORK) / name;
    test_support::options o;
    o.in = o.out = o.err = test_support::stream::inherit();
    run.script_status = test_support::run({RUN_DOSBOX, mode, exe, SCREEN_COM, run.dir.string(),
                                           std::to_string(cycles), last, key},
                                          o, std::chrono::seconds(170))
                            .status();
    if (std::filesystem::exists(run.dir / "frames.raw")) run.frames = read_capture(run.dir / "frames.raw");
    run.screen = read_bytes(run.dir / "SCREEN.BIN");
    for (const char* level : {"ST0", "ST1", "ST2"})
        if (std::filesystem::is_directory(run.dir / "c" / level)) run.status = level;
    return run;
}

std::string screen_text(const std::vector<std::uint8_t>& screen) {
    std::string text;
    for (std::size_t i = 0; i + 1 < screen.size() && i < 4000; i += 2) text += static_cast<char>(screen[i]);
    return text;
}

// The reveal's end: each screen row shows the picture row below it, the
// last row stays black.
std::array<std::uint8_t, framebuffer_size> finished_picture() {
    std::array<std::uint8_t, framebuffer_size> screen{};
    std::copy(intro_picture.begin() + screen_width, intro_picture.end(), screen.begin());
    return screen;
}

// A refresh part-way through the reveal: each screen row j holds picture row
// k > j or is still black, or is caught as one such row's copy overwrites
// another (a prefix of the new row, the rest of the old one).
bool is_reveal_state(const captured_frame& f) {
    auto row_of = [](std::span<const std::uint8_t> bytes, int y) {
        return bytes.subspan(320 * static_cast<std::size_t>(y), 320);
    };
    const std::array<std::uint8_t, 320> black{};
    for (int j = 0; j < screen_height; ++j) {
        const auto shown = row_of(f.pixels, j);
        std::vector<std::span<const std::uint8_t>> candidates{black};
        for (int k = j + 1; k < screen_height; ++k) candidates.push_back(row_of(intro_picture, k));
        // The longest prefix any candidate explains, then the rest by another.
        std::size_t best = 0;
        for (const auto& c : candidates)
            best = std::max<std::size_t>(
                best, static_cast<std::size_t>(std::mismatch(shown.begin(), shown.end(), c.begin()).first -
                                               shown.begin()));
        if (best == 320) continue;
        const bool rest_explained = std::any_of(candidates.begin(), candidates.end(), [&](const auto& c) {
            return std::equal(shown.begin() + static_cast<std::ptrdiff_t>(best), shown.end(),
                              c.begin() + static_cast<std::ptrdiff_t>(best));
        });
        if (!rest_explained) return false;
    }
    return f.dac == built_in_palette;
}

bool same_refresh(const captured_frame& d, const frame& h) { return d.pixels == h.pixels && d.dac == h.dac; }

headless_result headless_with_key_at(std::uint64_t refresh) {
    headless_script script;
    script.key_at_refresh = refresh;
    script.record = [](std::uint64_t) { return true; };
    return run_headless(intro_program(), std::move(script));
}

// Index of the first refresh whose colour table is no longer the intro's:
// the fade's first step.
template <typename Frames>
std::size_t first_faded(const Frames& frames, std::size_t from) {
    for (std::size_t i = from; i < frames.size(); ++i)
        if (!std::equal(frames[i].dac.begin(), frames[i].dac.end(), built_in_palette.begin())) return i;
    return frames.size();
}

struct comparison {
    std::size_t compared = 0;
    std::size_t equal = 0;
    std::size_t first_difference = 0;
};

// A screen of one colour: black, or the picture a program before left.
bool is_uniform(const captured_frame& f) {
    return std::all_of(f.pixels.begin(), f.pixels.end(), [&](std::uint8_t p) { return p == f.pixels[0]; });
}

// The capture of an intro run against the headless display: the reveal's
// states, then every refresh from the finished picture to the fade's end, the
// text screen, cursor and status after the exit.
void expect_headless_refreshes(const dosbox_run& run, int cycles) {
    ASSERT_EQ(run.script_status, 0) << "see " << run.dir / "dosbox.log";
    ASSERT_GT(run.frames.size(), 100u);
    for (const captured_frame& f : run.frames)
        ASSERT_TRUE(f.dac_is_6_bit) << "DOSBox widened a colour otherwise";

    // The headless scroller's first frames, from a run whose key comes late.
    const headless_result late = headless_with_key_at(run.frames.size() + 2000);
    const auto finished = finished_picture();
    std::size_t h_scroll = 0;  // first headless refresh after the reveal that is not the finished picture
    {
        std::size_t h_finished = late.frames.size();
        for (std::size_t i = 0; i < late.frames.size(); ++i)
            if (late.frames[i].mode == video_mode_graphics && late.frames[i].pixels == finished) {
                h_finished = i;
                break;
            }
        ASSERT_LT(h_finished, late.frames.size());
        h_scroll = h_finished;
        while (h_scroll < late.frames.size() && late.frames[h_scroll].pixels == finished) ++h_scroll;
    }
    // The same frame in the capture; before it only reveal states (or the
    // finished picture, which is one of them).
    std::size_t d_scroll = 0;
    while (d_scroll < run.frames.size() && !same_refresh(run.frames[d_scroll], late.frames[h_scroll]))
        ++d_scroll;
    ASSERT_LT(d_scroll, run.frames.size()) << "DOSBox never showed the scroller's first frame";
    std::size_t d_reveal = 0;  // the first refresh the intro drew
    while (d_reveal < d_scroll && is_uniform(run.frames[d_reveal])) ++d_reveal;
    for (std::size_t i = d_reveal; i < d_scroll; ++i)
        EXPECT_TRUE(is_reveal_state(run.frames[i])) << "capture frame " << i << " is no state of the reveal";
    std::size_t d_finished = d_scroll;
    while (d_finished > d_reveal && run.frames[d_finished - 1].pixels == finished) --d_finished;
    testing::Test::RecordProperty("reveal_refreshes", std::to_string(d_scroll - d_reveal));
    std::size_t h_reveal = 0;
    while (h_reveal < h_scroll &&
           std::all_of(late.frames[h_reveal].pixels.begin(), late.frames[h_reveal].pixels.end(),
                       [](std::uint8_t p) { return p == 0; }))
        ++h_reveal;
    std::printf("cycles %d: the reveal shows in %zu refreshes (headless %zu)\n", cycles, d_scroll - d_reveal,
                h_scroll - h_reveal);

    // A headless run whose key stops its scroller where DOSBox's stopped:
    // the key falls in the glyph DOSBox ended on, so search the refresh.
    const std::size_t d_fade = first_faded(run.frames, d_scroll);
    ASSERT_LT(d_fade, run.frames.size()) << "no fade in the capture";
    const std::size_t scroller_frames = d_fade - d_scroll;
    std::uint64_t low = h_scroll, high = h_scroll + scroller_frames;
    while (low < high) {  // the first key refresh whose fade starts no earlier than DOSBox's
        const std::uint64_t middle = (low + high) / 2;
        const headless_result probe = headless_with_key_at(middle);
        if (first_faded(probe.frames, h_scroll) - h_scroll < scroller_frames)
            low = middle + 1;
        else
            high = middle;
    }
    const headless_result matched = headless_with_key_at(low);
    ASSERT_EQ(first_faded(matched.frames, h_scroll) - h_scroll, scroller_frames)
        << "no key refresh stops the headless scroller after " << scroller_frames << " frames";

    // From the finished picture to the last refresh in mode 13h.
    comparison c;
    const std::size_t offset = h_scroll - (d_scroll - d_finished);
    for (std::size_t d = d_finished; d < run.frames.size(); ++d) {
        const std::size_t h = d - d_finished + offset;
        if (h >= matched.frames.size() || matched.frames[h].mode != video_mode_graphics) break;
        ++c.compared;
        if (same_refresh(run.frames[d], matched.frames[h]))
            ++c.equal;
        else if (c.compared == c.equal + 1)
            c.first_difference = d;
    }
    std::printf("cycles %d: %zu of %zu refreshes equal from the finished picture on (%zu scroller frames)\n",
                cycles, c.equal, c.compared, scroller_frames);
    EXPECT_EQ(c.equal, c.compared) << "first difference at capture frame " << c.first_difference;
    // Through the whole fade: the capture ends where the headless run
    // leaves mode 13h, on a black colour table.
    const std::size_t h_end = c.compared + offset;
    EXPECT_TRUE(h_end == matched.frames.size() || matched.frames[h_end].mode != video_mode_graphics)
        << "the capture stopped before the fade ended";
    EXPECT_GE(c.compared, (d_scroll - d_finished) + scroller_frames + 63);
    const captured_frame& last = run.frames[d_finished + c.compared - 1];
    EXPECT_TRUE(std::all_of(last.dac.begin(), last.dac.end(), [](std::uint8_t v) { return v == 0; }));

    // After the exit: the same text screen and cursor, status 0.
    ASSERT_EQ(run.screen.size(), 4003u);
    EXPECT_EQ(run.screen[4002], video_mode_text);
    ASSERT_EQ(matched.text_cells.size(), 4000u);
    EXPECT_TRUE(std::equal(matched.text_cells.begin(), matched.text_cells.end(), run.screen.begin()));
    EXPECT_EQ(std::make_pair(run.screen[4000] + 1, run.screen[4001] + 1), matched.cursor);
    EXPECT_EQ(run.status, "ST0");
    EXPECT_EQ(matched.status, 0);
}

class DosboxIntro : public testing::TestWithParam<int> {};

TEST_P(DosboxIntro, EveryRefreshFromTheFinishedPictureEqualsTheHeadlessOne) {
    const int cycles = GetParam();
    // Below 20000 cycles the reveal takes longer and the scroller runs
    // longer: a missed refresh shows in a long run (docs/performance.md).
    const int seconds = std::max(4, 80000 / cycles);
    expect_headless_refreshes(
        run_dosbox("intro", cycles, std::to_string(seconds), "intro-" + std::to_string(cycles)), cycles);
}

// Mode 13h already set, the screen filled with one colour (PICTURE.COM): the
// intro's refreshes are still the headless ones, down to the last row, which
// it never draws.
TEST(DosboxIntro, StartedInMode13hOverAPictureEveryRefreshEqualsTheHeadlessOne) {
    expect_headless_refreshes(run_dosbox("picture", 20000, "4", "picture"), 20000);
}

// Two fixed speeds, both fast enough for a scroller step each refresh (20000
// and 60000 unless the build says otherwise: DOS_TEST_CYCLES).
INSTANTIATE_TEST_SUITE_P(Cycles, DosboxIntro, testing::Values(DOSBOX_CYCLES),
                         [](const testing::TestParamInfo<int>& cycles) {
                             return std::to_string(cycles.param);
                         });

TEST(DosboxIntro, WithTooLittleMemoryReportsItInTextModeWithStatus1) {
    const dosbox_run run = run_dosbox("loadfix", 20000, "", "loadfix");
    ASSERT_EQ(run.script_status, 0) << "see " << run.dir / "dosbox.log";
    EXPECT_EQ(run.status, "ST1");
    ASSERT_EQ(run.screen.size(), 4003u);
    EXPECT_EQ(run.screen[4002], video_mode_text);
    EXPECT_NE(screen_text(run.screen).find("Unable to allocate memory"), std::string::npos);
}

// Standard output redirected: the line still reaches the screen (standard
// error), the file stays empty.
TEST(DosboxIntro, WithTooLittleMemoryAndOutputRedirectedReportsItOnTheScreen) {
    const dosbox_run run = run_dosbox("loadfix_redirected", 20000, "", "loadfix-redirected");
    ASSERT_EQ(run.script_status, 0) << "see " << run.dir / "dosbox.log";
    EXPECT_EQ(run.status, "ST1");
    ASSERT_EQ(run.screen.size(), 4003u);
    EXPECT_NE(screen_text(run.screen).find("Unable to allocate memory"), std::string::npos);
    ASSERT_TRUE(std::filesystem::exists(run.dir / "c" / "OUT.TXT"));
    EXPECT_EQ(std::filesystem::file_size(run.dir / "c" / "OUT.TXT"), 0u);
}

// Keys only the enhanced keyboard calls (INT 16h AH=10h, 11h) report end the
// scroller as any other does: the exit screen, status 0. (DOSBox's AH=01h
// drops them, as BIOSes do.)
class DosboxKeys : public testing::TestWithParam<const char*> {};

TEST_P(DosboxKeys, EndTheScrollerWithTheExitScreen) {
    const std::string key = GetParam();
    std::string name = "key-" + key;
    std::replace(name.begin(), name.end(), '+', '-');
    const dosbox_run run = run_dosbox("intro", 20000, "2", name, INTRO_EXE, key);
    ASSERT_EQ(run.script_status, 0) << "the scroller did not end; see " << run.dir / "dosbox.log";
    EXPECT_EQ(run.status, "ST0");
    ASSERT_EQ(run.screen.size(), 4003u);
    EXPECT_EQ(run.screen[4002], video_mode_text);
    const headless_result headless = headless_with_key_at(1000);
    ASSERT_EQ(headless.text_cells.size(), 4000u);
    EXPECT_TRUE(std::equal(headless.text_cells.begin(), headless.text_cells.end(), run.screen.begin()));
}

INSTANTIATE_TEST_SUITE_P(Keys, DosboxKeys, testing::Values("F11", "F12", "ctrl+Up", "ctrl+Tab"),
                         [](const testing::TestParamInfo<const char*>& key) {
                             std::string name = key.param;
                             std::erase(name, '+');
                             return name;
                         });

// Where the linked image puts a symbol in the file (nm's value, past the
// 32-byte header).
std::size_t file_offset_of(const std::string& symbol) {
    const test_support::result r = test_support::run({NM, INTRO_DOS_ELF}, {}, std::chrono::seconds(30));
    std::istringstream lines(r.out);
    std::string value, kind, name;
    while (lines >> value >> kind >> name)
        if (name == symbol) return std::stoul(value, nullptr, 16) + 0x20;
    ADD_FAILURE() << "no " << symbol << " in " << INTRO_DOS_ELF;
    return 0;
}

// A damaged copy of the file (a byte of its packed data changed, or of the
// length or CRC its layout block keeps for it) refuses to run with one line
// on the screen and status 1; nothing reaches standard output.
struct damage {
    const char* name;
    const char* symbol;  // the byte at this symbol, plus `from`
    std::ptrdiff_t from;
};

void PrintTo(const damage& d, std::ostream* out) { *out << d.symbol << (d.from < 0 ? "" : "+") << d.from; }

class DosboxDamaged : public testing::TestWithParam<damage> {};

TEST_P(DosboxDamaged, RefusesWithOneLineAndStatus1) {
    const damage d = GetParam();
    std::vector<std::uint8_t> image = read_bytes(INTRO_EXE);
    const std::size_t start = file_offset_of("packed_data"), end = file_offset_of("packed_data_end");
    ASSERT_EQ(end, image.size()) << "the packed data is the file's end";
    ASSERT_GT(end, start + 1000);
    const auto at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(file_offset_of(d.symbol)) + d.from);
    ASSERT_LT(at, image.size());
    image[at] ^= 0x5A;
    const std::filesystem::path dir =
        std::filesystem::path(DOS_TEST_WORK) / (std::string("damaged-") + d.name);
    std::filesystem::create_directories(dir);
    const std::filesystem::path damaged = dir / "INTRO.EXE";
    {
        std::ofstream out(damaged, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    const dosbox_run run = run_dosbox("redirected", 20000, "", std::string("damaged-run-") + d.name, damaged);
    ASSERT_EQ(run.script_status, 0) << "see " << run.dir / "dosbox.log";
    EXPECT_EQ(run.status, "ST1");
    ASSERT_EQ(run.screen.size(), 4003u);
    EXPECT_EQ(run.screen[4002], video_mode_text);
    const std::string text = screen_text(run.screen);
    const std::string line = "This program's file is damaged: copy or download it again.";
    const std::size_t found = text.find(line);
    EXPECT_NE(found, std::string::npos);
    EXPECT_EQ(text.find(line, found + 1), std::string::npos) << "said twice";
    ASSERT_TRUE(std::filesystem::exists(run.dir / "c" / "OUT.TXT"));
    EXPECT_EQ(std::filesystem::file_size(run.dir / "c" / "OUT.TXT"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, DosboxDamaged,
    testing::Values(damage{.name = "FirstPackedByte", .symbol = "packed_data", .from = 0},
                    damage{.name = "MiddlePackedByte", .symbol = "packed_data", .from = 12345},
                    damage{.name = "LastPackedByte", .symbol = "packed_data_end", .from = -1},
                    damage{.name = "StoredCrc", .symbol = "packed_crc", .from = 2},
                    // A length that ends the stream inside the file, and
                    // one past its 64 KiB, which is not read at all.
                    damage{.name = "StoredLength", .symbol = "packed_size", .from = 0},
                    damage{.name = "StoredLengthPastTheFile", .symbol = "packed_size", .from = 2},
                    // The board's name, which the CRC-32 covers too.
                    damage{.name = "BoardName", .symbol = "layout_board", .from = 1}),
    [](const testing::TestParamInfo<damage>& d) { return std::string(d.param.name); });

class DosboxHelp : public testing::TestWithParam<const char*> {};

TEST_P(DosboxHelp, SaysWhatItNeedsAndExitsWith0) {
    const std::string argument = GetParam();
    const dosbox_run run =
        run_dosbox("argument", 20000, argument, "help" + std::to_string(std::hash<std::string>{}(argument)));
    ASSERT_EQ(run.script_status, 0) << "see " << run.dir / "dosbox.log";
    EXPECT_EQ(run.status, "ST0");
    ASSERT_EQ(run.screen.size(), 4003u);
    EXPECT_EQ(run.screen[4002], video_mode_text);
    const std::string text = screen_text(run.screen);
    EXPECT_NE(text.find("INTRO: the VGA intro of " + std::string(board_name.data()) + "."),
              std::string::npos);
    EXPECT_NE(text.find("Needs a 386 or better in real mode (no EMM386), a VGA and about 210 KB of"),
              std::string::npos);
    EXPECT_NE(text.find("Exit status 0; 1, with a line saying why, when it cannot run."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Arguments, DosboxHelp, testing::Values("/?", "--help", "-h", "/H"));

// The hex digits after `key ` on a line of Bochs's port E9h output.
std::vector<std::uint8_t> hex_after(const std::string& output, const std::string& key) {
    std::vector<std::uint8_t> bytes;
    const std::size_t at = output.find("\n" + key + " ");
    if (at == std::string::npos) return bytes;
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    for (std::size_t i = at + key.size() + 2; i + 1 < output.size() && std::isxdigit(output[i]) != 0; i += 2)
        bytes.push_back(static_cast<std::uint8_t>(digit(output[i]) << 4 | digit(output[i + 1])));
    return bytes;
}

// Boots a floppy in Bochs; what it printed (a newline first), or "" if it
// never printed `expected`.
std::string run_bochs(const char* floppy, const std::string& name, const std::string& expected) {
    const std::filesystem::path dir = std::filesystem::path(DOS_TEST_WORK) / name;
    test_support::options o;
    o.in = o.err = test_support::stream::inherit();
    o.out = test_support::stream::null();
    if (test_support::run({RUN_BOCHS, floppy, dir.string(), expected}, o, std::chrono::seconds(170))
            .status() != 0)
        return "";
    const std::vector<std::uint8_t> raw = read_bytes(dir / "output.txt");
    return "\n" + std::string(raw.begin(), raw.end());
}

// The exit screen, cursor and mode Bochs printed are the headless run's, the
// status 0.
void expect_headless_exit(const std::string& output) {
    headless_script script;
    script.key_at_poll = 5;  // as the floppy's keyboard does
    const headless_result headless = run_headless(intro_program(), std::move(script));
    const std::vector<std::uint8_t> screen = hex_after(output, "screen");
    ASSERT_EQ(screen.size(), 4000u);
    EXPECT_TRUE(std::equal(screen.begin(), screen.end(), headless.text_cells.begin()));
    const std::vector<std::uint8_t> cursor = hex_after(output, "cursor");  // row, column from 0
    ASSERT_EQ(cursor.size(), 2u);
    EXPECT_EQ(std::make_pair(cursor[1] + 1, cursor[0] + 1), headless.cursor);
    EXPECT_EQ(hex_after(output, "mode"), std::vector<std::uint8_t>{video_mode_text});
    EXPECT_EQ(hex_after(output, "exit"), std::vector<std::uint8_t>{0});
}

TEST(BochsIntro, RunsToTheHeadlessExitScreenWithSegmentLimitsEnforced) {
    const std::string output = run_bochs(BOCHS_INTRO_FLOPPY, "bochs-intro", "exit 00");
    ASSERT_FALSE(output.empty()) << "no exit with status 0";
    expect_headless_exit(output);
}

// The keyboard as bochs_dos.S's machines give it: a key waiting before the
// start with standard input a file (INTRO <FILE, which the program must not
// read), on a BIOS with and without the enhanced keyboard's calls; keys only
// those calls report. Each runs to the headless exit screen.
class BochsKeys : public testing::TestWithParam<const char*> {};

TEST_P(BochsKeys, RunToTheHeadlessExitScreen) {
    const std::string machine = GetParam();
    const std::string output =
        run_bochs((std::string(BOCHS_DIR) + "/" + machine + ".img").c_str(), "bochs-" + machine, "exit 00");
    ASSERT_FALSE(output.empty()) << "no exit with status 0 (see " << DOS_TEST_WORK << "/bochs-" << machine
                                 << "/output.txt)";
    expect_headless_exit(output);
}

INSTANTIATE_TEST_SUITE_P(Machines, BochsKeys, testing::Values("key_at_start", "old_bios", "f11", "ctrl_up"));

// INT 10h AX=1A00h answering no VGA: one line on standard error, status 1,
// the intro not begun.
class BochsNoVga : public testing::TestWithParam<const char*> {};

TEST_P(BochsNoVga, SaysItNeedsAVgaAndExitsWith1) {
    const std::string machine = GetParam();
    const std::string output =
        run_bochs((std::string(BOCHS_DIR) + "/" + machine + ".img").c_str(), "bochs-" + machine, "exit 01");
    ASSERT_FALSE(output.empty()) << "no exit with status 1";
    const std::string line = "\nThis program needs a VGA.\r\n";
    const std::size_t at = output.find(line);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(output.find(line, at + 1), std::string::npos) << "said twice";
    EXPECT_EQ(output.find("exit 01", at), at + line.size());
    EXPECT_EQ(output.find("stdout: "), std::string::npos) << "something on standard output";
}

INSTANTIATE_TEST_SUITE_P(Machines, BochsNoVga, testing::Values("ega", "cga", "mda", "no_display_call"));

TEST(BochsIntro, InVirtual8086ModeSaysItNeedsRealModeAndExitsWith1) {
    const std::string output = run_bochs(BOCHS_V86_FLOPPY, "bochs-v86", "exit 01");
    ASSERT_FALSE(output.empty()) << "no exit with status 1";
    const std::string line =
        "\nThis program needs real mode: run it without EMM386 or another memory manager, outside "
        "Windows.\r\n";
    const std::size_t at = output.find(line);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(output.find(line, at + 1), std::string::npos) << "said twice";
    EXPECT_EQ(output.find("exit 01", at), at + line.size());
}

}  // namespace

#ifdef BBS_INTRO_AD
// A program bbs-intro-ad dos wrote for another ad (its picture's left part
// mirrored, another message and exit screen) from INTRO.EXE runs in DOSBox:
// it shows that ad's finished picture in its colours and leaves its exit
// screen, status 0.
TEST(DosboxAd, TheToolsProgramShowsItsAdsPictureAndExitScreen) {
    const std::filesystem::path dir = std::filesystem::path(DOS_TEST_WORK) / "tool-ad";
    const std::filesystem::path ad_dir = dir / "ad", exe = dir / "HARBOUR.EXE";
    std::filesystem::remove_all(dir);
    ad_test::copy_builtin(ad_dir);
    ad_test::edit_sheet(ad_dir / "picture.png", [](png_io::indexed_image& image) {
        for (int y = 0; y < 200; ++y)
            std::reverse(image.pixels.begin() + y * 320, image.pixels.begin() + y * 320 + 150);
    });
    ad_test::write_text(ad_dir / "message.txt", "HARBOUR LIGHTS BBS, TEN NODES.        \n");
    ad_test::write_text(ad_dir / "board.txt", "Harbour Lights $5\n");
    std::vector<std::uint8_t> cells = ad_test::read_bytes(ad_dir / "exit_screen.bin");
    ASSERT_GE(cells.size(), 1440u);
    cells.resize(1440);
    for (std::size_t i = 0; i < 14; ++i) cells[2 * i] = static_cast<std::uint8_t>("HARBOUR LIGHTS"[i]);
    ad_test::write_bytes(ad_dir / "exit_screen.bin", cells);
    ad::report r;
    const std::optional<ad::ad_data> ad = ad::load(ad_dir, r);
    ASSERT_TRUE(ad) << testing::PrintToString(r.lines());
    const test_support::result written =
        test_support::run({BBS_INTRO_AD, "dos", "--dos-base", INTRO_EXE, ad_dir.string(), exe.string()}, {},
                          std::chrono::seconds(60));
    ASSERT_EQ(written.status(), 0) << written.err;

    const dosbox_run run = run_dosbox("intro", 20000, "2", "tool-ad-run", exe.string());
    ASSERT_EQ(run.script_status, 0) << "see " << run.dir / "dosbox.log";
    std::array<std::uint8_t, framebuffer_size> finished{};
    std::copy(ad->picture.begin() + screen_width, ad->picture.end(), finished.begin());
    ASSERT_NE(finished, finished_picture()) << "the ad's picture is the built-in one";
    const bool shown = std::any_of(run.frames.begin(), run.frames.end(), [&](const captured_frame& f) {
        return f.pixels == finished && std::equal(f.dac.begin(), f.dac.end(), ad->palette.begin());
    });
    EXPECT_TRUE(shown) << "no refresh of " << run.frames.size() << " shows the ad's finished picture";
    EXPECT_EQ(run.status, "ST0");
    ASSERT_EQ(run.screen.size(), 4003u);
    EXPECT_EQ(run.screen[4002], video_mode_text);
    EXPECT_TRUE(std::equal(ad->screen.begin(), ad->screen.end(), run.screen.begin()))
        << screen_text(run.screen).substr(0, 160);

    // Its help names its board (a '$' in the name too).
    const dosbox_run help = run_dosbox("argument", 20000, "/?", "tool-ad-help", exe.string());
    ASSERT_EQ(help.script_status, 0) << "see " << help.dir / "dosbox.log";
    EXPECT_EQ(help.status, "ST0");
    EXPECT_NE(screen_text(help.screen).find("INTRO: the VGA intro of Harbour Lights $5."), std::string::npos)
        << screen_text(help.screen).substr(0, 320);
}
#endif
