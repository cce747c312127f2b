// How near the 256-colour terminal picture comes to the 24-bit one, beside
// chafa's 256-colour output of the same frames. For every STEP-th recorded
// frame (a folder of bbs-intro-record's PNG frames) at one terminal size:
//  - the 24-bit picture: the terminal display's cells in direct colour, each
//    pixel the exact mean of the screen area it covers;
//  - ours: the same cells in 256 colours (picture_scaler.h);
//  - chafa --colors 256, drawing the recorded frame itself, and drawing the
//    24-bit picture (where its scaling is one to one and only its choice of
//    colours counts), both in upper and lower half blocks at the picture's
//    size, so that every cell is two pixels as ours are.
// The error of a cell is the CIELAB difference (delta E 1976) of each of its
// two pixels from the 24-bit picture's, averaged; "smoothed" compares the two
// pictures each averaged over 3 x 3 pixels (in linear light) first, as an eye
// a little way off sees dithered pixels. Prints the mean error per cell over
// all frames, the median of the per-frame ratios to chafa's, and the same for
// the fade alone.
//
//   terminal_colours FRAMES_DIR [STEP [COLUMNS ROWS]]     (default 10, 160 50)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "layout.h"
#include "picture_scaler.h"
#include "png_io.h"
#include "xterm_colours.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace term = platform::term;

using rgb = std::array<std::uint8_t, 3>;

// A picture of width x 2 * height pixels.
struct pixels {
    int width = 0, height = 0;
    std::vector<rgb> at;
};

pixels from_cells(const std::vector<term::cell>& cells, int width, int height, bool indexed) {
    pixels p{width, 2 * height, std::vector<rgb>(static_cast<std::size_t>(width) * 2 * height)};
    auto colour = [&](std::uint32_t c) -> rgb {
        if (indexed) return term::xterm256_rgb(static_cast<std::uint8_t>(c));
        return {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                static_cast<std::uint8_t>(c)};
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const term::cell c = cells[static_cast<std::size_t>(y * width + x)];
            p.at[static_cast<std::size_t>(2 * y * width + x)] = colour(c.top);
            p.at[static_cast<std::size_t>((2 * y + 1) * width + x)] = colour(c.bottom);
        }
    return p;
}

// xterm's colours, the 16 system ones as xterm draws them by default.
rgb xterm_colour(int index) {
    static const rgb system[16] = {{0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0},
                                   {0, 0, 238},     {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
                                   {127, 127, 127}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                   {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    if (index < 16) return system[index];
    return term::xterm256_rgb(static_cast<std::uint8_t>(index));
}

// Runs a program (no shell) and answers its standard output.
std::string run(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& s : copy) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t child = -1;
    const int status = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (status != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start " + args[0] + " (Debian package " + args[0] + ")");
    }
    std::string out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) throw std::runtime_error(args[0] + " failed");
    return out;
}

// chafa's half-block output (-O 0: colours and glyphs only) as pixels.
pixels parse_chafa(const std::string& text, int width, int height) {
    pixels p{width, 2 * height, std::vector<rgb>(static_cast<std::size_t>(width) * 2 * height)};
    rgb fg{255, 255, 255}, bg{0, 0, 0};
    int x = 0, y = 0;
    std::size_t i = 0;
    auto put = [&](rgb top, rgb bottom) {
        if (x < width && y < height) {
            p.at[static_cast<std::size_t>(2 * y * width + x)] = top;
            p.at[static_cast<std::size_t>((2 * y + 1) * width + x)] = bottom;
        }
        ++x;
    };
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7e)) ++end;
            if (end < text.size() && text[end] == 'm') {
                std::vector<int> n;
                std::string params = text.substr(i + 2, end - i - 2);
                std::size_t at = 0;
                while (at <= params.size()) {
                    const std::size_t semi = std::min(params.find(';', at), params.size());
                    n.push_back(semi > at ? std::atoi(params.c_str() + at) : 0);
                    at = semi + 1;
                }
                for (std::size_t k = 0; k < n.size(); ++k) {
                    if (n[k] == 0) {
                        fg = {255, 255, 255};
                        bg = {0, 0, 0};
                    } else if ((n[k] == 38 || n[k] == 48) && k + 2 < n.size() && n[k + 1] == 5) {
                        (n[k] == 38 ? fg : bg) = xterm_colour(n[k + 2]);
                        k += 2;
                    } else if ((n[k] == 38 || n[k] == 48) && k + 4 < n.size() && n[k + 1] == 2) {
                        (n[k] == 38 ? fg : bg) = {static_cast<std::uint8_t>(n[k + 2]),
                                                  static_cast<std::uint8_t>(n[k + 3]),
                                                  static_cast<std::uint8_t>(n[k + 4])};
                        k += 4;
                    } else if (n[k] >= 30 && n[k] <= 37) {
                        fg = xterm_colour(n[k] - 30);
                    } else if (n[k] >= 40 && n[k] <= 47) {
                        bg = xterm_colour(n[k] - 40);
                    } else if (n[k] >= 90 && n[k] <= 97) {
                        fg = xterm_colour(n[k] - 90 + 8);
                    } else if (n[k] >= 100 && n[k] <= 107) {
                        bg = xterm_colour(n[k] - 100 + 8);
                    }
                }
            }
            i = end + 1;
        } else if (c == '\n') {
            ++y;
            x = 0;
            ++i;
        } else if (c == ' ') {
            put(bg, bg);
            ++i;
        } else if (text.compare(i, 3, "\u2580") == 0) {
            put(fg, bg);
            i += 3;
        } else if (text.compare(i, 3, "\u2584") == 0) {
            put(bg, fg);
            i += 3;
        } else if (text.compare(i, 3, "\u2588") == 0) {
            put(fg, fg);
            i += 3;
        } else if (c >= 0x80) {
            throw std::runtime_error("chafa drew a glyph other than half blocks");
        } else {
            ++i;
        }
    }
    return p;
}

double linear_of(double v) {
    v /= 255;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

struct lab {
    double l, a, b;
};

// CIELAB (D65) of linear red, green, blue.
lab cielab(double r, double g, double b) {
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    const double fx = f(x), fy = f(y), fz = f(z);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double delta_e(const lab& p, const lab& q) {
    return std::sqrt((p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

// Each pixel in CIELAB, as it is or averaged over its 3 x 3 neighbours in linear light.
std::vector<lab> lab_picture(const pixels& p, bool smoothed) {
    std::vector<std::array<double, 3>> lin(p.at.size());
    for (std::size_t i = 0; i < p.at.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k) lin[i][k] = linear_of(p.at[i][k]);
    std::vector<lab> out(p.at.size());
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            std::array<double, 3> sum{};
            int count = 0;
            const int reach = smoothed ? 1 : 0;
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx) {
                    const int yy = y + dy, xx = x + dx;
                    if (yy < 0 || yy >= p.height || xx < 0 || xx >= p.width) continue;
                    for (std::size_t k = 0; k < 3; ++k)
                        sum[k] += lin[static_cast<std::size_t>(yy * p.width + xx)][k];
                    ++count;
                }
            out[static_cast<std::size_t>(y * p.width + x)] =
                cielab(sum[0] / count, sum[1] / count, sum[2] / count);
        }
    return out;
}

// Mean error per cell (the mean of its two pixels' errors is the mean over pixels).
double mean_error(const pixels& shown, const pixels& truth, bool smoothed) {
    const std::vector<lab> a = lab_picture(shown, smoothed), b = lab_picture(truth, smoothed);
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += delta_e(a[i], b[i]);
    return sum / static_cast<double>(a.size());
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct tally {
    std::vector<double> ours, chafa_frame, chafa_picture;
    void add(double o, double f, double p) {
        ours.push_back(o);
        chafa_frame.push_back(f);
        chafa_picture.push_back(p);
    }
    void report(const char* what) const {
        if (ours.empty()) return;
        auto mean = [](const std::vector<double>& v) {
            double s = 0;
            for (double x : v) s += x;
            return s / static_cast<double>(v.size());
        };
        std::vector<double> r1, r2;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            r1.push_back(ours[i] / chafa_frame[i]);
            r2.push_back(ours[i] / chafa_picture[i]);
        }
        std::printf(
            "  %-26s %4zu frames: ours %6.2f, chafa on the frame %6.2f, chafa on the 24-bit picture %6.2f;"
            " ours / chafa median %.3f and %.3f\n",
            what, ours.size(), mean(ours), mean(chafa_frame), mean(chafa_picture), median(r1), median(r2));
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc == 4 || argc > 5 || std::string(argv[1]) == "--help") {
        std::fputs("usage: terminal_colours FRAMES_DIR [STEP [COLUMNS ROWS]]\n", argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const fs::path frames = argv[1];
    const int step = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const int columns = argc > 4 ? std::atoi(argv[3]) : 160, rows = argc > 4 ? std::atoi(argv[4]) : 50;
    const term::layout at = term::fit_picture(columns, rows);
    if (!at.fits) {
        std::fprintf(stderr, "terminal_colours: %d x %d cells is too small\n", columns, rows);
        return 2;
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(frames))
        if (e.path().extension() == ".png") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "terminal_colours: no PNG frames in %s\n", frames.c_str());
        return 1;
    }
    std::string scratch_name = (fs::temp_directory_path() / "terminal-colours-XXXXXX").string();
    if (!mkdtemp(scratch_name.data())) {
        std::perror("terminal_colours: mkdtemp");
        return 1;
    }
    const fs::path scratch = scratch_name;
    const std::string size = std::to_string(at.width) + "x" + std::to_string(at.height);
    auto chafa = [&](const fs::path& image) {
        return parse_chafa(
            run({"chafa", "--colors", "256", "--symbols", "vhalf+space+solid", "--size", size, "--stretch",
                 "-O", "0", "--polite", "on", "--animate", "off", image.string()}),
            at.width, at.height);
    };
    // TERMINAL_COLOURS_PICTURES=PREFIX also writes the first frame's pictures
    // (PREFIX-24bit.png, -ours.png, -chafa.png) to look at.
    const char* pictures = std::getenv("TERMINAL_COLOURS_PICTURES");
    auto write = [&](const pixels& p, const std::string& name) {
        std::vector<std::uint8_t> bytes;
        for (const rgb& c : p.at) bytes.insert(bytes.end(), c.begin(), c.end());
        png_io::write_rgb(std::string(pictures) + "-" + name + ".png", p.width, p.height, bytes);
    };
    tally plain, smooth, fade_plain, fade_smooth;
    try {
        // The fade: the frames after the middle (the scroller) whose colour
        // table is no longer the scroller's.
        const std::vector<std::uint8_t> scroller_palette =
            png_io::read_indexed(files[files.size() / 2].string()).palette;
        for (std::size_t f = 0; f < files.size(); f += static_cast<std::size_t>(step)) {
            const png_io::indexed_image img = png_io::read_indexed(files[f].string());
            if (img.width != 320 || img.height != 200 || img.palette.size() != 768)
                throw std::runtime_error(files[f].string() + " is not a whole recorded refresh");
            std::array<std::uint8_t, framebuffer_size> screen{};
            std::copy(img.pixels.begin(), img.pixels.end(), screen.begin());
            std::array<std::uint8_t, platform::dac_size> dac{};
            for (std::size_t k = 0; k < dac.size(); ++k)
                dac[k] = static_cast<std::uint8_t>(img.palette[k] >> 2);
            const pixels truth = from_cells(term::frame_cells(screen, dac, at, term::colour_depth::direct),
                                            at.width, at.height, false);
            const pixels ours = from_cells(term::frame_cells(screen, dac, at, term::colour_depth::indexed),
                                           at.width, at.height, true);
            std::vector<std::uint8_t> truth_rgb;
            for (const rgb& c : truth.at) truth_rgb.insert(truth_rgb.end(), c.begin(), c.end());
            const fs::path truth_file = scratch / "picture.png";
            png_io::write_rgb(truth_file.string(), truth.width, truth.height, truth_rgb);
            const pixels by_frame = chafa(files[f]), by_picture = chafa(truth_file);
            if (pictures && f == 0) {
                write(truth, "24bit");
                write(ours, "ours");
                write(by_frame, "chafa");
            }
            const bool fade = f > files.size() / 2 && img.palette != scroller_palette;
            for (const bool s : {false, true}) {
                const double o = mean_error(ours, truth, s), a = mean_error(by_frame, truth, s),
                             b = mean_error(by_picture, truth, s);
                (s ? smooth : plain).add(o, a, b);
                if (fade) (s ? fade_smooth : fade_plain).add(o, a, b);
            }
        }
    } catch (const std::exception& e) {
        fs::remove_all(scratch);
        std::fprintf(stderr, "terminal_colours: %s\n", e.what());
        return 1;
    }
    fs::remove_all(scratch);
    std::printf(
        "%d x %d cells (picture %d x %d), every %d of %zu frames: mean delta E (CIELAB 1976) per cell\n",
        columns, rows, at.width, at.height, step, files.size());
    plain.report("each pixel");
    smooth.report("smoothed over 3 x 3");
    fade_plain.report("the fade, each pixel");
    fade_smooth.report("the fade, smoothed");
    return 0;
}
