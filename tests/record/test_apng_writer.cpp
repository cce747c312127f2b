// The APNG writer on made-up images: what a decoder shows at every refresh
// is what was added, runs merge, only changed rectangles are stored, and the
// delays add up to the exact refresh times. And the still-PNG writer beneath
// it, which png_io writes with too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "apng_writer.h"
#include "png_io.h"
#include "png_write.h"
#include "record_support.h"

namespace {

using record::apng_writer;
using record_test::apng_file;

constexpr double period = 359200.0 / 25175000.0;

// A scripted sequence: `repeat` refreshes of an image made by `paint`.
struct step {
    int repeat;
    int seed;  // picks the image; equal seeds give equal images
};

// A case lists its steps in the order they are added. The expected frame count can differ from the
// number of steps, because one long step may need more than one frame.
struct writer_case {
    const char* name;
    apng_writer::colour_type type;
    int width, height;
    std::vector<step> steps;
    std::size_t frames;  // frames the file should hold
};

// Test names, not bytes, when a case fails or ctest lists it.
void PrintTo(const writer_case& c, std::ostream* os) { *os << c.name; }

// Indices (or RGB) that differ between seeds only in a small block, so the
// stored rectangles are small; seed 0 is the background.
std::vector<std::uint8_t> image_for(const writer_case& c, int seed) {
    const int bpp = c.type == apng_writer::colour_type::rgb ? 3 : 1;
    std::vector<std::uint8_t> img(static_cast<std::size_t>(c.width) * c.height * bpp);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            for (int k = 0; k < bpp; ++k) {
                // Background levels run from 0 to 4, so after the scaling by 20 they are 0 to 80.
                int v = (x / 4 + y / 3 + k) % 5;
                // The block is at most 3 by 2 pixels, cut off at the right and bottom edges. Its
                // levels run from 5 to 11, stored as 100 to 220, so it can't match the background.
                // Seed 5 on a 40x30 canvas covers x 5 to 7 and y 5 to 6 with level 10, stored as
                // 200. Going from there to seed 9 changes nothing outside a 7x6 area.
                if (seed && x >= seed % c.width && x < seed % c.width + 3 && y >= seed % c.height &&
                    y < seed % c.height + 2)
                    v = 5 + seed % 7;
                img[(static_cast<std::size_t>(y) * c.width + x) * bpp + k] =
                    static_cast<std::uint8_t>(v * 20);
            }
    return img;
}

// Makes 255 entries, 765 bytes. The first channel equals the index, so no two entries are alike
// and a wrong index shows up as a wrong colour. The third channel wraps at 256.
std::vector<std::uint8_t> palette_for() {
    std::vector<std::uint8_t> p;
    for (int i = 0; i < 255; ++i)
        p.insert(p.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                           static_cast<std::uint8_t>(i * 7)});
    return p;
}

// Turns a picture into the colours a decoder should show, so indexed and RGB cases share one
// comparison. Index 200 becomes 200, 55, 120, since 200 * 7 = 1400 wraps to 120. The highest index
// image_for makes is 220, within the 255 entries.
std::vector<std::uint8_t> as_rgb(const writer_case& c, const std::vector<std::uint8_t>& img) {
    if (c.type == apng_writer::colour_type::rgb) return img;
    const std::vector<std::uint8_t> p = palette_for();
    std::vector<std::uint8_t> rgb;
    for (std::uint8_t i : img) rgb.insert(rgb.end(), {p[3u * i], p[3u * i + 1], p[3u * i + 2]});
    return rgb;
}

class RecordApngWriterRuns : public testing::TestWithParam<writer_case> {};

// Adds the scripted refreshes one at a time, then reads the finished file back and compares
// pictures, frame count and timing with what went in.
TEST_P(RecordApngWriterRuns, DecodesToEveryRefreshWithExactTiming) {
    const writer_case& c = GetParam();
    record_test::scratch_folder folder;
    const auto path = folder.path / "a.png";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::vector<std::uint8_t> palette = palette_for();
    std::vector<std::vector<std::uint8_t>> expected;
    {
        // The writer lives in its own block so that it is gone before the test closes the file
        // under it. A palette is passed for indexed pictures only.
        apng_writer w(f, c.width, c.height, c.type,
                      c.type == apng_writer::colour_type::indexed ? palette : std::vector<std::uint8_t>{},
                      0xFF00FF, 9);
        for (const step& s : c.steps)
            for (int i = 0; i < s.repeat; ++i) {
                const auto img = image_for(c, s.seed);
                w.add(img);
                // One entry for each refresh, not for each stored frame, so merged runs are still
                // checked refresh by refresh.
                expected.push_back(as_rgb(c, img));
            }
        w.finish();
        EXPECT_EQ(w.frames_written(), c.frames);
        EXPECT_EQ(w.refreshes_added(), expected.size());
    }
    // Closing flushes what stdio still buffers; the reader below opens the file by its path and
    // needs all of it.
    std::fclose(f);

    const apng_file a = record_test::read_apng(path);
    EXPECT_EQ(a.width, static_cast<std::uint32_t>(c.width));
    // In PNG, colour type 2 is truecolour and 3 is indexed.
    EXPECT_EQ(a.colour_type, c.type == apng_writer::colour_type::rgb ? 2 : 3);
    // A play count of 1 runs the animation once; 0 would loop it for ever.
    EXPECT_EQ(a.plays, 1u);
    // Stops the test on a mismatch, as the code below reads frame 0 without asking whether there
    // is one.
    ASSERT_EQ(a.frames.size(), c.frames);
    const auto shown = record_test::per_refresh(path);
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(shown[i], expected[i]) << "refresh " << i + 1;

    // Every frame ends within half a delay unit of its exact time.
    double end = 0;
    // Delays are summed as whole ticks of 1/10000 s, so the sum itself gathers no floating-point
    // error. One refresh is about 142.68 ticks. Five refreshes end at 713.4 ticks, while five
    // delays each rounded to 143 would give 715, which is too far off to pass. Rounding has to be
    // done on the end time, not on each delay.
    std::uint64_t ticks = 0;
    for (const auto& fr : a.frames) {
        EXPECT_EQ(fr.delay_den, 10000);
        ticks += fr.delay_num;
        end = static_cast<double>(ticks) / 10000;
        // Finds which refresh boundary this frame should end on: an end of 0.0143 s divided by the
        // period is about 1.002, so refresh 1.
        const double refreshes = std::round(end / period);
        // A frame with the largest delay is cut off in the middle of a run, about 459.3 refreshes
        // long, so its end lies on no refresh boundary. Its continuation is checked instead.
        if (fr.delay_num != 65535) {
            // Half a tick is 0.00005 s; the extra 1e-9 allows for floating-point error.
            EXPECT_NEAR(end, refreshes * period, 0.00005 + 1e-9);
        }
    }
    // The loop accepts any refresh boundary; this ties the last one to the number of refreshes
    // added.
    EXPECT_NEAR(end, static_cast<double>(expected.size()) * period, 0.00005 + 1e-9);
    // After the first, frames store only what changed; the first fills the canvas.
    EXPECT_EQ(a.frames[0].width, a.width);
    for (std::size_t i = 1; i < a.frames.size(); ++i)
        EXPECT_LT(a.frames[i].width * a.frames[i].height, a.width * a.height) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Refreshes, RecordApngWriterRuns,
    testing::Values(
        writer_case{"OneRefresh", apng_writer::colour_type::indexed, 16, 8, {{1, 0}}, 1},
        writer_case{
            "RunsMerge", apng_writer::colour_type::indexed, 40, 30, {{3, 0}, {1, 5}, {4, 9}, {2, 5}}, 4},
        writer_case{"RgbRunsMerge", apng_writer::colour_type::rgb, 40, 30, {{2, 0}, {5, 17}, {1, 0}}, 3},
        writer_case{"EveryRefreshNew",
                    apng_writer::colour_type::rgb,
                    20,
                    10,
                    {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}},
                    5},
        // 500 refreshes are 7.1 s, past the largest 16-bit delay: a continuation frame follows.
        writer_case{"LongStillIsContinued",
                    apng_writer::colour_type::indexed,
                    12,
                    12,
                    {{2, 3}, {500, 0}, {1, 4}},
                    4}),
    [](const auto& test) { return std::string(test.param.name); });

// Writes each kind of picture at no compression, the fastest level and the best, and expects the
// reader to give back identical data.
TEST(RecordPngWrite, StillImagesDecodeExactlyWithLibpng) {
    record_test::scratch_folder folder;
    std::vector<std::uint8_t> pixels(37 * 11), palette(256 * 3), rgb(37 * 11 * 3);
    // 31 is odd and there are 407 pixels, so every value from 0 to 255 occurs and the full
    // 256-entry palette is put to use.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 31);
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 13 + 1);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7);
    for (int level : {0, 1, 9}) {
        SCOPED_TRACE(level);
        png_write::indexed((folder.path / "i.png").string(), 37, 11, pixels, palette, level);
        png_write::rgb((folder.path / "c.png").string(), 37, 11, rgb, level);
        const png_io::indexed_image got = png_io::read_indexed((folder.path / "i.png").string());
        EXPECT_EQ(got.width, 37);
        EXPECT_EQ(got.height, 11);
        EXPECT_EQ(got.pixels, pixels);
        EXPECT_EQ(got.palette, palette);
        int w = 0, h = 0;
        EXPECT_EQ(png_io::read_rgb((folder.path / "c.png").string(), w, h), rgb);
    }
}

// A folder of frames keeps one encoder a worker: what it writes after other
// images, other sizes and other levels is what a fresh one writes.
TEST(RecordPngWrite, AnEncoderUsedAgainWritesWhatAFreshOneWrites) {
    record_test::scratch_folder folder;
    struct image_case {
        int width, height, level, seed;
        bool rgb;
    };
    // The order matters: same size with new content, a much larger picture, RGB at another level,
    // the same picture twice, back to the very first, then level 0. State left over from one
    // picture would show in the next.
    const std::vector<image_case> images = {
        {37, 11, 1, 1, false}, {37, 11, 1, 2, false}, {320, 200, 1, 3, false}, {16, 4, 9, 4, true},
        {16, 4, 9, 4, true},   {37, 11, 1, 1, false}, {5, 5, 0, 6, true}};
    std::vector<std::uint8_t> palette(256 * 3);
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 5);
    // Declared outside the loop so that it carries its state from picture to picture.
    png_write::encoder reused;
    for (std::size_t n = 0; n < images.size(); ++n) {
        const image_case& c = images[n];
        SCOPED_TRACE(n);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.width) * c.height * (c.rgb ? 3 : 1));
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>((i / 7) * static_cast<std::size_t>(c.seed) + i % 3);
        const auto again = folder.path / "again.png", fresh = folder.path / "fresh.png";
        if (c.rgb) {
            reused.rgb(again.string(), c.width, c.height, pixels, c.level);
            png_write::rgb(fresh.string(), c.width, c.height, pixels, c.level);
        } else {
            reused.indexed(again.string(), c.width, c.height, pixels, palette, c.level);
            png_write::indexed(fresh.string(), c.width, c.height, pixels, palette, c.level);
        }
        EXPECT_EQ(record_test::read_file(again), record_test::read_file(fresh));
        // The compressed rows are compared on their own too, straight after the same encoder has
        // written a file.
        const auto stream = reused.deflate_rows(pixels, c.width, c.height, c.rgb ? 3 : 1, c.level);
        EXPECT_EQ(std::vector<std::uint8_t>(stream.begin(), stream.end()),
                  png_write::deflate_rows(pixels, c.width, c.height, c.rgb ? 3 : 1, c.level));
    }
    // zlib has no level 10; the encoder goes on working after refusing it.
    const std::vector<std::uint8_t> small(2 * 2 * 3, 77);
    EXPECT_THROW(reused.rgb((folder.path / "bad.png").string(), 2, 2, small, 10), std::runtime_error);
    const auto stream = reused.deflate_rows(small, 2, 2, 3, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(stream.begin(), stream.end()),
              png_write::deflate_rows(small, 2, 2, 3, 1));
}

// The art generator writes through png_io: the same writer, at the best compression.
TEST(RecordPngWrite, IsWhatPngIoWritesWith) {
    record_test::scratch_folder folder;
    png_io::indexed_image image{5, 3, {0, 1, 2, 3, 4, 4, 3, 2, 1, 0, 1, 1, 2, 2, 0}, {}};
    // Fifteen bytes make five entries, just enough for the indices 0 to 4 above.
    for (int i = 0; i < 5 * 3; ++i) image.palette.push_back(static_cast<std::uint8_t>(i * 17));
    std::vector<std::uint8_t> rgb(5 * 3 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(255 - i * 5);
    png_io::write_indexed((folder.path / "io-i.png").string(), image);
    png_io::write_rgb((folder.path / "io-c.png").string(), 5, 3, rgb);
    png_write::indexed((folder.path / "i.png").string(), 5, 3, image.pixels, image.palette, 9);
    png_write::rgb((folder.path / "c.png").string(), 5, 3, rgb, 9);
    EXPECT_EQ(record_test::read_file(folder.path / "io-i.png"),
              record_test::read_file(folder.path / "i.png"));
    EXPECT_EQ(record_test::read_file(folder.path / "io-c.png"),
              record_test::read_file(folder.path / "c.png"));
    // Equal files could both be wrong, so they are also read back and compared with the source.
    const png_io::indexed_image back = png_io::read_indexed((folder.path / "io-i.png").string());
    EXPECT_EQ(back.pixels, image.pixels);
    EXPECT_EQ(back.palette, image.palette);
    int w = 0, h = 0;
    EXPECT_EQ(png_io::read_rgb((folder.path / "io-c.png").string(), w, h), rgb);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
}

// Ten bytes are too few for 4x4 indexed pixels (16) and for 2x5 RGB (30). They do fit 2x5 indexed,
// so the second call is refused for its empty palette alone.
TEST(RecordPngWrite, RefusesSizesThatDoNotMatch) {
    record_test::scratch_folder folder;
    std::vector<std::uint8_t> pixels(10), palette(9);
    EXPECT_THROW(png_write::indexed((folder.path / "i.png").string(), 4, 4, pixels, palette, 1),
                 std::invalid_argument);
    EXPECT_THROW(png_write::indexed((folder.path / "j.png").string(), 2, 5, pixels, {}, 1),
                 std::invalid_argument);
    EXPECT_THROW(png_write::rgb((folder.path / "k.png").string(), 2, 5, pixels, 1), std::invalid_argument);
    EXPECT_TRUE(folder.names().empty()) << "nothing is written for a refused image";
}

// 4x4 needs 16 indices and gets 10. The refused picture doesn't count as added, which is why
// finish then finds no image.
TEST(RecordApngWriter, RefusesSizesThatDoNotMatch) {
    record_test::scratch_folder folder;
    std::vector<std::uint8_t> pixels(10), palette(9);
    std::FILE* f = std::fopen((folder.path / "a.png").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    {
        apng_writer w(f, 4, 4, apng_writer::colour_type::indexed, palette, 0, 1);
        EXPECT_THROW(w.add(pixels), std::invalid_argument);
        EXPECT_THROW(w.finish(), std::logic_error);  // no image at all
    }
    std::fclose(f);
}

}  // namespace
