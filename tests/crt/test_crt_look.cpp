// The monitor's look: the properties of the physics it draws, measured on
// its pictures (linear light is what the display shows: sRGB decoded).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "colour.h"
#include "crt_look.h"
#if defined(HAVE_WINDOW_SCALER)
#include "window_scaler.h"
#endif

namespace {

using namespace platform;

using frame = std::array<std::uint8_t, framebuffer_size>;
using table = std::array<std::uint8_t, dac_size>;

// A colour table whose entry i is grey i / 4 (6-bit), with entry 255 white
// and a few pure colours at 250 to 252.
table greys() {
    table t{};
    for (int i = 0; i < 256; ++i) t[i * 3] = t[i * 3 + 1] = t[i * 3 + 2] = static_cast<std::uint8_t>(i / 4);
    t[255 * 3] = t[255 * 3 + 1] = t[255 * 3 + 2] = 63;
    const std::uint8_t pure[3][3] = {{63, 0, 0}, {0, 63, 0}, {0, 0, 63}};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) t[(250 + k) * 3 + c] = pure[k][c];
    return t;
}

frame filled(std::uint8_t index) {
    frame f;
    f.fill(index);
    return f;
}

struct picture {
    int w = 0, h = 0;
    std::vector<std::uint32_t> px;
    // Linear light of one channel (0 red, 1 green, 2 blue).
    double light(int x, int y, int c) const {
        const std::uint32_t p =
            px[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
        return srgb_decode(((p >> (16 - 8 * c)) & 0xFF) / 255.0);
    }
    double light(int x, int y) const { return light(x, y, 0) + light(x, y, 1) + light(x, y, 2); }
};

picture draw(const frame& f, const table& t, int w, int h) {
    picture p{
        w, h,
        std::vector<std::uint32_t>(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0xDEADBEEF)};
    crt_renderer crt(w, h);
    crt.update(f, t, p.px.data(), w);
    return p;
}

// The picture sizes the look is drawn at: the window's defaults and the
// sizes of whole steps of 400 lines.
struct size_case {
    int w, h;
    int lines;  // beam lines: 400 from 800 rows up
};
constexpr size_case sizes[] = {{640, 480, 200},  {960, 720, 200},   {1065, 799, 200},
                               {1067, 800, 400}, {1600, 1200, 400}, {1920, 1440, 400}};

TEST(CrtLook, ScansFourHundredLinesInWholeStepsFromEightHundredRows) {
    struct scan_case {
        int height, lines;
        double pitch, top;
    };
    const scan_case cases[] = {{480, 200, 2.4, 0},  {720, 200, 3.6, 0},  {799, 200, 3.995, 0},
                               {800, 400, 2, 0},    {1199, 400, 2, 199}, {1200, 400, 3, 0},
                               {1440, 400, 3, 120}, {1600, 400, 4, 0}};
    for (const scan_case& c : cases) {
        const crt_scan s = crt_scan_for(c.height);
        EXPECT_EQ(s.lines, c.lines) << c.height;
        EXPECT_DOUBLE_EQ(s.pitch, c.pitch) << c.height;
        EXPECT_DOUBLE_EQ(s.top, c.top) << c.height;
        // The lines lie inside the picture, centred.
        EXPECT_NEAR(s.top * 2 + s.lines * s.pitch, c.height, 1.0) << c.height;
    }
}

#if defined(HAVE_WINDOW_SCALER)
TEST(CrtLook, LaysThePictureOutInTheSharpScalersBox) {
    for (int w = 1; w < 2600; w += 23)
        for (int h = 1; h < 2000; h += 29) {
            const crt_rect c = crt_picture_box(w, h);
            const pixel_rect s = picture_rect(w, h);
            ASSERT_EQ((pixel_rect{c.x, c.y, c.w, c.h}), s) << w << " x " << h;
        }
    for (const auto& [w, h] : {std::pair{0, 0}, {1920, 1080}, {1067, 800}, {2560, 1440}}) {
        const crt_rect c = crt_picture_box(w, h);
        EXPECT_EQ((pixel_rect{c.x, c.y, c.w, c.h}), picture_rect(w, h)) << w << " x " << h;
    }
}
#endif

// Local maxima of the light down one column, over the rows of source rows [r0, r1).
int peaks_down(const picture& p, int x, int y0, int y1) {
    int n = 0;
    for (int y = std::max(y0, 1); y < std::min(y1, p.h - 1); ++y) {
        const double here = p.light(x, y);
        if (here > p.light(x, y - 1) && here >= p.light(x, y + 1)) ++n;
    }
    return n;
}

TEST(CrtLook, DrawsTwoBeamLinesASourceRowFromEightHundredRowsAndOneBelow) {
    const table t = greys();
    for (const size_case& s : sizes) {
        const picture p = draw(filled(100), t, s.w, s.h);  // a mid grey: the gaps show
        const crt_scan scan = crt_scan_for(s.h);
        // Source rows 50 to 149.
        const int y0 = static_cast<int>(std::lround(scan.top + 50 * scan.pitch * scan.lines / 200));
        const int y1 = static_cast<int>(std::lround(scan.top + 150 * scan.pitch * scan.lines / 200));
        EXPECT_EQ(peaks_down(p, s.w / 2, y0, y1), s.lines / 2) << s.w << " x " << s.h;
    }
}

TEST(CrtLook, BrightLinesBloomIntoTheGapDarkOnesKeepIt) {
    const table t = greys();
    for (const size_case& s : sizes) {
        if (s.lines != 400) continue;
        const crt_scan scan = crt_scan_for(s.h);
        // A beam line's row, and the darkest row before the next line's.
        const int centre = static_cast<int>(scan.first_centre + 200 * scan.pitch);
        const int next = centre + static_cast<int>(scan.pitch);
        double ratio[2];
        for (int k = 0; k < 2; ++k) {
            const picture p = draw(filled(k == 0 ? 60 : 240), t, s.w, s.h);
            double gap = p.light(s.w / 2, centre);
            for (int y = centre + 1; y < next; ++y) gap = std::min(gap, p.light(s.w / 2, y));
            ratio[k] = gap / p.light(s.w / 2, centre);
        }
        EXPECT_LT(ratio[0], 0.6) << s.w << " x " << s.h;
        EXPECT_GT(ratio[1], 0.85) << s.w << " x " << s.h;
        EXPECT_GT(ratio[1], ratio[0] + 0.3) << s.w << " x " << s.h;
    }
}

TEST(CrtLook, ADarkSourceRowStaysDark) {
    const table t = greys();
    for (const size_case& s : sizes) {
        // All black: not a glimmer.
        const picture black = draw(filled(0), t, s.w, s.h);
        EXPECT_TRUE(std::all_of(black.px.begin(), black.px.end(), [](std::uint32_t v) { return v == 0; }))
            << s.w << " x " << s.h;

        // White with source row 100 black: its middle stays nearly black, and
        // what blooms into its edges is little of the light around.
        frame f = filled(255);
        std::fill_n(f.begin() + 100 * screen_width, screen_width, 0);
        const picture p = draw(f, t, s.w, s.h);
        const crt_scan scan = crt_scan_for(s.h);
        const double row = scan.pitch * scan.lines / 200;
        const int y0 = static_cast<int>(std::ceil(scan.top + 100 * row)),
                  y1 = static_cast<int>(std::floor(scan.top + 101 * row));
        double dark = 0, bright = 0;
        for (int y = y0; y < y1; ++y) dark += p.light(s.w / 2, y);
        for (int y = y0 - 20; y < y1 - 20; ++y) bright += p.light(s.w / 2, y);
        EXPECT_LT(dark, 0.2 * bright) << s.w << " x " << s.h;
        // (Where a line has fewer than three rows, the middle row reaches
        // into the spots' edges.)
        const int middle = (y0 + y1) / 2;
        EXPECT_LT(p.light(s.w / 2, middle), (scan.pitch < 3 ? 0.1 : 0.04) * p.light(s.w / 2, middle - 20))
            << s.w << " x " << s.h;
    }
}

TEST(CrtLook, AFlatFieldKeepsTheLightOfTheSharpPicture) {
    // The sharp picture's light on the same tube: each pixel's value through
    // its 2.4 gamma; the look's mean over the lines it scans is within 5%.
    const table t = greys();
    const std::uint8_t fields[] = {32, 64, 128, 200, 255, 250, 251, 252};
    // With the smallest pictures drawn (the window's least, the recorder's
    // 16 x 16), where many lines reach each row.
    std::vector<size_case> all(std::begin(sizes), std::end(sizes));
    all.push_back({160, 120, 200});
    all.push_back({16, 12, 200});
    for (const size_case& s : all)
        for (const std::uint8_t index : fields) {
            const picture p = draw(filled(index), t, s.w, s.h);
            const crt_scan scan = crt_scan_for(s.h);
            const int y0 = static_cast<int>(scan.top),
                      y1 = static_cast<int>(scan.top + scan.lines * scan.pitch);
            for (int c = 0; c < 3; ++c) {
                const double sharp = crt_decode(expand6(t[index * 3 + c]) / 255.0);
                double sum = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = 0; x < s.w; ++x) sum += p.light(x, y, c);
                const double mean = sum / (static_cast<double>(y1 - y0) * s.w);
                EXPECT_NEAR(mean, sharp, std::max(0.05 * sharp, 0.5 / 255))
                    << s.w << " x " << s.h << ", index " << int(index) << ", channel " << c;
            }
        }
}

TEST(CrtLook, TheGrilleRepeatsEveryThreeColumnsRedGreenBlue) {
    const table t = greys();
    for (const size_case& s : sizes) {
        const picture p = draw(filled(120), t, s.w, s.h);
        const int y = static_cast<int>(crt_scan_for(s.h).first_centre + 100 * crt_scan_for(s.h).pitch);
        int repeats = 0, neighbours_differ = 0, own_strongest = 0, n = 0;
        for (int x = 8; x + 3 < s.w - 8; ++x, ++n) {
            const std::uint32_t here = p.px[static_cast<std::size_t>(y * s.w + x)];
            repeats += here == p.px[static_cast<std::size_t>(y * s.w + x + 3)];
            neighbours_differ += here != p.px[static_cast<std::size_t>(y * s.w + x + 1)];
            const int own = x % crt_grille_period;
            own_strongest += p.light(x, y, own) > 1.5 * p.light(x, y, (own + 1) % 3) &&
                             p.light(x, y, own) > 1.5 * p.light(x, y, (own + 2) % 3);
        }
        EXPECT_GE(repeats, n * 95 / 100) << s.w << " x " << s.h;  // the spot across blends a little
        EXPECT_EQ(neighbours_differ, n) << s.w << " x " << s.h;
        EXPECT_EQ(own_strongest, n) << s.w << " x " << s.h;
    }
}

TEST(CrtLook, TheSpotAcrossIsALittleWiderThanAPixel) {
    const table t = greys();
    for (const size_case& s : sizes) {
        frame f = filled(0);
        for (int y = 0; y < screen_height; ++y) f[static_cast<std::size_t>(y * screen_width + 160)] = 100;
        const picture p = draw(f, t, s.w, s.h);
        const int y = static_cast<int>(crt_scan_for(s.h).first_centre + 100 * crt_scan_for(s.h).pitch);
        // Each column passes its own colour and less of the others: a
        // column's three channels together are the spot's light.
        double sum = 0, first = 0, second = 0;
        for (int x = 0; x < s.w; ++x) {
            const double l = p.light(x, y), u = (x + 0.5) * screen_width / s.w;
            sum += l;
            first += l * u;
            second += l * u * u;
        }
        // Its width at half its height, in source pixels.
        const double mean = first / sum;
        const double half_width = 2.3548 * std::sqrt(second / sum - mean * mean);
        EXPECT_NEAR(mean, 160.5, 0.05) << s.w << " x " << s.h;
        EXPECT_GT(half_width, 1.05) << s.w << " x " << s.h;
        EXPECT_LT(half_width, 1.5) << s.w << " x " << s.h;
    }
}

TEST(CrtLook, RedrawingWhatChangedEqualsDrawingItAll) {
    const table t = greys();
    std::mt19937 random(25);
    frame first;
    for (auto& v : first) v = static_cast<std::uint8_t>(random());
    struct change_case {
        const char* name;
        bool give_rows;  // the caller says which rows may have changed
    };
    for (const size_case& s : sizes)
        for (const change_case c : {change_case{"compared", false}, change_case{"told", true}}) {
            crt_renderer crt(s.w, s.h);
            std::vector<std::uint32_t> kept(static_cast<std::size_t>(s.w) * static_cast<std::size_t>(s.h));
            crt.update(first, t, kept.data(), s.w);
            frame now = first;
            // A band like the scroller's, the top and bottom rows, a single
            // pixel and then a wider change of the row below (whose spots
            // reach the first's lines, drawn across what that left
            // standing), the left edge.
            struct change {
                int top, height, left, width;
            };
            const change changes[] = {{120, 3, 150, 170}, {127, 8, 150, 170}, {0, 13, 150, 170},
                                      {197, 3, 150, 170}, {148, 1, 200, 1},   {149, 1, 180, 60},
                                      {155, 28, 0, 170}};
            for (std::size_t step = 0; step < std::size(changes); ++step) {
                crt_renderer::source_rows rows{};
                const auto [top, height, left, width] = changes[step];
                for (int y = top; y < std::min(top + height, screen_height); ++y) {
                    rows[static_cast<std::size_t>(y)] = true;
                    for (int x = left; x < std::min(left + width, screen_width); ++x)
                        now[static_cast<std::size_t>(y * screen_width + x)] =
                            static_cast<std::uint8_t>(random());
                }
                const std::vector<crt_rect> drawn =
                    crt.update(now, t, kept.data(), s.w, false, c.give_rows ? &rows : nullptr);
                ASSERT_FALSE(drawn.empty());
                std::int64_t area = 0;
                for (std::size_t i = 0; i < drawn.size(); ++i) {
                    area += static_cast<std::int64_t>(drawn[i].w) * drawn[i].h;
                    if (i > 0) {
                        EXPECT_LE(drawn[i - 1].y + drawn[i - 1].h, drawn[i].y) << "apart, top to bottom";
                    }
                }
                EXPECT_LT(area, static_cast<std::int64_t>(s.w) * s.h / 2)
                    << "only what the change reaches is drawn";
                const picture whole = draw(now, t, s.w, s.h);
                ASSERT_EQ(kept, whole.px) << s.w << " x " << s.h << ", " << c.name << ", step " << step;
            }
            // Nothing changed: nothing drawn. The colour table changed: everything.
            EXPECT_TRUE(crt.update(now, t, kept.data(), s.w).empty());
            table other = t;
            other[3 * now[0]] ^= 1;
            EXPECT_EQ(crt.update(now, other, kept.data(), s.w), (std::vector<crt_rect>{{0, 0, s.w, s.h}}));
            EXPECT_EQ(kept, draw(now, other, s.w, s.h).px);
        }
}

TEST(CrtLook, AWholeFrameIsBlackAroundTheBox) {
    const table t = greys();
    const frame f = filled(255);
    for (const auto& [w, h] : {std::pair{1920, 1080}, {1000, 1000}, {960, 720}}) {
        const std::vector<std::uint8_t> rgb = crt_frame_rgb(f, t, w, h);
        ASSERT_EQ(rgb.size(), static_cast<std::size_t>(w) * h * 3);
        const crt_rect box = crt_picture_box(w, h);
        const picture inside = draw(f, t, box.w, box.h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t* at = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
                const bool in = x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h;
                const std::uint32_t want =
                    in ? inside.px[static_cast<std::size_t>((y - box.y) * box.w + (x - box.x))] : 0;
                ASSERT_EQ(at[0], (want >> 16) & 0xFF) << x << ", " << y;
                ASSERT_EQ(at[1], (want >> 8) & 0xFF) << x << ", " << y;
                ASSERT_EQ(at[2], want & 0xFF) << x << ", " << y;
            }
    }
}

}  // namespace
