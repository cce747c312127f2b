// The pixel encoders: the bytes each writes decoded as a terminal would
// (pixel_screen.h) and held, pixel for pixel, to the headless run's
// refreshes laid out as the encoder says (4:3, centred, nearest source
// pixel); what each refresh sends held to the box that changed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "colour.h"
#include "headless.h"
#include "intro_program.h"
#include "iterm_encoder.h"
#include "kitty_encoder.h"
#include "layout.h"
#include "pixel_place.h"
#include "pixel_screen.h"
#include "png_io.h"
#include "png_write.h"
#include "scripted_run.h"
#include "sixel_encoder.h"

namespace {

using namespace platform::term;
using test_pixels::percent_colour;
using test_pixels::sixel_screen;

// The source pixel nearest to output pixel i's centre, of `sources` over `outputs`.
int nearest(int i, int outputs, int sources) {
    return std::min(sources - 1, static_cast<int>((2LL * i + 1) * sources / (2LL * outputs)));
}

percent_colour expected_colour(std::span<const std::uint8_t, framebuffer_size> pixels,
                               std::span<const std::uint8_t, platform::dac_size> dac,
                               const pixel_box& picture, int x, int y) {
    const int sx = nearest(x, picture.w, screen_width);
    const int sy = nearest(y, picture.h, screen_height);
    const std::size_t c = pixels[static_cast<std::size_t>(sy) * screen_width + static_cast<std::size_t>(sx)];
    auto pct = [&](int k) { return (dac[c * 3 + static_cast<std::size_t>(k)] * 100 + 31) / 63; };
    return {pct(0), pct(1), pct(2)};
}

// How many pixels of the picture differ from the refresh; none outside it is drawn.
struct comparison {
    long wrong = 0;
    long outside = 0;
    std::string first;
};
comparison compare(const sixel_screen& screen, std::span<const std::uint8_t, framebuffer_size> pixels,
                   std::span<const std::uint8_t, platform::dac_size> dac, const pixel_box& picture) {
    comparison c;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const bool inside =
                x >= picture.x && x < picture.x + picture.w && y >= picture.y && y < picture.y + picture.h;
            const percent_colour shown = screen.at(x, y);
            if (!inside) {
                if (shown != percent_colour{}) ++c.outside;
                continue;
            }
            const percent_colour want = expected_colour(pixels, dac, picture, x - picture.x, y - picture.y);
            if (shown != want && c.wrong++ == 0) {
                std::ostringstream s;
                s << "(" << x << ", " << y << ") shows " << shown.r << "," << shown.g << "," << shown.b
                  << " for " << want.r << "," << want.g << "," << want.b;
                c.first = s.str();
            }
        }
    return c;
}

struct sixel_case {
    const char* name;
    int columns, rows, cell_width, cell_height;
    int factor;       // the whole factor the picture is laid out at (0: none)
    int check_every;  // refreshes between whole comparisons (the screen is drawn on by every one)
    bool shared;      // the terminal shares its registers among pictures
};

void PrintTo(const sixel_case& c, std::ostream* out) { *out << c.name; }

class SixelEncoder : public testing::TestWithParam<sixel_case> {};

// The whole intro, every refresh drawn: after each compared, the screen
// shows exactly that refresh (in sixel's whole percent); each refresh after
// the first paints only within the output pixels of the source pixels that
// changed, unless the colours changed; a refresh that changed nothing
// sends nothing.
TEST_P(SixelEncoder, ShowsEveryRefreshExactlyAndSendsOnlyTheChangedBox) {
    const sixel_case& c = GetParam();
    const layout at = fit_picture(c.columns, c.rows);
    sixel_encoder encoder({.cell_width = c.cell_width,
                           .cell_height = c.cell_height,
                           .registers = 256,
                           .shared_registers = c.shared,
                           .private_registers_before = c.shared});
    encoder.reset(at);
    EXPECT_EQ(encoder.on_leaving(), c.shared ? "\x1b[?1070h" : "");
    const pixel_box picture = encoder.place().picture;
    EXPECT_EQ(encoder.place().factor, c.factor);
    if (c.factor > 0) {
        EXPECT_EQ(picture.w, 320 * c.factor);
        EXPECT_EQ(picture.h, 240 * c.factor);
    }
    // Centred above the last row.
    const int area_w = c.columns * c.cell_width, area_h = (c.rows - 1) * c.cell_height;
    EXPECT_EQ(picture.x, (area_w - picture.w) / 2);
    EXPECT_EQ(picture.y, (area_h - picture.h) / 2);
    EXPECT_LE(std::abs(picture.w * 3 - picture.h * 4), 4);  // 4:3 to the pixel

    sixel_screen screen(c.columns, c.rows, c.cell_width, c.cell_height);
    std::vector<std::uint8_t> last_pixels, last_dac;
    int drawn = 0, compared = 0, silent = 0;
    std::uint64_t scroller_bytes = 0, scroller_refreshes = 0, whole_bytes = 0;
    platform::headless_script script;
    script.key_at_refresh = 1300;
    script.on_refresh = [&](platform::machine&, std::uint64_t number, const platform::video_state& shown) {
        if (shown.mode != video_mode_graphics || !screen.error.empty() || testing::Test::HasFailure()) return;
        std::string bytes;
        const bool wrote = encoder.draw(shown.pixels, shown.dac, bytes);
        const bool same = !last_pixels.empty() &&
                          std::equal(last_pixels.begin(), last_pixels.end(), shown.pixels.begin()) &&
                          std::equal(last_dac.begin(), last_dac.end(), shown.dac.begin());
        if (same) {
            EXPECT_FALSE(wrote) << "refresh " << number << " changed nothing but was sent";
            EXPECT_TRUE(bytes.empty());
            ++silent;
        } else {
            ASSERT_TRUE(wrote) << "refresh " << number;
        }
        screen.feed(bytes);
        ASSERT_EQ(screen.error, "") << "refresh " << number;
        const test_pixels::painted_box painted = screen.take_painted();
        if (wrote && drawn > 0 && !last_pixels.empty() &&
            std::equal(last_dac.begin(), last_dac.end(), shown.dac.begin())) {
            // The colours stayed: only the output pixels that read a changed source pixel.
            int sx0 = 320, sx1 = -1, sy0 = 200, sy1 = -1;
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 320; ++x)
                    if (last_pixels[static_cast<std::size_t>(y * 320 + x)] !=
                        shown.pixels[static_cast<std::size_t>(y * 320 + x)]) {
                        sx0 = std::min(sx0, x), sx1 = std::max(sx1, x), sy0 = std::min(sy0, y),
                        sy1 = std::max(sy1, y);
                    }
            if (!painted.empty()) {
                // Within the cells that the output pixels reading them touch.
                int ox0 = 0, ox1 = picture.w - 1, oy0 = 0, oy1 = picture.h - 1;
                while (nearest(ox0, picture.w, 320) < sx0) ++ox0;
                while (nearest(ox1, picture.w, 320) > sx1) --ox1;
                while (nearest(oy0, picture.h, 200) < sy0) ++oy0;
                while (nearest(oy1, picture.h, 200) > sy1) --oy1;
                const int cw = c.cell_width, ch = c.cell_height;
                EXPECT_GE(painted.x0, std::max(picture.x, (picture.x + ox0) / cw * cw))
                    << "refresh " << number;
                EXPECT_LE(painted.x1, (picture.x + ox1) / cw * cw + cw - 1) << "refresh " << number;
                EXPECT_GE(painted.y0, std::max(picture.y, (picture.y + oy0) / ch * ch))
                    << "refresh " << number;
                EXPECT_LE(painted.y1, (picture.y + oy1) / ch * ch + ch - 1) << "refresh " << number;
                // And every pixel of those cells within the picture is painted.
                EXPECT_EQ(painted.x0 % cw == 0 || painted.x0 == picture.x, true) << "refresh " << number;
                EXPECT_EQ(painted.y0 % ch == 0 || painted.y0 == picture.y, true) << "refresh " << number;
            }
            if (number > 900 && number < 1300) {
                scroller_bytes += bytes.size();
                ++scroller_refreshes;
            }
        } else if (wrote && drawn > 0) {
            // A new colour table: the whole picture again.
            EXPECT_EQ(painted.x0, picture.x) << "refresh " << number;
            EXPECT_EQ(painted.x1, picture.x + picture.w - 1) << "refresh " << number;
            EXPECT_EQ(painted.y0, picture.y) << "refresh " << number;
            EXPECT_EQ(painted.y1, picture.y + picture.h - 1) << "refresh " << number;
        }
        if (wrote) ++drawn;
        last_pixels.assign(shown.pixels.begin(), shown.pixels.end());
        last_dac.assign(shown.dac.begin(), shown.dac.end());
        if (number == 1000) {
            // The same refresh as one whole picture, for the bytes it takes.
            sixel_encoder whole({.cell_width = c.cell_width,
                                 .cell_height = c.cell_height,
                                 .registers = 256,
                                 .shared_registers = false,
                                 .private_registers_before = false});
            whole.reset(at);
            std::string all;
            whole.draw(shown.pixels, shown.dac, all);
            whole_bytes = all.size();
        }
        if (drawn % c.check_every == 0) {
            const comparison k = compare(screen, shown.pixels, shown.dac, picture);
            ++compared;
            ASSERT_EQ(k.wrong, 0) << "refresh " << number << ": " << k.first;
            ASSERT_EQ(k.outside, 0) << "refresh " << number << ": drawn outside the picture";
        }
    };
    platform::run_headless(intro_program(), std::move(script));
    EXPECT_GT(drawn, 1000);
    EXPECT_GE(compared, drawn / c.check_every);
    EXPECT_GT(compared, 10);
    ASSERT_GT(scroller_refreshes, 100u);
    // The scroller's box, not the picture: far fewer bytes a refresh than
    // the whole picture of one of them.
    EXPECT_LT(scroller_bytes / scroller_refreshes * 10, whole_bytes)
        << scroller_bytes / scroller_refreshes << " bytes a scroller refresh, " << whole_bytes
        << " the whole";
}

INSTANTIATE_TEST_SUITE_P(Layouts, SixelEncoder,
                         testing::Values(sixel_case{"xterm_80x25_6x13", 80, 25, 6, 13, 1, 1, false},
                                         sixel_case{"shared_registers_80x25_6x13", 80, 25, 6, 13, 1, 1, true},
                                         sixel_case{"cells_8x16_100x40", 100, 40, 8, 16, 2, 7, false},
                                         sixel_case{"three_steps_130x47_8x16", 130, 47, 8, 16, 3, 97, true},
                                         sixel_case{"below_one_step_40x15_6x13", 40, 15, 6, 13, 0, 1, false}),
                         [](const testing::TestParamInfo<sixel_case>& p) {
                             return std::string(p.param.name);
                         });

// With fewer registers than the picture has colours, no image defines more
// than it has, and every pixel shows one of its image's colours.
TEST(SixelEncoderRegisters, NoImageDefinesMoreRegistersThanTheTerminalHas) {
    const layout at = fit_picture(80, 25);
    for (const int registers : {16, 64}) {
        SCOPED_TRACE(std::to_string(registers) + " registers");
        // Shared registers are not used with fewer than 256.
        sixel_encoder encoder({.cell_width = 8,
                               .cell_height = 16,
                               .registers = registers,
                               .shared_registers = true,
                               .private_registers_before = true});
        encoder.reset(at);
        sixel_screen screen(80, 25, 8, 16);
        platform::headless_script script;
        script.key_at_refresh = 1000;
        script.record = [](std::uint64_t r) { return r == 600 || r == 999; };
        const platform::headless_result run = platform::run_headless(intro_program(), std::move(script));
        ASSERT_EQ(run.frames.size(), 2u);
        for (const auto& f : run.frames) {
            std::string bytes;
            encoder.draw(f.pixels, f.dac, bytes);
            screen.feed(bytes);
        }
        ASSERT_EQ(screen.error, "");
        EXPECT_LE(screen.most_registers_in_an_image, registers);
        EXPECT_GT(screen.most_registers_in_an_image, 0);
        // Every pixel of the picture drawn.
        const pixel_box p = encoder.place().picture;
        for (int y = p.y; y < p.y + p.h; ++y)
            for (int x = p.x; x < p.x + p.w; ++x) ASSERT_NE(screen.at(x, y), percent_colour{});
    }
}

// The changed source pixels as boxes: runs of changed rows apart, each as
// wide as its changes; every changed pixel in one, none overlapping.
struct boxes_case {
    const char* name;
    std::vector<pixel_box> changes;  // rectangles of pixels made to differ
    std::vector<pixel_box> expected;
    std::size_t most;
};

TEST(PixelChangedBoxes, RunsOfChangedRowsApartAreBoxesOfTheirOwn) {
    const std::vector<boxes_case> cases = {
        {"nothing", {}, {}, 8},
        {"one", {{.x = 10, .y = 20, .w = 30, .h = 5}}, {{.x = 10, .y = 20, .w = 30, .h = 5}}, 8},
        {"two_far_apart",
         {{.x = 10, .y = 20, .w = 30, .h = 5}, {.x = 200, .y = 100, .w = 5, .h = 50}},
         {{.x = 10, .y = 20, .w = 30, .h = 5}, {.x = 200, .y = 100, .w = 5, .h = 50}},
         8},
        // Four unchanged rows between: one box, as wide as both.
        {"close_runs_merge",
         {{.x = 10, .y = 20, .w = 30, .h = 5}, {.x = 100, .y = 29, .w = 5, .h = 2}},
         {{.x = 10, .y = 20, .w = 95, .h = 11}},
         8},
        {"five_rows_between_split",
         {{.x = 10, .y = 20, .w = 30, .h = 5}, {.x = 100, .y = 30, .w = 5, .h = 2}},
         {{.x = 10, .y = 20, .w = 30, .h = 5}, {.x = 100, .y = 30, .w = 5, .h = 2}},
         8},
        // More runs than boxes allowed: the last takes in the rest.
        {"at_most_three",
         {{.x = 0, .y = 0, .w = 1, .h = 1},
          {.x = 1, .y = 10, .w = 1, .h = 1},
          {.x = 2, .y = 20, .w = 1, .h = 1},
          {.x = 3, .y = 30, .w = 1, .h = 1},
          {.x = 319, .y = 199, .w = 1, .h = 1}},
         {{.x = 0, .y = 0, .w = 1, .h = 1},
          {.x = 1, .y = 10, .w = 1, .h = 1},
          {.x = 2, .y = 20, .w = 318, .h = 180}},
         3},
    };
    for (const boxes_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> a(framebuffer_size, 7), b(framebuffer_size, 7);
        for (const pixel_box& r : c.changes)
            for (int y = r.y; y < r.y + r.h; ++y)
                for (int x = r.x; x < r.x + r.w; ++x) b[static_cast<std::size_t>(y * 320 + x)] = 9;
        const auto boxes = changed_boxes(
            std::span<const std::uint8_t, framebuffer_size>(a.data(), framebuffer_size),
            std::span<const std::uint8_t, framebuffer_size>(b.data(), framebuffer_size), 4, c.most);
        EXPECT_EQ(boxes, c.expected);
    }
}

TEST(SixelEncoderRegisters, PercentOfTheSixBitComponentsRoundsToNearest) {
    EXPECT_EQ(sixel_percent(0), 0);
    EXPECT_EQ(sixel_percent(63), 100);
    EXPECT_EQ(sixel_percent(1), 2);    // 1.59
    EXPECT_EQ(sixel_percent(32), 51);  // 50.79
    EXPECT_EQ(sixel_percent(21), 33);  // 33.33
}

// zlib both ways, as the host hands the encoders its deflate.
bool deflate(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    out.resize(size);
    if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 6) != Z_OK) return false;
    out.resize(size);
    return true;
}
std::vector<std::uint8_t> inflate(const std::vector<std::uint8_t>& bytes, std::size_t size) {
    std::vector<std::uint8_t> out(size + 1);
    uLongf got = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &got, bytes.data(), static_cast<uLong>(bytes.size())) != Z_OK) return {};
    out.resize(got);
    return out;
}

struct kitty_case {
    const char* name;
    int columns, rows, cell_width, cell_height;
    bool compressed;
};
void PrintTo(const kitty_case& c, std::ostream* out) { *out << c.name; }

class KittyEncoder : public testing::TestWithParam<kitty_case> {};

// The whole intro through the kitty encoder: after every refresh the
// picture the terminal holds is the refresh's 320 x 200 pixels, placed once
// over a 4:3 box of whole cells; the first command sends it whole (in
// chunks), each later one only changed boxes or, with new colours, the
// whole frame; what it sends is far less than the picture each refresh;
// leaving deletes it.
TEST_P(KittyEncoder, HoldsEveryRefreshAndPlacesItOnceAtFourByThree) {
    const kitty_case& c = GetParam();
    const layout at = fit_picture(c.columns, c.rows);
    kitty_encoder encoder({.cell_width = c.cell_width,
                           .cell_height = c.cell_height,
                           .image_id = 77,
                           .deflate = c.compressed ? deflater(deflate) : deflater()});
    encoder.reset(at);
    const pixel_box box = encoder.place().picture;
    EXPECT_EQ(box.x % c.cell_width, 0);
    EXPECT_EQ(box.y % c.cell_height, 0);
    EXPECT_EQ(box.w % c.cell_width, 0);
    EXPECT_EQ(box.h % c.cell_height, 0);
    // 4:3 within half a cell each way, and centred above the last row.
    EXPECT_LE(std::abs(box.w * 3 - box.h * 4), 3 * c.cell_width + 4 * c.cell_height);
    EXPECT_LE(std::abs(c.columns * c.cell_width - box.w - 2 * box.x), 2 * c.cell_width);
    EXPECT_LE(box.y + box.h, (c.rows - 1) * c.cell_height);

    test_pixels::kitty_screen screen(inflate);
    int drawn = 0;
    std::uint64_t scroller_bytes = 0, scroller_refreshes = 0;
    platform::headless_script script;
    script.key_at_refresh = 1300;
    script.on_refresh = [&](platform::machine&, std::uint64_t number, const platform::video_state& shown) {
        if (shown.mode != video_mode_graphics || testing::Test::HasFailure()) return;
        std::string bytes;
        const bool wrote = encoder.draw(shown.pixels, shown.dac, bytes);
        const std::size_t before = screen.commands;
        screen.feed(bytes);
        ASSERT_EQ(screen.error, "") << "refresh " << number;
        if (drawn == 0) {
            ASSERT_TRUE(wrote);
            ASSERT_TRUE(bytes.find("\x1b_Ga=t,i=77,f=24,s=320,v=200,q=2") != std::string::npos);
            // The protocol's chunks: the first with the keys and m=1, the
            // others with m alone, the last m=0.
            if (bytes.size() > 5000) {
                EXPECT_NE(bytes.find(c.compressed ? ",o=z,m=1;" : ",q=2,m=1;"), std::string::npos);
                EXPECT_NE(bytes.find("\x1b\\\x1b_Gm=1;"), std::string::npos);
                EXPECT_NE(bytes.find("\x1b\\\x1b_Gm=0;"), std::string::npos);
            }
        } else if (wrote) {
            EXPECT_EQ(bytes.find("a=t"), std::string::npos)
                << "refresh " << number << " sent the picture again";
            // Every frame edit in one chunk.
            for (std::size_t edit = bytes.find("\x1b_Ga=f"); edit != std::string::npos;
                 edit = bytes.find("\x1b_Ga=f", edit + 1)) {
                const std::size_t keys_end = bytes.find(';', edit);
                ASSERT_NE(keys_end, std::string::npos);
                EXPECT_EQ(bytes.compare(keys_end - 3, 3, "m=0"), 0)
                    << "refresh " << number
                    << ": a frame edit in chunks: " << bytes.substr(edit, keys_end - edit);
            }
            EXPECT_EQ(bytes.find("a=p"), std::string::npos) << "refresh " << number << " placed it again";
        }
        if (wrote) ++drawn;
        if (!wrote) {
            EXPECT_EQ(screen.commands, before);
        }
        if (number > 900 && number < 1300 && wrote) {
            scroller_bytes += bytes.size();
            ++scroller_refreshes;
        }
        ASSERT_EQ(screen.images.count(77), 1u);
        const auto& im = screen.images.at(77);
        ASSERT_TRUE(im.placed);
        EXPECT_EQ(im.column * c.cell_width, box.x);
        EXPECT_EQ(im.row * c.cell_height, box.y);
        EXPECT_EQ(im.columns * c.cell_width, box.w);
        EXPECT_EQ(im.rows * c.cell_height, box.h);
        const std::vector<std::uint8_t> want = platform::frame_rgb(shown.pixels, shown.dac);
        ASSERT_TRUE(im.rgb == want) << "refresh " << number << ": the picture held is not the refresh";
    };
    platform::run_headless(intro_program(), std::move(script));
    EXPECT_GT(drawn, 1000);
    ASSERT_GT(scroller_refreshes, 100u);
    // Far less than the picture's 192,000 bytes each scroller refresh.
    EXPECT_LT(scroller_bytes / scroller_refreshes, c.compressed ? 6000u : 40000u);
    std::string leaving = encoder.on_leaving();
    screen.feed(leaving);
    EXPECT_EQ(screen.error, "");
    EXPECT_EQ(screen.images.count(77), 0u) << "leaving does not delete the picture";
}

INSTANTIATE_TEST_SUITE_P(Layouts, KittyEncoder,
                         testing::Values(kitty_case{"kitty_71x22_9x18_zlib", 71, 22, 9, 18, true},
                                         kitty_case{"wide_200x40_10x20_zlib", 200, 40, 10, 20, true},
                                         kitty_case{"uncompressed_80x25_8x16", 80, 25, 8, 16, false}),
                         [](const testing::TestParamInfo<kitty_case>& p) {
                             return std::string(p.param.name);
                         });

// PNG both ways: the one writer in memory, as the host hands it to the
// encoder, and libpng's reading (from a file of the test's own).
bool write_png(int width, int height, std::span<const std::uint8_t> pixels,
               std::span<const std::uint8_t> palette, std::vector<std::uint8_t>& out) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&buffer, &size);
    if (!memory) return false;
    png_write::encoder().indexed(memory, width, height, pixels, palette, 6);
    std::fclose(memory);
    out.assign(buffer, buffer + size);
    std::free(buffer);
    return true;
}
std::vector<std::uint8_t> read_png(const std::vector<std::uint8_t>& png, int& width, int& height) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("bbs-iterm-" + std::to_string(getpid()) + ".png");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    std::vector<std::uint8_t> rgb;
    try {
        rgb = png_io::read_rgb(file.string(), width, height);
    } catch (const std::exception&) {
    }
    std::filesystem::remove(file);
    return rgb;
}

// The whole intro as iTerm2's inline images: after every refresh compared,
// the screen shows that refresh laid out over its 4:3 box of whole cells,
// each pixel the nearest source pixel's colour; after the first, each
// refresh's images cover only cells over changed pixels, in far fewer bytes.
TEST(ItermEncoder, ShowsEveryRefreshOverWholeCells) {
    const int columns = 80, rows = 25, cw = 9, ch = 18;
    const layout at = fit_picture(columns, rows);
    iterm_encoder encoder({.cell_width = cw, .cell_height = ch, .png = write_png});
    encoder.reset(at);
    const pixel_box box = encoder.place().picture;
    EXPECT_EQ(box.x % cw, 0);
    EXPECT_EQ(box.y % ch, 0);
    test_pixels::iterm_screen screen(columns, rows, cw, ch, read_png);
    int drawn = 0, compared = 0;
    std::uint64_t scroller_bytes = 0, scroller_refreshes = 0, whole_bytes = 0;
    platform::headless_script script;
    script.key_at_refresh = 1300;
    script.on_refresh = [&](platform::machine&, std::uint64_t number, const platform::video_state& shown) {
        if (shown.mode != video_mode_graphics || testing::Test::HasFailure()) return;
        std::string bytes;
        const bool wrote = encoder.draw(shown.pixels, shown.dac, bytes);
        screen.feed(bytes);
        ASSERT_EQ(screen.error, "") << "refresh " << number;
        if (number == 1000) {
            iterm_encoder whole({.cell_width = cw, .cell_height = ch, .png = write_png});
            whole.reset(at);
            std::string all;
            whole.draw(shown.pixels, shown.dac, all);
            whole_bytes = all.size();
        }
        if (wrote) ++drawn;
        if (number > 900 && number < 1300 && wrote) {
            scroller_bytes += bytes.size();
            ++scroller_refreshes;
        }
        if (drawn % 13 != 0 && number < 1300) return;
        ++compared;
        for (int y = 0; y < box.h; ++y)
            for (int x = 0; x < box.w; ++x) {
                const std::size_t c = shown.pixels[static_cast<std::size_t>(nearest(y, box.h, 200) * 320 +
                                                                            nearest(x, box.w, 320))];
                const std::uint8_t* got = screen.at(box.x + x, box.y + y);
                for (std::size_t k = 0; k < 3; ++k)
                    ASSERT_EQ(got[k], platform::expand6(shown.dac[c * 3 + k]))
                        << "refresh " << number << " at " << x << ", " << y;
            }
    };
    platform::run_headless(intro_program(), std::move(script));
    EXPECT_GT(compared, 50);
    ASSERT_GT(scroller_refreshes, 100u);
    EXPECT_LT(scroller_bytes / scroller_refreshes * 5, whole_bytes);
}

}  // namespace
