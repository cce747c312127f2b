// The whole intro on the headless machine: the order of its stages, what it
// leaves on the console, its keys, and its one failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "builtin.h"
#include "child_process.h"
#include "cp437.h"
#include "headless.h"
#include "intro.h"
#include "vga_tables.h"

using namespace platform;

namespace {

// The fade darkens the built-in palette in place; every run gets it fresh.
struct IntroTest : ::testing::Test {
    std::array<std::uint8_t, 768> saved = intro_palette;
    void TearDown() override { intro_palette = saved; }

    headless_display& machine_with(machine_options options = {}) {
        intro_palette = saved;
        return install_headless(options);
    }
};

// The nine rows of the exit screen as UTF-8 lines without trailing blanks.
std::string exit_screen_as_plain_rows() {
    std::string rows;
    for (int row = 0; row < 9; ++row) {
        std::string line;
        for (int column = 0; column < 80; ++column)
            line += cp437_to_utf8(exit_screen[static_cast<std::size_t>(160 * row + 2 * column)]);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        rows += line + "\n";
    }
    return rows;
}

std::vector<trace_op> ops_of(const std::vector<trace_entry>& trace) {
    std::vector<trace_op> ops;
    for (const trace_entry& e : trace) ops.push_back(e.op);
    return ops;
}

}  // namespace

TEST_F(IntroTest, StagesRunInOrder) {
    headless_display& shown = machine_with({.trace = true});
    shown.press_at_poll(3, {' '});  // after the first glyph
    ASSERT_EQ(run_intro(), 0);
    const auto& trace = the_machine().trace();
    std::size_t at = 0;
    // Graphics mode, then the whole palette in one upload.
    ASSERT_EQ(trace[at].op, trace_op::set_mode);
    EXPECT_EQ(trace[at++].value, video_mode_graphics);
    ASSERT_EQ(trace[at].op, trace_op::dac_index);
    EXPECT_EQ(trace[at++].value, 0);
    for (int k = 0; k < 768; ++k, ++at) {
        ASSERT_EQ(trace[at].op, trace_op::dac_data);
        ASSERT_EQ(trace[at].value, saved[static_cast<std::size_t>(k)]);
    }
    // The reveal: 19,900 row copies and nothing else.
    for (int k = 0; k < 19900; ++k, ++at) ASSERT_EQ(trace[at].op, trace_op::framebuffer_write) << k;
    // The scroller: it empties the queue and tests it once per glyph.
    ASSERT_EQ(trace[at].op, trace_op::key_waiting);
    const auto ops = ops_of(trace);
    const auto last_test = std::find(ops.rbegin(), ops.rend(), trace_op::key_waiting).base() - ops.begin();
    EXPECT_EQ(
        std::count(ops.begin() + static_cast<long>(at), ops.begin() + last_test, trace_op::retrace_wait), 15);
    // The fade: 64 times a retrace and a whole upload.
    at = static_cast<std::size_t>(last_test);
    for (int step = 0; step < 64; ++step) {
        ASSERT_EQ(trace[at++].op, trace_op::retrace_wait) << step;
        ASSERT_EQ(trace[at++].op, trace_op::dac_index) << step;
        for (int k = 0; k < 768; ++k, ++at) ASSERT_EQ(trace[at].op, trace_op::dac_data);
    }
    // Text mode, then the cursor below the exit screen.
    ASSERT_EQ(trace[at].op, trace_op::set_mode);
    EXPECT_EQ(trace[at++].value, video_mode_text);
    ASSERT_EQ(trace[at].op, trace_op::set_cursor);
    EXPECT_EQ(trace[at].value, 1);
    EXPECT_EQ(trace[at++].extra, 10);
    EXPECT_EQ(at, trace.size());
    EXPECT_EQ(shown.modes_seen(), (std::vector<int>{video_mode_graphics, video_mode_text}));
}

TEST_F(IntroTest, LeavesTheExitScreenInTheDefaultColoursWithTheCursorBelow) {
    headless_display& shown = machine_with();
    shown.press_at_refresh(300, {'q'});
    EXPECT_EQ(run_intro(), 0);
    machine& m = the_machine();
    EXPECT_EQ(m.mode(), video_mode_text);
    const auto cells = text_cells();
    ASSERT_EQ(cells.size(), 4000u);
    EXPECT_TRUE(std::equal(exit_screen.begin(), exit_screen.end(), cells.begin()));
    for (std::size_t i = 1440; i < 4000; i += 2) {
        ASSERT_EQ(cells[i], ' ') << i;
        ASSERT_EQ(cells[i + 1], 0x07) << i;
    }
    EXPECT_EQ(m.cursor(), std::make_pair(1, 10));
    // The fade left every entry black; the mode set brought the text colours back.
    const auto text_colours = default_dac(video_mode_text);
    EXPECT_TRUE(std::equal(text_colours.begin(), text_colours.end(), m.dac().begin()));
    for (std::uint8_t v : intro_palette) ASSERT_EQ(v, 0);
    // The key that ended the scroller is still there for whoever reads next.
    EXPECT_EQ(m.key_queue(), (std::deque<std::uint8_t>{'q'}));

    // The console shows the nine rows and leaves the cursor on the tenth.
    m.finish();
    EXPECT_EQ(m.console_output(), exit_screen_as_plain_rows());
}

TEST_F(IntroTest, RefreshesFollowTheStagesAtTheirPace) {
    headless_display& shown = machine_with();
    shown.press_at_refresh(200, {' '});
    std::vector<int> modes;
    shown.on_refresh([&](machine&, std::uint64_t, const video_state& s) { modes.push_back(s.mode); });
    run_intro();
    // The reveal takes 1.27 s (89 refreshes); the scroller's frames start at
    // refresh 90, so the key of refresh 200 comes during frame 110, in the
    // eighth glyph, and the scroller ends after 120 frames; the fade takes 64.
    const auto graphics = std::count(modes.begin(), modes.end(), video_mode_graphics);
    EXPECT_NEAR(static_cast<double>(graphics), 89 + 120 + 64, 1.0);
}

TEST_F(IntroTest, StartsFromATallTextModeAndEndsInTwentyFiveLines) {
    for (int rows : {43, 50}) {
        SCOPED_TRACE(std::to_string(rows) + " rows at the start");
        headless_display& shown = machine_with({.initial_text_rows = rows});
        shown.press_at_poll(3, {' '});
        EXPECT_EQ(run_intro(), 0);
        EXPECT_EQ(the_machine().text_row_count(), 25);
        EXPECT_EQ(text_cells().size(), 4000u);
        EXPECT_TRUE(std::equal(exit_screen.begin(), exit_screen.end(), text_cells().begin()));
    }
}

TEST_F(IntroTest, KeysPressedBeforeTheScrollerDoNotEndIt) {
    headless_display& shown = machine_with();
    the_machine().push_keys(std::vector<std::uint8_t>{'a', 'b'});
    shown.press_at_refresh(20, {'c'});  // during the reveal
    shown.press_at_refresh(150, {'d'});
    std::uint64_t scroller_frames = 0;
    shown.on_refresh([&](machine& m, std::uint64_t, const video_state&) {
        if (m.key_polls() > 0 && m.mode() == video_mode_graphics) ++scroller_frames;
    });
    run_intro();
    EXPECT_GT(scroller_frames, 50u);
    EXPECT_EQ(the_machine().key_queue(), (std::deque<std::uint8_t>{'d'}));
}

TEST(IntroWithoutMemory, ReportsAndEndsWithStatusOneWithoutTouchingTheScreen) {
    test_support::options o;
    o.in = test_support::stream::inherit();
    const test_support::result r = test_support::run({INTRO_WITHOUT_MEMORY}, o, std::chrono::minutes(2));
    ASSERT_TRUE(r.exited()) << r.describe();
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_EQ(r.out, "\nUnable to allocate memory\n");
    EXPECT_NE(r.err.find("mode sets: 0"), std::string::npos) << r.err;
}

namespace {

// Runs the headless build of the intro with its standard output on `fd`,
// in the environment a terminal emulator gives (TERM set), whatever the
// environment the tests run in.
int run_headless_intro_on(int fd) {
    test_support::options o;
    o.environment["TERM"] = "xterm-256color";
    o.in = test_support::stream::inherit();
    o.out = test_support::stream::descriptor(fd);
    o.err = test_support::stream::inherit();
    const test_support::result r = test_support::run({INTRO_HEADLESS}, o, std::chrono::minutes(2));
    return r.exited() ? r.exit_code() : -1;
}

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

}  // namespace

TEST(IntroConsole, ATerminalGetsTheAdaptersColoursAndTheCursorBelow) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(run_headless_intro_on(slave), 0);
    close(slave);
    fcntl(master, F_SETFL, O_NONBLOCK);
    const std::string out = read_all(master);
    close(master);
    // The mode set clears the screen; the frame is dark grey, the credit
    // bright white, the art credit light grey, every row ends in the
    // terminal's own colours, and the cursor goes to row 10, column 1.
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(out.find("38;2;85;85;85;48;2;0;0;0m"), std::string::npos);
    EXPECT_NE(out.find("38;2;255;255;255;48;2;0;0;0m"), std::string::npos);
    EXPECT_NE(out.find("38;2;170;170;170;48;2;0;0;0m"), std::string::npos);
    EXPECT_NE(out.find("\xE2\x94\xBC"), std::string::npos) << "the crossing, as U+253C";
    EXPECT_NE(out.find("Kestrel"), std::string::npos);
    // Rows 1 to 8 show something (row 9 is blank): seven line breaks.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 7);
    const std::string tail = "\x1b[0m\x1b[K\x1b[10;1H";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST(IntroConsole, AnythingElseGetsPlainRows) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(run_headless_intro_on(fds[1]), 0);
    close(fds[1]);
    const std::string out = read_all(fds[0]);
    close(fds[0]);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_EQ(out, exit_screen_as_plain_rows());
}
