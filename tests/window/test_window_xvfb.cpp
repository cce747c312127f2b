// bbs-intro in a real window on its own Xvfb server: the picture the window
// shows, its geometry, keys through the X server (xdotool), the close button,
// interrupts and exit statuses, and what happens with no display at all.
//
// Needs Xvfb and xdotool on PATH.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "crt_look.h"
#include "intro_program.h"
#include "pacer.h"
#include "wait_for.h"
#include "window_scaler.h"
#include "x_window.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::monotonic_ns;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using environment_changes = std::map<std::string, std::optional<std::string>>;

// How the programs here start: standard input from /dev/null, standard
// output and error into these files, the environment with these changes
// (and, under LeakSanitizer, what the desktop libraries keep is theirs).
test_support::options started_with(environment_changes env, const fs::path& stdout_path = "/dev/null",
                                   const fs::path& stderr_path = "/dev/null") {
    test_support::options o;
    if (!env.count("LSAN_OPTIONS"))
        env["LSAN_OPTIONS"] = "suppressions=" LSAN_SUPPRESSIONS ":print_suppressions=0";
    o.environment = std::move(env);
    o.out = test_support::stream::file(stdout_path);
    o.err = test_support::stream::file(stderr_path);
    return o;
}

// Runs a command to completion (10 s at most); its exit status and standard output.
std::pair<int, std::string> run(const std::vector<std::string>& argv, const std::string& display) {
    test_support::options o = started_with({{"DISPLAY", display}});
    o.out = test_support::stream::capture();
    const test_support::result r = test_support::run(argv, o, 10s);
    if (r.timed_out) return {-1, ""};
    return {r.exited() ? r.exit_code() : -1, r.out};
}

// What the headless machine shows, with no key until `key_at`.
struct headless_run {
    std::map<std::uint64_t, platform::frame> frames;
    std::string console;
};

headless_run play_headless(std::uint64_t first, std::uint64_t last, std::uint64_t key_at) {
    platform::headless_script script;
    script.record = [&](std::uint64_t n) { return n >= first && n <= last; };
    script.key_at_refresh = key_at;
    platform::headless_result end = platform::run_headless(intro_program(), std::move(script));
    headless_run out;
    for (platform::frame& f : end.frames) out.frames.emplace(f.refresh, f);
    out.console = end.console;
    return out;
}

// Presentation times the window display logged: refresh number -> monotonic ns.
std::map<std::uint64_t, std::int64_t> presented(const fs::path& log) {
    std::map<std::uint64_t, std::int64_t> out;
    std::istringstream in(read_file(log));
    std::string word;
    while (in >> word) {
        if (word == "present") {
            std::uint64_t n;
            std::int64_t t;
            in >> n >> t;
            out.emplace(n, t);
        }
        in.ignore(1 << 20, '\n');
    }
    return out;
}

// Mean absolute difference per channel between a screenshot of a window
// `shot_width` pixels wide (its top rows: all of them, or fewer) and a
// refresh scaled into the picture rectangle `at` of that window, and the
// share of pixels off by more than 2.
struct picture_difference {
    double mean;
    double off_share;
};

// With `crt` the refresh is drawn with the monitor's look, as the recorder
// draws it (crt_look.h).
picture_difference compare(const std::vector<std::uint8_t>& shot, int shot_width, platform::pixel_rect at,
                           const platform::frame& f, bool crt = false) {
    std::vector<std::uint32_t> scaled(static_cast<std::size_t>(at.w) * at.h);
    if (crt) {
        platform::crt_renderer monitor(at.w, at.h);
        monitor.update(f.pixels, f.dac, scaled.data(), at.w);
    } else {
        platform::picture_scaler scaler(at.w, at.h);
        scaler.update(f.pixels, f.dac, scaled.data(), at.w);
    }
    const int shot_rows = static_cast<int>(shot.size() / 3 / static_cast<std::size_t>(shot_width));
    double total = 0;
    std::size_t off = 0, compared = 0;
    for (int y = 0; y < at.h && at.y + y < shot_rows; ++y)
        for (int x = 0; x < at.w && at.x + x < shot_width; ++x) {
            const std::uint32_t want = scaled[static_cast<std::size_t>(y) * at.w + x];
            const std::size_t from = 3 * (static_cast<std::size_t>(at.y + y) * shot_width + at.x + x);
            int worst = 0;
            for (int k = 0; k < 3; ++k) {
                const int d = std::abs(static_cast<int>((want >> (16 - 8 * k)) & 0xFF) -
                                       shot[from + static_cast<std::size_t>(k)]);
                total += d;
                worst = std::max(worst, d);
            }
            if (worst > 2) ++off;
            ++compared;
        }
    if (compared == 0) return {1e9, 1};
    return {total / (3.0 * static_cast<double>(compared)),
            static_cast<double>(off) / static_cast<double>(compared)};
}

// The whole window of w x h is the picture.
picture_difference compare(const std::vector<std::uint8_t>& shot, int w, int h, const platform::frame& f,
                           bool crt = false) {
    return compare(shot, w, platform::pixel_rect{0, 0, w, h}, f, crt);
}

// A parameterised case's name in ctest: its own, not a dump of its bytes.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& p) {
    return p.param.name;
}

class WindowOnXvfb : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_server({}); }
    // A private Xvfb with these extra arguments, started through `launcher`
    // (a command and its arguments) when one is given.
    static void start_server(const std::vector<std::string>& extra,
                             const std::vector<std::string>& launcher = {}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        test_support::options o = started_with({});
        o.descriptors = {{fds[1], 3}};
        std::vector<std::string> args = launcher;
        for (const char* a :
             {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"})
            args.push_back(a);
        args.insert(args.end(), extra.begin(), extra.end());
        try {
            xvfb_.emplace(args, o);
        } catch (const test_support::spawn_error& e) {
            close(fds[0]);
            close(fds[1]);
            FAIL() << e.what();
        }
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
            xvfb_->wait(5s);  // killed if it takes longer
            xvfb_.reset();
        }
    }

    void SetUp() override {
        ASSERT_FALSE(display_.empty());
        char name[] = "bbs-window-XXXXXX";
        const fs::path pattern = fs::temp_directory_path() / name;
        std::string buffer = pattern.string();
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        scratch_ = buffer;
    }
    void TearDown() override {
        intro_.reset();  // killed if still running
        // In a sanitizer build the program's reports go to its standard error
        // (the exit status says only that there were some).
        const std::string err = read_file(scratch_ / "stderr");
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }

    // Starts bbs-intro on the server and waits for its window, titled with
    // the board's name.
    void start_intro(const std::vector<std::string>& options = {},
                     const std::string& title = "Cobalt Lighthouse") {
        std::vector<std::string> argv{BBS_INTRO};
        argv.insert(argv.end(), options.begin(), options.end());
        intro_.emplace(argv, started_with({{"DISPLAY", display_},
                                           {"WAYLAND_DISPLAY", std::nullopt},
                                           {"SDL_VIDEODRIVER", std::nullopt},
                                           {"BBS_INTRO_WINDOW_LOG", (scratch_ / "window.log").string()}},
                                          scratch_ / "stdout", scratch_ / "stderr"));
        test_support::wait_for(
            [&] {
                const auto [status, out] = xdotool({"search", "--name", "^" + title + "$"});
                if (status == 0 && !out.empty()) window_ = out.substr(0, out.find('\n'));
                return !window_.empty();
            },
            15s, 20ms);
        ASSERT_FALSE(window_.empty()) << "no window appeared: " << read_file(scratch_ / "stderr");
        // Keys go to the window under the pointer (there is no window manager).
        xdotool({"mousemove", "--window", window_, "100", "100"});
        xdotool({"windowfocus", window_});
    }

    std::pair<int, std::string> xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return run(args, display_);
    }

    std::map<std::string, int> geometry() {
        std::map<std::string, int> g;
        std::istringstream in(xdotool({"getwindowgeometry", "--shell", window_}).second);
        std::string line;
        while (std::getline(in, line))
            if (const auto eq = line.find('='); eq != std::string::npos)
                g[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        return g;
    }

    // The intro's exit status once it ends (within `limit`); -1 if it does not.
    int exit_status(std::chrono::milliseconds limit) {
        const test_support::result r = intro_->wait(limit);  // killed if it takes longer
        if (r.timed_out) return -1;
        return r.exited() ? r.exit_code() : 1000 + r.signal();
    }

    bool still_running() { return intro_->running(); }

    // Returns once the window shows the scroller. The reveal redraws the
    // picture from its top down at every refresh until its last, and only
    // then is the top of the window the scroller's (which never draws
    // there). A slow build (the sanitizers) falls behind during the reveal,
    // but keeps up in the scroller: from here on time is the intro's.
    // With `crt`: in the monitor's look (whose spots reach a few rows further).
    void wait_for_scroller(bool crt = false) {
        static const platform::frame scrolling = play_headless(150, 150, 151).frames.at(150);
        constexpr int width = 960, rows = 180;  // picture rows 0 to 49; the band starts below row 100
        const auto until = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            const std::vector<std::uint8_t> top = window_pixels(display_, std::stoul(window_), width, rows);
            if (!top.empty()) {
                const picture_difference d = compare(top, width, 720, scrolling, crt);
                if (d.mean < 0.25 && d.off_share <= 0.005) return;
            }
            ASSERT_TRUE(still_running()) << read_file(scratch_ / "stderr");
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the reveal never ended";
            std::this_thread::sleep_for(20ms);
        }
    }

    struct photograph {
        std::vector<std::uint8_t> rgb;
        std::int64_t before_stop = 0, after_stop = 0;
    };
    // Stops the program, photographs the top-left w x h of its window once
    // the server has drawn all the program sent (two photographs alike), and
    // lets the program go on.
    photograph photograph_stopped(int w, int h) {
        photograph p;
        p.before_stop = monotonic_ns();
        intro_->signal(SIGSTOP);
        test_support::wait_for(
            [&] {
                const std::string stat = read_file("/proc/" + std::to_string(intro_->pid()) + "/stat");
                const auto close = stat.rfind(')');
                return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
            },
            1s, 5ms);
        p.after_stop = monotonic_ns();
        const unsigned long window = std::stoul(window_);
        p.rgb = window_pixels(display_, window, w, h);
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(20ms);
            std::vector<std::uint8_t> again = window_pixels(display_, window, w, h);
            const bool settled = again == p.rgb;
            p.rgb = std::move(again);
            if (settled) break;
        }
        intro_->signal(SIGCONT);
        return p;
    }
    // Five photographs of the top-left w x h, the first after `first` and the
    // others further apart each time, so that they fall at unlike moments.
    void photograph_five(int w, int h, std::chrono::milliseconds first, std::vector<photograph>& shots) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::this_thread::sleep_for(first + std::chrono::milliseconds(97 * attempt));
            ASSERT_TRUE(still_running());
            shots.push_back(photograph_stopped(w, h));
            ASSERT_EQ(shots.back().rgb.size(), static_cast<std::size_t>(w) * h * 3) << "no photograph";
        }
    }
    // Which refresh the photographs show, from the presentation times the
    // program logged as it ended: for each, the closest of the refreshes
    // presented from a second before its stop to just after (however late
    // the server drew them); the best photograph's, a whole refresh first.
    // `expected` gets the headless refreshes compared.
    struct match {
        double mean = 1e9, off = 1;
        std::uint64_t refresh = 0, first = 0, last = 0;
        std::size_t shot = 0;
    };
    match best_match(const std::vector<photograph>& shots, int w, platform::pixel_rect at,
                     headless_run& expected, bool crt = false) {
        const auto times = presented(scratch_ / "window.log");
        EXPECT_FALSE(times.empty()) << "no presentation logged";
        std::vector<match> matches;
        std::uint64_t earliest = UINT64_MAX, latest = 0;
        for (std::size_t k = 0; k < shots.size(); ++k) {
            std::uint64_t low = 0, high = 0;
            for (const auto& [n, t] : times) {
                if (t < shots[k].before_stop) low = n;
                if (t < shots[k].after_stop) high = n;
            }
            EXPECT_GT(low, 95u) << "the photographs should come during the scroller";
            const std::uint64_t first = std::max<std::uint64_t>(low, 140) - 70;
            matches.push_back({1e9, 1, 0, first, high + 2, k});
            earliest = std::min(earliest, first);
            latest = std::max(latest, high + 2);
        }
        if (matches.empty()) return {};
        expected = play_headless(earliest - 30, latest, latest + 1);
        match best;
        for (match& m : matches) {
            for (std::uint64_t n = m.first; n <= m.last; ++n) {
                const picture_difference d = compare(shots[m.shot].rgb, w, at, expected.frames.at(n), crt);
                if (d.mean < m.mean) {
                    m.mean = d.mean;
                    m.off = d.off_share;
                    m.refresh = n;
                }
            }
            if (best.refresh == 0 || (m.off <= 0.005 && (best.off > 0.005 || m.mean < best.mean))) best = m;
            if (best.off <= 0.005 && best.mean < 0.25) break;  // a whole refresh: enough
        }
        return best;
    }

    void press_close_button() { ASSERT_TRUE(send_close_request(display_, std::stoul(window_))); }
    // The window's picture during the scroller is the headless refresh of
    // that moment; a key then ends the intro with the exit screen on the terminal.
    void check_picture_then_exit_screen();
    // With --look crt the picture during the scroller is the recorder's
    // drawing of the same refresh in the monitor's look.
    void check_monitor_look();
    // Resized far beyond the desktop, the window is shrunk back to it at
    // little cost in memory, and shows the same picture.
    void check_resize_beyond_the_desktop();
    // The program's peak resident memory so far, in kB (VmHWM).
    long peak_memory_kb() {
        std::istringstream in(read_file("/proc/" + std::to_string(intro_->pid()) + "/status"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
        return -1;
    }

    static inline std::optional<test_support::child> xvfb_;
    static inline std::string display_;
    fs::path scratch_;
    std::optional<test_support::child> intro_;
    std::string window_;
};

TEST_F(WindowOnXvfb, ShowsTheHeadlessRefreshesAtFourByThreeAndAKeyLeavesTheExitScreen) {
    check_picture_then_exit_screen();
}

// A server that cannot share memory with the program (as a remote one): the
// picture goes through SDL's window surface instead, and is the same.
class WindowOnXvfbWithoutSharedMemory : public WindowOnXvfb {
protected:
    static void SetUpTestSuite() { start_server({"-extension", "MIT-SHM"}); }
};

TEST_F(WindowOnXvfbWithoutSharedMemory, ShowsTheSamePictureThroughSdl) { check_picture_then_exit_screen(); }

TEST_F(WindowOnXvfb, ResizedBeyondTheDesktopCostsNoMoreThanTheDesktop) { check_resize_beyond_the_desktop(); }
TEST_F(WindowOnXvfb, TheMonitorsLookIsTheRecordersOfTheSameRefresh) { check_monitor_look(); }
TEST_F(WindowOnXvfbWithoutSharedMemory, TheMonitorsLookIsTheRecordersOfTheSameRefresh) {
    check_monitor_look();
}
TEST_F(WindowOnXvfbWithoutSharedMemory, ResizedBeyondTheDesktopCostsNoMoreThanTheDesktop) {
    check_resize_beyond_the_desktop();
}

// A server that has the extension but cannot see the program's memory (its
// own IPC namespace, as a server on another machine): attaching the image
// fails, and the picture goes through SDL's window surface after all.
class WindowOnXvfbThatCannotAttach : public WindowOnXvfb {
protected:
    static void SetUpTestSuite() {
        // Only where this process may make namespaces (root, or user namespaces).
        unshare_refused_ = true;
        try {
            unshare_refused_ =
                test_support::run({"unshare", "--ipc", "true"}, started_with({}), 10s).status() != 0;
        } catch (const test_support::spawn_error&) {  // no unshare here
        }
        if (!unshare_refused_) start_server({}, {"unshare", "--ipc"});
    }
    void SetUp() override {
        if (unshare_refused_) GTEST_SKIP() << "no IPC namespace for the server here";
        WindowOnXvfb::SetUp();
    }
    static inline bool unshare_refused_ = false;
};

TEST_F(WindowOnXvfbThatCannotAttach, FallsBackToSdlWithTheSamePicture) {
    check_picture_then_exit_screen();
    EXPECT_EQ(read_file(scratch_ / "stderr"), "");  // no X error reported
}

void WindowOnXvfb::check_picture_then_exit_screen() {
    ASSERT_NO_FATAL_FAILURE(start_intro());
    const std::map<std::string, int> g = geometry();
    EXPECT_EQ(g.at("WIDTH"), 960);
    EXPECT_EQ(g.at("HEIGHT"), 720);
    EXPECT_EQ(g.at("WIDTH") * 3, g.at("HEIGHT") * 4);

    // Into the scroller, then photographs of the window with the program
    // stopped. A stop can catch a presentation half sent (SDL's surface goes
    // out in pieces, the more slowly the busier the machine): of several
    // photographs apart in time, one must be a whole refresh.
    ASSERT_NO_FATAL_FAILURE(wait_for_scroller());
    const int w = 960, h = 720;
    std::vector<photograph> shots;
    ASSERT_NO_FATAL_FAILURE(photograph_five(w, h, std::chrono::milliseconds(400), shots));

    // The first-seen xdotool key press comes while the window still plays.
    ASSERT_EQ(xdotool({"key", "space"}).first, 0);
    EXPECT_EQ(exit_status(20s), 0) << read_file(scratch_ / "stderr");

    headless_run expected;
    const match best = best_match(shots, w, {0, 0, w, h}, expected);
    EXPECT_LT(best.mean, 0.25) << "best match: refresh " << best.refresh << " of " << best.first << " to "
                               << best.last;
    // A presentation under way when the program was stopped can leave a few
    // rows of the band from the next refresh: allow half a percent of pixels.
    EXPECT_LE(best.off, 0.005) << "best match: refresh " << best.refresh;
    // And it is that refresh, not any picture: one from 30 refreshes earlier differs.
    EXPECT_GT(compare(shots[best.shot].rgb, w, h, expected.frames.at(best.refresh - 30)).mean,
              best.mean + 0.5);

    // The terminal got the exit screen: rows 1 to 9, the cursor at the start of row 10.
    const std::string out = read_file(scratch_ / "stdout");
    EXPECT_EQ(out, expected.console);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 9);
    EXPECT_TRUE(out.empty() || out.back() == '\n');
    // The window went with mode 3.
    EXPECT_NE(xdotool({"search", "--name", "^Cobalt Lighthouse$"}).first, 0);
}

void WindowOnXvfb::check_monitor_look() {
    ASSERT_NO_FATAL_FAILURE(start_intro({"--look", "crt"}));
    ASSERT_NO_FATAL_FAILURE(wait_for_scroller(true));
    const int w = 960, h = 720;
    std::vector<photograph> shots;
    ASSERT_NO_FATAL_FAILURE(photograph_five(w, h, std::chrono::milliseconds(400), shots));
    ASSERT_EQ(xdotool({"key", "space"}).first, 0);
    EXPECT_EQ(exit_status(20s), 0) << read_file(scratch_ / "stderr");

    // The same drawing on the same host: equal but for a band half sent.
    headless_run expected;
    const match best = best_match(shots, w, {0, 0, w, h}, expected, true);
    EXPECT_LT(best.mean, 0.25) << "best match: refresh " << best.refresh << " of " << best.first << " to "
                               << best.last;
    EXPECT_LE(best.off, 0.005) << "best match: refresh " << best.refresh;
    // Not the sharp pixels, and that refresh, not one 30 refreshes earlier.
    EXPECT_GT(compare(shots[best.shot].rgb, w, h, expected.frames.at(best.refresh), false).mean,
              best.mean + 5);
    EXPECT_GT(compare(shots[best.shot].rgb, w, h, expected.frames.at(best.refresh - 30), true).mean,
              best.mean + 0.5);
}

TEST_F(WindowOnXvfb, AltCSwitchesTheLookWhilePlayingAndTheScrollerGoesOn) {
    ASSERT_NO_FATAL_FAILURE(start_intro());
    ASSERT_NO_FATAL_FAILURE(wait_for_scroller());
    for (const bool crt : {true, false, true}) {
        ASSERT_EQ(xdotool({"key", "alt+c"}).first, 0);
        // Within the scroller's time the top shows the other look.
        ASSERT_NO_FATAL_FAILURE(wait_for_scroller(crt)) << (crt ? "crt" : "sharp");
    }
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(still_running()) << "Alt+C reached the keyboard queue";
    ASSERT_EQ(xdotool({"key", "Escape"}).first, 0);
    EXPECT_EQ(exit_status(20s), 0);
}

void WindowOnXvfb::check_resize_beyond_the_desktop() {
    ASSERT_NO_FATAL_FAILURE(start_intro());
    ASSERT_NO_FATAL_FAILURE(wait_for_scroller());
    const long before = peak_memory_kb();
    ASSERT_GT(before, 0);
    // The largest an X window can be; the server's screen is 1280 x 1024.
    ASSERT_EQ(xdotool({"windowsize", window_, "32767", "32767"}).first, 0);
    std::map<std::string, int> g;
    test_support::wait_for(
        [&] {
            g = geometry();
            return g["WIDTH"] == 1280 && g["HEIGHT"] == 1024;
        },
        20s, 50ms);
    EXPECT_EQ(g["WIDTH"], 1280) << "shrunk back to the desktop";
    EXPECT_EQ(g["HEIGHT"], 1024);
    std::this_thread::sleep_for(500ms);  // drawn at that size
    ASSERT_TRUE(still_running()) << read_file(scratch_ / "stderr");
    // A 1280 x 1024 picture is 5 MB; the window as asked for would be 4 GB.
    EXPECT_LT(peak_memory_kb() - before, 100 * 1024) << "peak memory grew from " << before << " kB";

    // All of it on the screen, to be photographed.
    ASSERT_EQ(xdotool({"windowmove", window_, "0", "0"}).first, 0);
    std::this_thread::sleep_for(300ms);
    const int w = 1280, h = 1024;
    std::vector<photograph> shots;
    ASSERT_NO_FATAL_FAILURE(photograph_five(w, h, std::chrono::milliseconds(300), shots));
    ASSERT_EQ(xdotool({"key", "space"}).first, 0);
    EXPECT_EQ(exit_status(20s), 0) << read_file(scratch_ / "stderr");
    headless_run expected;
    const match best = best_match(shots, w, platform::picture_rect(w, h), expected);
    EXPECT_LT(best.mean, 0.25) << "best match: refresh " << best.refresh;
    EXPECT_LE(best.off, 0.005) << "best match: refresh " << best.refresh;
}

// The X connection breaks mid-scroller: the server goes away, or the window
// is killed (as xkill does, closing SDL's connection). One line on standard
// error and status 1, nothing on standard output, and (TearDown) no
// sanitizer report: neither Xlib's exit nor a thread left drawing.
struct lost_case {
    const char* name;
    int server_signal;  // sent to the server; 0: the window's client is killed instead
};
void PrintTo(const lost_case& c, std::ostream* out) { *out << c.name; }

class WindowLosesItsServer : public WindowOnXvfb, public ::testing::WithParamInterface<lost_case> {
protected:
    // A server of each case's own: it may not outlive the case.
    static void SetUpTestSuite() {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_server({}));
        WindowOnXvfb::SetUp();
    }
    void TearDown() override {
        WindowOnXvfb::TearDown();
        TearDownTestSuite();
    }
};

TEST_P(WindowLosesItsServer, EndsWithOneLineAndStatusOne) {
    const lost_case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_intro());
    ASSERT_NO_FATAL_FAILURE(wait_for_scroller());
    if (c.server_signal) {
        xvfb_->signal(c.server_signal);
        xvfb_->wait(10s);  // killed if it takes longer
        xvfb_.reset();
    } else {
        ASSERT_TRUE(kill_client(display_, std::stoul(window_)));
    }
    const int status = exit_status(10s);
    const std::string err = read_file(scratch_ / "stderr");
    EXPECT_EQ(status, 1) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.rfind("bbs-intro: ", 0), 0u) << err;
    EXPECT_NE(err.find("X server"), std::string::npos) << err;
    EXPECT_EQ(read_file(scratch_ / "stdout"), "");
}

INSTANTIATE_TEST_SUITE_P(, WindowLosesItsServer,
                         ::testing::Values(lost_case{"ServerTerminated", SIGTERM},
                                           lost_case{"ServerKilled", SIGKILL}, lost_case{"WindowKilled", 0}),
                         case_name<lost_case>);

TEST_F(WindowOnXvfb, WindowKeysAndModifiersDoNotEndTheScroller) {
    ASSERT_NO_FATAL_FAILURE(start_intro());
    ASSERT_NO_FATAL_FAILURE(wait_for_scroller());
    for (const char* key :
         {"alt+Return", "F11", "shift", "ctrl", "alt", "alt+c", "alt+Return", "F11", "alt+c"}) {
        ASSERT_EQ(xdotool({"key", key}).first, 0) << key;
        std::this_thread::sleep_for(300ms);
    }
    // A key would have faded out and ended the program in about a second.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(still_running()) << "a window key or a modifier reached the keyboard queue";
    ASSERT_EQ(xdotool({"key", "Escape"}).first, 0);
    EXPECT_EQ(exit_status(20s), 0);
}

TEST_F(WindowOnXvfb, CloseButtonEndsAtOnceLeavingTheTerminalAlone) {
    ASSERT_NO_FATAL_FAILURE(start_intro());
    std::this_thread::sleep_for(1500ms);
    press_close_button();
    EXPECT_EQ(exit_status(2s), 0);
    EXPECT_EQ(read_file(scratch_ / "stdout"), "");
}

// The window is titled with the name of the board whose ad plays: the one
// built in, or the one --ad names.
TEST_F(WindowOnXvfb, IsTitledWithTheBoardOfTheAdGiven) {
    const fs::path ad = scratch_ / "ad";
    fs::create_directories(ad);
    for (const char* f : {"picture.png", "font.png", "message.txt", "exit_screen.bin"})
        fs::copy_file(fs::path(AD_BUILTIN_DIR) / f, ad / f);
    std::ofstream(ad / "board.txt") << "Harbour Lights BBS\n";
    ASSERT_NO_FATAL_FAILURE(start_intro({"--ad", ad.string()}, "Harbour Lights BBS"));
    EXPECT_EQ(xdotool({"getwindowname", window_}).second, "Harbour Lights BBS\n");
    EXPECT_NE(xdotool({"search", "--name", "Cobalt"}).first, 0) << "one window, its title the ad's";
    press_close_button();
    EXPECT_EQ(exit_status(5s), 0) << read_file(scratch_ / "stderr");
}

struct interrupt_case {
    const char* name;
    int signal;        // 0: the keys instead
    const char* keys;  // xdotool's names
    int status;
};
void PrintTo(const interrupt_case& c, std::ostream* out) { *out << c.name; }

class WindowInterrupts : public WindowOnXvfb, public ::testing::WithParamInterface<interrupt_case> {};

TEST_P(WindowInterrupts, EndAtOnceWithTheirStatusLeavingTheTerminalAlone) {
    const interrupt_case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_intro());
    std::this_thread::sleep_for(700ms);  // during the reveal
    if (c.signal)
        intro_->signal(c.signal);
    else
        ASSERT_EQ(xdotool({"key", c.keys}).first, 0);
    EXPECT_EQ(exit_status(2s), c.status);
    EXPECT_EQ(read_file(scratch_ / "stdout"), "");
}

INSTANTIATE_TEST_SUITE_P(, WindowInterrupts,
                         ::testing::Values(interrupt_case{"CtrlCInTheWindow", 0, "ctrl+c", 130},
                                           interrupt_case{"CtrlBreakInTheWindow", 0, "ctrl+Pause", 130},
                                           interrupt_case{"Sigint", SIGINT, nullptr, 130},
                                           interrupt_case{"Sigterm", SIGTERM, nullptr, 143}),
                         case_name<interrupt_case>);

struct no_display_case {
    const char* name;
    std::string display;  // DISPLAY (empty: unset)
};
void PrintTo(const no_display_case& c, std::ostream* out) { *out << c.name; }

class WindowWithoutDisplay : public ::testing::TestWithParam<no_display_case> {};

TEST_P(WindowWithoutDisplay, NoTerminalEitherIsOneLineAndStatusTwo) {
    const no_display_case& c = GetParam();
    test_support::options o =
        started_with({{"DISPLAY", c.display.empty() ? std::nullopt : std::optional<std::string>(c.display)},
                      {"WAYLAND_DISPLAY", std::nullopt},
                      {"SDL_VIDEODRIVER", std::nullopt}});
    o.out = test_support::stream::capture();
    o.err = test_support::stream::capture();
    const test_support::result r = test_support::run({BBS_INTRO}, o, 10s);
    ASSERT_FALSE(r.timed_out) << "hangs";
    ASSERT_TRUE(r.exited()) << "crashed: " << r.describe() << "\n" << r.err;
    EXPECT_EQ(r.exit_code(), 2);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(, WindowWithoutDisplay,
                         ::testing::Values(no_display_case{"NoDisplayVariable", ""},
                                           no_display_case{"ADisplayNobodyServes", ":4077"}),
                         case_name<no_display_case>);

}  // namespace
