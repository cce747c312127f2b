// bbs-intro in a real window on its own Xvfb server: the picture the window
// shows, its geometry, keys through the X server (xdotool), the close button,
// interrupts and exit statuses, and what happens with no display at all.
//
// Needs Xvfb and xdotool on PATH.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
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

#include "intro_program.h"
#include "pacer.h"
#include "window_scaler.h"
#include "x_window.h"

extern char** environ;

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

// The environment of this process with some variables set or removed (empty value).
std::vector<std::string> environment_with(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!changes.count(name)) env.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty()) env.push_back(name + "=" + value);
    // Under LeakSanitizer, what the desktop libraries keep is theirs.
    if (!changes.count("LSAN_OPTIONS"))
        env.push_back("LSAN_OPTIONS=suppressions=" LSAN_SUPPRESSIONS ":print_suppressions=0");
    return env;
}

struct spawn_options {
    std::map<std::string, std::string> env;
    fs::path stdout_path = "/dev/null", stderr_path = "/dev/null";
    int keep_fd = -1;  // passed to the child as descriptor 3
};

// Starts argv[0] (looked up on PATH) with standard input from /dev/null.
pid_t spawn(const std::vector<std::string>& argv, const spawn_options& o = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, o.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, o.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o.keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, o.keep_fd, 3);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env = environment_with(o.env);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Waits up to `limit` for the child; its wait status, or nothing on timeout.
std::optional<int> wait_for(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0 || std::chrono::steady_clock::now() > until) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

// Runs a command to completion (10 s at most); its exit status and standard output.
std::pair<int, std::string> run(const std::vector<std::string>& argv, const std::string& display,
                                const fs::path& scratch) {
    spawn_options o;
    o.env["DISPLAY"] = display;
    o.stdout_path = scratch / "command-output";
    const pid_t pid = spawn(argv, o);
    if (pid < 0) return {-1, ""};
    const std::optional<int> status = wait_for(pid, 10s);
    if (!status) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return {-1, ""};
    }
    return {WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, read_file(o.stdout_path)};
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

picture_difference compare(const std::vector<std::uint8_t>& shot, int shot_width, platform::pixel_rect at,
                           const platform::frame& f) {
    platform::picture_scaler scaler(at.w, at.h);
    std::vector<std::uint32_t> scaled(static_cast<std::size_t>(at.w) * at.h);
    scaler.update(f.pixels, f.dac, scaled.data(), at.w);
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
picture_difference compare(const std::vector<std::uint8_t>& shot, int w, int h, const platform::frame& f) {
    return compare(shot, w, platform::pixel_rect{0, 0, w, h}, f);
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
        spawn_options o;
        o.keep_fd = fds[1];
        std::vector<std::string> args = launcher;
        for (const char* a :
             {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"})
            args.push_back(a);
        args.insert(args.end(), extra.begin(), extra.end());
        xvfb_ = spawn(args, o);
        close(fds[1]);
        ASSERT_GT(xvfb_, 0) << "Xvfb is not installed";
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
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            if (!wait_for(xvfb_, 5s)) kill(xvfb_, SIGKILL);
            waitpid(xvfb_, nullptr, WNOHANG);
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
        if (intro_ > 0) {
            kill(intro_, SIGKILL);
            waitpid(intro_, nullptr, 0);
        }
        // In a sanitizer build the program's reports go to its standard error
        // (the exit status says only that there were some).
        const std::string err = read_file(scratch_ / "stderr");
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }

    // Starts bbs-intro on the server and waits for its window.
    void start_intro() {
        spawn_options o;
        o.env = {{"DISPLAY", display_},
                 {"WAYLAND_DISPLAY", ""},
                 {"SDL_VIDEODRIVER", ""},
                 {"BBS_INTRO_WINDOW_LOG", (scratch_ / "window.log").string()}};
        o.stdout_path = scratch_ / "stdout";
        o.stderr_path = scratch_ / "stderr";
        intro_ = spawn({BBS_INTRO}, o);
        ASSERT_GT(intro_, 0);
        const auto until = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < until) {
            const auto [status, out] = xdotool({"search", "--name", "^Cobalt Lighthouse$"});
            if (status == 0 && !out.empty()) {
                window_ = out.substr(0, out.find('\n'));
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_FALSE(window_.empty()) << "no window appeared: " << read_file(scratch_ / "stderr");
        // Keys go to the window under the pointer (there is no window manager).
        xdotool({"mousemove", "--window", window_, "100", "100"});
        xdotool({"windowfocus", window_});
    }

    std::pair<int, std::string> xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        return run(args, display_, scratch_);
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
        const std::optional<int> status = wait_for(intro_, limit);
        if (!status) return -1;
        intro_ = -1;
        return WIFEXITED(*status) ? WEXITSTATUS(*status) : 1000 + WTERMSIG(*status);
    }

    bool still_running() { return waitpid(intro_, nullptr, WNOHANG) == 0; }

    // Returns once the window shows the scroller. The reveal redraws the
    // picture from its top down at every refresh until its last, and only
    // then is the top of the window the scroller's (which never draws
    // there). A slow build (the sanitizers) falls behind during the reveal,
    // but keeps up in the scroller: from here on time is the intro's.
    void wait_for_scroller() {
        static const platform::frame scrolling = play_headless(150, 150, 151).frames.at(150);
        constexpr int width = 960, rows = 180;  // picture rows 0 to 49; the band starts below row 100
        const auto until = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            const std::vector<std::uint8_t> top = window_pixels(display_, std::stoul(window_), width, rows);
            if (!top.empty()) {
                const picture_difference d = compare(top, width, 720, scrolling);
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
        kill(intro_, SIGSTOP);
        for (int i = 0; i < 200; ++i) {
            const std::string stat = read_file("/proc/" + std::to_string(intro_) + "/stat");
            const auto close = stat.rfind(')');
            if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T') break;
            std::this_thread::sleep_for(5ms);
        }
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
        kill(intro_, SIGCONT);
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
                     headless_run& expected) {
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
                const picture_difference d = compare(shots[m.shot].rgb, w, at, expected.frames.at(n));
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
    // Resized far beyond the desktop, the window is shrunk back to it at
    // little cost in memory, and shows the same picture.
    void check_resize_beyond_the_desktop();
    // The program's peak resident memory so far, in kB (VmHWM).
    long peak_memory_kb() {
        std::istringstream in(read_file("/proc/" + std::to_string(intro_) + "/status"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
        return -1;
    }

    static inline pid_t xvfb_ = -1;
    static inline std::string display_;
    fs::path scratch_;
    pid_t intro_ = -1;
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
        unshare_refused_ = std::system("unshare --ipc true >/dev/null 2>&1") != 0;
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

void WindowOnXvfb::check_resize_beyond_the_desktop() {
    ASSERT_NO_FATAL_FAILURE(start_intro());
    ASSERT_NO_FATAL_FAILURE(wait_for_scroller());
    const long before = peak_memory_kb();
    ASSERT_GT(before, 0);
    // The largest an X window can be; the server's screen is 1280 x 1024.
    ASSERT_EQ(xdotool({"windowsize", window_, "32767", "32767"}).first, 0);
    const auto until = std::chrono::steady_clock::now() + 20s;
    std::map<std::string, int> g;
    do {
        std::this_thread::sleep_for(50ms);
        g = geometry();
    } while ((g["WIDTH"] != 1280 || g["HEIGHT"] != 1024) && std::chrono::steady_clock::now() < until);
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
        xvfb_ = -1;
    }
};

TEST_P(WindowLosesItsServer, EndsWithOneLineAndStatusOne) {
    const lost_case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_intro());
    ASSERT_NO_FATAL_FAILURE(wait_for_scroller());
    if (c.server_signal) {
        kill(xvfb_, c.server_signal);
        if (wait_for(xvfb_, 10s)) xvfb_ = -1;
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
    for (const char* key : {"alt+Return", "F11", "shift", "ctrl", "alt", "alt+Return", "F11"}) {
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
        kill(intro_, c.signal);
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
    const fs::path scratch = fs::temp_directory_path();
    const std::string tag = std::to_string(getpid());
    spawn_options o;
    o.env = {{"DISPLAY", c.display}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}};
    o.stdout_path = scratch / ("bbs-window-out-" + tag);
    o.stderr_path = scratch / ("bbs-window-err-" + tag);
    const pid_t pid = spawn({BBS_INTRO}, o);
    ASSERT_GT(pid, 0);
    const std::optional<int> status = wait_for(pid, 10s);
    if (!status) kill(pid, SIGKILL);
    const std::string err = read_file(o.stderr_path), out = read_file(o.stdout_path);
    fs::remove(o.stdout_path);
    fs::remove(o.stderr_path);
    ASSERT_TRUE(status.has_value()) << "hangs";
    ASSERT_TRUE(WIFEXITED(*status)) << "crashed: " << err;
    EXPECT_EQ(WEXITSTATUS(*status), 2);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(out, "");
}

INSTANTIATE_TEST_SUITE_P(, WindowWithoutDisplay,
                         ::testing::Values(no_display_case{"NoDisplayVariable", ""},
                                           no_display_case{"ADisplayNobodyServes", ":4077"}),
                         case_name<no_display_case>);

}  // namespace
