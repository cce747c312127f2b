// bbs-intro-record: plays the intro on the headless display (virtual time,
// 70.086 refreshes a second) and writes what a viewer would have seen, one
// picture per refresh from the first graphics refresh to the end of the fade:
// a directory of numbered indexed PNG frames, an animated PNG, or an MP4 or
// WebM video through ffmpeg; the kind follows from the output path. On
// request the exit screen is drawn as a text-mode image beside it.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "colour.h"
#include "intro_program.h"
#include "record_output.h"
#include "record_png.h"
#include "record_text.h"
#include "record_video.h"
#include "vga_tables.h"

namespace {

namespace fs = std::filesystem;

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
  --key-at SECONDS     press a key this long after the start (default: once the
                       whole message has gone by)
  --from SECONDS       leave out what comes before this time (default 0)
  --to SECONDS         stop recording at this time (default: the end of the fade)
  --crop WxH+X+Y       PNG outputs: keep only this part of the 320 x 200 screen
  --scale N            PNG outputs: enlarge each pixel to N x N (1 to 8, default 1)
  --size WxH           video: the picture size (default 960x720)
  --level N            PNG outputs: zlib level 0 to 9 (default 1 for frames, 9 for
                       an animation)
  --text-screen FILE   also write the exit screen as a PNG (9 x 16 dots a cell)
  --force              replace outputs that exist
  --quiet              no progress bar (there is none when standard error is not
                       a terminal)
  --help               this text

Exit status: 0 done, 1 failed (nothing is left behind), 2 bad usage,
130 interrupted.
)";

// Set by the SIGINT / SIGTERM handler; the recording loop stops when it sees it.
volatile std::sig_atomic_t interrupted = 0;

void on_signal(int) { interrupted = 1; }

struct stop_recording {};

[[noreturn]] void bad_usage(const std::string& line) {
    std::fprintf(stderr, "bbs-intro-record: %s (--help lists the options)\n", line.c_str());
    std::exit(2);
}

enum class output_kind { frames, apng, mp4, webm };

struct settings {
    fs::path output;
    output_kind kind = output_kind::frames;
    std::optional<double> key_at;
    double from = 0;
    std::optional<double> to;
    int crop_x = 0, crop_y = 0, crop_w = 320, crop_h = 200;
    bool cropped = false;
    int scale = 1;
    int video_w = 960, video_h = 720;
    bool sized = false;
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

int int_value(const std::string& option, const char* text, int low, int high) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || errno || v < low || v > high)
        bad_usage(option + " wants a whole number from " + std::to_string(low) + " to " +
                  std::to_string(high) + ", not '" + text + "'");
    return static_cast<int>(v);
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
        if (arg == "--help" || arg == "-h") {
            std::fputs(help_text, stdout);
            std::exit(0);
        } else if (arg == "--key-at") {
            s.key_at = seconds_value(arg, value());
        } else if (arg == "--from") {
            s.from = seconds_value(arg, value());
        } else if (arg == "--to") {
            s.to = seconds_value(arg, value());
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
    if (!video && s.sized) bad_usage("--size is for video; PNG outputs take --scale");
    if (s.to && *s.to <= s.from) bad_usage("--to must come after --from");
    if (s.text_screen && fs::path(s.text_screen->lexically_normal()) == s.output.lexically_normal())
        bad_usage("the text screen and the recording need different paths");
    return s;
}

// A refresh's picture after cropping and scaling: indices into that refresh's colour table.
struct picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

void shape(const settings& s, std::span<const std::uint8_t, framebuffer_size> screen, picture& out) {
    out.width = s.crop_w * s.scale;
    out.height = s.crop_h * s.scale;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        const std::uint8_t* row = &screen[static_cast<std::size_t>(s.crop_y + y / s.scale) * 320 + s.crop_x];
        std::uint8_t* to = &out.pixels[static_cast<std::size_t>(y) * out.width];
        if (s.scale == 1) {
            std::memcpy(to, row, static_cast<std::size_t>(out.width));
        } else {
            for (int x = 0; x < out.width; ++x) to[x] = row[x / s.scale];
        }
    }
}

std::uint32_t rgb_of(std::span<const std::uint8_t, platform::dac_size> dac, std::uint8_t index) {
    return static_cast<std::uint32_t>(platform::expand6(dac[3u * index])) << 16 |
           static_cast<std::uint32_t>(platform::expand6(dac[3u * index + 1])) << 8 |
           platform::expand6(dac[3u * index + 2]);
}

// Plays the intro once on a fresh headless machine and hands `each` every
// graphics refresh inside the chosen time. Returns the machine's text screen
// at the end (rows, cells, colour table).
struct end_screen {
    int rows = 0;
    std::vector<std::uint8_t> cells;
    std::array<std::uint8_t, platform::dac_size> dac{};
    std::pair<int, int> cursor;
    bool reached = false;
};

template <typename Each>
end_screen play(const settings& s, Each&& each) {
    platform::headless_script script;
    if (s.key_at)
        script.key_at_refresh = std::max<std::uint64_t>(
            1, static_cast<std::uint64_t>(std::ceil(*s.key_at * platform::refresh_hz)));
    const std::uint64_t first = static_cast<std::uint64_t>(std::floor(s.from * platform::refresh_hz)) + 1;
    const std::uint64_t last =
        s.to ? static_cast<std::uint64_t>(std::ceil(*s.to * platform::refresh_hz)) : UINT64_MAX;
    bool graphics_seen = false;
    bool over = false;
    script.on_refresh = [&](platform::machine&, std::uint64_t n, const platform::video_state& v) {
        if (interrupted) throw stop_recording{};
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
        e.cursor = run.cursor;
    }
    return e;
}

// The progress bar on standard error, redrawn when it moves a step.
class progress_bar {
public:
    progress_bar(bool shown, std::uint64_t total)
        : shown_(shown), total_(std::max<std::uint64_t>(total, 1)) {}
    void step(std::uint64_t done) {
        if (!shown_) return;
        const int width = 40;
        const int filled = static_cast<int>(done * width / total_);
        const int percent = static_cast<int>(done * 100 / total_);
        if (percent == last_percent_) return;
        last_percent_ = percent;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(width - filled), '.');
        std::fprintf(stderr, "\r[%s] %3d%%  %llu/%llu refreshes", bar.c_str(), percent,
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_));
        std::fflush(stderr);
    }
    void close() {
        if (shown_ && last_percent_ >= 0) std::fputs("\r\x1b[K", stderr);
        last_percent_ = -1;
    }

private:
    bool shown_;
    std::uint64_t total_;
    int last_percent_ = -1;
};

// Writes numbered PNG files on worker threads; the recording hands over one
// refresh at a time and waits only when the workers fall behind.
class frame_directory {
public:
    frame_directory(fs::path folder, int level) : folder_(std::move(folder)), level_(level) {
        const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
        for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { work(); });
    }
    ~frame_directory() { stop(); }

    void add(std::uint64_t refresh, picture&& p, std::span<const std::uint8_t, platform::dac_size> dac) {
        job j{refresh, std::move(p), {}};
        for (std::size_t i = 0; i < platform::dac_size; ++i) j.palette[i] = platform::expand6(dac[i]);
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return jobs_.size() < 64 || failed_; });
        if (failed_) throw std::runtime_error(error_);
        jobs_.push_back(std::move(j));
        ready_.notify_one();
    }
    void finish() {
        stop();
        if (failed_) throw std::runtime_error(error_);
    }

private:
    struct job {
        std::uint64_t refresh;
        picture p;
        std::array<std::uint8_t, platform::dac_size> palette;
    };
    void work() {
        for (;;) {
            job j;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !jobs_.empty() || closing_; });
                if (jobs_.empty()) return;
                j = std::move(jobs_.front());
                jobs_.pop_front();
                room_.notify_one();
            }
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06llu.png", static_cast<unsigned long long>(j.refresh));
            try {
                record::write_indexed_png((folder_ / name).string(), j.p.width, j.p.height, j.p.pixels,
                                          j.palette, level_);
            } catch (const std::exception& e) {
                std::lock_guard lock(mutex_);
                if (!failed_) error_ = e.what();
                failed_ = true;
                room_.notify_all();
            }
        }
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : workers_)
            if (t.joinable()) t.join();
    }

    fs::path folder_;
    int level_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<job> jobs_;
    bool closing_ = false;
    bool failed_ = false;
    std::string error_;
    std::vector<std::thread> workers_;
};

// How an animation stores its colours: one palette for every frame when all
// the refreshes together show at most 255 colours, else red, green, blue.
struct colour_plan {
    bool indexed = true;
    std::vector<std::uint32_t> colours;  // in order of first appearance
    std::unordered_map<std::uint32_t, std::uint8_t> index_of;
    std::uint32_t key = 0;  // an unused colour, transparent in RGB
    std::uint64_t refreshes = 0;
};

colour_plan plan_colours(const settings& s) {
    colour_plan plan;
    std::vector<bool> seen(1u << 24);
    picture p;
    play(s, [&](std::uint64_t, std::span<const std::uint8_t, framebuffer_size> px,
                std::span<const std::uint8_t, platform::dac_size> dac) {
        ++plan.refreshes;
        if (s.kind != output_kind::apng) return;
        shape(s, px, p);
        bool used[256] = {};
        for (std::uint8_t i : p.pixels) used[i] = true;
        for (int i = 0; i < 256; ++i) {
            if (!used[i]) continue;
            const std::uint32_t c = rgb_of(dac, static_cast<std::uint8_t>(i));
            if (seen[c]) continue;
            seen[c] = true;
            if (plan.indexed && plan.colours.size() == 255) plan.indexed = false;
            plan.colours.push_back(c);
        }
    });
    if (plan.indexed) {
        for (std::size_t i = 0; i < plan.colours.size(); ++i)
            plan.index_of[plan.colours[i]] = static_cast<std::uint8_t>(i);
    } else {
        // Prefer a loud colour far from the art as the transparent key.
        std::uint32_t c = 0xFF00FF;
        while (seen[c]) c = (c + 1) & 0xFFFFFF;
        plan.key = c;
    }
    return plan;
}

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

void record_all(const settings& s) {
    record::check_target(s.output, s.force);
    if (s.text_screen) record::check_target(*s.text_screen, s.force);

    const colour_plan plan = plan_colours(s);
    if (plan.refreshes == 0) throw std::runtime_error("nothing to record between --from and --to");
    progress_bar bar(!s.quiet && isatty(STDERR_FILENO), plan.refreshes);

    record::staged_output out(s.output, s.kind == output_kind::frames);
    std::optional<record::staged_output> text_out;
    std::uint64_t done = 0;
    picture p;
    end_screen end;
    if (s.kind == output_kind::frames) {
        frame_directory dir(out.temporary(), s.level.value_or(1));
        end = play(s, [&](std::uint64_t n, std::span<const std::uint8_t, framebuffer_size> px,
                          std::span<const std::uint8_t, platform::dac_size> dac) {
            picture q;
            shape(s, px, q);
            dir.add(n, std::move(q), dac);
            bar.step(++done);
        });
        if (interrupted) throw stop_recording{};
        dir.finish();
    } else if (s.kind == output_kind::apng) {
        std::unique_ptr<std::FILE, file_closer> f(std::fopen(out.temporary().c_str(), "wb"));
        if (!f) throw std::runtime_error("cannot create " + out.temporary().string());
        std::vector<std::uint8_t> palette;
        for (std::uint32_t c : plan.colours)
            palette.insert(palette.end(), {static_cast<std::uint8_t>(c >> 16),
                                           static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)});
        const int w = s.crop_w * s.scale, h = s.crop_h * s.scale;
        record::apng_writer apng(
            f.get(), w, h,
            plan.indexed ? record::apng_writer::colour_type::indexed : record::apng_writer::colour_type::rgb,
            plan.indexed ? std::span<const std::uint8_t>(palette) : std::span<const std::uint8_t>(), plan.key,
            s.level.value_or(9));
        std::vector<std::uint8_t> image;
        end = play(s, [&](std::uint64_t, std::span<const std::uint8_t, framebuffer_size> px,
                          std::span<const std::uint8_t, platform::dac_size> dac) {
            shape(s, px, p);
            if (plan.indexed) {
                std::uint8_t lut[256] = {};
                bool used[256] = {};
                for (std::uint8_t i : p.pixels) used[i] = true;
                for (int i = 0; i < 256; ++i)
                    if (used[i]) lut[i] = plan.index_of.at(rgb_of(dac, static_cast<std::uint8_t>(i)));
                image.resize(p.pixels.size());
                for (std::size_t i = 0; i < p.pixels.size(); ++i) image[i] = lut[p.pixels[i]];
            } else {
                image.resize(p.pixels.size() * 3);
                for (std::size_t i = 0; i < p.pixels.size(); ++i)
                    for (std::size_t k = 0; k < 3; ++k)
                        image[3 * i + k] = platform::expand6(dac[3u * p.pixels[i] + k]);
            }
            apng.add(image);
            bar.step(++done);
        });
        if (interrupted) throw stop_recording{};
        apng.finish();
        std::FILE* raw = f.release();
        if (std::fclose(raw) != 0) throw std::runtime_error("cannot write " + out.temporary().string());
    } else {
        record::video_writer video(
            s.kind == output_kind::mp4 ? record::video_format::mp4 : record::video_format::webm, 320, 200,
            s.video_w, s.video_h, out.temporary().string());
        end = play(s, [&](std::uint64_t, std::span<const std::uint8_t, framebuffer_size> px,
                          std::span<const std::uint8_t, platform::dac_size> dac) {
            video.add(platform::frame_rgb(px, dac));
            bar.step(++done);
        });
        if (interrupted) throw stop_recording{};
        video.finish();
    }
    bar.close();

    if (s.text_screen) {
        if (!end.reached) throw std::runtime_error("the intro did not reach its exit screen");
        text_out.emplace(*s.text_screen, false);
        const record::text_image img = record::render_text_screen(end.cells, end.rows, end.dac);
        record::write_rgb_png(text_out->temporary().string(), img.width, img.height, img.rgb, 9);
    }
    out.commit(s.force);
    if (text_out) text_out->commit(s.force);
}

}  // namespace

int main(int argc, char** argv) {
    const settings s = parse(argc, argv);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    try {
        record_all(s);
    } catch (const stop_recording&) {
        std::fputs("\nbbs-intro-record: interrupted; nothing written\n", stderr);
        return 130;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bbs-intro-record: %s\n", e.what());
        return 1;
    }
    return 0;
}
