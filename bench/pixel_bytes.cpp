// What the pixel encoders send and what they cost: plays the intro on the
// headless display and hands every refresh to each encoder as the terminal
// display does, and prints for the scroller (refreshes 900 to 1299) the
// bytes per refresh and per second at 70.086 refreshes a second, and the
// CPU time of the encoding as a share of one core: sixel at 1x (320 x 240 in
// an 80 x 25 xterm of 6 x 13 cells) sending the changed boxes, with each
// image's registers and with registers shared, the same sending each
// refresh whole, sixel at 2x (shared registers), kitty graphics and iTerm2's
// inline images in 80 x 25 cells of 9 x 18 pixels.
//
//   pixel_bytes [FOLDER]
//
// With FOLDER, every tenth scroller refresh is also written there as a
// 320 x 240 PNG (each pixel the nearest source pixel), for
// bench/pixel_bench.sh to hand to img2sixel.
#include <time.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "colour.h"
#include "intro_program.h"
#include "iterm_encoder.h"
#include "kitty_encoder.h"
#include "layout.h"
#include "pixel_place.h"
#include "png_write.h"
#include "sixel_encoder.h"

namespace {

using namespace platform::term;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool zlib_deflate(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    out.resize(size);
    if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 6) != Z_OK) return false;
    out.resize(size);
    return true;
}

bool png(int width, int height, std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> palette,
         std::vector<std::uint8_t>& out) {
    static png_write::encoder writer;
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&buffer, &size);
    if (!memory) return false;
    writer.indexed(memory, width, height, pixels, palette, 6);
    std::fclose(memory);
    out.assign(buffer, buffer + size);
    std::free(buffer);
    return true;
}

struct measured {
    const char* name;
    std::function<std::unique_ptr<encoder>()> make;
    layout at;
    bool whole_each_refresh = false;
    std::unique_ptr<encoder> e{};
    double bytes = 0, cpu = 0;
    int refreshes = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "";
    const layout xterm = fit_picture(80, 25), larger = fit_picture(100, 40), cells9 = fit_picture(80, 25);
    std::vector<measured> runs;
    const auto add = [&](const char* name, std::function<std::unique_ptr<encoder>()> make, layout at,
                         bool whole) {
        runs.push_back(
            measured{.name = name, .make = std::move(make), .at = at, .whole_each_refresh = whole});
    };
    add(
        "sixel 1x, changed boxes",
        [] {
            return std::make_unique<sixel_encoder>(sixel_options{6, 13, 256, false, false});
        },
        xterm, false);
    add(
        "sixel 1x, shared registers",
        [] {
            return std::make_unique<sixel_encoder>(sixel_options{6, 13, 256, true, true});
        },
        xterm, false);
    add(
        "sixel 1x, whole refresh",
        [] {
            return std::make_unique<sixel_encoder>(sixel_options{6, 13, 256, false, false});
        },
        xterm, true);
    add(
        "sixel 2x, changed boxes",
        [] {
            return std::make_unique<sixel_encoder>(sixel_options{8, 16, 256, true, true});
        },
        larger, false);
    add(
        "kitty, zlib",
        [] {
            return std::make_unique<kitty_encoder>(kitty_options{9, 18, 7, deflater(zlib_deflate)});
        },
        cells9, false);
    add(
        "iTerm2, PNG",
        [] {
            return std::make_unique<iterm_encoder>(iterm_options{9, 18, png_maker(png)});
        },
        cells9, false);
    for (measured& m : runs) {
        m.e = m.make();
        m.e->reset(m.at);
    }
    std::string out;
    platform::headless_script script;
    script.key_at_refresh = 1400;
    script.on_refresh = [&](platform::machine&, std::uint64_t number, const platform::video_state& shown) {
        if (shown.mode != video_mode_graphics) return;
        const bool counted = number >= 900 && number < 1300;
        for (measured& m : runs) {
            if (m.whole_each_refresh && counted) {
                m.e = m.make();
                m.e->reset(m.at);
            }
            out.clear();
            const double before = cpu_seconds();
            m.e->draw(shown.pixels, shown.dac, out);
            const double spent = cpu_seconds() - before;
            if (!counted) continue;
            m.bytes += static_cast<double>(out.size());
            m.cpu += spent;
            ++m.refreshes;
        }
        if (counted && !folder.empty() && number % 10 == 0) {
            // 320 x 240, each pixel the nearest source pixel's colour.
            const std::vector<int> rows = nearest_sources(240, 200);
            std::vector<std::uint8_t> rgb;
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x) {
                    const std::size_t c =
                        shown.pixels[static_cast<std::size_t>(rows[static_cast<std::size_t>(y)] * 320 + x)];
                    for (std::size_t k = 0; k < 3; ++k)
                        rgb.push_back(platform::expand6(shown.dac[c * 3 + k]));
                }
            png_write::rgb(folder + "/refresh-" + std::to_string(number) + ".png", 320, 240, rgb, 6);
        }
    };
    platform::run_headless(intro_program(), std::move(script));
    std::printf("scroller, refreshes 900 to 1299, at %.3f refreshes a second:\n", platform::refresh_hz);
    for (const measured& m : runs) {
        const double per = m.bytes / m.refreshes;
        std::printf("  %-26s %7.0f bytes/refresh  %8.1f KB/s  cpu %7.1f us/refresh = %5.2f%% of a core\n",
                    m.name, per, per * platform::refresh_hz / 1000.0, m.cpu / m.refreshes * 1e6,
                    100.0 * m.cpu / m.refreshes * platform::refresh_hz);
    }
    return 0;
}
