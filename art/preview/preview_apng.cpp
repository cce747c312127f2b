// preview_apng: the README's animated preview from a folder of the
// recorder's frames, shown at 4:3 as the program shows it: each 320 x 200
// frame enlarged 3 times with sharp pixels, then smoothly from 600 rows to
// 720. The animation loops; its still image (what viewers that do not
// animate PNG show) is a chosen refresh and is not one of the animation's
// frames. Each frame holds only the rectangle that changed.
//
//   preview_apng FRAMES_DIR FIRST LAST STEP STILL OUT.png
//   preview_apng --still FRAME.png OUT.png    one frame as a still PNG
//
// Uses refreshes FIRST, FIRST + STEP, ... up to LAST (frame-NNNNNN.png, as
// bbs-intro-record writes them), each shown for STEP refreshes. Exit
// status: 0 written, 1 failed, 2 wrong usage.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "png_io.h"
#include "png_write.h"
#include "program_options.h"
#include "rows_resample.h"

namespace {

constexpr platform::program_about about{
    "preview_apng",
    "usage: preview_apng FRAMES_DIR FIRST LAST STEP STILL OUT.png\n"
    "       preview_apng --still FRAME.png OUT.png\n"
    "\n"
    "Developer tool: the README's animated preview from a folder of the\n"
    "recorder's frames (frame-NNNNNN.png), at 4:3 as the program shows it (3x\n"
    "sharp, then smooth to 960 x 720). Uses refreshes FIRST, FIRST + STEP, ... up\n"
    "to LAST, each shown for STEP refreshes, looping; refresh STILL is the image\n"
    "for viewers that do not animate PNG. --still writes one frame at 4:3.\n"
    "\n"
    "Options: --help (this text), --version.\n"
    "Exit status: 0 written, 1 failed, 2 bad usage.\n",
    INTRO_VERSION};

constexpr int in_w = 320, in_h = 200, scale = 3, out_w = 960, out_h = 720, tall = in_h * scale;
constexpr double refresh_hz = 70.086;

using image = std::vector<std::uint8_t>;  // out_w x out_h x 3

image four_by_three(const png_io::indexed_image& frame) {
    if (frame.width != in_w || frame.height != in_h) throw std::runtime_error("a frame is not 320 x 200");
    image big(static_cast<std::size_t>(out_w) * tall * 3);
    for (int y = 0; y < tall; ++y)
        for (int x = 0; x < out_w; ++x) {
            const std::uint8_t index = frame.pixels[static_cast<std::size_t>(y / scale) * in_w + x / scale];
            for (int c = 0; c < 3; ++c)
                big[(static_cast<std::size_t>(y) * out_w + x) * 3 + c] =
                    index * 3u + c < frame.palette.size() ? frame.palette[index * 3u + c] : 0;
        }
    return resample_rows(big, out_w, tall, out_h);
}

// The zlib stream of a rectangle's rows, each row filtered "up" or "sub",
// whichever leaves the smaller sum (the PNG book's heuristic).
std::vector<std::uint8_t> compress(const image& img, int x0, int y0, int w, int h) {
    std::vector<std::uint8_t> filtered;
    filtered.reserve(static_cast<std::size_t>(h) * (w * 3 + 1));
    std::vector<std::uint8_t> up(static_cast<std::size_t>(w) * 3), sub(static_cast<std::size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = &img[(static_cast<std::size_t>(y0 + y) * out_w + x0) * 3];
        const std::uint8_t* above = y ? row - out_w * 3 : nullptr;
        long up_sum = 0, sub_sum = 0;
        for (int i = 0; i < w * 3; ++i) {
            up[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(row[i] - (above ? above[i] : 0));
            sub[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(row[i] - (i >= 3 ? row[i - 3] : 0));
            up_sum += std::min<int>(up[static_cast<std::size_t>(i)], 256 - up[static_cast<std::size_t>(i)]);
            sub_sum +=
                std::min<int>(sub[static_cast<std::size_t>(i)], 256 - sub[static_cast<std::size_t>(i)]);
        }
        const bool use_up = up_sum <= sub_sum;
        filtered.push_back(use_up ? 2 : 1);
        const std::vector<std::uint8_t>& chosen = use_up ? up : sub;
        filtered.insert(filtered.end(), chosen.begin(), chosen.end());
    }
    uLongf size = compressBound(static_cast<uLong>(filtered.size()));
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, filtered.data(), static_cast<uLong>(filtered.size()), 9) != Z_OK)
        throw std::runtime_error("zlib failed");
    out.resize(size);
    return out;
}

std::string frame_name(const std::filesystem::path& dir, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", n);
    return (dir / name).string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && argv[1][0] == '-' && argv[1][1] && std::string(argv[1]) != "--still")
        if (const auto status = platform::read_command_line(argc, argv, about)) return *status;
    if (argc == 4 && std::string(argv[1]) == "--still") {
        try {
            png_io::write_rgb(argv[3], out_w, out_h, four_by_three(png_io::read_indexed(argv[2])));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "preview_apng: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (argc != 7) {
        std::fprintf(stderr,
                     "usage: preview_apng FRAMES_DIR FIRST LAST STEP STILL OUT.png\n"
                     "       preview_apng --still FRAME.png OUT.png\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const int first = std::atoi(argv[2]), last = std::atoi(argv[3]), step = std::atoi(argv[4]),
              still = std::atoi(argv[5]);
    if (first < 1 || last < first || step < 1 || step > 100 || still < 1) {
        std::fprintf(stderr,
                     "preview_apng: FIRST, LAST, STEP and STILL are refreshes from 1, FIRST <= LAST\n");
        return 2;
    }
    const std::string out_path = argv[6], partial = out_path + ".partial";
    try {
        std::vector<int> refreshes;
        for (int n = first; n <= last; n += step) refreshes.push_back(n);
        std::FILE* out = std::fopen(partial.c_str(), "wb");
        if (!out) throw std::runtime_error("cannot write " + partial);
        png_write::start(out);
        png_write::chunk(out, "IHDR", png_write::header(out_w, out_h, png_write::colour_rgb));
        std::vector<std::uint8_t> actl;
        png_write::put32(actl, static_cast<std::uint32_t>(refreshes.size()));
        png_write::put32(actl, 0);  // plays: for ever
        png_write::chunk(out, "acTL", actl);
        // The still image: IDAT with no fcTL before it, so it is not a frame.
        png_write::chunk(
            out, "IDAT",
            compress(four_by_three(png_io::read_indexed(frame_name(dir, still))), 0, 0, out_w, out_h));
        image previous;
        std::uint32_t sequence = 0;
        for (int n : refreshes) {
            const image now = four_by_three(png_io::read_indexed(frame_name(dir, n)));
            int x0 = 0, y0 = 0, x1 = out_w - 1, y1 = out_h - 1;
            if (!previous.empty()) {
                x0 = out_w, y0 = out_h, x1 = -1, y1 = -1;
                for (int y = 0; y < out_h; ++y)
                    for (int x = 0; x < out_w; ++x) {
                        const std::size_t at = (static_cast<std::size_t>(y) * out_w + x) * 3;
                        if (now[at] != previous[at] || now[at + 1] != previous[at + 1] ||
                            now[at + 2] != previous[at + 2]) {
                            x0 = std::min(x0, x);
                            x1 = std::max(x1, x);
                            y0 = std::min(y0, y);
                            y1 = std::max(y1, y);
                        }
                    }
                if (x1 < 0) x0 = y0 = x1 = y1 = 0;  // unchanged: one pixel
            }
            const int w = x1 - x0 + 1, h = y1 - y0 + 1;
            std::vector<std::uint8_t> fctl;
            png_write::put32(fctl, sequence++);
            png_write::put32(fctl, static_cast<std::uint32_t>(w));
            png_write::put32(fctl, static_cast<std::uint32_t>(h));
            png_write::put32(fctl, static_cast<std::uint32_t>(x0));
            png_write::put32(fctl, static_cast<std::uint32_t>(y0));
            // Delay: STEP refreshes of 1/70.086 s, as a fraction.
            png_write::put16(fctl, static_cast<std::uint16_t>(std::lround(step * 1000.0 / refresh_hz)));
            png_write::put16(fctl, 1000);
            fctl.push_back(0);  // dispose: none
            fctl.push_back(0);  // blend: source
            png_write::chunk(out, "fcTL", fctl);
            std::vector<std::uint8_t> fdat;
            png_write::put32(fdat, sequence++);
            const std::vector<std::uint8_t> data = compress(now, x0, y0, w, h);
            fdat.insert(fdat.end(), data.begin(), data.end());
            png_write::chunk(out, "fdAT", fdat);
            previous = now;
        }
        png_write::chunk(out, "IEND", {});
        if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + partial);
        std::filesystem::rename(partial, out_path);
    } catch (const std::exception& e) {
        std::remove(partial.c_str());
        std::fprintf(stderr, "preview_apng: %s\n", e.what());
        return 1;
    }
    return 0;
}
