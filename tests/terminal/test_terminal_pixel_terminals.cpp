// bbs-intro-term in real terminals that draw pixels, each on its own Xvfb
// server: Debian's xterm as a VT340 (its 16 colour registers raised to 256
// by the player) and mlterm (sixel). The terminal is asked and answers
// sixel; the window's pixels, photographed with the program stopped during
// the scroller, are a headless refresh of that moment laid out as the
// encoder lays it out (sixel's whole percent within a step); every way out
// leaves no picture on the screen and the colour registers as they were,
// with none of the terminal's answers left for the shell. kitty (on Mesa's
// software renderer) too, the picture scaled by it, in 8 bits exact, each
// pixel the source pixel nearest to a point within a quarter of a pixel of
// its centre (the GPU's sampling). Needs Xvfb and xdotool on PATH, and the
// terminals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "colour.h"
#include "headless.h"
#include "intro_program.h"
#include "layout.h"
#include "pixel_place.h"
#include "scripted_run.h"
#include "sixel_encoder.h"
#include "wait_for.h"
#include "x_window.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace platform::term;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The terminals: how each is started with a command, 80 x 25 cells of a
// fixed font, no border, black behind grey text.
struct terminal_case {
    const char* name;
    const char* program;
    std::vector<std::string> arguments;
    int cell_width, cell_height;  // its font's cell, as it answers CSI 16t or its sixel area
    bool kitty;                   // the kitty graphics protocol, not sixel
    bool raised;                  // its sixel colour registers raised by the player
};

// How the test ends the intro.
enum class way_out { key, ctrl_c, sigterm };
struct pixel_terminal_case {
    const char* name;
    terminal_case terminal;
    way_out out;
    int status;  // the player's, as the shell saw it
};
void PrintTo(const pixel_terminal_case& c, std::ostream* out) { *out << c.name; }

const terminal_case xterm{
    "xterm",
    "xterm",
    {"-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340", "-xrm", "XTerm*numColorRegisters: 16", "-b", "0",
     "-fn", "6x13", "-bg", "black", "-fg", "gray", "-geometry", "80x25+0+0", "-e"},
    6,
    13,
    false,
    true};
const terminal_case mlterm{
    "mlterm",
    "mlterm",
    {"--border=0", "--sb=false", "-w", "16", "-b", "black", "-f", "gray", "-g", "80x25+0+0", "-e"},
    10,
    19,
    false,
    false};
const terminal_case kitty{"kitty",
                          "kitty",
                          {"--config", "NONE",
                           "-o",       "font_size=10",
                           "-o",       "background=#000000",
                           "-o",       "foreground=#aaaaaa",
                           "-o",       "window_padding_width=0",
                           "-o",       "remember_window_size=no",
                           "-o",       "initial_window_width=80c",
                           "-o",       "initial_window_height=25c",
                           "-o",       "placement_strategy=top-left",
                           "-o",       "linux_display_server=x11"},
                          8,
                          17,
                          true,
                          false};
// Runs in the terminal: notes its window and the player's process, asks the
// terminal (--probe) into a file, plays, notes the status, asks the sixel
// colour registers (XTSMGRAPHICS) and notes all that came in the second
// after (the answer, and anything the player left unread), and stays.
constexpr const char* terminal_script = R"(dir=$1; player=$2
trap : INT
printf '%s' "$WINDOWID" > "$dir/window"
"$player" --probe > "$dir/probe"
/bin/sh -c 'echo $$ > "$1/pid"; exec "$2" 2> "$1/stderr"' sh "$dir" "$player"
echo $? > "$dir/status"
stty -echo -icanon min 0 time 10
printf '\033[?1;1;0S'
cat > "$dir/asked"
mv "$dir/asked" "$dir/registers"
exec sleep 60
)";

class PixelTerminal : public testing::TestWithParam<pixel_terminal_case> {
protected:
    static void SetUpTestSuite() {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        test_support::options o;
        o.out = test_support::stream::null();
        o.err = test_support::stream::null();
        o.descriptors = {{fds[1], 3}};
        xvfb_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24",
                                               "-nolisten", "tcp", "-noreset"},
                      o);
        close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        std::string number;
        while (poll(&p, 1, 15000) == 1) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display_ = ":" + number;
    }
    static void TearDownTestSuite() {
        if (xvfb_) {
            xvfb_->signal(SIGTERM);
            xvfb_->wait(5s);
            xvfb_.reset();
        }
    }
    void SetUp() override {
        ASSERT_FALSE(display_.empty());
        std::string buffer = (fs::temp_directory_path() / "bbs-pixels-XXXXXX").string();
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        scratch_ = buffer;
    }
    void TearDown() override {
        terminal_.reset();
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }

    int xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        test_support::options o;
        o.environment = {{"DISPLAY", display_}};
        const test_support::result r = test_support::run(args, o, 10s);
        return r.exited() ? r.exit_code() : -1;
    }

    void start(const terminal_case& t) {
        std::vector<std::string> argv{t.program};
        argv.insert(argv.end(), t.arguments.begin(), t.arguments.end());
        for (const std::string a : {"/bin/sh", "-c", terminal_script, "sh"}) argv.push_back(a);
        argv.push_back(scratch_.string());
        argv.push_back(INTRO_TERM);
        test_support::options o;
        o.environment = {{"DISPLAY", display_},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"COLORTERM", std::nullopt},
                         {"TERM_PROGRAM", std::nullopt},
                         {"KITTY_WINDOW_ID", std::nullopt},
                         {"LIBGL_ALWAYS_SOFTWARE", "1"},
                         // A desktop's terminal runs in a UTF-8 locale; xterm
                         // in the C locale would show each byte of the exit
                         // screen's UTF-8 as a character of its own.
                         {"LC_ALL", "C.UTF-8"}};
        o.out = test_support::stream::null();
        o.err = test_support::stream::null();
        terminal_.emplace(argv, o);
        ASSERT_TRUE(test_support::wait_for([&] { return fs::exists(scratch_ / "pid"); }, 30s))
            << "the terminal never started the player";
        window_ = std::stoul(read_file(scratch_ / "window"));
        pid_ = std::stoi(read_file(scratch_ / "pid"));
        // Keys go to the window under the pointer (there is no window manager).
        xdotool({"mousemove", "200", "200"});
    }

    // The window's top-left w x h with the player stopped, once the server
    // has drawn all it was sent: the same in photographs over a fifth of a
    // second (a terminal on a software renderer draws late when the machine
    // is busy).
    std::vector<std::uint8_t> photograph_stopped(int w, int h) {
        kill(pid_, SIGSTOP);
        std::vector<std::uint8_t> rgb = window_pixels(display_, window_, w, h);
        int alike = 0;
        for (int i = 0; i < 60 && alike < 5; ++i) {
            std::this_thread::sleep_for(40ms);
            std::vector<std::uint8_t> again = window_pixels(display_, window_, w, h);
            alike = again == rgb ? alike + 1 : 0;
            rgb = std::move(again);
        }
        kill(pid_, SIGCONT);
        return rgb;
    }

    static inline std::optional<test_support::child> xvfb_;
    static inline std::string display_;
    fs::path scratch_;
    std::optional<test_support::child> terminal_;
    unsigned long window_ = 0;
    int pid_ = 0;
};

// The refreshes of the scroller's first 40 seconds, the player's key not
// yet pressed: a loaded machine (a sanitized build beside other tests) may
// take half a minute to start the terminal and catch its first picture,
// and the player's clock goes on meanwhile.
const platform::headless_result& scroller_frames() {
    static const platform::headless_result run = [] {
        platform::headless_script script;
        script.key_at_refresh = 2900;
        script.record = [](std::uint64_t n) { return n >= 100 && n < 2900; };
        return platform::run_headless(intro_program(), std::move(script));
    }();
    return run;
}

// The source pixels (of `sources`) an output pixel of `outputs` may show:
// the nearest to its centre, or where the terminal scales the picture
// itself (kitty, on the GPU), to any point within a quarter of a pixel of
// it, where its sampling may land either side of a source pixel's edge.
std::pair<int, int> source_span(int o, int outputs, int sources, bool scaled_by_terminal) {
    const auto at = [&](long long quarters) {
        return std::min(sources - 1, static_cast<int>(quarters * sources / (4LL * outputs)));
    };
    return scaled_by_terminal ? std::pair{at(4LL * o + 1), at(4LL * o + 3)}
                              : std::pair{at(4LL * o + 2), at(4LL * o + 2)};
}

// How many pixels of the picture in `rgb` (a window `w` pixels wide) are
// not frame `f` laid out at `picture`, in sixel's whole percent as 8-bit
// (within 2 of the percent's own value: the terminal's rounding), or exact
// in 8 bits where the terminal scales (kitty).
long wrong_pixels(const std::vector<std::uint8_t>& rgb, int w, const pixel_box& picture,
                  const platform::frame& f, long enough, bool scaled_by_terminal) {
    long wrong = 0;
    for (int y = 0; y < picture.h && wrong < enough; ++y) {
        const auto [sy0, sy1] = source_span(y, picture.h, 200, scaled_by_terminal);
        for (int x = 0; x < picture.w; ++x) {
            const auto [sx0, sx1] = source_span(x, picture.w, 320, scaled_by_terminal);
            const std::uint8_t* shown =
                rgb.data() + (static_cast<std::size_t>(picture.y + y) * static_cast<std::size_t>(w) +
                              static_cast<std::size_t>(picture.x + x)) *
                                 3;
            bool right = false;
            for (int sy = sy0; sy <= sy1 && !right; ++sy)
                for (int sx = sx0; sx <= sx1 && !right; ++sx) {
                    const std::size_t c = f.pixels[static_cast<std::size_t>(sy * 320 + sx)];
                    right = true;
                    for (int k = 0; k < 3; ++k) {
                        const std::uint8_t v = f.dac[c * 3 + static_cast<std::size_t>(k)];
                        const int want =
                            scaled_by_terminal ? platform::expand6(v) : (sixel_percent(v) * 255 + 50) / 100;
                        if (std::abs(shown[k] - want) > 2) right = false;
                    }
                }
            if (!right) ++wrong;
        }
    }
    return wrong;
}

// Whether `program` is an executable file in a folder of PATH.
bool installed(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && access((fs::path(folder) / program).c_str(), X_OK) == 0) return true;
    return false;
}

TEST_P(PixelTerminal, ShowsTheHeadlessRefreshesAndLeavesNoPicture) {
    const pixel_terminal_case& c = GetParam();
    // xterm and mlterm are test dependencies (scripts/install-deps.sh);
    // kitty, which needs OpenGL (Mesa's software renderer under Xvfb), is
    // tested where it is installed.
    if (c.terminal.kitty && !installed(c.terminal.program))
        GTEST_SKIP() << c.terminal.program << " is not installed";
    ASSERT_NO_FATAL_FAILURE(start(c.terminal));
    // It asked the terminal, and the terminal has sixel (or kitty graphics).
    const std::string probe = read_file(scratch_ / "probe");
    ASSERT_NE(probe.find(c.terminal.kitty ? "kitty graphics: yes" : "(sixel)"), std::string::npos) << probe;
    const std::string output_line =
        c.terminal.kitty ? "output: kitty graphics" : "output: sixel, 256 colour registers";
    const auto at_output = probe.find(output_line);
    ASSERT_NE(at_output, std::string::npos) << probe;
    const auto at_cells = probe.find("cells of ", at_output);
    ASSERT_NE(at_cells, std::string::npos) << probe;
    int cell_width = 0, cell_height = 0;
    ASSERT_EQ(std::sscanf(probe.c_str() + at_cells + 9, "%d x %d", &cell_width, &cell_height), 2);
    EXPECT_EQ(cell_width, c.terminal.cell_width);
    EXPECT_EQ(cell_height, c.terminal.cell_height);
    // Its size in cells as the player saw it.
    int columns = 0, rows = 0;
    const auto at_terminal = probe.find("standard input and output, ");
    ASSERT_NE(at_terminal, std::string::npos) << probe;
    ASSERT_EQ(std::sscanf(probe.c_str() + at_terminal + 27, "%d x %d", &columns, &rows), 2) << probe;
    EXPECT_EQ(columns, 80);
    EXPECT_EQ(rows, 25);
    const pixel_place place =
        fit_pixel_picture(fit_picture(columns, rows), cell_width, cell_height, c.terminal.kitty);
    if (!c.terminal.kitty) {
        ASSERT_EQ(place.factor, 1);
    }
    const int w = columns * cell_width, h = rows * cell_height;

    // Into the scroller: then photographs a while apart, each a refresh.
    const auto& frames = scroller_frames().frames;
    ASSERT_FALSE(frames.empty());
    const auto match = [&](const std::vector<std::uint8_t>& shot) -> std::optional<std::uint64_t> {
        if (shot.size() != static_cast<std::size_t>(w) * h * 3) return std::nullopt;
        for (const platform::frame& f : frames)
            if (wrong_pixels(shot, w, place.picture, f, 1, c.terminal.kitty) == 0) return f.refresh;
        return std::nullopt;
    };
    std::optional<std::uint64_t> shown;
    std::vector<std::uint8_t> last_shot;
    const bool matched = test_support::wait_for(
        [&] {
            last_shot = photograph_stopped(w, h);
            return (shown = match(last_shot)).has_value();
        },
        30s, 200ms);
    // Which refresh a photograph that matched none is nearest, for the failure.
    const auto report_nearest = [&](const std::vector<std::uint8_t>& shot) {
        if (shot.size() != static_cast<std::size_t>(w) * h * 3) return;
        long least = 1L << 40;
        std::uint64_t nearest_refresh = 0;
        for (const platform::frame& f : frames)
            if (const long n = wrong_pixels(shot, w, place.picture, f, least, c.terminal.kitty); n < least) {
                least = n;
                nearest_refresh = f.refresh;
            }
        ADD_FAILURE() << "the last photograph is nearest refresh " << nearest_refresh << ", " << least
                      << " pixels wrong";
        if (const char* keep = std::getenv("BBS_PIXELS_KEEP_PHOTOGRAPH")) {
            std::ofstream ppm(keep, std::ios::binary);
            ppm << "P6\n" << w << " " << h << "\n255\n";
            ppm.write(reinterpret_cast<const char*>(shot.data()), static_cast<std::streamsize>(shot.size()));
        }
    };
    if (!matched) report_nearest(last_shot);
    ASSERT_TRUE(matched) << "the window never showed a headless refresh: " << read_file(scratch_ / "stderr")
                         << probe;
    std::vector<std::uint64_t> seen{*shown};
    for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + 170 * i));
        // A photograph may catch the terminal still drawing what the player
        // wrote before it was stopped (a slow, sanitized build): another is
        // taken then.
        std::optional<std::uint64_t> again;
        test_support::wait_for(
            [&] {
                last_shot = photograph_stopped(w, h);
                return (again = match(last_shot)).has_value();
            },
            10s, 100ms);
        if (!again) report_nearest(last_shot);
        ASSERT_TRUE(again.has_value()) << "photograph " << i + 2 << " is no headless refresh";
        seen.push_back(*again);
    }
    EXPECT_LT(seen.front(), seen.back()) << "the scroller moved on between the photographs";

    switch (c.out) {
        case way_out::key:
            ASSERT_EQ(xdotool({"key", "x"}), 0);
            break;
        case way_out::ctrl_c:
            ASSERT_EQ(xdotool({"key", "ctrl+c"}), 0);
            break;
        case way_out::sigterm:
            kill(pid_, SIGTERM);
            break;
    }
    ASSERT_TRUE(test_support::wait_for([&] { return !read_file(scratch_ / "status").empty(); }, 20s))
        << "the player did not end";
    EXPECT_EQ(std::atoi(read_file(scratch_ / "status").c_str()), c.status);
    // The main screen: the exit screen's nine rows at most and the cursor
    // below them; nothing of the picture below row ten. The terminal draws
    // the last bytes the player wrote in its own time after the player has
    // ended, so it is looked at until it has (or a few seconds have gone).
    long lit = 0;
    const bool cleared = test_support::wait_for(
        [&] {
            const std::vector<std::uint8_t> after = window_pixels(display_, window_, w, h);
            if (after.size() != static_cast<std::size_t>(w) * h * 3) return false;
            lit = 0;
            for (std::size_t i = static_cast<std::size_t>(10 * cell_height) * w * 3; i < after.size(); ++i)
                lit += after[i] != 0;
            return lit == 0;
        },
        5s, 100ms);
    EXPECT_TRUE(cleared) << "the picture is still on the screen: " << lit << " lit channels below row ten";
    // The colour registers as the probe found them, and the terminal's
    // answer to the shell's question the only answer the shell read: before
    // it at most the key that ended the intro (left unread for the shell
    // where no setting was put back).
    const auto at_registers = probe.find("sixel colour registers: ");
    ASSERT_NE(at_registers, std::string::npos) << probe;
    const bool registers_answered = probe.compare(at_registers + 24, 9, "no answer") != 0;
    const int registers_found = std::atoi(probe.c_str() + at_registers + 24);
    EXPECT_EQ(probe.find(", raised to 256 while playing", at_registers) != std::string::npos,
              c.terminal.raised)
        << probe;
    ASSERT_TRUE(test_support::wait_for([&] { return fs::exists(scratch_ / "registers"); }, 10s));
    std::string shell_read = read_file(scratch_ / "registers");
    if (c.out == way_out::key && shell_read.starts_with("x")) shell_read.erase(0, 1);
    EXPECT_EQ(shell_read, registers_answered ? "\x1b[?1;0;" + std::to_string(registers_found) + "S" : "");
}

INSTANTIATE_TEST_SUITE_P(, PixelTerminal,
                         testing::Values(pixel_terminal_case{"XtermKey", xterm, way_out::key, 0},
                                         pixel_terminal_case{"XtermCtrlC", xterm, way_out::ctrl_c, 130},
                                         pixel_terminal_case{"XtermSigterm", xterm, way_out::sigterm, 143},
                                         pixel_terminal_case{"MltermKey", mlterm, way_out::key, 0},
                                         pixel_terminal_case{"MltermCtrlC", mlterm, way_out::ctrl_c, 130},
                                         pixel_terminal_case{"KittyKey", kitty, way_out::key, 0},
                                         pixel_terminal_case{"KittySigterm", kitty, way_out::sigterm, 143}),
                         [](const testing::TestParamInfo<pixel_terminal_case>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
