// The window display's pure parts: where the picture goes and how it is
// scaled. Neither SDL nor X11 is linked (the key mapping has its own tests).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "colour.h"
#include "window_scaler.h"

namespace {

using namespace platform;

struct rect_case {
    int width, height;
    pixel_rect expected;
};

TEST(WindowGeometry, PictureIsFourByThreeCentredAndLetterboxed) {
    const rect_case cases[] = {
        {960, 720, {0, 0, 960, 720}},       {640, 480, {0, 0, 640, 480}},   {1280, 1024, {0, 32, 1280, 960}},
        {1920, 1080, {240, 0, 1440, 1080}}, {1000, 720, {20, 0, 960, 720}}, {960, 800, {0, 40, 960, 720}},
        {320, 200, {26, 0, 267, 200}},      {1, 1, {0, 0, 1, 1}},           {0, 0, {0, 0, 1, 1}},
    };
    for (const rect_case& c : cases)
        EXPECT_EQ(picture_rect(c.width, c.height), c.expected) << c.width << " x " << c.height;
}

TEST(WindowGeometry, AnySizeKeepsTheAspectWithinAPixel) {
    for (int w = 50; w < 2000; w += 37)
        for (int h = 50; h < 1500; h += 41) {
            const pixel_rect r = picture_rect(w, h);
            ASSERT_TRUE(r.w == w || r.h == h) << w << " x " << h;  // touches two sides
            ASSERT_LE(r.x + r.w, w);
            ASSERT_LE(r.y + r.h, h);
            ASSERT_LE(std::abs(r.x - (w - r.x - r.w)), 1);
            ASSERT_LE(std::abs(r.y - (h - r.y - r.h)), 1);
            ASSERT_LE(std::abs(3 * r.w - 4 * r.h), 4) << w << " x " << h;
        }
}

TEST(WindowGeometry, NoMoreOfTheWindowIsUsedThanTheDesktopHas) {
    const struct {
        int width, height, limit_w, limit_h;
        pixel_rect expected;
    } cases[] = {
        {32767, 32767, 1280, 1024, {0, 0, 1280, 1024}},  // the largest X window
        {960, 720, 1280, 1024, {0, 0, 960, 720}},        // within: all of it
        {3000, 600, 1920, 1080, {0, 0, 1920, 600}},      // one side beyond
        {500, 4000, 1920, 1080, {0, 0, 500, 1080}},
        {960, 720, 0, 0, {0, 0, 960, 720}},  // no desktop size known: no limit
        {0, -5, 1280, 1024, {0, 0, 1, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drawable_in_use(c.width, c.height, c.limit_w, c.limit_h), c.expected)
            << c.width << " x " << c.height << " within " << c.limit_w << " x " << c.limit_h;
}

TEST(WindowGeometry, DefaultWindowShrinksByWholeSteps) {
    const struct {
        int usable_w, usable_h, factor;
    } cases[] = {{1920, 1050, 3}, {960, 720, 3}, {959, 720, 2}, {1280, 719, 2},
                 {640, 480, 2},   {639, 480, 1}, {300, 200, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(default_window_factor(c.usable_w, c.usable_h), c.factor)
            << c.usable_w << " x " << c.usable_h;
}

// What the steps should be: nearest neighbour by the whole factor, then a
// linear resample with pixel centres aligned, in real numbers.
axis_step reference_step(int source, int output, int x) {
    const int factor = std::max(1, output / source);
    const int middle = source * factor;
    double u = (x + 0.5) * middle / output - 0.5;
    u = std::clamp(u, 0.0, static_cast<double>(middle - 1));
    int i0 = static_cast<int>(std::floor(u));
    double f = u - i0;
    if (std::lround(f * 256) == 256) {
        ++i0;
        f = 0;
    }
    const int weight = static_cast<int>(std::lround(f * 256));
    const int i1 = weight == 0 ? i0 : std::min(i0 + 1, middle - 1);
    const int a = i0 / factor, b = i1 / factor;
    return {a, b, a == b ? 0 : weight};
}

TEST(WindowScaling, AxisStepsAreWholeFactorThenLinear) {
    const std::pair<int, int> sizes[] = {{320, 960},  {200, 600}, {200, 720}, {320, 1000},
                                         {200, 1080}, {320, 320}, {200, 150}, {320, 1}};
    for (auto [source, output] : sizes) {
        const std::vector<axis_step> steps = axis_steps(source, output);
        ASSERT_EQ(steps.size(), static_cast<std::size_t>(output));
        for (int x = 0; x < output; ++x) {
            const axis_step& s = steps[static_cast<std::size_t>(x)];
            const axis_step want = reference_step(source, output, x);
            EXPECT_EQ(s.first, want.first) << source << "->" << output << " at " << x;
            EXPECT_EQ(s.second, want.second) << source << "->" << output << " at " << x;
            EXPECT_NEAR(s.weight, want.weight, 1) << source << "->" << output << " at " << x;
            EXPECT_GE(s.first, 0);
            EXPECT_LT(s.second, source);
            if (x > 0) {
                EXPECT_GE(s.first, steps[static_cast<std::size_t>(x - 1)].first);
            }
        }
    }
}

TEST(WindowScaling, WholeFactorsAreCrispAndTheFractionalStepBlendsOnlyAtEdges) {
    // 320 -> 960: three copies of every column, no blending.
    for (const axis_step& s : axis_steps(320, 960)) EXPECT_EQ(s.weight, 0);
    const std::vector<axis_step> across = axis_steps(320, 960);
    EXPECT_EQ(across[0].first, 0);
    EXPECT_EQ(across[959].first, 319);
    EXPECT_EQ(across[5].first, 1);
    // 200 -> 720 goes through 600: blended rows sit only where source rows meet.
    int blended = 0;
    for (const axis_step& s : axis_steps(200, 720)) {
        if (s.weight != 0) {
            EXPECT_EQ(s.second, s.first + 1);
            ++blended;
        }
    }
    EXPECT_GT(blended, 100);
    EXPECT_LT(blended, 400);
}

TEST(WindowScaling, BlendIsPerChannel) {
    EXPECT_EQ(blend_pixels(0x00000000u, 0x00FFFFFFu, 0), 0x00000000u);
    EXPECT_EQ(blend_pixels(0x00102030u, 0x00FFFFFFu, 0), 0x00102030u);
    EXPECT_EQ(blend_pixels(0x00000000u, 0x00FF8040u, 128), 0x00804020u);
    EXPECT_EQ(blend_pixels(0xFF000000u, 0x00000000u, 128), 0x80000000u);
    EXPECT_EQ(blend_pixels(0x00FF00FFu, 0x0000FF00u, 255), 0x0001FE01u);
}

// A blended row, with this host's widest vectors and with the base ones,
// pixel for pixel what blend_pixels gives: every weight, and rows of every
// length up to a few vectors (the tails after the last whole vector), from
// unaligned starts.
TEST(WindowScaling, BlendedRowsAreBlendPixelsAtEveryWidth) {
    std::mt19937 rng(3);
    std::vector<std::uint32_t> a(64), b(64);
    for (auto& p : a) p = static_cast<std::uint32_t>(rng());
    for (auto& p : b) p = static_cast<std::uint32_t>(rng());
    a[5] = 0xFFFFFFFFu, b[5] = 0x00000000u;
    a[6] = 0x00000000u, b[6] = 0xFFFFFFFFu;
    for (const bool widest : {true, false})
        for (int weight = 1; weight < 256; ++weight)
            for (std::size_t count = 0; count <= 37; ++count) {
                std::vector<std::uint32_t> row(count + 2, 0x12345678u);
                blend_row(row.data() + 1, a.data() + 1, b.data() + 3, count, weight, widest);
                ASSERT_EQ(row.front(), 0x12345678u);
                ASSERT_EQ(row.back(), 0x12345678u) << "stored past the row: " << count << " pixels";
                for (std::size_t i = 0; i < count; ++i)
                    ASSERT_EQ(row[i + 1], blend_pixels(a[i + 1], b[i + 3], weight))
                        << (widest ? "widest" : "base") << " vectors, weight " << weight << ", pixel " << i
                        << " of " << count;
            }
}

struct random_frame {
    std::array<std::uint8_t, framebuffer_size> pixels{};
    std::array<std::uint8_t, dac_size> dac{};
    explicit random_frame(unsigned seed) {
        std::mt19937 rng(seed);
        for (auto& p : pixels) p = static_cast<std::uint8_t>(rng());
        for (auto& c : dac) c = static_cast<std::uint8_t>(rng() % 64);
    }
};

std::uint8_t channel(const random_frame& f, int x, int y, int k) {
    return expand6(f.dac[3u * f.pixels[static_cast<std::size_t>(y * 320 + x)] + static_cast<unsigned>(k)]);
}

TEST(WindowScaling, ScaledPictureMatchesAReferenceResampler) {
    const random_frame f(7);
    const std::pair<int, int> sizes[] = {{960, 720}, {1000, 750}, {333, 250}, {1440, 1080}};
    for (auto [w, h] : sizes) {
        picture_scaler scaler(w, h);
        std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, 0xDEADBEEF);
        const auto drawn = scaler.update(f.pixels, f.dac, out.data(), w);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0], (pixel_rect{0, 0, w, h}));
        const auto cols = axis_steps(320, w), rows = axis_steps(200, h);
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const axis_step& c = cols[static_cast<std::size_t>(x)];
                const axis_step& r = rows[static_cast<std::size_t>(y)];
                const std::uint32_t got = out[static_cast<std::size_t>(y) * w + x];
                for (int k = 0; k < 3; ++k) {
                    const double fx = c.weight / 256.0, fy = r.weight / 256.0;
                    const double top =
                        channel(f, c.first, r.first, k) * (1 - fx) + channel(f, c.second, r.first, k) * fx;
                    const double bottom =
                        channel(f, c.first, r.second, k) * (1 - fx) + channel(f, c.second, r.second, k) * fx;
                    const double want = top * (1 - fy) + bottom * fy;
                    const int have = static_cast<int>((got >> (16 - 8 * k)) & 0xFF);
                    worst = std::max(worst, static_cast<int>(std::lround(std::abs(have - want))));
                }
                ASSERT_EQ(got >> 24, 0u);
            }
        EXPECT_LE(worst, 1) << w << " x " << h;
    }
}

TEST(WindowScaling, ChannelLayoutIsTheCallers) {
    random_frame f(3);
    f.pixels.fill(5);
    f.dac[15] = 63;  // red of colour 5
    f.dac[16] = 0;
    f.dac[17] = 16;  // blue: 16 -> 65
    picture_scaler scaler(320, 200, pixel_layout{0, 8, 16});
    std::vector<std::uint32_t> out(320 * 200);
    scaler.update(f.pixels, f.dac, out.data(), 320);
    EXPECT_EQ(out[0], 0x004100FFu);
    EXPECT_EQ(out[320 * 200 - 1], 0x004100FFu);
}

TEST(WindowScaling, OnlyWhatChangedIsDrawnAndTheResultEqualsAFullDraw) {
    const random_frame first(11);
    random_frame second = first;
    // Two separate changes: a block in rows 120 to 129, one pixel in row 180.
    for (int y = 120; y < 130; ++y)
        for (int x = 150; x < 200; ++x) second.pixels[static_cast<std::size_t>(y * 320 + x)] ^= 0x5A;
    second.pixels[180 * 320 + 300] ^= 1;

    const int w = 960, h = 720;
    picture_scaler incremental(w, h);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, 0);
    incremental.update(first.pixels, first.dac, out.data(), w);
    const std::vector<std::uint32_t> before = out;
    const auto drawn = incremental.update(second.pixels, second.dac, out.data(), w);

    picture_scaler full(w, h);
    std::vector<std::uint32_t> expected(static_cast<std::size_t>(w) * h, 0);
    full.update(second.pixels, second.dac, expected.data(), w);
    EXPECT_EQ(out, expected);

    ASSERT_EQ(drawn.size(), 2u);
    // Rows 120..129 at 3.6 output rows a source row, one row of blending either side.
    EXPECT_GE(drawn[0].y, 430);
    EXPECT_LE(drawn[0].y + drawn[0].h, 470);
    EXPECT_EQ(drawn[0].x, 450);
    EXPECT_EQ(drawn[0].w, 150);
    EXPECT_EQ(drawn[1].x, 900);
    EXPECT_EQ(drawn[1].w, 3);
    EXPECT_LE(drawn[1].h, 6);
    // Nothing outside the rectangles was written.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool inside = false;
            for (const pixel_rect& r : drawn)
                inside = inside || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
            if (!inside) {
                ASSERT_EQ(out[static_cast<std::size_t>(y) * w + x],
                          before[static_cast<std::size_t>(y) * w + x]);
            }
        }

    EXPECT_TRUE(incremental.update(second.pixels, second.dac, out.data(), w).empty());
    random_frame darker = second;
    darker.dac[0] ^= 1;
    const auto all = incremental.update(darker.pixels, darker.dac, out.data(), w);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], (pixel_rect{0, 0, w, h}));
    EXPECT_EQ(incremental.update(darker.pixels, darker.dac, out.data(), w, true).size(), 1u);
}

struct sparse_case {
    const char* name;
    std::vector<std::pair<int, int>> changed;  // source pixels (x, y) that change
    std::int64_t most_area;                    // output pixels the rectangles may cover
    std::size_t most_rectangles;
};

// The scroller's kind of change: few pixels, scattered over a band. What is
// redrawn follows the changed pixels row by row, not their bounding box, and
// the picture still equals a full draw with nothing else touched.
TEST(WindowScaling, ScatteredChangesRedrawLittleMoreThanTheirPixels) {
    std::vector<sparse_case> cases;
    {
        // Bounding box: about 480 x 148 output pixels; the pixels' own rows: under 6000.
        sparse_case diagonal{"diagonal", {}, 8'000, 40};
        for (int i = 0; i < 40; ++i) diagonal.changed.push_back({150 + 4 * i, 100 + i});
        cases.push_back(diagonal);
    }
    {
        // Every other row of a band: the output rows that read only an
        // unchanged row in between stay (bounding box 510 x 145).
        sparse_case rows{"alternate rows", {}, 50'000, 20};
        for (int y = 100; y < 140; y += 2)
            for (int x = 150; x < 320; ++x) rows.changed.push_back({x, y});
        cases.push_back(rows);
    }
    {
        // Two letters moving apart: a narrow stroke at each end of the band.
        sparse_case strokes{"two strokes", {}, 1'000, 4};
        for (int y = 110; y < 120; ++y) {
            strokes.changed.push_back({160, y});
            strokes.changed.push_back({161, y});
        }
        for (int y = 170; y < 180; ++y) strokes.changed.push_back({310, y});
        cases.push_back(strokes);
    }
    {
        // Each corner in a rectangle of its own, a few output pixels each.
        sparse_case corners{"picture corners", {{0, 0}, {319, 0}, {0, 199}, {319, 199}}, 4 * 4 * 4, 4};
        cases.push_back(corners);
    }
    const int w = 960, h = 720;
    for (const sparse_case& c : cases) {
        SCOPED_TRACE(c.name);
        const random_frame first(5);
        random_frame second = first;
        for (auto [x, y] : c.changed) second.pixels[static_cast<std::size_t>(y * 320 + x)] ^= 0x5A;

        picture_scaler incremental(w, h);
        std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, 0);
        incremental.update(first.pixels, first.dac, out.data(), w);
        const std::vector<std::uint32_t> before = out;
        const auto drawn = incremental.update(second.pixels, second.dac, out.data(), w);

        picture_scaler full(w, h);
        std::vector<std::uint32_t> expected(static_cast<std::size_t>(w) * h, 0);
        full.update(second.pixels, second.dac, expected.data(), w);
        ASSERT_EQ(out, expected);

        std::int64_t area = 0;
        std::vector<bool> inside(out.size(), false);
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            const pixel_rect& r = drawn[i];
            ASSERT_FALSE(r.empty());
            ASSERT_GE(r.x, 0);
            ASSERT_GE(r.y, 0);
            ASSERT_LE(r.x + r.w, w);
            ASSERT_LE(r.y + r.h, h);
            area += static_cast<std::int64_t>(r.w) * r.h;
            for (int y = r.y; y < r.y + r.h; ++y)
                for (int x = r.x; x < r.x + r.w; ++x) {
                    ASSERT_FALSE(inside[static_cast<std::size_t>(y) * w + x])
                        << "overlap at " << x << ", " << y;
                    inside[static_cast<std::size_t>(y) * w + x] = true;
                }
        }
        EXPECT_LE(area, c.most_area);
        EXPECT_LE(drawn.size(), c.most_rectangles);
        for (std::size_t i = 0; i < out.size(); ++i)
            if (!inside[i]) {
                ASSERT_EQ(out[i], before[i]) << "pixel " << i % w << ", " << i / w;
            }
        EXPECT_TRUE(incremental.update(second.pixels, second.dac, out.data(), w).empty());
    }
}

// ---- Drawing from the change: what the window shows after the rectangles
// of an update are put on it equals a full draw, and nothing but those
// rectangles is written, nor anything read back from the output. ----

constexpr std::uint32_t poison = 0xA5C3E10Fu;  // top byte set: no colour the scaler writes

struct frame {
    std::array<std::uint8_t, framebuffer_size> pixels{};
    std::array<std::uint8_t, dac_size> dac{};
    std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y * screen_width + x)]; }
    void colour(int index, int r, int g, int b) {
        dac[static_cast<std::size_t>(3 * index)] = static_cast<std::uint8_t>(r);
        dac[static_cast<std::size_t>(3 * index + 1)] = static_cast<std::uint8_t>(g);
        dac[static_cast<std::size_t>(3 * index + 2)] = static_cast<std::uint8_t>(b);
    }
};

// A picture like the intro's: a sky of graded colours, and in the lower
// right a band of glyph strokes (colours 248 to 254) and their darker
// mirror (240 to 246), as the scroller draws them at `offset`.
frame scroller_frame(int offset, int wave) {
    frame f;
    for (int i = 0; i < 256; ++i) f.colour(i, i % 64, (i / 4) % 64, (255 - i) % 64);
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            f.at(x, y) = static_cast<std::uint8_t>(16 + (y / 4 + x / 40) % 64);
    for (int y = 100; y < 200; ++y)
        for (int x = 150; x < screen_width; ++x) f.at(x, y) = 0;
    auto ink = [&](int x, int row) {
        // Strokes two or three pixels wide, every 10 to 13 columns, as letters are.
        const int u = x + offset;
        const int cell = u / 30, in = u % 30;
        return (in % (10 + cell % 4) < 2 + (row + cell) % 2) && row > 0 && row < 31;
    };
    for (int row = 0; row < 33; ++row)
        for (int x = 150; x < screen_width; ++x)
            if (ink(x, row)) {
                f.at(x, 120 - wave + row) = static_cast<std::uint8_t>(248 + row % 7);
                if (row % 2 == 1)
                    f.at(x, 160 + wave + (31 - row) / 2) = static_cast<std::uint8_t>(240 + row % 7);
            }
    return f;
}

struct change_case {
    std::string name;
    std::function<frame()> before;
    std::function<void(frame&)> change;
    bool first_frame = false;  // the scaler has drawn nothing before
    bool resize = false;       // the scaler is resized between the two
    bool whole = false;        // the whole picture must be drawn
    bool nothing = false;      // nothing may be drawn
};

// Puts the rectangles of `from` onto `window`.
void put(const std::vector<pixel_rect>& rects, const std::vector<std::uint32_t>& from,
         std::vector<std::uint32_t>& window, int w) {
    for (const pixel_rect& r : rects)
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                window[static_cast<std::size_t>(y) * w + x] = from[static_cast<std::size_t>(y) * w + x];
}

std::vector<std::uint32_t> full_draw(const frame& f, int w, int h) {
    picture_scaler scaler(w, h);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, poison);
    scaler.update(f.pixels, f.dac, out.data(), w);
    return out;
}

TEST(WindowScaling, IncrementalDrawingEqualsAFullRedraw) {
    const auto scroller = [] { return scroller_frame(0, 10); };
    std::vector<change_case> cases = {
        {"scroller moves on", scroller, [](frame& f) { f = scroller_frame(2, 11); }},
        {"scroller, a glyph further", scroller, [](frame& f) { f = scroller_frame(30, 12); }},
        {"one colour changes", scroller, [](frame& f) { f.colour(250, 63, 0, 0); }},
        {"a colour not on screen changes",
         [] {
             frame f = scroller_frame(0, 10);
             f.colour(7, 1, 2, 3);
             return f;
         },
         [](frame& f) { f.colour(7, 60, 50, 40); }, false, false, false, true},
        {"a fade step", scroller,
         [](frame& f) {
             for (auto& c : f.dac) c = static_cast<std::uint8_t>(c > 0 ? c - 1 : 0);
         }},
        {"colour and pixels at once", scroller,
         [](frame& f) {
             f.colour(20, 0, 63, 0);
             f.at(10, 10) = 200;
         }},
        {"the corners", scroller,
         [](frame& f) {
             for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {0, 199}, {319, 199}})
                 f.at(x, y) = static_cast<std::uint8_t>(f.at(x, y) + 1);
         }},
        {"the edges", scroller,
         [](frame& f) {
             for (int x = 0; x < screen_width; x += 7) f.at(x, 0) ^= 1, f.at(x, 199) ^= 1;
             for (int y = 0; y < screen_height; y += 5) f.at(0, y) ^= 1, f.at(319, y) ^= 1;
         }},
        {"neighbouring columns and rows", scroller,
         [](frame& f) {
             // Each pixel of a little cross: where output pixels blend two source pixels.
             for (int d = -2; d <= 2; ++d) f.at(100 + d, 50) ^= 3, f.at(100, 50 + d) ^= 3;
         }},
        {"every other column", scroller,
         [](frame& f) {
             for (int y = 20; y < 60; ++y)
                 for (int x = 0; x < screen_width; x += 2) f.at(x, y) ^= 1;
         }},
        {"nothing changes", scroller, [](frame&) {}, false, false, false, true},
        {"the first frame", scroller, [](frame&) {}, true, false, true},
        {"after a resize", scroller, [](frame& f) { f.at(5, 5) ^= 1; }, false, true, true},
    };
    // Whole factors, fractional ones (blended columns and rows), smaller than the source.
    const std::pair<int, int> sizes[] = {{960, 720},   {1000, 750}, {1440, 1080},
                                         {1920, 1440}, {333, 250},  {160, 120}};
    for (const change_case& c : cases)
        for (auto [w, h] : sizes) {
            SCOPED_TRACE(c.name + " at " + std::to_string(w) + " x " + std::to_string(h));
            frame before = c.before(), after = before;
            c.change(after);
            const std::vector<std::uint32_t> expected = full_draw(after, w, h);

            picture_scaler scaler(c.resize ? w / 2 + 1 : w, h);
            std::vector<std::uint32_t> scratch(static_cast<std::size_t>(w) * h, poison);
            if (!c.first_frame) scaler.update(before.pixels, before.dac, scratch.data(), w);
            if (c.resize) scaler.resize(w, h);
            // The window shows the frame before (or, new, nothing yet); the
            // image drawn into holds none of it.
            std::vector<std::uint32_t> window = c.first_frame || c.resize
                                                    ? std::vector<std::uint32_t>(expected.size(), 0)
                                                    : full_draw(before, w, h);
            std::vector<std::uint32_t> image(expected.size(), poison);
            const std::vector<pixel_rect> drawn = scaler.update(after.pixels, after.dac, image.data(), w);

            std::vector<bool> inside(image.size(), false);
            std::int64_t area = 0;
            for (const pixel_rect& r : drawn) {
                ASSERT_FALSE(r.empty());
                ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= w && r.y + r.h <= h);
                area += static_cast<std::int64_t>(r.w) * r.h;
                for (int y = r.y; y < r.y + r.h; ++y)
                    for (int x = r.x; x < r.x + r.w; ++x) {
                        const std::size_t i = static_cast<std::size_t>(y) * w + x;
                        ASSERT_FALSE(inside[i]) << "rectangles overlap at " << x << ", " << y;
                        inside[i] = true;
                        ASSERT_EQ(image[i], expected[i]) << "at " << x << ", " << y;  // whole, not read back
                    }
            }
            for (std::size_t i = 0; i < image.size(); ++i)
                if (!inside[i]) {
                    ASSERT_EQ(image[i], poison)
                        << "written outside the rectangles at " << i % w << ", " << i / w;
                }
            EXPECT_LE(drawn.size(), picture_scaler::most_rectangles);
            put(drawn, image, window, w);
            EXPECT_EQ(window, expected);
            if (c.whole) {
                EXPECT_EQ(area, static_cast<std::int64_t>(w) * h);
            }
            if (c.nothing) {
                EXPECT_TRUE(drawn.empty());
            }
            // Drawn: the next update of the same frame draws nothing.
            EXPECT_TRUE(scaler.update(after.pixels, after.dac, image.data(), w).empty());
        }
}

// A colour change redraws the pixels of that colour, not the picture.
TEST(WindowScaling, AColourChangeRedrawsOnlyItsPixels) {
    frame before = scroller_frame(0, 10);
    for (int y = 40; y < 50; ++y)
        for (int x = 30; x < 60; ++x) before.at(x, y) = 3;  // the only pixels of colour 3
    frame after = before;
    after.colour(3, 63, 63, 0);
    picture_scaler scaler(960, 720);
    std::vector<std::uint32_t> image(960 * 720, poison);
    scaler.update(before.pixels, before.dac, image.data(), 960);
    const std::vector<pixel_rect> drawn = scaler.update(after.pixels, after.dac, image.data(), 960);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].x, 90);
    EXPECT_EQ(drawn[0].w, 90);
    EXPECT_GE(drawn[0].y, 142);
    EXPECT_LE(drawn[0].y + drawn[0].h, 182);
}

// Told which source rows may have changed, the scaler compares only those:
// the picture is whole when it was told the truth, and a row it was told
// stayed is left alone.
TEST(WindowScaling, OnlyTheRowsSaidToChangeAreCompared) {
    const frame before = scroller_frame(0, 10);
    const frame after = scroller_frame(2, 11);
    picture_scaler::source_rows truth{}, band_only{};
    for (int y = 0; y < screen_height; ++y) {
        truth[static_cast<std::size_t>(y)] = !std::equal(before.pixels.begin() + y * screen_width,
                                                         before.pixels.begin() + (y + 1) * screen_width,
                                                         after.pixels.begin() + y * screen_width);
        band_only[static_cast<std::size_t>(y)] = y < 150;
    }
    const int w = 1000, h = 750;
    for (const bool told_all : {true, false}) {
        SCOPED_TRACE(told_all ? "every changed row" : "the band's rows only");
        picture_scaler scaler(w, h);
        std::vector<std::uint32_t> window(static_cast<std::size_t>(w) * h, 0);
        scaler.update(before.pixels, before.dac, window.data(), w);
        std::vector<std::uint32_t> image(window.size(), poison);
        const auto drawn = scaler.update(after.pixels, after.dac, write_only_pixels(image.data(), w), false,
                                         told_all ? &truth : &band_only);
        put(drawn, image, window, w);
        const std::vector<std::uint32_t> expected = full_draw(after, w, h);
        if (told_all) {
            EXPECT_EQ(window, expected);
        } else {
            // The mirror (rows 160 and below) was not looked at: the window still shows it as before.
            const std::vector<std::uint32_t> old = full_draw(before, w, h);
            const std::size_t mirror = static_cast<std::size_t>(h * 170 / 200) * w;
            EXPECT_TRUE(std::equal(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(mirror / 2),
                                   expected.begin()));
            EXPECT_TRUE(std::equal(window.begin() + static_cast<std::ptrdiff_t>(mirror), window.end(),
                                   old.begin() + static_cast<std::ptrdiff_t>(mirror)));
            EXPECT_NE(window, expected);
        }
    }
}

// Two images drawn in turn, as the X11 window does: whatever an image held,
// the rectangles drawn into it are whole, and the window they are put on
// shows every refresh as a full draw would.
TEST(WindowScaling, TwoImagesInTurnKeepTheWindowWhole) {
    std::vector<frame> frames;
    for (int i = 0; i < 6; ++i) frames.push_back(scroller_frame(2 * i, 10 + i));
    for (std::size_t i = 3; i < frames.size(); ++i)
        frames[i].colour(249, 63, 0, 0);  // a colour changes, then stays
    frames.push_back(frames.back());      // nothing changes
    frames.push_back(scroller_frame(40, 20));
    frames.back().colour(249, 63, 0, 0);
    for (auto [w, h] : {std::pair{960, 720}, {1000, 750}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        picture_scaler scaler(w, h);
        std::vector<std::uint32_t> images[2] = {
            std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, poison),
            std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, poison)};
        std::vector<std::uint32_t> window(images[0].size(), 0);
        int next = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const bool exposed = i == 5;
            const auto& drawn = scaler.update(frames[i].pixels, frames[i].dac,
                                              write_only_pixels(images[next].data(), w), exposed);
            put(drawn, images[next], window, w);
            EXPECT_EQ(window, full_draw(frames[i], w, h));
            if (!drawn.empty()) next ^= 1;  // the image just put stays with the server for a while
        }
    }
}

}  // namespace
