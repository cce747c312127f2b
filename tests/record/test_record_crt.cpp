// The recorder's monitor look (--look crt): every output is the look of the
// headless refreshes, drawn at the output's size, black around the 4:3 box.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "colour.h"
#include "crt_look.h"
#include "png_io.h"
#include "record_support.h"

namespace {

using record_test::headless_frames;
using record_test::run_recorder;
using record_test::scratch_folder;

// Pads to six digits, so refresh 20 gives frame-000020.png. Longer numbers widen the name and
// aren't cut: even 20 digits make 30 characters, which fit the buffer with the ending zero.
std::string frame_name(std::uint64_t refresh) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(refresh));
    return name;
}

// The expected picture for one refresh, covering the whole output, so the black around the picture
// is compared as well.
std::vector<std::uint8_t> look_of(const platform::frame& f, int w, int h) {
    return platform::crt_frame_rgb(f.pixels, f.dac, w, h);
}

struct frames_case {
    const char* name;
    std::vector<std::string> args;
    int width, height;
};
void PrintTo(const frames_case& c, std::ostream* os) { *os << c.name; }

class RecordCrtFrames : public testing::TestWithParam<frames_case> {};

// Records a few chosen refreshes as files and compares each, byte for byte, with the look computed
// directly from the headless refresh of the same number.
TEST_P(RecordCrtFrames, AreTheLookOfTheHeadlessRefreshesAtTheirSize) {
    const frames_case& c = GetParam();
    scratch_folder folder;
    // The reveal under way, the scroller twice, the fade: each drawn from the
    // one before where little changed.
    const std::vector<std::uint64_t> picked = {20, 92, 400, 401, 1200, 3729};
    std::vector<std::string> args = c.args;
    // The numbers in this string must match the list above, as the loop opens one file for each
    // number in that list.
    args.insert(args.end(), {"--look", "crt", "--refreshes", "20,92,400,401,1200,3729", "frames/"});
    const auto r = run_recorder(args, folder.path);
    ASSERT_EQ(r.status(), 0) << r.err;
    // Runs as far as the last chosen refresh. Refreshes count from 1 and the vector from 0, hence
    // the n - 1 below.
    const auto ref = headless_frames(3729);
    for (const std::uint64_t n : picked) {
        SCOPED_TRACE(n);
        int w = 0, h = 0;
        const std::vector<std::uint8_t> got =
            png_io::read_rgb((folder.path / "frames" / frame_name(n)).string(), w, h);
        ASSERT_EQ(w, c.width);
        ASSERT_EQ(h, c.height);
        // Compared inside EXPECT_TRUE so that a failure doesn't print the pictures, which are over
        // two million bytes each at 960x720.
        EXPECT_TRUE(got == look_of(ref.frames[n - 1], w, h));
    }
}

// At 1080 lines a 4:3 picture is 1440 wide, which leaves 480 of the 1920 columns black.
INSTANTIATE_TEST_SUITE_P(Sizes, RecordCrtFrames,
                         testing::Values(frames_case{"Default", {}, 960, 720},
                                         frames_case{"EightHundredLines", {"--size", "1068x800"}, 1068, 800},
                                         frames_case{"Wide", {"--size", "1920x1080"}, 1920, 1080}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(RecordCrtLook, AnAnimationShowsTheLookOfEveryRefresh) {
    scratch_folder folder;
    const auto r =
        run_recorder({"--look", "crt", "--size", "640x480", "--to", "1.5", "intro.png"}, folder.path);
    ASSERT_EQ(r.status(), 0) << r.err;
    // More refreshes than the 106 expected below, so the bounds check in the loop doesn't cut the
    // comparison short.
    const auto ref = headless_frames(200);
    double start = 0;
    std::size_t checked = 0;
    const record_test::apng_file file = record_test::read_apng(
        folder.path / "intro.png",
        [&](const record_test::apng_frame& f, const std::vector<std::uint8_t>& canvas) {
            // APNG takes a delay denominator of 0 to mean 100.
            const double end = start + static_cast<double>(f.delay_num) / (f.delay_den ? f.delay_den : 100);
            // Refreshes from first up to but not including last are on screen during this frame,
            // and each must look like the same canvas.
            const auto [first, last] = record_test::refreshes_covered(start, end);
            start = end;
            for (std::size_t i = first; i < last && i < ref.frames.size(); ++i, ++checked)
                ASSERT_TRUE(canvas == look_of(ref.frames[i], 640, 480)) << "refresh " << i + 1;
        });
    EXPECT_EQ(file.width, 640u);
    EXPECT_EQ(file.height, 480u);
    EXPECT_EQ(file.colour_type, 2) << "red, green, blue: the look has more than 255 colours";
    // 1.5 s is about 105.13 refreshes, and the one under way at the end counts in full. The count
    // also shows that the loop really compared something.
    EXPECT_EQ(checked, 106u);  // 1.5 s of refreshes
}

TEST(RecordCrtLook, AVideoIsTheLookAtItsSizeWithinWhatTheCodecLoses) {
    scratch_folder folder;
    const auto r = run_recorder({"--look", "crt", "--size", "1068x800", "--to", "1", "crt.mp4"}, folder.path);
    ASSERT_EQ(r.status(), 0) << r.err;
    const auto decoded = record_test::run_program(
        {"ffmpeg", "-v", "error", "-i", "crt.mp4", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"},
        folder.path);
    ASSERT_EQ(decoded.status(), 0) << decoded.err;
    const std::size_t bytes = 1068u * 800u * 3u;
    // One second is about 70.09 refreshes, so 71 frames. The size must be exact before the loop
    // steps through the raw bytes by frame.
    ASSERT_EQ(decoded.out.size(), 71 * bytes);
    const auto ref = headless_frames(71);
    double worst = 0, worst_sharp = 0;
    // Every seventh frame, from 0 to 70, makes eleven samples.
    for (std::size_t i = 0; i < 71; i += 7) {
        const auto* got = reinterpret_cast<const std::uint8_t*>(decoded.out.data() + i * bytes);
        const std::vector<std::uint8_t> want = look_of(ref.frames[i], 1068, 800);
        // The sharp picture in the same box, for scale: the look is what the video holds.
        const std::vector<std::uint8_t> sharp = platform::frame_rgb(ref.frames[i].pixels, ref.frames[i].dac);
        const platform::crt_rect box = platform::crt_picture_box(1068, 800);
        double sum = 0, sum_sharp = 0;
        for (int y = 0; y < 800; ++y)
            for (int x = 0; x < 1068; ++x)
                for (int k = 0; k < 3; ++k) {
                    const std::size_t at = (static_cast<std::size_t>(y) * 1068 + x) * 3 + k;
                    sum += std::abs(int(got[at]) - int(want[at]));
                    int s = 0;
                    if (x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h)
                        s = sharp[((static_cast<std::size_t>(y - box.y) * 200 / box.h) * 320 +
                                   static_cast<std::size_t>(x - box.x) * 320 / box.w) *
                                      3 +
                                  k];
                    sum_sharp += std::abs(int(got[at]) - s);
                }
        worst = std::max(worst, sum / bytes);
        worst_sharp = std::max(worst_sharp, sum_sharp / bytes);
    }
    EXPECT_LT(worst, 6.0) << "mean difference a channel of the worst frame";
    // A relative check beside the fixed limit: a video of plain enlarged pixels would be nearer to
    // the sharp picture and fail here.
    EXPECT_GT(worst_sharp, 2 * worst) << "closer to the look than to sharp pixels";
}

}  // namespace
