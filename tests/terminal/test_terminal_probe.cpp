// The terminal probe: the query's bytes, and the answers of xterm, xterm.js,
// SyncTERM and others read out of what comes back, whole, byte by byte and
// in random pieces, with keys typed meanwhile and garbage.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "terminal_probe.h"

namespace {

using namespace platform::term;

struct read_result {
    terminal_answers answers;
    bool complete;
    std::string keys;
};

// What the reader makes of `sent`, fed in pieces `split` gives the sizes of,
// and flushed at the end.
template <typename Split>
read_result read(const std::string& sent, Split split) {
    answer_reader reader;
    std::vector<std::uint8_t> keys;
    std::vector<std::uint8_t> bytes(sent.begin(), sent.end());
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t n = std::min(split(), bytes.size() - at);
        reader.feed(std::span(bytes).subspan(at, n), keys);
        at += n;
    }
    reader.flush(keys);
    return {reader.answers(), reader.complete(), std::string(keys.begin(), keys.end())};
}

read_result read_whole(const std::string& sent) {
    return read(sent, [&] { return sent.size(); });
}

TEST(TerminalProbe, QueryAsksInOrderAndHasNoIac) {
    std::string_view q = probe_query();
    EXPECT_EQ(q, "\r\xE2\x96\x80\x1b[6n\x1b[999;999H\x1b[6n\x1b[18t\x1b[14t\x1b[16t\x1b[<c\x1b[c");
    EXPECT_EQ(q.find('\xff'), std::string_view::npos);
    EXPECT_TRUE(q.ends_with("\x1b[c"));
}

struct answer_case {
    const char* name;
    std::string sent;
    std::optional<bool> utf8;
    std::optional<std::pair<int, int>> size;
    bool complete, xterm_like, cterm;
    int cterm_version;
    std::string keys;
};

std::vector<answer_case> answer_cases() {
    using size = std::pair<int, int>;
    return {
        {"xterm", "\x1b[5;2R\x1b[50;132R\x1b[8;50;132t\x1b[?64;1;2;6;9;15;18;21;22c", true, size{132, 50},
         true, true, false, 0, ""},
        {"xterm_vt100_answer", "\x1b[1;2R\x1b[24;80R\x1b[8;24;80t\x1b[?1;2c", true, size{80, 24}, true, true,
         false, 0, ""},
        {"vt220_answer", "\x1b[1;2R\x1b[24;80R\x1b[?62;22c", true, size{80, 24}, true, true, false, 0, ""},
        // xterm.js leaves window reports (CSI 18t) off unless asked to.
        {"xterm_js", "\x1b[3;2R\x1b[30;120R\x1b[?1;2c", true, size{120, 30}, true, true, false, 0, ""},
        // SyncTERM in code page 437: three characters; no CSI 18t.
        {"syncterm", "\x1b[1;4R\x1b[25;80R\x1b[=67;84;101;114;109;1;332c", false, size{80, 25}, true, false,
         true, 1332, ""},
        {"cterm_fork_adds_parameters", "\x1b[1;4R\x1b[25;80R\x1b[=67;84;101;114;109;1;324;7c", false,
         size{80, 25}, true, false, true, 1324, ""},
        {"cterm_without_revision", "\x1b[=67;84;101;114;109c", std::nullopt, std::nullopt, true, false, true,
         0, ""},
        {"icyterm_is_not_cterm", "\x1b[1;2R\x1b[25;80R\x1b[=73;99;121;84;101;114;109;1;0c", true,
         size{80, 25}, true, false, false, 0, ""},
        {"only_cursor_reports", "\x1b[7;4R\x1b[25;80R", false, size{80, 25}, false, false, false, 0, ""},
        {"only_device_attributes", "\x1b[?1;2c", std::nullopt, std::nullopt, true, true, false, 0, ""},
        {"nothing", "", std::nullopt, std::nullopt, false, false, false, 0, ""},
        {"text_area_before_cursor_report", "\x1b[1;2R\x1b[999;999R\x1b[8;40;100t\x1b[?1;2c", true,
         size{100, 40}, true, true, false, 0, ""},
        {"other_first_column_says_nothing", "\x1b[1;3R\x1b[25;80R\x1b[?1;2c", std::nullopt, size{80, 25},
         true, true, false, 0, ""},
        {"size_too_big_ignored", "\x1b[1;2R\x1b[1001;80R\x1b[?1;2c", true, std::nullopt, true, true, false, 0,
         ""},
        {"size_zero_ignored", "\x1b[1;2R\x1b[0;0R\x1b[8;0;80t\x1b[?1;2c", true, std::nullopt, true, true,
         false, 0, ""},
        {"text_area_too_big_falls_back", "\x1b[1;2R\x1b[25;80R\x1b[8;25;5000t\x1b[?1;2c", true, size{80, 25},
         true, true, false, 0, ""},
        {"size_at_the_bounds", "\x1b[1;2R\x1b[1;1000R\x1b[?1;2c", true, size{1000, 1}, true, true, false, 0,
         ""},
        {"third_cursor_report_ignored", "\x1b[1;2R\x1b[25;80R\x1b[3;3R\x1b[?1;2c", true, size{80, 25}, true,
         true, false, 0, ""},
        {"keys_interleaved", "a\x1b[1;2Rb\x1b[A\x1b[24;80Rc\r\x1b[?1;2cd", true, size{80, 24}, true, true,
         false, 0, "ab\x1b[Ac\rd"},
        {"arrows_and_function_keys_are_keys", "\x1b[A\x1b[1;5C\x1bOP\x1b[15~\x1b[Z", std::nullopt,
         std::nullopt, false, false, false, 0, "\x1b[A\x1b[1;5C\x1bOP\x1b[15~\x1b[Z"},
        {"lone_escape_then_text", "\x1bx", std::nullopt, std::nullopt, false, false, false, 0, "\x1bx"},
        {"lone_escape_at_the_end", "k\x1b", std::nullopt, std::nullopt, false, false, false, 0, "k\x1b"},
        {"escape_escape", "\x1b\x1b[1;2R", true, std::nullopt, false, false, false, 0, "\x1b"},
        {"sequence_cut_by_a_control_byte", "\x1b[12\r\x1b[?1;2c", std::nullopt, std::nullopt, true, true,
         false, 0, "\x1b[12\r"},
        {"sequence_cut_by_escape", "\x1b[1;\x1b[?1;2c", std::nullopt, std::nullopt, true, true, false, 0,
         "\x1b[1;"},
        {"report_with_one_number_is_a_key", "\x1b[2R", std::nullopt, std::nullopt, false, false, false, 0,
         "\x1b[2R"},
        {"report_with_marker_is_a_key", "\x1b[?1;2R", std::nullopt, std::nullopt, false, false, false, 0,
         "\x1b[?1;2R"},
        {"report_with_empty_number_is_a_key", "\x1b[;2R", std::nullopt, std::nullopt, false, false, false, 0,
         "\x1b[;2R"},
        {"other_window_report_is_a_key", "\x1b[3;600;800t", std::nullopt, std::nullopt, false, false, false,
         0, "\x1b[3;600;800t"},
        {"intermediate_byte_is_a_key", "\x1b[1 c", std::nullopt, std::nullopt, false, false, false, 0,
         "\x1b[1 c"},
        {"long_number_is_a_key", "\x1b[1;2222222R", std::nullopt, std::nullopt, false, false, false, 0,
         "\x1b[1;2222222R"},
    };
}

void expect_case(const read_result& r, const answer_case& c) {
    EXPECT_EQ(r.answers.utf8, c.utf8);
    EXPECT_EQ(r.answers.size, c.size);
    EXPECT_EQ(r.complete, c.complete);
    EXPECT_EQ(r.answers.device_attributes, c.complete);
    EXPECT_EQ(r.answers.xterm_like, c.xterm_like);
    EXPECT_EQ(r.answers.cterm, c.cterm);
    EXPECT_EQ(r.answers.cterm_version, c.cterm_version);
    EXPECT_EQ(r.keys, c.keys) << testing::PrintToString(r.keys);
}

class TerminalProbeAnswers : public testing::TestWithParam<answer_case> {};

TEST_P(TerminalProbeAnswers, Whole) { expect_case(read_whole(GetParam().sent), GetParam()); }

TEST_P(TerminalProbeAnswers, ByteByByte) {
    expect_case(read(GetParam().sent, [] { return std::size_t{1}; }), GetParam());
}

TEST_P(TerminalProbeAnswers, RandomPieces) {
    std::mt19937 rng(17);
    for (int round = 0; round < 20; ++round)
        expect_case(read(GetParam().sent, [&] { return std::size_t{1} + rng() % 5; }), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalProbeAnswers, testing::ValuesIn(answer_cases()),
                         [](const testing::TestParamInfo<answer_case>& p) {
                             return std::string(p.param.name);
                         });

TEST(TerminalProbe, PixelQueryAsksEachThingAndEndsWithDeviceAttributes) {
    const std::string_view q = pixel_query();
    EXPECT_EQ(q,
              "\x1b[?1;1;0S\x1b[?1;4;0S\x1b[?2;1;0S\x1b[?1070$p\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;"
              "AAAA\x1b\\\x1b[14t\x1b[16t"
              "\x1b[c\r\x1b[K");
    EXPECT_EQ(raise_registers_query(256), "\x1b[?1;3;256S\x1b[c");
}

// The answers about pixels of the terminals that have them, and of those
// that answer with errors or not at all.
struct pixel_case {
    const char* name;
    std::string sent;
    pixel_answers expected;
    bool complete;
    std::string keys;
};

using size = std::pair<int, int>;
// The answers expected, in the order pixel_answers has them.
pixel_answers pixels(bool sixel, std::vector<int> attributes, std::optional<int> registers,
                     std::optional<int> most_registers, std::optional<size> sixel_area,
                     std::optional<bool> kitty, std::optional<size> text_pixels,
                     std::optional<size> cell_pixels, std::optional<int> private_registers = std::nullopt) {
    pixel_answers p;
    p.sixel = sixel;
    p.attributes = std::move(attributes);
    p.colour_registers = registers;
    p.most_colour_registers = most_registers;
    p.sixel_area = sixel_area;
    p.kitty = kitty;
    p.text_pixels = text_pixels;
    p.cell_pixels = cell_pixels;
    p.private_registers = private_registers;
    return p;
}

// GCC 12 takes the vectors in this table's temporaries for uninitialized
// (a false report of its own): the warning is off for the table alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::vector<pixel_case> pixel_cases() {
    const auto none = std::nullopt;
    return {
        // Debian's xterm as a VT340 with 256 registers and window reports allowed.
        {"xterm_vt340",
         "\x1b[?1;0;256S\x1b[?1;0;1024S\x1b[?2;0;480;312S\x1b[4;312;480t\x1b[6;13;6t"
         "\x1b[?63;1;2;4;6;9;15;16;22;28c",
         pixels(true, {1, 2, 4, 6, 9, 15, 16, 22, 28}, 256, 1024, size{480, 312}, none, size{480, 312},
                size{6, 13}),
         true, ""},
        // xterm without graphics: XTSMGRAPHICS fails (status 3), its long
        // device attributes have no 4.
        {"xterm_without_graphics", "\x1b[?1;3S\x1b[?1;3S\x1b[?2;3S\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
         pixels(false, {1, 2, 6, 9, 15, 16, 17, 18, 21, 22, 28}, none, none, none, none, none, none), true,
         ""},
        // kitty: the graphics query answered OK, window reports, no sixel.
        {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[4;720;1280t\x1b[6;20;10t\x1b[?62;22c",
         pixels(false, {22}, none, none, none, true, size{1280, 720}, size{10, 20}), true, ""},
        // kitty's own device attributes end in an empty number: none taken.
        {"kitty_empty_attribute", "\x1b_Gi=31;OK\x1b\\\x1b[?62;c",
         pixels(false, {}, none, none, none, true, none, none), true, ""},
        {"kitty_refusing", "\x1b_Gi=31;ENOTSUPPORTED:no graphics here\x1b\\\x1b[?62;22c",
         pixels(false, {22}, none, none, none, false, none, none), true, ""},
        // mlterm: sixel in its attributes, registers but no geometry.
        {"registers_without_geometry", "\x1b[?1;0;256S\x1b[?1;0;256S\x1b[?2;3;0S\x1b[?63;1;2;3;4;7;29c",
         pixels(true, {1, 2, 3, 4, 7, 29}, 256, 256, none, none, none, none), true, ""},
        // The class number 4 of a VT132-like answer is no sixel.
        {"first_number_four_is_no_sixel", "\x1b[?4;6c",
         pixels(false, {6}, none, none, none, none, none, none), true, ""},
        // Another id's graphics answer, and a string that is no G answer,
        // are keys; so is Alt+_ followed by typing.
        {"other_graphics_id_is_keys",
         "\x1b_Gi=7;OK\x1b\\\x1b_X\x1b\\\x1b_ab",
         {},
         false,
         "\x1b_Gi=7;OK\x1b\\\x1b_X\x1b\\\x1b_ab"},
        {"string_cut_by_escape_is_keys", "\x1b_Gi=31\x1b[?1;2c",
         pixels(false, {2}, none, none, none, none, none, none), true, "\x1b_Gi=31"},
        // Sizes of no pixels, registers beyond belief: not taken.
        {"zero_and_huge_sizes_ignored", "\x1b[4;0;480t\x1b[6;13;99999999t\x1b[?1;0;70000S\x1b[?1;2c",
         pixels(false, {2}, none, none, none, none, none, none), true, "\x1b[6;13;99999999t"},
        {"nothing", "", pixels(false, {}, none, none, none, none, none, none), false, ""},
        // DECRQM of mode 1070: set, reset; another mode's, or one without
        // its '$', is keys.
        {"private_registers_set", "\x1b[?1070;1$y\x1b[?63;4c",
         pixels(true, {4}, none, none, none, none, none, none, 1), true, ""},
        {"private_registers_reset", "\x1b[?1070;2$y\x1b[?63;4c",
         pixels(true, {4}, none, none, none, none, none, none, 2), true, ""},
        {"other_mode_is_keys", "\x1b[?1071;1$y\x1b[?1070;1y\x1b[?63;4c",
         pixels(true, {4}, none, none, none, none, none, none), true, "\x1b[?1071;1$y\x1b[?1070;1y"},
        // SyncTERM: its sixel among CTerm's own attributes (4, pixel
        // operations), which do not end the answers; its device attributes
        // have no '?' and no 4.
        {"syncterm_pixel_operations", "\x1b[<0;1;2;3;4;5;6;7c\x1b[=67;84;101;114;109;1;332c",
         pixels(true, {}, none, none, none, none, none, none), true, ""},
        {"cterm_attributes_alone_are_not_all_the_answers", "\x1b[<0;4c",
         pixels(true, {}, none, none, none, none, none, none), false, ""},
        {"cterm_without_pixel_operations", "\x1b[<0;1;2;3;5c\x1b[=67;84;101;114;109;1;318c",
         pixels(false, {}, none, none, none, none, none, none), true, ""},
        {"cterm_attributes_not_from_zero_are_keys", "\x1b[<1;4c\x1b[?62;22c",
         pixels(false, {22}, none, none, none, none, none, none), true, "\x1b[<1;4c"},
    };
}

#pragma GCC diagnostic pop

void expect_pixel_case(const read_result& r, const pixel_case& c) {
    EXPECT_EQ(r.answers.pixels, c.expected) << "sixel " << r.answers.pixels.sixel << " registers "
                                            << r.answers.pixels.colour_registers.value_or(0);
    EXPECT_EQ(r.complete, c.complete);
    EXPECT_EQ(r.keys, c.keys) << testing::PrintToString(r.keys);
}

class TerminalProbePixels : public testing::TestWithParam<pixel_case> {};

TEST_P(TerminalProbePixels, WholeByteByByteAndInPieces) {
    const pixel_case& c = GetParam();
    expect_pixel_case(read_whole(c.sent), c);
    expect_pixel_case(read(c.sent, [] { return std::size_t{1}; }), c);
    std::mt19937 rng(31);
    for (int round = 0; round < 20; ++round)
        expect_pixel_case(read(c.sent, [&] { return std::size_t{1} + rng() % 5; }), c);
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalProbePixels, testing::ValuesIn(pixel_cases()),
                         [](const testing::TestParamInfo<pixel_case>& p) {
                             return std::string(p.param.name);
                         });

TEST(TerminalProbe, LoneEscapeIsHeldUntilFlushed) {
    answer_reader reader;
    std::vector<std::uint8_t> keys;
    const std::uint8_t escape[] = {0x1b};
    reader.feed(escape, keys);
    EXPECT_TRUE(keys.empty());
    reader.flush(keys);
    EXPECT_EQ(keys, std::vector<std::uint8_t>{0x1b});
    reader.flush(keys);
    EXPECT_EQ(keys.size(), 1u);
}

TEST(TerminalProbe, UnfinishedSequenceIsBounded) {
    // Parameters that never end pass on as keys once longest_held are held.
    std::string sent = "\x1b[" + std::string(200, '1');
    answer_reader reader;
    std::vector<std::uint8_t> keys;
    std::vector<std::uint8_t> bytes(sent.begin(), sent.end());
    reader.feed(bytes, keys);
    EXPECT_GE(keys.size(), sent.size() - answer_reader::longest_held);
    reader.flush(keys);
    EXPECT_EQ(std::string(keys.begin(), keys.end()), sent);
}

TEST(TerminalProbe, CompleteOnceTheDeviceAttributesCame) {
    answer_reader reader;
    std::vector<std::uint8_t> keys;
    std::string first = "\x1b[1;2R\x1b[25;80R", last = "\x1b[?1;2c";
    reader.feed(std::vector<std::uint8_t>(first.begin(), first.end()), keys);
    EXPECT_FALSE(reader.complete());
    EXPECT_EQ(reader.answers().size, (std::pair{80, 25}));
    reader.feed(std::vector<std::uint8_t>(last.begin(), last.end()), keys);
    EXPECT_TRUE(reader.complete());
    EXPECT_TRUE(keys.empty());
}

TEST(TerminalProbe, GarbageGivesTheSameInAnyPieces) {
    // Random bytes, many of them ESC, '[', digits and ';': whole, byte by
    // byte and in pieces agree, and no byte is ever lost or made up unless
    // it was an answer's.
    std::mt19937 rng(23);
    const std::string alphabet = "\x1b\x1b[[;;0123456789Rtc?=<>A~ \r\x01\xff\x80";
    for (int round = 0; round < 300; ++round) {
        std::string sent(1 + rng() % 200, '\0');
        for (auto& ch : sent) ch = alphabet[rng() % alphabet.size()];
        auto whole = read_whole(sent);
        auto bytewise = read(sent, [] { return std::size_t{1}; });
        auto pieces = read(sent, [&] { return std::size_t{1} + rng() % 7; });
        EXPECT_EQ(whole.keys, bytewise.keys);
        EXPECT_EQ(whole.keys, pieces.keys);
        EXPECT_EQ(whole.answers.size, bytewise.answers.size);
        EXPECT_EQ(whole.answers.utf8, bytewise.answers.utf8);
        EXPECT_EQ(whole.complete, bytewise.complete);
        EXPECT_LE(whole.keys.size(), sent.size());
        // The keys are the sent bytes in order, with whole answers cut out.
        std::size_t at = 0;
        for (char k : whole.keys) {
            at = sent.find(k, at);
            ASSERT_NE(at, std::string::npos);
            ++at;
        }
    }
}

TEST(TerminalProbe, PlainTypingPassesUnchanged) {
    std::mt19937 rng(29);
    std::string sent(20000, '\0');
    for (auto& ch : sent) {
        do {
            ch = static_cast<char>(rng() % 256);
        } while (ch == '\x1b');
    }
    EXPECT_EQ(read_whole(sent).keys, sent);
}

}  // namespace
