// The telnet filter: a table of streams and the keys and window size each
// leaves, every stream fed whole, a byte at a time and in random pieces;
// hostile subnegotiations; plain data through unchanged.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "telnet_filter.h"

namespace {

using platform::term::telnet_filter;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

struct stream_case {
    const char* name;
    std::string sent;
    std::string keys;
    std::optional<std::pair<int, int>> size;
    bool commands;
};

#define IAC "\xff"
#define SB "\xfa"
#define SE "\xf0"
#define WILL "\xfb"
#define WONT "\xfc"
#define DO "\xfd"
#define DONT "\xfe"

// A string with NULs written as std::string(..., n).
std::string s(const char* text, std::size_t n) { return {text, n}; }

std::vector<stream_case> streams() {
    return {
        {"plain", "hello", "hello", std::nullopt, false},
        {"empty", "", "", std::nullopt, false},
        {"will_echo",
         IAC WILL "\x01"
                  "a",
         "a", std::nullopt, true},
        {"the_four_options",
         "a" IAC WILL "\x03" IAC WONT "\x01" IAC DO "\x18" IAC DONT "\x22"
         "b",
         "ab", std::nullopt, true},
        {"option_byte_ff", IAC DO IAC "x", "x", std::nullopt, true},
        {"nop_ga_ayt",
         IAC "\xf1"
             "1" IAC "\xf9"
             "2" IAC "\xf6"
             "3",
         "123", std::nullopt, true},
        {"break_and_interrupt",
         IAC "\xf3" IAC "\xf4"
             "k",
         "k", std::nullopt, true},
        {"stray_se", IAC SE "k", "k", std::nullopt, true},
        {"iac_iac_is_ff", "a" IAC IAC "b",
         "a\xff"
         "b",
         std::nullopt, true},
        {"terminal_type",
         s(IAC SB "\x18"
                  "\x00"
                  "ANSI" IAC SE "k",
           11),
         "k", std::nullopt, true},
        {"naws",
         s(IAC SB "\x1f"
                  "\x00\x50\x00\x19" IAC SE,
           9),
         "", std::pair{80, 25}, true},
        {"naws_wide",
         s(IAC SB "\x1f"
                  "\x01\x2c\x00\x3c" IAC SE "x",
           10),
         "x", std::pair{300, 60}, true},
        {"naws_with_escaped_ff",
         s(IAC SB "\x1f"
                  "\x00" IAC IAC "\x00\x30" IAC SE,
           10),
         "", std::pair{255, 48}, true},
        {"naws_zero_columns",
         s(IAC SB "\x1f"
                  "\x00\x00\x00\x19" IAC SE,
           9),
         "", std::nullopt, true},
        {"naws_zero_rows",
         s(IAC SB "\x1f"
                  "\x00\x50\x00\x00" IAC SE,
           9),
         "", std::nullopt, true},
        {"naws_short",
         s(IAC SB "\x1f"
                  "\x00\x50\x00" IAC SE,
           8),
         "", std::nullopt, true},
        {"naws_long",
         s(IAC SB "\x1f"
                  "\x00\x50\x00\x19\x00" IAC SE,
           10),
         "", std::nullopt, true},
        {"naws_twice_last_counts",
         s(IAC SB "\x1f"
                  "\x00\x50\x00\x19" IAC SE IAC SB "\x1f"
                  "\x00\x84\x00\x2b" IAC SE,
           18),
         "", std::pair{132, 43}, true},
        {"sb_data_not_keys",
         IAC SB "\x18"
                "hello" IAC SE "k",
         "k", std::nullopt, true},
        {"sb_cut_by_a_command",
         IAC SB "\x1f"
                "junk" IAC WILL "\x01"
                "k",
         "k", std::nullopt, true},
        {"cr_lf", "a\r\nb", "a\rb", std::nullopt, false},
        {"cr_nul", s("a\r\0b", 4), "a\rb", std::nullopt, false},
        {"cr_cr_lf", "\r\r\n", "\r\r", std::nullopt, false},
        {"lf_alone", "a\nb", "a\nb", std::nullopt, false},
        {"nul_alone", s("a\0b", 3), s("a\0b", 3), std::nullopt, false},
        {"cr_then_text", "\rx", "\rx", std::nullopt, false},
        {"cr_command_lf",
         "\r" IAC "\xf1"
         "\n",
         "\r", std::nullopt, true},
        {"escape_sequences_pass", "\x1b[A\x1b[6;80R", "\x1b[A\x1b[6;80R", std::nullopt, false},
        {"high_bytes_pass", "\x80\xfe\xfd", "\x80\xfe\xfd", std::nullopt, false},
    };
}

// What the filter leaves of `sent`, fed in pieces `split` gives the sizes of.
struct result {
    std::string keys;
    std::optional<std::pair<int, int>> size;
    bool commands;
};
template <typename Split>
result filter(const std::string& sent, Split split) {
    telnet_filter f;
    std::vector<std::uint8_t> keys;
    auto bytes = bytes_of(sent);
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t n = std::min(split(), bytes.size() - at);
        f.feed(std::span(bytes).subspan(at, n), keys);
        at += n;
    }
    return {std::string(keys.begin(), keys.end()), f.take_window_size(), f.saw_commands()};
}

class TelnetFilterStreams : public testing::TestWithParam<stream_case> {};

TEST_P(TelnetFilterStreams, Whole) {
    const auto& c = GetParam();
    auto r = filter(c.sent, [&] { return c.sent.size(); });
    EXPECT_EQ(r.keys, c.keys);
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(r.commands, c.commands);
}

TEST_P(TelnetFilterStreams, ByteByByte) {
    const auto& c = GetParam();
    auto r = filter(c.sent, [] { return std::size_t{1}; });
    EXPECT_EQ(r.keys, c.keys);
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(r.commands, c.commands);
}

TEST_P(TelnetFilterStreams, RandomPieces) {
    const auto& c = GetParam();
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        auto r = filter(c.sent, [&] { return std::size_t{1} + rng() % 4; });
        EXPECT_EQ(r.keys, c.keys);
        EXPECT_EQ(r.size, c.size);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TelnetFilterStreams, testing::ValuesIn(streams()),
                         [](const testing::TestParamInfo<stream_case>& p) {
                             return std::string(p.param.name);
                         });

TEST(TelnetFilter, WindowSizeOncePerNewSize) {
    telnet_filter f;
    std::vector<std::uint8_t> keys;
    auto naws = [&](int w, int h) {
        std::vector<std::uint8_t> b = {255,
                                       250,
                                       31,
                                       static_cast<std::uint8_t>(w >> 8),
                                       static_cast<std::uint8_t>(w),
                                       static_cast<std::uint8_t>(h >> 8),
                                       static_cast<std::uint8_t>(h),
                                       255,
                                       240};
        f.feed(b, keys);
    };
    EXPECT_EQ(f.take_window_size(), std::nullopt);
    naws(80, 25);
    EXPECT_EQ(f.take_window_size(), (std::pair{80, 25}));
    EXPECT_EQ(f.take_window_size(), std::nullopt);
    naws(80, 25);  // the same size again: nothing new
    EXPECT_EQ(f.take_window_size(), std::nullopt);
    naws(100, 40);
    naws(80, 25);  // back before it was taken: still the size last answered
    EXPECT_EQ(f.take_window_size(), std::nullopt);
    naws(120, 50);
    naws(0, 50);  // ignored
    EXPECT_EQ(f.take_window_size(), (std::pair{120, 50}));
    EXPECT_TRUE(keys.empty());
}

TEST(TelnetFilter, HugeSubnegotiationIsDropped) {
    // Far past the limit, then the end: nothing of it is a key or a size,
    // and the keys after it pass.
    std::string sent = IAC SB "\x1f";
    sent += std::string(100000, 'x');
    sent += IAC SE "ok";
    for (std::size_t piece : {sent.size(), std::size_t{1}, std::size_t{4096}}) {
        auto r = filter(sent, [&] { return piece; });
        EXPECT_EQ(r.keys, "ok");
        EXPECT_EQ(r.size, std::nullopt);
    }
}

TEST(TelnetFilter, NawsPastTheLimitIsDropped) {
    // A size hidden at the start of a subnegotiation that runs on too long.
    std::string sent = s(IAC SB
                         "\x1f"
                         "\x00\x50\x00\x19",
                         7) +
                       std::string(100, '\0') + IAC SE "k";
    auto r = filter(sent, [&] { return sent.size(); });
    EXPECT_EQ(r.keys, "k");
    EXPECT_EQ(r.size, std::nullopt);
    // At the limit exactly, a subnegotiation is read (and is no NAWS here).
    std::string at_limit = IAC SB + std::string(telnet_filter::longest_subnegotiation, 'y') + IAC SE "k";
    EXPECT_EQ(filter(at_limit, [&] { return std::size_t{1}; }).keys, "k");
}

TEST(TelnetFilter, GarbageGivesTheSameKeysInAnyPieces) {
    // Random streams, many of their bytes IAC and commands: whole and byte
    // by byte agree, and there are never more keys than bytes.
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        std::string sent(1 + rng() % 300, '\0');
        for (auto& c : sent) {
            // Many IACs and command bytes.
            std::uint32_t r = rng() % 8;
            c = static_cast<char>(r < 2 ? 0xff : r < 4 ? 0xf0 + rng() % 16 : rng() % 256);
        }
        auto whole = filter(sent, [&] { return sent.size(); });
        auto bytewise = filter(sent, [] { return std::size_t{1}; });
        EXPECT_EQ(whole.keys, bytewise.keys);
        EXPECT_EQ(whole.size, bytewise.size);
        EXPECT_LE(whole.keys.size(), sent.size());
    }
}

TEST(TelnetFilter, FiftyKilobytesOfDataPassUnchanged) {
    // Every byte but IAC; a CR never before LF or NUL.
    std::mt19937 rng(3);
    std::string sent(50 * 1024, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) {
        std::uint8_t b;
        do {
            b = static_cast<std::uint8_t>(rng() % 255);
        } while (i > 0 && sent[i - 1] == '\r' && (b == '\n' || b == 0));
        sent[i] = static_cast<char>(b);
    }
    auto whole = filter(sent, [&] { return sent.size(); });
    EXPECT_EQ(whole.keys, sent);
    EXPECT_FALSE(whole.commands);
    std::mt19937 pieces(5);
    EXPECT_EQ(filter(sent, [&] { return std::size_t{1} + pieces() % 1500; }).keys, sent);
}

}  // namespace
