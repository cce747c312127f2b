// The emulated machine: modes, colour table, clock, video-memory pacing,
// keyboard queue, text screen and console.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "colour.h"
#include "cp437.h"
#include "headless.h"
#include "intro_program.h"
#include "vga_tables.h"

using namespace platform;

namespace {

// Drives the emulated machine through the calls a program would make and checks what they leave in
// video memory, the colour table, the clock, the key queue and the console text. Time is emulated:
// stores to video memory and waits move the clock, so tests can demand exact refresh counts. The
// fixture installs a new headless display before each test and keeps it in shown, while
// the_machine() gives the machine that goes with it. Tests that need their own options or script
// do without the fixture and must call install_headless or run_headless first.
struct MachineTest : ::testing::Test {
    headless_display* shown = nullptr;
    void SetUp() override { shown = &install_headless(); }
    machine& m() { return the_machine(); }
};

}  // namespace

TEST_F(MachineTest, GraphicsModeClearsVideoMemoryAndLoadsTheDefaultColourTable) {
    set_video_mode(video_mode_graphics);
    // The 7 here and the 63 below both differ from what a mode set loads, so they reveal whether
    // the second call cleared anything.
    const std::vector<std::uint8_t> row(320, 7);
    framebuffer_write(0, row);
    dac_write_index(0);
    dac_write_data(63);
    // The mode already in force changes nothing.
    set_video_mode(video_mode_graphics);
    EXPECT_EQ(framebuffer()[0], 7);
    EXPECT_EQ(m().dac()[0], 63);

    set_video_mode(video_mode_text);
    set_video_mode(video_mode_graphics);
    EXPECT_EQ(framebuffer()[0], 0);
    const auto dac = m().dac();
    // The standard table: CGA colours, greys, hue bands, black at the end.
    EXPECT_EQ(std::vector<int>(dac.begin() + 3, dac.begin() + 6), (std::vector<int>{0, 0, 42}));
    // Entry 6 is brown, with its green halved to 21; a plain colour pattern would give 42, 42, 0.
    EXPECT_EQ(std::vector<int>(dac.begin() + 18, dac.begin() + 21), (std::vector<int>{42, 21, 0}));
    EXPECT_EQ(std::vector<int>(dac.begin() + 3 * 31, dac.begin() + 3 * 31 + 3),
              (std::vector<int>{63, 63, 63}));
    EXPECT_EQ(std::vector<int>(dac.begin() + 3 * 32, dac.begin() + 3 * 32 + 3), (std::vector<int>{0, 0, 63}));
    EXPECT_EQ(std::vector<int>(dac.begin() + 3 * 40, dac.begin() + 3 * 40 + 3), (std::vector<int>{63, 0, 0}));
    EXPECT_EQ(std::vector<int>(dac.begin() + 3 * 247, dac.begin() + 3 * 247 + 3),
              (std::vector<int>{11, 12, 16}));
    // Starts at component 248 * 3 = 744, so it covers the 24 components of the last eight entries.
    for (std::size_t i = 248 * 3; i < 768; ++i) EXPECT_EQ(dac[i], 0);
}

TEST_F(MachineTest, TextModeBlanksTheScreenAndRestoresTextColours) {
    set_video_mode(video_mode_graphics);
    dac_write_index(0);
    // Blacks out all 256 * 3 components, so a colour found further down can only come from the
    // mode set.
    for (int i = 0; i < 768; ++i) dac_write_data(0);
    set_video_mode(video_mode_text);
    const auto cells = text_cells();
    // 80 columns by 25 rows, two bytes a cell: the character, then its attribute.
    ASSERT_EQ(cells.size(), 4000u);
    for (std::size_t i = 0; i < cells.size(); i += 2) {
        ASSERT_EQ(cells[i], ' ');
        ASSERT_EQ(cells[i + 1], 0x07);
    }
    EXPECT_EQ(m().cursor(), std::make_pair(1, 1));
    // Light grey (attribute 7) and brown (6, through palette register 20).
    const auto dac = m().dac();
    // An attribute is not a colour table index itself: it selects a palette register, which holds
    // the index. The offsets + 1 and + 2 below pick green and blue.
    EXPECT_EQ(dac[3 * text_palette_register[7]], 42);
    EXPECT_EQ(dac[3 * text_palette_register[6] + 1], 21);
    EXPECT_EQ(dac[3 * text_palette_register[15] + 2], 63);
}

TEST(Machine, StartsInTheConsolesTextModeAndLeavesItInTwentyFiveLines) {
    for (int rows : {25, 43, 50}) {
        SCOPED_TRACE(std::to_string(rows) + " rows at the start");
        machine_options options;
        options.initial_text_rows = rows;
        install_headless(options);
        EXPECT_EQ(the_machine().text_row_count(), rows);
        // A row is 80 cells of two bytes, so 160 bytes; 50 rows give 8000.
        EXPECT_EQ(text_cells().size(), static_cast<std::size_t>(rows) * 160);
        set_video_mode(video_mode_text);
        EXPECT_EQ(the_machine().text_row_count(), 25);
        // Asking for text mode counts as a mode set only if it changes something: 25 rows are
        // already right, while 43 or 50 must be brought back to 25.
        EXPECT_EQ(the_machine().mode_sets(), rows == 25 ? 0 : 1);
    }
}

TEST_F(MachineTest, ColourTableIndexAdvancesAfterEveryThirdComponentAndWraps) {
    dac_write_index(255);
    // Six components from entry 255 fill bytes 765 to 767, then wrap to entry 0 for bytes 0 to 2.
    for (int v = 1; v <= 6; ++v) dac_write_data(static_cast<std::uint8_t>(v));
    const auto dac = m().dac();
    EXPECT_EQ(dac[765], 1);
    EXPECT_EQ(dac[766], 2);
    EXPECT_EQ(dac[767], 3);
    EXPECT_EQ(dac[0], 4);
    EXPECT_EQ(dac[2], 6);
    // Only six bits reach the table.
    dac_write_index(10);
    dac_write_data(0xFF);
    EXPECT_EQ(m().dac()[30], 63);
}

TEST_F(MachineTest, RetraceComesAtTheModeRate) {
    EXPECT_NEAR(refresh_hz, 70.086, 0.001);
    EXPECT_EQ(units_per_refresh, 800 * 449 * units_per_dot);
    wait_vertical_retrace();
    EXPECT_EQ(m().refreshes(), 1u);
    // The wait ends exactly on the refresh boundary, with no units left over.
    EXPECT_EQ(m().now(), units_per_refresh);
    // Still in retrace: returns at once.
    wait_vertical_retrace();
    EXPECT_EQ(m().now(), units_per_refresh);
    // The store matters for the time it takes, not for its bytes. Without it each wait would still
    // be inside the same retrace and return at once, and the count would stay at 1.
    for (int i = 0; i < 99; ++i) {
        framebuffer_write(0, std::vector<std::uint8_t>(400, 1));  // outlasts the retrace
        wait_vertical_retrace();
    }
    EXPECT_EQ(m().refreshes(), 100u);
    EXPECT_EQ(m().now(), 100 * units_per_refresh);
}

TEST_F(MachineTest, VideoMemoryTakesFiveMegabytesASecond) {
    set_video_mode(video_mode_graphics);
    shown->record();
    // 5 MB/s at 70.086 Hz is 71,340 bytes a refresh: a whole screen of
    // stores (64000 bytes) fits in one refresh, two do not.
    const std::vector<std::uint8_t> ones(framebuffer_size, 1);
    const std::int64_t start = m().now();
    framebuffer_write(0, ones);
    EXPECT_EQ(m().now() - start, 64000 * units_per_video_byte);
    // Bytes divided by seconds: the units become seconds through units_per_dot * dot_clock_hz.
    EXPECT_NEAR(static_cast<double>(framebuffer_size) /
                    (64000 * units_per_video_byte / (units_per_dot * dot_clock_hz)),
                5e6, 1e3);
    EXPECT_TRUE(shown->frames().empty());
    // Row by row, a refresh that ends part-way shows the rows that had landed.
    const std::vector<std::uint8_t> twos(320, 2);
    // Split into 200 stores so that the refresh can end between two rows. Together with the first
    // screen this is 128,000 bytes, more than one refresh holds but less than two, hence exactly
    // one frame.
    for (int y = 0; y < 200; ++y) framebuffer_write(static_cast<std::size_t>(320 * y), twos);
    ASSERT_EQ(shown->frames().size(), 1u);
    const frame& f = shown->frames().front();
    EXPECT_EQ(f.refresh, 1u);
    int landed = 0;
    while (landed < 200 && f.pixels[static_cast<std::size_t>(320 * landed)] == 2) ++landed;
    // What was left of refresh 1 after the whole screen, at 322,240 units a row.
    const std::int64_t left = units_per_refresh - units_in_retrace - 64000 * units_per_video_byte;
    // After 64,000 of about 71,340 bytes some 7,340 remain, just under 23 rows, less the time
    // spent in retrace. The division drops a row that was only partly paid for.
    EXPECT_EQ(landed, static_cast<int>(left / (320 * units_per_video_byte)));
    // The first row that had not landed still holds the ones of the earlier screen.
    EXPECT_EQ(f.pixels[static_cast<std::size_t>(320 * landed)], 1);
}

TEST_F(MachineTest, StoresAreClippedToVideoMemory) {
    set_video_mode(video_mode_graphics);
    const std::vector<std::uint8_t> bytes(100, 9);
    // Runs 50 bytes past the end, so only 63950 to 63999 are stored; the next store lies wholly
    // outside and must be dropped.
    framebuffer_write(63950, bytes);
    framebuffer_write(64000, bytes);
    EXPECT_EQ(framebuffer()[63999], 9);
    EXPECT_EQ(framebuffer()[63949], 0);
}

// Each row of video memory carries the first refresh that shows its last
// store: a display that drew refresh n need look only at rows stored since.
TEST_F(MachineTest, RowsKnowTheRefreshThatFirstShowsTheirLastStore) {
    set_video_mode(video_mode_graphics);
    // Held by reference, so the checks below see the marks that later stores make.
    const row_stores& stored = *m().state().stored;
    for (const std::uint64_t r : stored) ASSERT_EQ(r, 1u);  // the mode's clearing
    for (int i = 0; i < 3; ++i) wait_vertical_retrace();
    // Taken from the counter instead of assumed, because a wait made inside a retrace returns at
    // once and adds no refresh.
    const std::uint64_t next = m().refreshes() + 1;
    const std::vector<std::uint8_t> bytes(40, 7);
    framebuffer_write(320 * 10 + 300, bytes);  // the end of row 10 and the start of row 11
    EXPECT_EQ(stored[9], 1u);
    EXPECT_EQ(stored[10], next);
    EXPECT_EQ(stored[11], next);
    EXPECT_EQ(stored[12], 1u);
    // A store that a refresh's end overtakes is shown by the refresh after.
    const std::vector<std::uint8_t> screen(framebuffer_size, 3);
    framebuffer_write(0, screen);
    framebuffer_write(0, screen);
    // Two screens take longer than one refresh, so the count has moved on before row 199 gets its
    // last store; the mark has to follow the new count.
    EXPECT_EQ(stored[199], m().refreshes() + 1);
    framebuffer_write(63990, bytes);  // clipped: the last row only
    EXPECT_EQ(stored[199], m().refreshes() + 1);
}

// Over the whole intro, every row that differs from the refresh before was
// stored into during it.
TEST(Machine, EveryChangedRowIsMarkedWithTheRefreshThatShowsIt) {
    std::vector<std::uint8_t> before;
    std::uint64_t last = 0, changed_rows = 0;
    platform::headless_script script;
    script.on_refresh = [&](machine&, std::uint64_t n, const video_state& shown) {
        ASSERT_NE(shown.stored, nullptr);
        // Only neighbouring refreshes can be compared: after a gap, a row may have changed during
        // a refresh that was not seen.
        if (!before.empty() && n == last + 1)
            for (int y = 0; y < screen_height; ++y)
                if (!std::equal(shown.pixels.begin() + y * screen_width,
                                shown.pixels.begin() + (y + 1) * screen_width,
                                before.begin() + y * screen_width)) {
                    // A failed ASSERT leaves only this callback, not the test, so the run goes on.
                    ASSERT_EQ((*shown.stored)[static_cast<std::size_t>(y)], n)
                        << "row " << y << " of refresh " << n;
                    ++changed_rows;
                }
        // Copies the pixels, since the next call needs them after the machine has drawn over its
        // own.
        before.assign(shown.pixels.begin(), shown.pixels.end());
        last = n;
    };
    script.key_at_refresh = 600;
    platform::run_headless(intro_program(), std::move(script));
    // Without this floor the test would also pass if no row ever changed.
    EXPECT_GT(changed_rows, 10'000u);  // the reveal, the scroller and the fade
}

TEST_F(MachineTest, KeyboardQueueKeepsOrderAndExtendedKeysAreTwoBytes) {
    EXPECT_FALSE(key_waiting());
    // The queue holds bytes, not keys: an extended key is a 0 followed by its code, so a caller
    // that reads 0 must read once more.
    m().push_keys(std::vector<std::uint8_t>{'a', 0, 0x48});
    EXPECT_TRUE(key_waiting());
    EXPECT_TRUE(key_waiting());  // looking removes nothing
    EXPECT_EQ(read_key(), 'a');
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(read_key(), 0x48);
    EXPECT_FALSE(key_waiting());
}

TEST_F(MachineTest, ReadKeyWaitsForTheNextScriptedKeyAndNeverForever) {
    shown->press_at_refresh(30, {'x'});
    // Nothing is queued yet, so read_key runs the clock on until refresh 30 delivers the key. The
    // second call has no scripted key to wait for and throws instead of looping.
    EXPECT_EQ(read_key(), 'x');
    EXPECT_EQ(m().refreshes(), 30u);
    EXPECT_THROW(read_key(), headless_stalled);
}

TEST_F(MachineTest, ScriptedKeysArriveAtTheirRefreshOrPoll) {
    shown->press_at_refresh(3, {'r'});
    shown->press_at_poll(2, {'p'});
    // Each key_waiting call counts as a poll, and the key set for poll 2 is there in time for that
    // call's own answer.
    EXPECT_FALSE(key_waiting());  // poll 1
    EXPECT_TRUE(key_waiting());   // poll 2
    EXPECT_EQ(read_key(), 'p');
    for (int i = 0; i < 2; ++i) {
        framebuffer_write(0, std::vector<std::uint8_t>(400, 0));
        wait_vertical_retrace();
    }
    // Two refreshes have passed, one short of the key's.
    EXPECT_FALSE(key_waiting());
    framebuffer_write(0, std::vector<std::uint8_t>(400, 0));
    wait_vertical_retrace();
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), 'r');
}

TEST(Machine, HeadlessRunStopsAtItsRefreshLimit) {
    headless_display& shown = install_headless();
    shown.set_refresh_limit(5);
    // Refresh 6 lies beyond the limit of 5, so the run ends by exception.
    EXPECT_THROW(the_machine().run_until_refresh(6), headless_stalled);
}

TEST(CodePage437, MapsEveryCharacterToItsOwnCodePoint) {
    EXPECT_EQ(cp437_to_unicode(0xB3), U'\u2502');
    EXPECT_EQ(cp437_to_unicode(0xC4), U'\u2500');
    EXPECT_EQ(cp437_to_unicode(0xC5), U'\u253C');
    EXPECT_EQ(cp437_to_unicode(0xBF), U'\u2510');
    EXPECT_EQ(cp437_to_unicode(0xC0), U'\u2514');
    EXPECT_EQ(cp437_to_unicode(0xD9), U'\u2518');
    // 0xFA and 0xF9 are both dots but have separate code points; giving them the same one would
    // break the count of distinct characters below.
    EXPECT_EQ(cp437_to_unicode(0xFA), U'\u00B7');
    EXPECT_EQ(cp437_to_unicode(0xF9), U'\u2219');
    EXPECT_EQ(cp437_to_unicode(0x01), U'\u263A');
    EXPECT_EQ(cp437_to_unicode(0x7F), U'\u2302');
    EXPECT_EQ(cp437_to_unicode(0xE1), U'\u00DF');
    for (int c = 0x20; c < 0x7F; ++c)
        EXPECT_EQ(cp437_to_unicode(static_cast<std::uint8_t>(c)), static_cast<char32_t>(c));
    // A set drops duplicates, so 255 members from 255 codes prove that no two share a code point.
    std::set<char32_t> seen;
    for (int c = 1; c < 256; ++c) seen.insert(cp437_to_unicode(static_cast<std::uint8_t>(c)));
    EXPECT_EQ(seen.size(), 255u) << "every character but NUL shows its own glyph";
    // U+2500 needs three bytes in UTF-8, U+00B7 only two.
    EXPECT_EQ(cp437_to_utf8(0xC4), "\xE2\x94\x80");
    EXPECT_EQ(cp437_to_utf8(0xFA), "\xC2\xB7");
}

TEST_F(MachineTest, ConsoleShowsTheTextScreenAsPlainRowsUpToTheCursor) {
    set_video_mode(video_mode_graphics);
    set_video_mode(video_mode_text);
    auto cells = text_cells();
    const std::string top = "AB";
    cells[0] = 'A';
    cells[2] = 0xC4;
    cells[160 * 2] = 0xFA;  // row 3, column 1
    cells[160 * 2 + 1] = 0x08;
    // Column 1 of row 5, so four rows end above the cursor: the text of row 1, an empty row, the
    // dot, an empty row. Blanks at the end of a row and attributes such as the 0x08 leave no trace
    // in the output.
    set_cursor(1, 5);
    EXPECT_EQ(m().console_output(), "A\xE2\x94\x80\n\n\xC2\xB7\n\n");
    // Unchanged: finishing writes nothing more.
    m().finish();
    EXPECT_EQ(m().console_output(), "A\xE2\x94\x80\n\n\xC2\xB7\n\n");
}

TEST_F(MachineTest, PrintTextReachesTheConsoleAsIs) {
    print_text("\nhello\n");
    EXPECT_EQ(m().console_output(), "\nhello\n");
}

TEST(Machine, ExitProgramEndsWithItsStatus) {
    install_headless();
    try {
        exit_program(3);
        // Reached only if exit_program returns; it has to leave by throwing program_exit.
        FAIL();
    } catch (const program_exit& e) {
        EXPECT_EQ(e.status, 3);
    }
}

TEST(FrameColours, SixBitComponentsExpandToTheFullRange) {
    EXPECT_EQ(expand6(0), 0);
    EXPECT_EQ(expand6(63), 255);
    // The expected values equal v * 4 + v / 16 in whole numbers: 42 gives 168 + 2 = 170, and 63
    // gives 252 + 3 = 255.
    EXPECT_EQ(expand6(42), 170);
    EXPECT_EQ(expand6(21), 85);
    std::array<std::uint8_t, framebuffer_size> pixels{};
    std::array<std::uint8_t, dac_size> dac{};
    // Pixel 5 uses colour 2, so components 6 to 8 of the table must come out at bytes 15 to 17 of
    // the picture.
    pixels[5] = 2;
    dac[6] = 63;
    dac[7] = 32;
    dac[8] = 1;
    const auto rgb = frame_rgb(pixels, dac);
    EXPECT_EQ(rgb[15], 255);
    EXPECT_EQ(rgb[16], 130);
    EXPECT_EQ(rgb[17], 4);
    EXPECT_EQ(rgb[0], 0);
}
