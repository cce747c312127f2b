// What the headless display shows, for the browser tests to hold the page
// to: chosen refreshes as 320 x 200 RGB files, what the console held, the
// last refresh in graphics mode and, when the intro ended, its exit screen
// as the recorder draws it (text.rgb, 720 dots wide).
//
//   web_reference [--ad DIR|FILE] OUT_DIR REFRESH,... [KEY_AT_REFRESH]
//   web_reference --pixel-layout COLUMNS ROWS CELL_WIDTH CELL_HEIGHT [whole-cells]
//
// With --ad the ad played is that one (as --ad plays it), not the built-in.
// Without KEY_AT_REFRESH no key is pressed and the run stops after the last
// refresh asked for. --pixel-layout prints where a terminal's pixel
// encoders put the picture on a terminal of that many cells of that many
// pixels, as JSON: {"x": ..., "y": ..., "w": ..., "h": ...} in its pixels;
// with whole-cells over whole cells, as the kitty and iTerm2 encoders do. Exit status 0 (also for --help), 1
// on an error (one line on stderr).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "ad_option.h"
#include "colour.h"
#include "intro_program.h"
#include "layout.h"
#include "pixel_place.h"
#include "scripted_run.h"
#include "text_image.h"

namespace {

struct stop_run {};

bool write_file(const std::string& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* usage =
        "usage: web_reference [--ad DIR|FILE] OUT_DIR REFRESH,... [KEY_AT_REFRESH]\n"
        "       web_reference --pixel-layout COLUMNS ROWS CELL_WIDTH CELL_HEIGHT [whole-cells]\n";
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "--pixel-layout") {
        const bool whole_cells = argc == 7 && std::string(argv[6]) == "whole-cells";
        int n[4] = {};
        for (int i = 0; i < 4 && (argc == 6 || whole_cells); ++i) {
            char* end = nullptr;
            const long v = std::strtol(argv[i + 2], &end, 10);
            n[i] = end && *end == 0 && v >= 1 && v <= 10000 ? static_cast<int>(v) : 0;
        }
        if ((argc != 6 && !whole_cells) || !n[0] || !n[1] || !n[2] || !n[3]) {
            std::fputs(
                "web_reference: --pixel-layout takes four numbers from 1 to 10000, then whole-cells or "
                "nothing\n",
                stderr);
            return 1;
        }
        const platform::term::pixel_place place = platform::term::fit_pixel_picture(
            platform::term::fit_picture(n[0], n[1]), n[2], n[3], whole_cells);
        std::printf("{\"x\": %d, \"y\": %d, \"w\": %d, \"h\": %d}\n", place.picture.x, place.picture.y,
                    place.picture.w, place.picture.h);
        return 0;
    }
    if (argc >= 3 && std::string(argv[1]) == "--ad") {
        static const platform::program_about about{"web_reference", usage, "test"};
        if (!platform::use_ad_from(about, argv[2])) return 1;
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    if (argc < 3 || argc > 4) {
        std::fputs(usage, stderr);
        return 1;
    }
    const std::string out = argv[1];
    std::set<std::uint64_t> wanted;
    std::optional<std::uint64_t> key_at;
    try {
        std::stringstream list(argv[2]);
        for (std::string item; std::getline(list, item, ',');) wanted.insert(std::stoull(item));
        if (argc == 4) key_at = std::stoull(argv[3]);
    } catch (const std::exception&) {
        wanted.clear();
    }
    if (wanted.empty() || wanted.count(0)) {
        std::fprintf(stderr, "web_reference: refreshes are numbers from 1, separated by commas\n");
        return 1;
    }
    const bool key = key_at.has_value();

    platform::headless_script script;
    if (key)
        script.key_at_refresh = key_at;
    else
        script.key_at_poll = UINT64_MAX;  // never: the scroller goes on
    std::uint64_t last_graphics = 0;
    bool ok = true;
    script.on_refresh = [&](platform::machine&, std::uint64_t number, const platform::video_state& shown) {
        if (shown.mode == video_mode_graphics) last_graphics = number;
        if (wanted.count(number)) {
            const std::vector<std::uint8_t> rgb = platform::frame_rgb(shown.pixels, shown.dac);
            ok = write_file(out + "/" + std::to_string(number) + ".rgb", rgb.data(), rgb.size()) && ok;
        }
        if (!key && number >= *wanted.rbegin()) throw stop_run{};
    };
    std::string console;
    try {
        const platform::headless_result result = platform::run_headless(intro_program(), std::move(script));
        console = result.console;
        if (result.mode == video_mode_text) {
            const textmode::text_image text = textmode::render_text_screen(
                result.text_cells, result.text_rows, std::span<const std::uint8_t>(result.dac));
            ok = write_file(out + "/text.rgb", text.rgb.data(), text.rgb.size()) && ok;
        }
    } catch (const stop_run&) {
    }
    const std::string summary = "{\"lastGraphicsRefresh\": " + std::to_string(last_graphics) + "}\n";
    ok = write_file(out + "/console.txt", console.data(), console.size()) && ok;
    ok = write_file(out + "/summary.json", summary.data(), summary.size()) && ok;
    if (!ok) {
        std::fprintf(stderr, "web_reference: cannot write into %s\n", out.c_str());
        return 1;
    }
    return 0;
}
