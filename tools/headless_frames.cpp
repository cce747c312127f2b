// Plays the intro on the headless display and writes chosen refreshes as PNG,
// scaled up by a whole factor for looking at.
//
//   bbs-intro-frames [--out DIR] [--scale N] [--key-at REFRESH] [REFRESH ...]
//
// Without --key-at a key is pressed once the whole message has gone by.
// Without refresh numbers it writes a few telling ones: the reveal under way
// and done, the scroller, and the middle of the fade. The exit screen is left
// on the console.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <set>
#include <string>

#include "colour.h"
#include "console.h"
#include "intro_program.h"
#include "png_io.h"

namespace {

void write_frame(const platform::frame& f, int scale, const std::filesystem::path& path) {
    const std::vector<std::uint8_t> rgb = platform::frame_rgb(f);
    std::vector<std::uint8_t> big(static_cast<std::size_t>(320 * scale) * 200 * scale * 3);
    for (int y = 0; y < 200 * scale; ++y)
        for (int x = 0; x < 320 * scale; ++x)
            for (int k = 0; k < 3; ++k)
                big[(static_cast<std::size_t>(y) * 320 * scale + x) * 3 + k] =
                    rgb[(static_cast<std::size_t>(y / scale) * 320 + x / scale) * 3 + k];
    png_io::write_rgb(path.string(), 320 * scale, 200 * scale, big);
    std::fprintf(stderr, "wrote %s\n", path.string().c_str());
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: bbs-intro-frames [--out DIR] [--scale N] [--key-at REFRESH] [REFRESH ...]\n");
    std::exit(2);
}

long number(const char* text) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (!*text || *end || n < 1) usage();
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path out = "frames";
    int scale = 3;
    long key_at = 0;
    std::set<std::uint64_t> chosen;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (arg == "--scale" && i + 1 < argc)
            scale = static_cast<int>(number(argv[++i]));
        else if (arg == "--key-at" && i + 1 < argc)
            key_at = number(argv[++i]);
        else if (!arg.empty() && arg[0] != '-')
            chosen.insert(static_cast<std::uint64_t>(number(argv[i])));
        else
            usage();
    }
    if (scale > 8) usage();
    const bool pick_own = chosen.empty();
    if (pick_own) chosen = {20, 60, 92, 400, 1200};

    std::filesystem::create_directories(out);
    platform::headless_script script;
    script.prints_on = platform::open_stdout_console();
    if (key_at) script.key_at_refresh = static_cast<std::uint64_t>(key_at);

    // The fade is the last 64 graphics refreshes; keep enough to find its middle.
    std::deque<platform::frame> recent;
    script.on_refresh = [&](platform::machine&, std::uint64_t n, const platform::video_state& s) {
        const platform::frame f = platform::frame_of(n, s);
        if (chosen.count(n)) write_frame(f, scale, out / ("refresh-" + std::to_string(n) + ".png"));
        if (pick_own && s.mode == 0x13) {
            recent.push_back(f);
            if (recent.size() > 40) recent.pop_front();
        }
    };
    const int status = platform::run_headless(intro_program(), std::move(script)).status;
    if (pick_own && recent.size() == 40)
        write_frame(recent.front(), scale,
                    out / ("refresh-" + std::to_string(recent.front().refresh) + "-fade.png"));
    return status;
}
