// What the terminal display writes and what it costs: plays the intro on the
// headless display, and for every refresh does what the terminal display does
// (scale to cells, encode the changed cells), at one terminal size and both
// colour depths. Prints bytes per refresh for the scroller and for the fade
// (every cell changes: a full-screen refresh; the machine runs the intro's
// fade within a single refresh, so it is played here as the DOS original
// looks, one darker step a refresh from the last scroller frame), and the
// CPU time of that work as a share of one core at 70.086 refreshes a second.
// 24-bit colour is measured twice: as the display draws it, within each
// pixel's slack, and with exact colours.
//
//   terminal_bytes [COLUMNS ROWS]      (default 160 50)
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cell_writer.h"
#include "direct_cells.h"
#include "indexed_cells.h"
#include "intro_program.h"
#include "layout.h"
#include "picture_scaler.h"

namespace {

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct stage {
    std::vector<std::size_t> bytes;
    double cpu = 0;
    void report(const char* name) const {
        if (bytes.empty()) return;
        std::vector<std::size_t> sorted = bytes;
        std::sort(sorted.begin(), sorted.end());
        double sum = 0;
        for (auto b : sorted) sum += static_cast<double>(b);
        const double mean = sum / static_cast<double>(sorted.size());
        const double per_refresh = cpu / static_cast<double>(sorted.size());
        const auto over = std::count_if(sorted.begin(), sorted.end(), [](std::size_t b) { return b > 8192; });
        std::printf(
            "  %-9s %4zu refreshes: bytes mean %6.0f  p99 %6zu  max %6zu  (%zd over 8 KB);"
            "  cpu %6.1f us/refresh = %5.2f%% of a core\n",
            name, sorted.size(), mean, sorted[sorted.size() * 99 / 100], sorted.back(), over,
            per_refresh * 1e6, 100.0 * per_refresh * platform::refresh_hz);
    }
};

}  // namespace

int main(int argc, char** argv) {
    int columns = 160, rows = 50;
    if (argc == 3) {
        columns = std::atoi(argv[1]);
        rows = std::atoi(argv[2]);
    }
    const platform::term::layout at = platform::term::fit_picture(columns, rows);
    // 24-bit colour as the display draws it (within each pixel's slack), the
    // same with exact colours for comparison, and 256 colours.
    struct run {
        platform::term::colour_depth depth;
        bool slack;
    };
    for (const run r :
         {run{platform::term::colour_depth::direct, true}, run{platform::term::colour_depth::direct, false},
          run{platform::term::colour_depth::indexed, true}}) {
        const auto depth = r.depth;
        const std::vector<platform::term::cell> no_slack;
        platform::term::picture_scaler scaler(at.width, at.height, depth);
        platform::term::cell_writer encoder(depth == platform::term::colour_depth::direct
                                                ? platform::term::direct_colours()
                                                : platform::term::indexed_colours());
        encoder.reset(at);
        std::string out;
        stage reveal, scroller, fade;
        bool first = true;
        platform::frame last{};  // the last scroller refresh, where the fade starts
        platform::headless_script script;
        script.on_refresh = [&](platform::machine& m, std::uint64_t, const platform::video_state& shown) {
            if (shown.mode != video_mode_graphics) return;
            const double started = cpu_seconds();
            out.clear();
            if (scaler.update(shown.pixels, shown.dac) || first)
                encoder.draw(scaler.cells(), r.slack ? scaler.slack() : no_slack, out);
            const double spent = cpu_seconds() - started;
            if (first) {  // the first full draw is no refresh of any stage
                first = false;
                return;
            }
            // The scroller polls the keyboard; once a key is queued the fade runs.
            if (!m.key_queue().empty()) return;  // the scroller's last glyph, then the fade
            stage& s = m.key_polls() == 0 ? reveal : scroller;
            s.bytes.push_back(out.size());
            s.cpu += spent;
            if (m.key_polls() > 0) {
                std::copy(shown.pixels.begin(), shown.pixels.end(), last.pixels.begin());
                std::copy(shown.dac.begin(), shown.dac.end(), last.dac.begin());
            }
        };
        script.key_at_refresh = 1500;
        platform::run_headless(intro_program(), std::move(script));
        for (int step = 0; step < 64; ++step) {
            for (auto& component : last.dac)
                if (component != 0) --component;
            const double started = cpu_seconds();
            out.clear();
            if (scaler.update(last.pixels, last.dac))
                encoder.draw(scaler.cells(), r.slack ? scaler.slack() : no_slack, out);
            fade.cpu += cpu_seconds() - started;
            fade.bytes.push_back(out.size());
        }
        std::printf("%d x %d cells (picture %d x %d), %s colour%s:\n", columns, rows, at.width, at.height,
                    depth == platform::term::colour_depth::direct ? "24-bit" : "256",
                    depth != platform::term::colour_depth::direct ? ""
                    : r.slack                                     ? " within each pixel's slack"
                                                                  : ", exact (for comparison)");
        reveal.report("reveal");
        scroller.report("scroller");
        fade.report("fade");
    }
    return 0;
}
