// The web display's frame clock on simulated animation-frame timelines: the
// refreshes each frame shows, over an hour at the monitor rates browsers
// run at, with the page hidden for a while, and after a stall.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "web_timing.h"

namespace {

using namespace platform;

// The machine side of the display: every refresh due by a frame runs, the
// last of them is drawn (web_display.cpp's refresh loop on the clock alone).
struct simulated_page {
    frame_clock clock;
    std::uint64_t waiting = 1;  // the next refresh the machine will hand over
    std::uint64_t drawn = 0;    // the refresh drawn last
    std::uint64_t most_in_one_frame = 0;
    std::vector<std::uint64_t> missed;  // refreshes run but never drawn, for catching up

    // One animation frame at `ms`: returns the refresh it draws (0: none new).
    std::uint64_t frame(double ms) {
        clock.frame(frame_ms_to_ns(ms), waiting);
        std::uint64_t ran = 0;
        while (clock.due(waiting)) {
            ++waiting;
            ++ran;
        }
        most_in_one_frame = std::max(most_in_one_frame, ran);
        if (ran == 0) return 0;
        drawn = waiting - 1;
        return drawn;
    }
};

// rAF timestamps as Chromium gives them: the vsync time in ms, rounded to
// 5 us (its coarsened clock), starting some way into the page's life.
double vsync_ms(double start_ms, double hz, std::int64_t k) {
    const double exact = start_ms + static_cast<double>(k) * 1000.0 / hz;
    return std::round(exact * 200.0) / 200.0;
}

constexpr double hour_s = 3600.0;

class FrameClockAtRate : public testing::TestWithParam<double> {};

TEST_P(FrameClockAtRate, AnHourOfFramesShowsEveryRefreshOnTimeWithoutDrift) {
    const double hz = GetParam();
    const double start_ms = 1234.567;
    simulated_page page;
    const std::int64_t frames = static_cast<std::int64_t>(hour_s * hz);
    std::int64_t first_ns = 0;
    std::uint64_t late = 0, drawn_frames = 0;
    for (std::int64_t k = 0; k < frames; ++k) {
        const double ms = vsync_ms(start_ms, hz, k);
        const std::uint64_t drawn = page.frame(ms);
        const std::int64_t now = frame_ms_to_ns(ms);
        if (k == 0) first_ns = now;
        if (drawn == 0) continue;
        ++drawn_frames;
        // The refresh drawn is the last one due: its deadline has passed,
        // the next one's has not.
        ASSERT_LE(page.clock.deadline_ns(drawn), now) << "frame " << k;
        ASSERT_GT(page.clock.deadline_ns(drawn + 1), now) << "frame " << k;
        // Deadlines are whole refreshes after the first frame, exactly.
        ASSERT_EQ(page.clock.deadline_ns(drawn) - first_ns,
                  units_to_ns((static_cast<std::int64_t>(drawn) - 1) * units_per_refresh));
        // Shown by the first frame at or after its deadline: no later than a frame period.
        if (now - page.clock.deadline_ns(drawn) >= static_cast<std::int64_t>(1e9 / hz) + 10'000) ++late;
    }
    EXPECT_EQ(late, 0U);
    EXPECT_EQ(page.clock.anchors(), 0U) << "the clock anchored again on a steady timeline";
    // No drift: after an hour the refresh drawn last is the one due by then.
    const double elapsed_s =
        static_cast<double>(frame_ms_to_ns(vsync_ms(start_ms, hz, frames - 1)) - first_ns) / 1e9;
    const double due = std::floor(elapsed_s * refresh_hz) + 1;
    EXPECT_NEAR(static_cast<double>(page.drawn), due, 1.0);
    // Above 70 Hz every refresh gets a frame of its own; below, no frame runs more than two.
    if (hz > refresh_hz) {
        EXPECT_EQ(page.most_in_one_frame, 1U);
        EXPECT_EQ(drawn_frames, page.drawn);
    } else {
        EXPECT_EQ(page.most_in_one_frame, 2U);
    }
}

INSTANTIATE_TEST_SUITE_P(MonitorRates, FrameClockAtRate, testing::Values(60.0, 75.0, 120.0, 144.0, 240.0),
                         [](const testing::TestParamInfo<double>& rate) {
                             return std::to_string(static_cast<int>(rate.param)) + "Hz";
                         });

// A timeline that is not even: frames come 1 ms early or late at random, as
// a busy browser delivers them. Each refresh is still drawn at its due frame
// or the next and the count after an hour is the same.
TEST(FrameClock, UnevenFramesStillKeepTheRate) {
    simulated_page page;
    std::uint32_t seed = 12345;
    auto jitter_ms = [&seed] {
        seed = seed * 1664525U + 1013904223U;
        return static_cast<double>(seed >> 8) / static_cast<double>(1U << 24) * 2.0 - 1.0;
    };
    const std::int64_t frames = static_cast<std::int64_t>(hour_s * 60);
    double last_ms = 0;
    for (std::int64_t k = 0; k < frames; ++k) {
        last_ms = 500.0 + static_cast<double>(k) * 1000.0 / 60.0 + jitter_ms();
        page.frame(last_ms);
    }
    EXPECT_EQ(page.clock.anchors(), 0U);
    EXPECT_NEAR(static_cast<double>(page.drawn), (last_ms - 500.0) / 1000.0 * refresh_hz + 1, 1.5);
}

// The page hidden for 30 s gets no frames; its first frame back shows the
// next refresh, not 2000 at once, and the rate goes on from there.
TEST(FrameClock, AHiddenPagePausesInsteadOfCatchingUp) {
    simulated_page page;
    double ms = 0;
    for (int k = 0; k < 600; ++k) page.frame(ms = k * 1000.0 / 60.0);  // 10 s
    const std::uint64_t before = page.drawn;
    EXPECT_NEAR(static_cast<double>(before), 10.0 * refresh_hz, 2.0);

    page.clock.pause();  // the page told of visibilitychange
    ms += 30'000.0;
    EXPECT_EQ(page.frame(ms), before + 1);
    for (int k = 1; k <= 600; ++k) page.frame(ms + k * 1000.0 / 60.0);
    EXPECT_NEAR(static_cast<double>(page.drawn - before), 10.0 * refresh_hz, 2.0);
    EXPECT_EQ(page.clock.anchors(), 1U);
}

// A stall shorter than the limit is caught up on (all due refreshes run in
// the frame after it, the last drawn); a longer one anchors again.
TEST(FrameClock, AShortStallCatchesUpALongOneAnchorsAgain) {
    simulated_page page;
    page.frame(0.0);
    EXPECT_EQ(page.drawn, 1U);
    page.frame(200.0);  // 200 ms without a frame: refreshes 2 to 15 fall due
    EXPECT_EQ(page.drawn, static_cast<std::uint64_t>(std::floor(0.2 * refresh_hz)) + 1);
    EXPECT_EQ(page.most_in_one_frame, 14U);
    EXPECT_EQ(page.clock.anchors(), 0U);

    const std::uint64_t before = page.drawn;
    page.frame(200.0 + 2000.0);  // two seconds: more than the 250 ms limit
    EXPECT_EQ(page.drawn, before + 1);
    EXPECT_EQ(page.clock.anchors(), 1U);
}

// Before the first frame nothing is due; last_due agrees with due.
TEST(FrameClock, LastDueAgreesWithDue) {
    frame_clock clock;
    EXPECT_FALSE(clock.due(1));
    EXPECT_EQ(clock.last_due(), 0U);
    clock.frame(frame_ms_to_ns(100.0), 1);
    for (double ms = 100.0; ms < 100.0 + 5000.0; ms += 7.3) {
        clock.frame(frame_ms_to_ns(ms), clock.last_due() + 1);
        const std::uint64_t last = clock.last_due();
        EXPECT_TRUE(clock.due(last)) << ms;
        EXPECT_FALSE(clock.due(last + 1)) << ms;
    }
}

TEST(FrameClock, UnitsBecomeNanosecondsExactlyForWholeRefreshes) {
    EXPECT_EQ(units_to_ns(units_per_refresh), 14'268'123);
    // An hour of refreshes, summed one at a time or at once, agree to the rounding of one.
    const std::int64_t n = 252'309;
    EXPECT_LE(n * units_to_ns(units_per_refresh) - units_to_ns(n * units_per_refresh), 0);
    EXPECT_NEAR(static_cast<double>(units_to_ns(n * units_per_refresh)) / 1e9,
                static_cast<double>(n) / refresh_hz, 1e-8);
    EXPECT_EQ(frame_ms_to_ns(16.667), 16'667'000);
}

}  // namespace
