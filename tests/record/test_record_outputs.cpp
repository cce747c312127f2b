// What the recorder writes, decoded and compared with the headless frames:
// exactly for PNG frames and the animated PNG, closely for lossy video.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "colour.h"
#include "intro_program.h"
#include "png_io.h"
#include "record_support.h"
#include "text_image.h"
#include "vga_tables.h"

namespace {

namespace fs = std::filesystem;
using record_test::headless_frames;
using record_test::run_recorder;
using record_test::scratch_folder;

// Kept as a quotient, about 70.0863 refreshes a second, so times and refresh counts convert
// without a rounded constant: 20 s is 1401.73 refreshes, which is why a recording of 20 s is
// expected to hold 1402.
constexpr double refresh_hz = 25175000.0 / 359200.0;

// The number is padded to six digits so that sorting names as text also sorts them by refresh;
// without the padding frame-1200 would come before frame-60. That holds up to refresh 999999.
std::string frame_name(std::uint64_t refresh) {
    // Large enough for any 64-bit number: 6 characters before it, at most 20 digits, 4 for the
    // extension and the closing zero make 31.
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(refresh));
    return name;
}

// A headless frame as the recorder's crop and scale make it, in RGB.
std::vector<std::uint8_t> shaped_rgb(const platform::frame& f, int x0, int y0, int w, int h, int scale) {
    const std::vector<std::uint8_t> rgb = platform::frame_rgb(f);
    std::vector<std::uint8_t> out;
    // Dividing the output position by scale repeats each source pixel scale times both ways. With
    // crop 100x50+200+140 and scale 3, output pixel (299, 149) reads source pixel (200 + 99, 140 +
    // 49) = (299, 189). Nothing is clipped, so the crop must lie inside the 320 x 200 frame.
    for (int y = 0; y < h * scale; ++y)
        for (int x = 0; x < w * scale; ++x)
            for (int k = 0; k < 3; ++k)
                out.push_back(rgb[(static_cast<std::size_t>(y0 + y / scale) * 320 + x0 + x / scale) * 3 + k]);
    return out;
}

// One set of recorder options with the refreshes and the picture area they must produce. Several
// fields restate in numbers what args says in text, so the two have to be changed together.
struct directory_case {
    const char* name;
    // Options alone; the test appends the output path as the last argument.
    std::vector<std::string> args;
    std::optional<std::uint64_t> key_refresh;  // the key the same args press, for the reference run
    std::uint64_t first, last;                 // refreshes expected; last 0: to the end
    // The crop is in source pixels, before scaling, so the image files measure crop_w * scale by
    // crop_h * scale.
    int crop_x, crop_y, crop_w, crop_h, scale;
};

// Test names, not bytes, when a case fails or ctest lists it.
void PrintTo(const directory_case& c, std::ostream* os) { *os << c.name; }

class RecordFrameDirectory : public testing::TestWithParam<directory_case> {};

// Records into a folder, plays the same intro headless, then checks first the set of file names
// and then each image. Whole unscaled screens are compared by hash, cropped or scaled ones pixel
// by pixel and with their colour table.
TEST_P(RecordFrameDirectory, HoldsEveryRefreshExactlyAsTheHeadlessDisplayShowedIt) {
    const directory_case& c = GetParam();
    scratch_folder folder;
    std::vector<std::string> args = c.args;
    args.push_back("frames/");
    const auto r = run_recorder(args, folder.path);
    ASSERT_EQ(r.status(), 0) << r.err;
    EXPECT_EQ(r.err, "") << "no progress bar when standard error is not a terminal";
    EXPECT_EQ(folder.names(), std::vector<std::string>{"frames"}) << "nothing left beside the output";

    const bool whole = c.crop_w == 320 && c.crop_h == 200 && c.scale == 1;
    const std::uint64_t last_needed = c.last ? c.last : 0;
    // Cropped cases pass their last refresh because their branch below reads ref.frames up to
    // index last - 1; whole-screen cases pass 0 and read just the hashes. The key must be the one
    // the recorder gets, or the two runs part at that refresh.
    const auto ref = headless_frames(whole ? 0 : last_needed, c.key_refresh);
    const std::uint64_t last = c.last ? c.last : ref.hashes.size();
    // Guards the lookups by n - 1 below: refreshes count from 1, the vectors from 0.
    ASSERT_LE(last, ref.hashes.size());

    // Files keep the refresh number of the whole run, not a count from the start of the excerpt:
    // with --from 1 the first is frame-000071.png. Comparing full lists finds both missing and
    // surplus files.
    std::vector<std::string> expected_names;
    for (std::uint64_t n = c.first; n <= last; ++n) expected_names.push_back(frame_name(n));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder.path / "frames"))
        names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, expected_names);

    for (std::uint64_t n = c.first; n <= last; ++n) {
        // Indexed colour with that refresh's whole colour table (read_indexed refuses anything else).
        const png_io::indexed_image img =
            png_io::read_indexed((folder.path / "frames" / frame_name(n)).string());
        // 256 entries of three bytes. Asserted before the lookup below, since a pixel of 255 reads
        // up to byte 767.
        ASSERT_EQ(img.palette.size(), 768u) << n;
        std::vector<std::uint8_t> rgb(img.pixels.size() * 3);
        for (std::size_t p = 0; p < img.pixels.size(); ++p)
            std::memcpy(&rgb[3 * p], &img.palette[3u * img.pixels[p]], 3);
        if (whole) {
            ASSERT_EQ(img.width, 320);
            ASSERT_EQ(img.height, 200);
            ASSERT_EQ(record_test::hash_bytes(rgb), ref.hashes[n - 1]) << "refresh " << n;
        } else {
            const platform::frame& f = ref.frames[n - 1];
            // Confirms that the reference frames run without gaps from refresh 1, which indexing
            // by n - 1 relies on.
            ASSERT_EQ(f.refresh, n);
            ASSERT_EQ(img.width, c.crop_w * c.scale);
            // Comparing the vectors also compares their lengths, so with the width asserted above
            // a wrong height fails here too.
            ASSERT_EQ(rgb, shaped_rgb(f, c.crop_x, c.crop_y, c.crop_w, c.crop_h, c.scale)) << "refresh " << n;
            // The pixel comparison can't see entries that no pixel uses, so the whole table is
            // checked against the display's, each 6-bit value expanded to 8 bits.
            for (std::size_t k = 0; k < 768; ++k) ASSERT_EQ(img.palette[k], platform::expand6(f.dac[k])) << n;
        }
    }
}

// In CropAndScale, 1.5 s is 105.13 refreshes, so refresh 106 is the last one begun by then. The
// final lambda turns each case name into part of the test name, so names must be unique and hold
// just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Options, RecordFrameDirectory,
    testing::Values(directory_case{"WholeIntro", {}, std::nullopt, 1, 0, 0, 0, 320, 200, 1},
                    // 1 s to 2 s: refreshes 71 to 141 (refresh n ends at n / 70.086 s).
                    directory_case{
                        "FromTo", {"--from", "1", "--to", "2"}, std::nullopt, 71, 141, 0, 0, 320, 200, 1},
                    directory_case{"CropAndScale",
                                   {"--to", "1.5", "--crop", "100x50+200+140", "--scale", "3"},
                                   std::nullopt,
                                   1,
                                   106,
                                   200,
                                   140,
                                   100,
                                   50,
                                   3},
                    // A key at 3 s (refresh 211) ends the scroller early: the fade follows at once.
                    directory_case{"KeyAt", {"--key-at", "3"}, 211, 1, 0, 0, 0, 320, 200, 1}),
    [](const auto& test) { return std::string(test.param.name); });

// --refreshes: only the chosen refreshes, named by their numbers, equal to
// what the headless display showed then. The first case is what `make run`
// writes without a display or a terminal.
struct picked_case {
    const char* name;
    std::vector<std::string> args;
    // Ascending and without repeats, whatever the option says: 400,1,400 gives {1, 400}. The list
    // is compared with sorted file names, and its length with the number of reference frames.
    std::vector<std::uint64_t> refreshes;  // the files expected, in order
    int crop_x, crop_y, crop_w, crop_h, scale;
};

void PrintTo(const picked_case& c, std::ostream* os) { *os << c.name; }

class RecordPickedRefreshes : public testing::TestWithParam<picked_case> {};

// Records the chosen refreshes, has the headless run keep the same ones, and matches file to frame
// by refresh number.
TEST_P(RecordPickedRefreshes, ComeOutAloneAndEqualToTheHeadlessFramesScaled) {
    const picked_case& c = GetParam();
    scratch_folder folder;
    std::vector<std::string> args = c.args;
    args.push_back("frames/");
    const auto r = run_recorder(args, folder.path);
    ASSERT_EQ(r.status(), 0) << r.err;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"frames"});

    std::vector<std::string> expected_names, names;
    for (std::uint64_t n : c.refreshes) expected_names.push_back(frame_name(n));
    for (const auto& e : fs::directory_iterator(folder.path / "frames"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, expected_names);

    platform::headless_script script;
    // Asked by refresh number which frames to keep, so the reference run holds just the few that
    // are compared.
    script.record = [&](std::uint64_t n) {
        return std::find(c.refreshes.begin(), c.refreshes.end(), n) != c.refreshes.end();
    };
    const std::vector<platform::frame> ref =
        platform::run_headless(intro_program(), std::move(script)).frames;
    // The loop below walks the reference frames, so one that was never recorded would go unchecked
    // without this count.
    ASSERT_EQ(ref.size(), c.refreshes.size());
    for (const platform::frame& f : ref) {
        SCOPED_TRACE(f.refresh);
        // shaped_rgb reads rows of 320 pixels, so the comparison makes sense for a graphics frame
        // and not for a text screen.
        EXPECT_EQ(f.mode, video_mode_graphics);
        const png_io::indexed_image img =
            png_io::read_indexed((folder.path / "frames" / frame_name(f.refresh)).string());
        ASSERT_EQ(img.width, c.crop_w * c.scale);
        ASSERT_EQ(img.height, c.crop_h * c.scale);
        std::vector<std::uint8_t> rgb(img.pixels.size() * 3);
        for (std::size_t p = 0; p < img.pixels.size(); ++p)
            std::memcpy(&rgb[3 * p], &img.palette[3u * img.pixels[p]], 3);
        EXPECT_EQ(rgb, shaped_rgb(f, c.crop_x, c.crop_y, c.crop_w, c.crop_h, c.scale));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, RecordPickedRefreshes,
    testing::Values(
        // The reveal under way and done, the scroller, the middle of the fade.
        picked_case{"MakeRun",
                    {"--scale", "3", "--refreshes", "20,60,92,400,1200,3729"},
                    {20, 60, 92, 400, 1200, 3729},
                    0,
                    0,
                    320,
                    200,
                    3},
        picked_case{
            "AnyOrderAndRepeats", {"--refreshes", "400,1,400", "--to", "10"}, {1, 400}, 0, 0, 320, 200, 1},
        picked_case{"Cropped",
                    {"--refreshes", "92", "--crop", "100x50+200+140", "--scale", "2"},
                    {92},
                    200,
                    140,
                    100,
                    50,
                    2}),
    [](const auto& test) { return std::string(test.param.name); });

struct animation_case {
    const char* name;
    std::vector<std::string> args;
    std::size_t refreshes;  // 0: the whole intro
};

void PrintTo(const animation_case& c, std::ostream* os) { *os << c.name; }

class RecordAnimatedPng : public testing::TestWithParam<animation_case> {};

// Walks the decoded animation frame by frame, turns the summed delays into a range of refreshes,
// and requires the canvas to match the headless hash of each refresh in it. The ranges must join
// without gap or overlap and end at the expected count.
TEST_P(RecordAnimatedPng, ShowsEveryRefreshAtItsExactTime) {
    const animation_case& c = GetParam();
    scratch_folder folder;
    std::vector<std::string> args = c.args;
    args.push_back("intro.apng");
    const auto r = run_recorder(args, folder.path);
    ASSERT_EQ(r.status(), 0) << r.err;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"intro.apng"});

    const auto ref = headless_frames(0);
    const std::size_t refreshes = c.refreshes ? c.refreshes : ref.hashes.size();
    // Counts one more than the changes between neighbours: hashes A A B B A make 3 runs. A picture
    // that comes back later starts a new run.
    std::size_t runs = 1;  // runs of identical refreshes
    for (std::size_t i = 1; i < refreshes; ++i) runs += ref.hashes[i] != ref.hashes[i - 1];

    // One flag for each 24-bit colour, so distinct colours are counted over all canvases without a
    // set.
    std::vector<bool> colours(1u << 24);
    std::size_t distinct = 0, covered = 0, changing_frames = 0;
    // Time since the start in units of 1/10000 s. Summing whole ticks keeps rounding errors from
    // building up over thousands of frames.
    std::uint64_t ticks = 0, previous_hash = 0;
    std::uint16_t previous_delay = 0;
    const auto file = record_test::read_apng(
        folder.path / "intro.apng",
        [&](const record_test::apng_frame& f, const std::vector<std::uint8_t>& canvas) {
            // ticks adds up numerators alone, which is right only while every frame has this
            // denominator. An assertion in here leaves the callback, not the test, and needs the
            // lambda to return void.
            ASSERT_EQ(f.delay_den, 10000);
            const double start = static_cast<double>(ticks) / 10000;
            ticks += f.delay_num;
            const double end = static_cast<double>(ticks) / 10000;
            // Each frame ends within 0.05 ms of a refresh's end (unless it is
            // continued: a 16-bit delay holds at most 6.5535 s).
            if (f.delay_num != 65535) {
                // A refresh lasts 142.68 ticks, so delays must alternate to avoid drift: the first
                // may end at tick 143, which is 1.0022 refreshes, and the second at 285, not 286.
                // The tolerance is half a tick, about 0.0035 of a refresh.
                EXPECT_NEAR(end * refresh_hz, std::round(end * refresh_hz), 0.00005 * refresh_hz + 1e-9);
            }
            // A half-open range of refreshes counted from 0. It has to begin where the previous
            // frame's range ended.
            const auto [first, last] = record_test::refreshes_covered(start, end);
            ASSERT_EQ(first, covered);
            const std::uint64_t h = record_test::hash_bytes(canvas);
            for (std::size_t k = first; k < last; ++k) ASSERT_EQ(h, ref.hashes[k]) << "refresh " << k + 1;
            covered = last;
            // previous_hash starts at 0, so the first frame counts as a change. A still picture
            // longer than 65535 ticks, about 459 refreshes, needs a further frame with the same
            // canvas, and that is the one repeat allowed.
            if (h != previous_hash)
                ++changing_frames;
            else
                EXPECT_EQ(previous_delay, 65535) << "a frame that changes nothing only continues a long one";
            previous_hash = h;
            previous_delay = f.delay_num;
            for (std::size_t i = 0; i < canvas.size(); i += 3) {
                const std::uint32_t rgb =
                    static_cast<std::uint32_t>(canvas[i]) << 16 | canvas[i + 1] << 8 | canvas[i + 2];
                if (!colours[rgb]) colours[rgb] = true, ++distinct;
            }
        });
    // The joins checked in the callback say nothing about the end; this fails when the animation
    // stops early or runs on.
    EXPECT_EQ(covered, refreshes);
    EXPECT_EQ(changing_frames, runs) << "each run of identical refreshes is one frame";
    EXPECT_EQ(file.plays, 1u);
    // Indexed colour is expected up to 255 distinct colours, one fewer than a PNG palette can
    // hold, and full RGB from 256 on.
    EXPECT_EQ(file.colour_type, distinct <= 255 ? 3 : 2) << distinct << " colours";
}

INSTANTIATE_TEST_SUITE_P(Lengths, RecordAnimatedPng,
                         testing::Values(animation_case{"WholeIntro", {}, 0},
                                         // 1402 refreshes: the reveal and the start of the scroller.
                                         animation_case{"First20Seconds", {"--to", "20"}, 1402}),
                         [](const auto& test) { return std::string(test.param.name); });

// The animated PNG against the frame folder of the same recording, refresh
// by refresh: a key at 3 s brings the fade at once, whose every refresh
// changes every colour (more than a palette holds over the whole screen,
// fewer in the cropped corner, so both colour types are decoded).
struct animation_against_frames_case {
    const char* name;
    std::vector<std::string> args;
    int colour_type;  // of the animated PNG: 2 red, green, blue; 3 indexed
};

void PrintTo(const animation_against_frames_case& c, std::ostream* os) { *os << c.name; }

class RecordAnimationAgainstFrames : public testing::TestWithParam<animation_against_frames_case> {};

// Runs the recorder twice with the same options, once to a folder and once to an animation, so the
// two outputs check each other without a headless reference.
TEST_P(RecordAnimationAgainstFrames, DecodesToTheFrameFolderThroughTheFade) {
    const animation_against_frames_case& c = GetParam();
    scratch_folder folder;
    std::vector<std::string> args = c.args;
    args.push_back("frames/");
    auto r = run_recorder(args, folder.path);
    ASSERT_EQ(r.status(), 0) << r.err;
    // The output path is the last argument, so replacing it leaves the options the same for both
    // runs.
    args.back() = "intro.apng";
    r = run_recorder(args, folder.path);
    ASSERT_EQ(r.status(), 0) << r.err;

    const record_test::apng_file file = record_test::read_apng(folder.path / "intro.apng");
    EXPECT_EQ(file.colour_type, c.colour_type);
    // One full RGB canvas for each refresh, with long frames repeated, so index i pairs with file
    // number i + 1.
    const auto shown = record_test::per_refresh(folder.path / "intro.apng");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder.path / "frames")) ++files;
    ASSERT_EQ(shown.size(), files);
    ASSERT_GT(files, 200u) << "past the end of the fade";
    std::size_t broad = 0;  // refreshes that change a quarter of the pixels or more: the fade
    for (std::size_t i = 0; i < files; ++i) {
        const png_io::indexed_image img =
            png_io::read_indexed((folder.path / "frames" / frame_name(i + 1)).string());
        std::vector<std::uint8_t> rgb(img.pixels.size() * 3);
        for (std::size_t p = 0; p < img.pixels.size(); ++p)
            std::memcpy(&rgb[3 * p], &img.palette[3u * img.pixels[p]], 3);
        ASSERT_EQ(shown[i], rgb) << "refresh " << i + 1;
        if (i == 0) continue;
        std::size_t changed = 0;
        // Compares with the previous animation canvas, which the last pass has already proved
        // equal to the previous file, so no earlier file need be kept.
        for (std::size_t p = 0; p < rgb.size(); p += 3)
            changed += std::memcmp(&rgb[p], &shown[i - 1][p], 3) != 0;
        // A quarter, tested without division: the cropped case has 80 x 40 = 3200 pixels, so 800
        // changed ones are enough.
        broad += 4 * changed >= img.pixels.size();
    }
    // Without this the test could pass on a recording that never reaches the fade, the part it is
    // meant to exercise.
    EXPECT_GT(broad, 10u) << "the recording holds the fade";
}

INSTANTIATE_TEST_SUITE_P(
    Areas, RecordAnimationAgainstFrames,
    testing::Values(animation_against_frames_case{"WholeScreen", {"--key-at", "3"}, 2},
                    animation_against_frames_case{
                        "CroppedAndScaled", {"--key-at", "3", "--crop", "40x20+200+110", "--scale", "2"}, 3}),
    [](const auto& test) { return std::string(test.param.name); });

// One output format with what ffprobe must report about it. The refresh count follows from --to: 3
// s is 210.26 refreshes, so 211 are expected, and 1 s is 70.09, so 71.
struct video_case {
    const char* name;
    std::string file;
    std::vector<std::string> args;
    std::size_t refreshes;
    int width, height;
    std::string codec;
};

void PrintTo(const video_case& c, std::ostream* os) { *os << c.name; }

class RecordVideo : public testing::TestWithParam<video_case> {};

// Returns one bare value from ffprobe, without its key or section lines and with the line end
// removed, ready to compare as text. Counting frames makes ffprobe decode the stream, which is
// what fills in nb_read_frames.
std::string probe(const fs::path& folder, const std::string& file, const std::string& entry) {
    const auto r =
        record_test::run_program({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                  "-show_entries", entry, "-of", "default=noprint_wrappers=1:nokey=1", file},
                                 folder);
    // A fatal assertion can't be used in a function that returns a value, so a failed run is noted
    // here and the caller goes on with whatever was printed.
    EXPECT_EQ(r.status(), 0) << r.err;
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Checks the stream's properties first, then decodes the video and measures its distance from the
// headless frames, both overall and against the neighbouring refreshes.
TEST_P(RecordVideo, HasEveryRefreshAt70Point086FpsAndFourByThreeCloseToTheHeadlessFrames) {
    const video_case& c = GetParam();
    scratch_folder folder;
    std::vector<std::string> args = c.args;
    args.push_back(c.file);
    const auto r = run_recorder(args, folder.path);
    ASSERT_EQ(r.status(), 0) << r.err;
    EXPECT_EQ(folder.names(), std::vector<std::string>{c.file});

    EXPECT_EQ(probe(folder.path, c.file, "stream=codec_name"), c.codec);
    EXPECT_EQ(probe(folder.path, c.file, "stream=width"), std::to_string(c.width));
    EXPECT_EQ(probe(folder.path, c.file, "stream=height"), std::to_string(c.height));
    EXPECT_EQ(probe(folder.path, c.file, "stream=display_aspect_ratio"), "4:3");
    EXPECT_EQ(probe(folder.path, c.file, "stream=nb_read_frames"), std::to_string(c.refreshes));
    const std::string rate = probe(folder.path, c.file, "stream=avg_frame_rate");
    double num = 0, den = 1;
    // The rate arrives as a fraction in text, in the form 30000/1001.
    ASSERT_EQ(std::sscanf(rate.c_str(), "%lf/%lf", &num, &den), 2) << rate;
    EXPECT_NEAR(num / den, refresh_hz, 0.01) << rate;
    // WebM keeps time in milliseconds.
    EXPECT_NEAR(std::stod(probe(folder.path, c.file, "format=duration")),
                static_cast<double>(c.refreshes) / refresh_hz, 0.002);

    // Decoded back to 320 x 200 by picking the middle of each enlarged pixel.
    const auto decoded = record_test::run_program(
        {"ffmpeg", "-v", "error", "-i", c.file, "-vf", "scale=320:200:flags=neighbor", "-f", "rawvideo",
         "-pix_fmt", "rgb24", "pipe:1"},
        folder.path);
    ASSERT_EQ(decoded.status(), 0) << decoded.err;
    // 320 x 200 pixels of 3 bytes are 192000 bytes a frame. Asserted first because the loop below
    // finds each frame by this stride.
    ASSERT_EQ(decoded.out.size(), c.refreshes * 192000);
    const auto ref = headless_frames(c.refreshes);
    std::vector<std::vector<std::uint8_t>> want;
    for (const auto& f : ref.frames) want.push_back(platform::frame_rgb(f));
    // The Rec. 601 weights, which add up to 1, so luma runs from 0 to 255 like the channels.
    auto luma = [](const std::uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; };
    // The worst frame is kept instead of an average over the video, in which a single bad frame
    // would disappear.
    double worst_luma = 0, worst_rgb = 0;
    for (std::size_t i = 0; i < c.refreshes; ++i) {
        const auto* got = reinterpret_cast<const std::uint8_t*>(decoded.out.data() + i * 192000);
        double sum_luma = 0, sum_rgb = 0;
        for (std::size_t p = 0; p < 64000; ++p) {
            sum_luma += std::abs(luma(got + 3 * p) - luma(&want[i][3 * p]));
            for (int k = 0; k < 3; ++k) sum_rgb += std::abs(int(got[3 * p + k]) - int(want[i][3 * p + k]));
        }
        worst_luma = std::max(worst_luma, sum_luma / 64000);
        worst_rgb = std::max(worst_rgb, sum_rgb / 192000);
        // Where this refresh differs from the one before or after, the video
        // is closer to this one: no frame is shown early or late.
        for (std::size_t j : {i - 1, i + 1}) {
            // Covers both ends: at i = 0 the unsigned i - 1 wraps to the largest value, and at the
            // last refresh i + 1 equals the count.
            if (j >= c.refreshes) continue;
            double to_this = 0, to_that = 0;
            std::size_t differing = 0;
            for (std::size_t p = 0; p < 64000; ++p) {
                // Looks only at pixels whose wanted brightness differs clearly between the two
                // refreshes; smaller steps could be lost in the coding error and would say nothing
                // about timing.
                if (std::abs(luma(&want[i][3 * p]) - luma(&want[j][3 * p])) < 24) continue;
                ++differing;
                to_this += std::abs(luma(got + 3 * p) - luma(&want[i][3 * p]));
                to_that += std::abs(luma(got + 3 * p) - luma(&want[j][3 * p]));
            }
            // Identical neighbours leave both sums at 0, and the strict comparison would then
            // fail; a handful of differing pixels is too few to judge by.
            if (differing >= 32) {
                EXPECT_LT(to_this, to_that) << "refresh " << i + 1 << " against " << j + 1;
            }
        }
    }
    // Brightness is kept closely; colour is stored at half resolution
    // (4:2:0), which blurs single-dot stripes of strong colour.
    EXPECT_LT(worst_luma, 3.0) << "mean luma difference of the worst frame";
    EXPECT_LT(worst_rgb, 10.0) << "mean difference a channel of the worst frame";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RecordVideo,
    testing::Values(
        video_case{"Mp4", "intro.mp4", {"--to", "3"}, 211, 960, 720, "h264"},
        video_case{"Mp4At640x480", "small.mp4", {"--to", "1", "--size", "640x480"}, 71, 640, 480, "h264"},
        video_case{"Webm", "intro.webm", {"--to", "1"}, 71, 960, 720, "vp9"}),
    [](const auto& test) { return std::string(test.param.name); });

// Asks for the text screen beside a recording that stops after half a second, and still expects
// the picture of the exit screen.
TEST(RecordTextScreen, IsTheExitScreenDrawnInTextModeBesideTheRecording) {
    scratch_folder folder;
    const auto r = run_recorder({"--to", "0.5", "--text-screen", "exit.png", "part.apng"}, folder.path);
    ASSERT_EQ(r.status(), 0) << r.err;
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"exit.png", "part.apng"}));
    const auto end = record_test::headless_exit_screen();
    // The expected image comes from the renderer itself, so this test covers the cells, the colour
    // table and the written file; how cells are drawn is tested by RecordTextCells.
    const textmode::text_image want = textmode::render_text_screen(end.cells, end.rows, end.dac);
    int w = 0, h = 0;
    const auto got = png_io::read_rgb((folder.path / "exit.png").string(), w, h);
    EXPECT_EQ(w, 720);
    // Character rows are 16 dots high and only those in use are drawn, so the height depends on
    // the text while the width stays 80 x 9 = 720.
    EXPECT_EQ(h, 16 * textmode::rows_shown(end.cells, end.rows));
    EXPECT_EQ(got, want.rgb);
}

}  // namespace
