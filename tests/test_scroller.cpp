// The wave scroller, checked frame by frame against a model of its rule: the
// strip is the last 320 columns fed so far, the band shows it at the wave's
// height and the mirror every second row of it, darkened, upside down.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "builtin.h"
#include "effects.h"
#include "headless.h"
#include "scroller_model.h"

using namespace platform;
using scroller_model::expected_window;
using scroller_model::model_frame;
using scroller_model::scroll_case;

namespace {

// The model over the built-in sheet and wave table.
std::vector<model_frame> model(const scroll_case& c, std::size_t frames) {
    return scroller_model::model(c, frames, font_sheet, wave_table, glyph_cell_origin);
}

struct scroller_run {
    std::vector<frame> frames;          // refreshes that show a scroller frame, in order
    std::vector<int> frames_per_glyph;  // retrace waits between key tests
    std::deque<std::uint8_t> keys_left;
    std::size_t video_writes = 0;
};

// Runs the scroller on a cleared graphics screen. `script` sets up the keys.
scroller_run run(const scroll_case& c, const std::function<void(headless_display&)>& script) {
    headless_display& shown = install_headless(machine_options{.trace = true});
    set_video_mode(video_mode_graphics);
    shown.record();
    script(shown);
    std::array<std::uint8_t, strip_buffer_size> strip;
    strip.fill(0xAA);
    run_scroller(static_cast<std::int16_t>(c.rows), static_cast<std::int16_t>(c.width),
                 static_cast<std::int16_t>(c.speed), c.message.c_str(), strip);
    // The last frame shows at the next refresh.
    the_machine().run_until_refresh(the_machine().refreshes() + 1);

    scroller_run r;
    std::uint64_t first_wait = 0;
    int waits = -1;
    std::size_t frames = 0;
    for (const trace_entry& e : the_machine().trace()) {
        if (e.op == trace_op::retrace_wait) {
            if (!first_wait) first_wait = static_cast<std::uint64_t>(e.value);
            ++frames;
            if (waits >= 0) ++waits;
        } else if (e.op == trace_op::key_waiting) {
            if (waits > 0) r.frames_per_glyph.push_back(waits);
            waits = 0;
        } else if (e.op == trace_op::framebuffer_write) {
            ++r.video_writes;
        }
    }
    // Each frame is drawn right after its retrace and shows in the refresh that follows.
    for (std::size_t f = 0; f < frames; ++f) r.frames.push_back(shown.at(first_wait + 1 + f));
    r.keys_left = the_machine().key_queue();
    return r;
}

void expect_matches_model(const scroll_case& c, const scroller_run& r) {
    const std::vector<model_frame> want = model(c, r.frames.size());
    for (std::size_t f = 0; f < r.frames.size(); ++f) {
        const std::vector<std::uint8_t> screen = expected_window(c, want[f]);
        for (int y = 100; y < 200; ++y)
            for (int x = 150; x < 320; ++x) {
                const std::size_t at = static_cast<std::size_t>(320 * y + x);
                ASSERT_EQ(r.frames[f].pixels[at], screen[at])
                    << "message \"" << c.message << "\" frame " << f << " x " << x << " y " << y;
            }
    }
}

std::function<void(headless_display&)> key_at_refresh(std::uint64_t n) {
    return [n](headless_display& d) { d.press_at_refresh(n, {'k'}); };
}

std::function<void(headless_display&)> key_at_poll(std::uint64_t n) {
    return [n](headless_display& d) { d.press_at_poll(n, {'k'}); };
}

}  // namespace

TEST(GlyphCellOrigin, FindsLettersInEitherCaseStopsAndCommas) {
    for (int n = 0; n < 26; ++n) {
        const cell_origin want{static_cast<std::int16_t>(30 * (n % 10)),
                               static_cast<std::int16_t>(30 * (n / 10))};
        EXPECT_EQ(glyph_cell_origin(static_cast<std::uint8_t>('A' + n)), want);
        EXPECT_EQ(glyph_cell_origin(static_cast<std::uint8_t>('a' + n)), want);
    }
    EXPECT_EQ(glyph_cell_origin('Z'), (cell_origin{150, 60}));
    EXPECT_EQ(glyph_cell_origin('.'), (cell_origin{180, 60}));
    EXPECT_EQ(glyph_cell_origin(','), (cell_origin{210, 60}));
    for (int c : std::vector<int>{' ', '0', '9', '+', '-', '!', '@', '[', '`', '{', 0x80, 0xC4, 0xFF, 0x01})
        EXPECT_EQ(glyph_cell_origin(static_cast<std::uint8_t>(c)), BLANK_CELL) << c;
}

TEST(RunScroller, FirstFrameUsesWaveEntryZero) {
    const scroll_case c{"HELLO"};
    // Poll 1 empties the queue, poll 2 starts the first glyph, poll 3 ends it.
    const scroller_run r = run(c, key_at_poll(3));
    ASSERT_EQ(r.frames.size(), 15u);
    ASSERT_EQ(wave_table[0], 10);
    const frame& first = r.frames.front();
    // Band rows 111 to 142: the first two columns of H in the last two columns.
    const cell_origin h = glyph_cell_origin('H');
    for (int i = 0; i < 30; ++i)
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(first.pixels[static_cast<std::size_t>(320 * (111 + i) + 318 + k)],
                      font_sheet[static_cast<std::size_t>(320 * (h.y + i) + h.x + k)]);
    // Mirror rows 170 to 185: strip rows 31, 29, ..., 1 darkened.
    for (int m = 0; m < 16; ++m)
        for (int k = 0; k < 2; ++k) {
            const int glyph_row = 30 - 2 * m;  // strip row 31 - 2m
            const std::uint8_t p =
                glyph_row >= 30 ? 0 : font_sheet[static_cast<std::size_t>(320 * (h.y + glyph_row) + h.x + k)];
            EXPECT_EQ(first.pixels[static_cast<std::size_t>(320 * (170 + m) + 318 + k)], p ? p - 8 : 0);
        }
    expect_matches_model(c, r);
}

namespace {

// A case's name in the test list: the one its table gives it.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

struct named_scroll_case {
    const char* name;
    scroll_case run;
};

void PrintTo(const named_scroll_case& c, std::ostream* out) { *out << c.name; }

struct RunScrollerFrames : ::testing::TestWithParam<named_scroll_case> {};

}  // namespace

TEST_P(RunScrollerFrames, FollowTheRule) {
    const scroll_case& c = GetParam().run;
    const scroller_run r = run(c, key_at_refresh(400));  // past the wave table's wrap
    ASSERT_GT(r.frames.size(), 320u) << c.message;
    expect_matches_model(c, r);
    // No trail: the window outside the band and the mirror stays black,
    // which the model's zeros already checked row by row.
}

INSTANTIATE_TEST_SUITE_P(
    Messages, RunScrollerFrames,
    ::testing::Values(named_scroll_case{"LettersOfBothCasesPunctuationAndBlanks", {"Az., bQ"}},
                      named_scroll_case{"OneCharacterOverAndOver", {"W"}},
                      named_scroll_case{"SpeedMarkers", {"AB+CD-E"}},
                      // only from the second pass
                      named_scroll_case{"SpeedMarkerAtTheStart", {"+MO"}},
                      named_scroll_case{"WidthNotAMultipleOfTheSpeed", {"MN", 30, 25, 2}},
                      // the mirror's last row is strip row 0
                      named_scroll_case{"OddGlyphHeight", {"XY", 29, 30, 2}},
                      named_scroll_case{"SpeedThree", {"KL", 30, 30, 3}}),
    case_name<named_scroll_case>);

namespace {

struct glyph_case {
    const char* name;
    std::string message;
    int width;
    int speed;
    std::vector<int> first_glyphs;  // frames per glyph, from the first
};

void PrintTo(const glyph_case& c, std::ostream* out) { *out << c.name; }

struct RunScrollerGlyphs : ::testing::TestWithParam<glyph_case> {};

}  // namespace

TEST_P(RunScrollerGlyphs, TakeTheFramesTheirSpeedNeeds) {
    const glyph_case& g = GetParam();
    const scroller_run r = run({g.message, 30, g.width, g.speed}, key_at_refresh(200));
    ASSERT_GE(r.frames_per_glyph.size(), g.first_glyphs.size()) << g.message;
    EXPECT_EQ(std::vector<int>(r.frames_per_glyph.begin(),
                               r.frames_per_glyph.begin() + static_cast<long>(g.first_glyphs.size())),
              g.first_glyphs)
        << g.message;
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, RunScrollerGlyphs,
    ::testing::Values(glyph_case{"FullWidthAtTwo", "AB", 30, 2, {15, 15, 15, 15}},
                      glyph_case{"NarrowerAtTwo", "MN", 25, 2, {13, 13, 13}},  // 26 columns a glyph
                      // "+" scrolls its own cell at 3
                      glyph_case{"MarkersChangeItFromTheirOwnCell", "A+B-C", 30, 2, {15, 10, 10, 15, 15, 15}},
                      // from the second pass on only
                      glyph_case{"MarkerAtTheStart", "+AB", 30, 2, {15, 15, 15, 10, 10, 10, 8}},
                      glyph_case{"TheWholeStripAtOnce", "AB", 30, 320, {1, 1, 1}}),
    case_name<glyph_case>);

TEST(RunScroller, SpeedStaysWithinOneAndTheStripWidth) {
    // Enough "-" would stop the glyph from ever ending, or shift backwards;
    // enough "+" would shift past the strip.
    const std::string slower = std::string(10, '-') + "AB";
    const scroller_run down = run({slower}, key_at_refresh(700));
    for (std::size_t g = 1; g < down.frames_per_glyph.size(); ++g)
        EXPECT_EQ(down.frames_per_glyph[g], 30) << g;
    expect_matches_model({slower}, down);

    const std::string faster = std::string(400, '+') + "AB";
    const scroller_run up = run({faster}, key_at_refresh(600));
    EXPECT_EQ(up.frames_per_glyph.back(), 1);
    expect_matches_model({faster}, up);
}

TEST(RunScroller, OddMessagesStayInsideTheirBuffers) {
    // An empty message scrolls blank cells; a message over 500 characters
    // wraps after its 500th.
    const scroller_run empty = run({""}, key_at_refresh(40));
    EXPECT_FALSE(empty.frames.empty());
    for (const frame& f : empty.frames)
        for (std::size_t i = 0; i < 64000; ++i) ASSERT_EQ(f.pixels[i], 0);

    std::string long_message(600, '.');
    long_message[500] = 'Q';  // never shown
    // A glyph a frame keeps the run short.
    const scroller_run capped = run({long_message, 30, 30, 30}, key_at_poll(700));
    ASSERT_GE(capped.frames_per_glyph.size(), 600u);
    expect_matches_model({long_message.substr(0, 500), 30, 30, 30}, capped);
}

TEST(RunScroller, KeysQueuedBeforeTheStartAreThrownAway) {
    const scroller_run r = run({"ABC"}, [](headless_display& d) {
        the_machine().push_keys(std::vector<std::uint8_t>{'x', 0, 0x3B});
        d.press_at_refresh(100, {'k'});
    });
    EXPECT_GE(r.frames.size(), 95u);
    EXPECT_EQ(r.keys_left, (std::deque<std::uint8_t>{'k'}));
}

namespace {

struct key_case {
    const char* name;
    std::uint64_t refresh;  // the key comes with this retrace
};

void PrintTo(const key_case& c, std::ostream* out) { *out << c.name; }

struct RunScrollerKey : ::testing::TestWithParam<key_case> {};

}  // namespace

TEST_P(RunScrollerKey, EndsItAfterTheCurrentGlyphAndStaysQueued) {
    const std::uint64_t at = GetParam().refresh;
    const scroller_run r = run({"ABCDEFG"}, key_at_refresh(at));
    EXPECT_EQ(r.frames.size() % 15, 0u);
    // The key comes with retrace `at`, after which frame at - 1 is drawn;
    // the glyph that frame belongs to is the last.
    EXPECT_EQ(r.frames.size(), ((at - 1) / 15 + 1) * 15);
    EXPECT_EQ(r.keys_left, (std::deque<std::uint8_t>{'k'}));
}

// Frames 0 to 14 are the first glyph's, 15 to 29 the second's, and so on.
INSTANTIATE_TEST_SUITE_P(Refreshes, RunScrollerKey,
                         ::testing::Values(key_case{"DuringTheSecondGlyph", 20},
                                           key_case{"AtTheThirdGlyphsFirstFrame", 31},
                                           key_case{"AtTheThirdGlyphsLastFrame", 45},
                                           key_case{"AtTheFourthGlyphsFirstFrame", 46}),
                         case_name<key_case>);

TEST(RunScroller, AKeyBetweenTheEmptyingAndTheFirstTestEndsItBeforeAnyFrame) {
    const scroller_run r = run({"ABC"}, key_at_poll(2));
    EXPECT_TRUE(r.frames.empty());
    EXPECT_EQ(r.video_writes, 0u);
    EXPECT_EQ(r.keys_left, (std::deque<std::uint8_t>{'k'}));
}
