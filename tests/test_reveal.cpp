// The picture reveal: end state, every intermediate state a refresh can
// catch, and its pace on the machine's video bus.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "effects.h"
#include "headless.h"

using namespace platform;

namespace {

// Every row filled with its own row number (row 0 with 200), so a screen row
// tells which picture row it holds.
std::array<std::uint8_t, 64000> numbered_rows() {
    std::array<std::uint8_t, 64000> picture{};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            picture[static_cast<std::size_t>(320 * y + x)] = static_cast<std::uint8_t>(y ? y : 200);
    return picture;
}

// Picture row shown in each screen row, or -1 when the row is not uniform.
std::vector<int> rows_shown(std::span<const std::uint8_t, 64000> screen) {
    std::vector<int> rows;
    for (int y = 0; y < 200; ++y) {
        const std::uint8_t v = screen[static_cast<std::size_t>(320 * y)];
        bool uniform = true;
        for (int x = 1; x < 320; ++x) uniform &= screen[static_cast<std::size_t>(320 * y + x)] == v;
        rows.push_back(uniform ? v : -1);
    }
    return rows;
}

}  // namespace

TEST(RevealPicture, EndsWithEachRowOneUpAndTheLastRowBlack) {
    const auto picture = numbered_rows();
    install_headless();
    set_video_mode(video_mode_graphics);
    reveal_picture(picture);
    const auto screen = framebuffer();
    EXPECT_TRUE(std::equal(screen.begin(), screen.begin() + 63680, picture.begin() + 320));
    for (std::size_t i = 63680; i < 64000; ++i) ASSERT_EQ(screen[i], 0);
}

TEST(RevealPicture, CopiesWholeRowsBottomUp) {
    const auto picture = numbered_rows();
    install_headless(machine_options{.trace = true});
    set_video_mode(video_mode_graphics);
    reveal_picture(picture);
    std::vector<std::pair<std::int64_t, std::int64_t>> writes;
    for (const trace_entry& e : the_machine().trace())
        if (e.op == trace_op::framebuffer_write) writes.emplace_back(e.value, e.extra);
    ASSERT_EQ(writes.size(), 19900u);
    std::size_t n = 0;
    for (int i = 199; i >= 1; --i)
        for (int j = 0; j < i; ++j, ++n) {
            ASSERT_EQ(writes[n].first, 320 * j);
            ASSERT_EQ(writes[n].second, 320);
        }
    // The first step stretches picture row 199 over 199 rows, the last puts
    // picture row 1 in screen row 0 alone.
    EXPECT_EQ(writes.front().first, 0);
    EXPECT_EQ(writes.back().first, 0);
}

TEST(RevealPicture, EveryRefreshShowsAStepUnderWay) {
    const auto picture = numbered_rows();
    headless_display& shown = install_headless();
    set_video_mode(video_mode_graphics);
    shown.record();
    reveal_picture(picture);

    // Step i part-way, c rows in: rows 0..c-1 hold picture row i, rows
    // c..i-1 still hold row i+1 from the step before, rows i..198 are final.
    for (const frame& f : shown.frames()) {
        const std::vector<int> rows = rows_shown(f.pixels);
        ASSERT_EQ(rows[199], 0) << f.refresh;
        const int step = rows[0];
        ASSERT_GE(step, 1) << "refresh " << f.refresh << " shows no step";
        int c = 0;
        while (c < 199 && rows[static_cast<std::size_t>(c)] == step) ++c;
        ASSERT_LE(c, step) << f.refresh;
        for (int y = c; y < 199; ++y)
            ASSERT_EQ(rows[static_cast<std::size_t>(y)], y < step ? step + 1 : y + 1)
                << "refresh " << f.refresh << " row " << y << " step " << step;
    }
    // 6,368,000 bytes at 5 MB/s: 1.27 s, a new state at each of about 89 refreshes.
    EXPECT_GE(shown.frames().size(), 88u);
    EXPECT_LE(shown.frames().size(), 90u);
    // The first refresh catches the reveal just begun: a step near the bottom.
    EXPECT_GE(rows_shown(shown.frames().front().pixels)[0], 195);
}
