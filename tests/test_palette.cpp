// Palette upload and fade.
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "effects.h"
#include "headless.h"

using namespace platform;

namespace {

// Checks palette upload and fade by the machine's trace of port operations, by the colour table
// left behind and by snapshots taken at each retrace. The helper here installs a new tracing
// machine, enters graphics mode, runs the given action and returns the operations that action
// caused. Tests that must hook the display or compare the table beforehand install the machine
// themselves. Changes to the palette in memory are not traced, so the order of darkening and
// waiting shows only in the snapshots.
std::vector<trace_entry> traced(std::function<void()> run) {
    machine_options options;
    options.trace = true;
    install_headless(options);
    set_video_mode(video_mode_graphics);
    run();
    const auto& all = the_machine().trace();
    return {all.begin() + 1, all.end()};  // without the mode set
}

std::array<std::uint8_t, 768> counting_palette() {
    std::array<std::uint8_t, 768> palette{};
    // Values stay below 64 because the colour table keeps six bits; larger ones would not read
    // back equal.
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i % 64);
    return palette;
}

struct range_case {
    const char* name;
    // Signed, so that a negative count can be passed as a case.
    std::int16_t first, count;
};

std::string range_name(const ::testing::TestParamInfo<range_case>& c) { return c.param.name; }
// GoogleTest finds this by the argument's type and uses it to print the parameter by name.
void PrintTo(const range_case& c, std::ostream* out) { *out << c.name; }

struct SetPaletteRange : ::testing::TestWithParam<range_case> {};

}  // namespace

TEST_P(SetPaletteRange, WritesTheIndexOnceThenEveryComponentOfTheRange) {
    const auto palette = counting_palette();
    const range_case c = GetParam();
    const auto ops = traced([&] { set_palette_range(palette, c.first, c.count); });
    // A count of zero or less uploads no components, yet the index is still written, so one
    // operation remains.
    const std::size_t data = c.count > 0 ? 3u * static_cast<std::size_t>(c.count) : 0u;
    ASSERT_EQ(ops.size(), 1 + data);
    EXPECT_EQ(ops[0].op, trace_op::dac_index);
    EXPECT_EQ(ops[0].value, c.first & 0xFF);
    for (std::size_t k = 0; k < data; ++k) {
        ASSERT_EQ(ops[1 + k].op, trace_op::dac_data);
        // The palette is read from the same entry the index names, not from its start: for first
        // 10 and count 5 these are bytes 30 to 44.
        ASSERT_EQ(ops[1 + k].value, palette[3u * static_cast<std::size_t>(c.first) + k]);
    }
    const auto dac = the_machine().dac();
    for (std::size_t k = 0; k < data; ++k)
        ASSERT_EQ(dac[3u * static_cast<std::size_t>(c.first) + k],
                  palette[3u * static_cast<std::size_t>(c.first) + k]);
}

INSTANTIATE_TEST_SUITE_P(Ranges, SetPaletteRange,
                         ::testing::Values(range_case{"EveryEntry", 0, 256}, range_case{"FiveFromTen", 10, 5},
                                           range_case{"TheLastEntry", 255, 1}, range_case{"NoEntries", 7, 0},
                                           range_case{"ANegativeCount", 3, -2}),
                         range_name);

TEST(FadePaletteOut, EachStepDarkensThenWaitsThenUploads) {
    auto palette = counting_palette();
    const auto before = palette;
    std::vector<std::uint8_t> in_memory_at_retrace;
    std::vector<std::uint8_t> shown_at_retrace;
    headless_display& shown = install_headless(machine_options{.trace = true});
    set_video_mode(video_mode_graphics);
    // Makes the table agree with memory before the fade; otherwise the first retrace would show
    // the mode's default colours.
    set_palette_range(palette, 0, 256);
    // Registered after the upload, so it records the fade's retraces only. It captures the palette
    // by reference and thus sees memory as it is at that moment.
    shown.on_refresh([&](machine&, std::uint64_t, const video_state& s) {
        in_memory_at_retrace.push_back(palette[3 * 100 + 1]);
        shown_at_retrace.push_back(s.dac[3 * 100 + 1]);
    });
    // Everything traced so far, the mode set and the first upload, is left out of the counts
    // below.
    const std::size_t mark = the_machine().trace().size();
    fade_palette_out(palette, 3, 0, 256);

    // Byte 301 starts at 301 % 64 = 45: at each retrace memory is already one
    // step darker than the colour table, which still shows the last upload.
    EXPECT_EQ(in_memory_at_retrace, (std::vector<std::uint8_t>{44, 43, 42}));
    EXPECT_EQ(shown_at_retrace, (std::vector<std::uint8_t>{45, 44, 43}));
    EXPECT_EQ(the_machine().dac()[301], 42);

    const auto& ops = the_machine().trace();
    ASSERT_EQ(ops.size() - mark, 3u * (2 + 768));
    for (std::size_t step = 0; step < 3; ++step) {
        // A step is one wait, one index write and 768 components, 770 operations in all.
        const std::size_t at = mark + step * 770;
        EXPECT_EQ(ops[at].op, trace_op::retrace_wait);
        EXPECT_EQ(ops[at + 1].op, trace_op::dac_index);
        EXPECT_EQ(ops[at + 2].op, trace_op::dac_data);
    }
    for (std::size_t i = 0; i < palette.size(); ++i)
        EXPECT_EQ(palette[i], before[i] >= 3 ? before[i] - 3 : 0) << i;
}

TEST(FadePaletteOut, SixtyFourStepsEndAllBlackWithoutWrapping) {
    // 63 steps already bring the brightest component to 0; the 64th, and the components starting
    // at 0 and 1, show that darkening stops at 0 and does not wrap round to 255.
    std::array<std::uint8_t, 768> palette{};
    palette.fill(63);
    palette[0] = 0;
    palette[1] = 1;
    install_headless();
    set_video_mode(video_mode_graphics);
    set_palette_range(palette, 0, 256);
    const std::uint64_t start = the_machine().refreshes();
    fade_palette_out(palette, 64, 0, 256);
    // One refresh a step, so the fade's length depends only on the number of steps.
    EXPECT_EQ(the_machine().refreshes() - start, 64u);
    for (std::uint8_t v : palette) ASSERT_EQ(v, 0);
    for (std::uint8_t v : the_machine().dac()) ASSERT_EQ(v, 0);
}

TEST(FadePaletteOut, LeavesEntriesOutsideTheRangeAlone) {
    auto palette = counting_palette();
    const auto before = palette;
    install_headless(machine_options{.trace = true});
    set_video_mode(video_mode_graphics);
    // A copy, to compare with the table after the fade. The palette was never uploaded here, so
    // entries outside the range must keep the mode's default colours, not the palette's.
    const auto table_before =
        std::vector<std::uint8_t>(the_machine().dac().begin(), the_machine().dac().end());
    fade_palette_out(palette, 10, 16, 32);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        // Entries 16 to 47 are bytes 16 * 3 = 48 up to, but not including, 48 * 3 = 144.
        const bool inside = i >= 48 && i < 144;
        if (!inside) {
            EXPECT_EQ(palette[i], before[i]) << i;
            EXPECT_EQ(the_machine().dac()[i], table_before[i]) << i;
        } else {
            EXPECT_EQ(palette[i], before[i] >= 10 ? before[i] - 10 : 0) << i;
        }
    }
    for (const trace_entry& e : the_machine().trace()) {
        if (e.op == trace_op::dac_index) {
            // Each step must start its upload at the first entry of the range, not at 0.
            EXPECT_EQ(e.value, 16);
        }
    }
}

TEST(FadePaletteOut, NoStepsDoNothing) {
    auto palette = counting_palette();
    const auto before = palette;
    for (const std::int16_t steps : {std::int16_t{0}, std::int16_t{-5}}) {
        SCOPED_TRACE(std::to_string(steps) + " steps");
        const auto ops = traced([&] { fade_palette_out(palette, steps, 0, 256); });
        // Not even a retrace wait may happen, so a fade without steps takes no time.
        EXPECT_TRUE(ops.empty());
        EXPECT_EQ(palette, before);
    }
}
