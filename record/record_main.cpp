// bbs-intro-record: plays the intro on the headless display (virtual time,
// 70.086 refreshes a second) and writes what a viewer would have seen, one
// picture per refresh from the first graphics refresh to the end of the fade:
// a directory of numbered indexed PNG frames, an animated PNG, or an MP4 or
// WebM video through ffmpeg; the kind follows from the output path. On
// request the exit screen is drawn as a text-mode image beside it.
//
// This file reads the options, picks the output (output.h), plays the intro
// and feeds it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ad_option.h"
#include "apng_output.h"
#include "build_version.h"
#include "frame_folder_output.h"
#include "interrupts.h"
#include "intro_program.h"
#include "png_write.h"
#include "program_options.h"
#include "progress_bar.h"
#include "text_image.h"
#include "video_output.h"

namespace {

namespace fs = std::filesystem;

// The three %s: the earliest and latest --key-at and the refresh limit
// (key_window).
constexpr const char* help_text = R"(usage: bbs-intro-record [OPTION ...] OUTPUT

Plays the intro on virtual time and records it, one picture per refresh
(70.086 a second), from the first graphics refresh to the end of the fade.
What OUTPUT names decides what is written:
  DIR/ or a name without extension   numbered indexed PNG frames, frame-NNNNNN.png,
                                     NNNNNN being the refresh (from 1)
  NAME.png or NAME.apng              an animated PNG; identical refreshes in a row
                                     become one frame lasting all of them
  NAME.mp4, NAME.webm                H.264 or VP9 video at 70.086 fps through ffmpeg,
                                     shown at 4:3

Options:
  --ad DIR|FILE        record this ad: an ad folder or a packed ad file (bbs-intro-ad
                       makes both), checked first as bbs-intro-ad check does
                       (default: the ad built in)
  --key-at SECONDS     press a key this long after the start (default: once the
                       whole message has gone by): from %s, when the scroller
                       starts (it throws away keys pressed before), to %s
                       (the run's limit of %s refreshes)
  --from SECONDS       leave out what comes before this time (default 0)
  --to SECONDS         stop recording at this time (default: the end of the fade)
  --refreshes N,N,...  frames: write only these refreshes (numbered as the files
                       are, from 1), e.g. --refreshes 20,400 --scale 3 gives
                       frame-000020.png and frame-000400.png
  --crop WxH+X+Y       PNG outputs: keep only this part of the 320 x 200 screen
  --scale N            PNG outputs: enlarge each pixel to N x N (1 to 8, default 1)
  --look sharp|crt     sharp pixels (the default), or the monitor's look: beam
                       lines, a soft spot, an aperture grille (PNG outputs become
                       red, green, blue at --size)
  --size WxH           video, and PNG outputs with --look crt: the picture size,
                       4:3 centred in it (default 960x720)
  --level N            PNG outputs: zlib level 0 to 9 (default 1 for frames, 8 for
                       an animation)
  --text-screen FILE   also write the exit screen as a PNG (9 x 16 dots a cell)
  --force              replace outputs that exist: a file, or a folder holding
                       nothing but frames (frame-NNNNNN.png)
  --quiet              no progress bar (there is none when standard error is not
                       a terminal)
  --help               this text
  --version            the version

Exit status: 0 done, 1 a bad ad or failed (nothing is left behind but, when ffmpeg
failed, the log of its messages that the error names), 2 bad usage,
130 interrupted by SIGINT, 143 by SIGTERM (nothing is left behind).
)";

void say_bad_usage(const std::string& line) {
    std::fprintf(stderr, "bbs-intro-record: %s (--help lists the options)\n", line.c_str());
}

[[noreturn]] void bad_usage(const std::string& line) {
    say_bad_usage(line);
    std::exit(2);
}

// Bad usage found once the intro has been played (a refresh it never shows):
// status 2 as well, after what was begun is cleaned up.
struct usage_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where a key can end the intro: from the refresh at whose end the scroller
// has begun (it empties the keyboard's queue once when it starts, before
// its first glyph) to the last one that leaves room, within the headless
// run's refresh limit, for the wait until the scroller next looks and the
// fade after it. Worked out from a run of the intro: the refresh at which
// the scroller first looks, the longest wait between its looks during a
// pass of the message, and how many refreshes the fade and the end take.
struct key_window {
    std::uint64_t first = 0, last = 0, limit = 0;
};

key_window find_key_window() {
    platform::headless_script script;  // the key after one pass of the message
    const std::uint64_t ending_poll = platform::poll_after_one_pass(intro_program().message_length);
    std::uint64_t first = 0, polls = 0, looked_at = 0, widest = 0, seen_at = 0, end = 0;
    script.on_refresh = [&](platform::machine& m, std::uint64_t n, const platform::video_state&) {
        end = n;
        const std::uint64_t now = m.key_polls();
        if (now == polls) return;
        if (!first) first = n;
        if (looked_at) widest = std::max(widest, n - looked_at);
        looked_at = n;
        polls = now;
        if (!seen_at && now >= ending_poll) seen_at = n;
    };
    const std::uint64_t limit = script.refresh_limit;
    platform::run_headless(intro_program(), std::move(script));
    if (!first || !seen_at) throw std::logic_error("the intro's scroller never looked for a key");
    // A key waits at most `widest` refreshes to be seen, and the end comes
    // as long after that as it did here (a refresh more for where in its
    // refresh the look falls).
    const std::uint64_t after_key = widest + (end - seen_at) + 1;
    return {first, limit - after_key, limit};
}

// Seconds for refreshes: the earliest and latest time whose refresh (the
// key is pressed at the end of refresh ceil(t x 70.086)) lies inside.
std::string earliest_seconds(std::uint64_t refresh) {
    double t = std::ceil(static_cast<double>(refresh - 1) / platform::refresh_hz * 100) / 100;
    while (std::ceil(t * platform::refresh_hz) < static_cast<double>(refresh)) t += 0.01;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", t);
    return text;
}

std::string latest_seconds(std::uint64_t refresh) {
    double t = std::floor(static_cast<double>(refresh) / platform::refresh_hz * 100) / 100;
    while (std::ceil(t * platform::refresh_hz) > static_cast<double>(refresh)) t -= 0.01;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", t);
    return text;
}

std::uint64_t key_refresh(double seconds) {
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(seconds * platform::refresh_hz)));
}

// The help text with --key-at's range worked out.
std::string help_with_key_range() {
    const key_window w = find_key_window();
    std::vector<char> text(std::strlen(help_text) + 64);
    std::snprintf(text.data(), text.size(), help_text, earliest_seconds(w.first).c_str(),
                  latest_seconds(w.last).c_str(), std::to_string(w.limit).c_str());
    return text.data();
}

enum class output_kind { frames, apng, mp4, webm };

struct settings {
    fs::path output;
    output_kind kind = output_kind::frames;
    std::optional<double> key_at;
    double from = 0;
    std::optional<double> to;
    std::set<std::uint64_t> refreshes;  // the only ones to write; all when empty
    int crop_x = 0, crop_y = 0, crop_w = 320, crop_h = 200;
    bool cropped = false;
    int scale = 1;
    int video_w = 960, video_h = 720;
    bool sized = false;
    bool crt = false;
    std::optional<int> level;
    std::optional<fs::path> text_screen;
    bool force = false;
    bool quiet = false;
};

double seconds_value(const std::string& option, const char* text) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (!*text || *end || errno || !std::isfinite(v) || v < 0 || v > 86400)
        bad_usage(option + " wants seconds from 0 to 86400, not '" + text + "'");
    return v;
}

// --key-at's seconds, refused with the range --help gives: from when the
// scroller starts (it throws away keys pressed before) to the run's limit.
double key_at_value(const char* text) {
    const key_window w = find_key_window();
    const std::string range =
        " wants seconds from " + earliest_seconds(w.first) + " to " + latest_seconds(w.last);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (!*text || *end || errno || !std::isfinite(v) || v < 0)
        bad_usage("--key-at" + range + ", not '" + text + "'");
    const std::uint64_t n = key_refresh(std::min(v, 1e9));
    if (n < w.first)
        bad_usage("--key-at" + range + ", not " + text +
                  ": that is before the scroller starts, which throws the key away");
    if (n > w.last)
        bad_usage("--key-at" + range + ", not " + text + ": that is past the run's limit of " +
                  std::to_string(w.limit) + " refreshes");
    return v;
}

int int_value(const std::string& option, const char* text, int low, int high) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || errno || v < low || v > high)
        bad_usage(option + " wants a whole number from " + std::to_string(low) + " to " +
                  std::to_string(high) + ", not '" + text + "'");
    return static_cast<int>(v);
}

// "N,N,...": refresh numbers from 1.
std::set<std::uint64_t> refresh_list(const std::string& text) {
    std::set<std::uint64_t> picked;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        char* end = nullptr;
        errno = 0;
        const unsigned long long n = std::strtoull(item.c_str(), &end, 10);
        if (item.empty() || item[0] < '0' || item[0] > '9' || *end || errno || n < 1 || n > 100'000'000)
            bad_usage("--refreshes wants refresh numbers from 1, separated by commas, not '" + text + "'");
        picked.insert(n);
        if (comma == text.size()) return picked;
        at = comma + 1;
    }
}

// "WxH" or "WxH+X+Y"; false when `text` is neither.
bool parse_geometry(const std::string& text, int& w, int& h, int* x, int* y) {
    int read = 0;
    unsigned a, b, c = 0, d = 0;
    if (x && std::sscanf(text.c_str(), "%ux%u+%u+%u%n", &a, &b, &c, &d, &read) == 4 &&
        read == static_cast<int>(text.size())) {
    } else if (!x && std::sscanf(text.c_str(), "%ux%u%n", &a, &b, &read) == 2 &&
               read == static_cast<int>(text.size())) {
    } else {
        return false;
    }
    if (a > 100000 || b > 100000 || c > 100000 || d > 100000) return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    if (x) *x = static_cast<int>(c), *y = static_cast<int>(d);
    return true;
}

output_kind kind_of(const fs::path& path) {
    const std::string text = path.string();
    if (!text.empty() && text.back() == '/') return output_kind::frames;
    std::error_code ec;
    if (fs::is_directory(path, ec)) return output_kind::frames;
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext.empty()) return output_kind::frames;
    if (ext == ".png" || ext == ".apng") return output_kind::apng;
    if (ext == ".mp4") return output_kind::mp4;
    if (ext == ".webm") return output_kind::webm;
    bad_usage("cannot tell what to write from '" + ext + "': use a directory, .png, .apng, .mp4 or .webm");
}

settings parse(int argc, char** argv) {
    settings s;
    bool have_output = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) bad_usage(arg + " needs a value");
            return argv[++i];
        };
        const platform::program_about about{"bbs-intro-record", help_text, platform::build_version()};
        if (arg == "--help" || arg == "-h") {
            const std::string text = help_with_key_range();
            std::exit(platform::print_help({about.name, text.c_str(), about.version}));
        } else if (arg == "--version") {
            std::exit(platform::print_version(about));
        } else if (arg == "--key-at") {
            s.key_at = key_at_value(value());
        } else if (arg == "--from") {
            s.from = seconds_value(arg, value());
        } else if (arg == "--to") {
            s.to = seconds_value(arg, value());
        } else if (arg == "--refreshes") {
            s.refreshes = refresh_list(value());
        } else if (arg == "--crop") {
            const std::string v = value();
            if (!parse_geometry(v, s.crop_w, s.crop_h, &s.crop_x, &s.crop_y) || s.crop_w < 1 ||
                s.crop_h < 1 || s.crop_x + s.crop_w > 320 || s.crop_y + s.crop_h > 200)
                bad_usage("--crop wants WxH+X+Y inside the 320x200 screen, not '" + v + "'");
            s.cropped = true;
        } else if (arg == "--scale") {
            s.scale = int_value(arg, value(), 1, 8);
        } else if (arg == "--size") {
            const std::string v = value();
            if (!parse_geometry(v, s.video_w, s.video_h, nullptr, nullptr) || s.video_w < 16 ||
                s.video_h < 16 || s.video_w > 3840 || s.video_h > 2880 || s.video_w % 2 || s.video_h % 2)
                bad_usage("--size wants WxH, both even, from 16x16 to 3840x2880, not '" + v + "'");
            s.sized = true;
        } else if (arg == "--look") {
            const std::string v = value();
            if (v != "sharp" && v != "crt") bad_usage("--look wants sharp or crt, not '" + v + "'");
            s.crt = v == "crt";
        } else if (arg == "--level") {
            s.level = int_value(arg, value(), 0, 9);
        } else if (arg == "--text-screen") {
            s.text_screen = fs::path(value());
            if (s.text_screen->extension() != ".png") bad_usage("--text-screen writes a .png file");
        } else if (arg == "--force") {
            s.force = true;
        } else if (arg == "--quiet") {
            s.quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            bad_usage("unknown option " + arg);
        } else if (have_output) {
            bad_usage("one output only, and '" + arg + "' is a second");
        } else {
            if (arg.empty()) bad_usage("the output path is empty");
            s.output = arg;
            have_output = true;
        }
    }
    if (!have_output) bad_usage("no output named");
    s.kind = kind_of(s.output);
    const bool video = s.kind == output_kind::mp4 || s.kind == output_kind::webm;
    if (video && (s.cropped || s.scale != 1 || s.level))
        bad_usage("--crop, --scale and --level are for PNG outputs, not video");
    if (!video && s.sized && !s.crt)
        bad_usage("--size is for video and --look crt; sharp PNG outputs take --scale");
    if (s.crt && (s.cropped || s.scale != 1))
        bad_usage("--crop and --scale are for sharp PNG outputs; --look crt takes --size");
    if (!s.refreshes.empty() && s.kind != output_kind::frames)
        bad_usage("--refreshes is for a folder of frames, not an animation or video");
    if (s.to && *s.to <= s.from) bad_usage("--to must come after --from");
    if (s.text_screen && fs::path(s.text_screen->lexically_normal()) == s.output.lexically_normal())
        bad_usage("the text screen and the recording need different paths");
    return s;
}

// Plays the intro once on a fresh headless machine and hands `each` every
// graphics refresh inside the chosen time. Returns the machine's text screen at the end (rows,
// cells, colour table).
struct end_screen {
    int rows = 0;
    std::vector<std::uint8_t> cells;
    std::array<std::uint8_t, platform::dac_size> dac{};
    bool reached = false;
};

template <typename Each>
end_screen play(const settings& s, Each&& each) {
    platform::headless_script script;
    if (s.key_at) script.key_at_refresh = key_refresh(*s.key_at);
    const std::uint64_t first = static_cast<std::uint64_t>(std::floor(s.from * platform::refresh_hz)) + 1;
    const std::uint64_t last =
        s.to ? static_cast<std::uint64_t>(std::ceil(*s.to * platform::refresh_hz)) : UINT64_MAX;
    bool graphics_seen = false;
    bool over = false;
    script.on_refresh = [&](platform::machine&, std::uint64_t n, const platform::video_state& v) {
        record::stop_if_interrupted();
        if (over) return;
        if (v.mode != video_mode_graphics) {
            over = graphics_seen;
            return;
        }
        graphics_seen = true;
        if (n > last) {
            over = true;
            return;
        }
        if (n >= first) each(n, v.pixels, v.dac);
    };
    const platform::headless_result run = platform::run_headless(intro_program(), std::move(script));
    end_screen e;
    if (run.mode == video_mode_text) {
        e.reached = true;
        e.rows = run.text_rows;
        e.cells = run.text_cells;
        e.dac = run.dac;
    }
    return e;
}

std::unique_ptr<record::output> open_output(const settings& s) {
    const record::frame_geometry g{s.crop_x, s.crop_y, s.crop_w, s.crop_h, s.scale};
    const record::look_choice look{s.crt, s.video_w, s.video_h};
    switch (s.kind) {
        case output_kind::frames:
            return std::make_unique<record::frame_folder_output>(s.output, g, s.level.value_or(1), s.force,
                                                                 look);
        case output_kind::apng:
            return std::make_unique<record::apng_output>(s.output, g, s.level.value_or(8), s.force, look);
        case output_kind::mp4:
            return std::make_unique<record::video_output>(s.output, record::video_format::mp4, s.video_w,
                                                          s.video_h, s.force, s.crt);
        case output_kind::webm:
            return std::make_unique<record::video_output>(s.output, record::video_format::webm, s.video_w,
                                                          s.video_h, s.force, s.crt);
    }
    throw std::logic_error("no such output");
}

void record_all(const settings& s) {
    // Both outputs are checked, and their staging folders made, before the
    // intro plays.
    const std::unique_ptr<record::output> out = open_output(s);
    std::optional<record::staged_output> text_out;
    if (s.text_screen) text_out.emplace(*s.text_screen, false, s.force);

    const auto chosen = [&](std::uint64_t n) { return s.refreshes.empty() || s.refreshes.count(n) != 0; };

    // The first pass finds what there is to record and lets the output plan.
    std::uint64_t refreshes = 0, first = 0, last = 0;
    play(s, [&](std::uint64_t n, record::screen_pixels px, record::colour_table dac) {
        if (!first) first = n;
        last = n;
        if (!chosen(n)) return;
        ++refreshes;
        out->plan(px, dac);
    });
    for (std::uint64_t n : s.refreshes)
        if (n < first || n > last)
            throw usage_error("--refreshes names refresh " + std::to_string(n) +
                              (first ? ", but the recording runs from refresh " + std::to_string(first) +
                                           " to " + std::to_string(last)
                                     : ", but there is nothing to record"));
    if (refreshes == 0) throw std::runtime_error("nothing to record between --from and --to");

    record::progress_bar bar(!s.quiet && isatty(STDERR_FILENO), refreshes);
    std::uint64_t done = 0;
    const end_screen end = play(s, [&](std::uint64_t n, record::screen_pixels px, record::colour_table dac) {
        if (!chosen(n)) return;
        out->add(n, px, dac);
        bar.step(++done);
    });
    record::stop_if_interrupted();
    out->finish();
    bar.close();

    if (text_out) {
        if (!end.reached) throw std::runtime_error("the intro did not reach its exit screen");
        const textmode::text_image img = textmode::render_text_screen(end.cells, end.rows, end.dac);
        record::write_through(text_out->create(), text_out->target().string(), [&](std::FILE* f) {
            png_write::encoder().rgb(f, img.width, img.height, img.rgb, 9);
        });
    }
    record::stop_if_interrupted();
    out->commit();
    if (text_out) text_out->commit();
}

}  // namespace

int main(int argc, char** argv) {
    // A pipe nobody reads is a write error here (standard output, ffmpeg's
    // pipe), and so is a file grown past the size limit (ulimit -f): one
    // line and status 1, not the end of the process with its outputs left.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    record::note_interrupts();
    // The ad first: the range of --key-at and the run depend on its message.
    const platform::program_about about{"bbs-intro-record", help_text, platform::build_version()};
    std::vector<char*> args(argv, argv + argc);
    std::optional<int> bad;
    const std::optional<std::string> ad = platform::take_ad_option(args, about, bad);
    if (bad) return *bad;
    if (ad && !platform::use_ad_from(about, *ad)) return 1;
    const settings s = parse(static_cast<int>(args.size()), args.data());
    try {
        record_all(s);
    } catch (const usage_error& e) {
        say_bad_usage(e.what());
        return 2;
    } catch (const record::interrupted& i) {
        std::fputs("bbs-intro-record: interrupted; nothing written\n", stderr);
        return 128 + i.signal;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bbs-intro-record: %s\n", e.what());
        return 1;
    }
    return 0;
}
