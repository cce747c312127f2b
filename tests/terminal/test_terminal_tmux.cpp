// The intro in a real terminal: each case starts its own tmux server with a
// pane of a chosen size, plays bbs-intro-term (or bbs-intro without a
// display) in it in real time, looks at the pane and its terminal settings,
// and checks what a user would see: the picture cell for cell against the
// headless run scaled the same way, the exit screen, the cursor, the key
// left for the shell, and a sane terminal after every way out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "builtin.h"
#include "cells.h"
#include "child_process.h"
#include "cp437.h"
#include "intro_program.h"
#include "layout.h"
#include "picture_scaler.h"
#include "screen_model.h"
#include "vga_tables.h"
#include "wait_for.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::term::cell;
using platform::term::colour_depth;
using platform::term::layout;
using test_support::wait_for;  // here always with 30 s to wait, looking every 50 ms

// Runs tmux (no shell), standard input from /dev/null, and answers what it
// wrote on standard output.
test_support::result run(const std::vector<std::string>& argv) {
    test_support::options o;
    o.err = test_support::stream::inherit();
    return test_support::run(argv, o, 30s);
}

std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs in the pane: remembers the terminal settings, plays the intro, notes
// its exit status and the settings after, then takes one key as a shell
// would and keeps the pane open. Its arguments are the directory for those
// notes, whether to run the program as an interactive shell does (with job
// control: in a process group of its own, in the foreground, so that Ctrl-Z
// stops it), and the program with its arguments; nothing is pasted into it.
// A stopped program is noted with the settings while it is stopped, and
// continued in the foreground once the test asks.
constexpr const char* pane_script = R"(dir=$1; job_control=$2; shift 2
ulimit -c 0
stty -g > "$dir/before"
trap : INT
[ "$job_control" = 1 ] && set -m
"$@"
status=$?
while [ $status -eq 148 ]; do
  stty -g > "$dir/stopped.part"
  mv "$dir/stopped.part" "$dir/stopped"
  while [ ! -e "$dir/continue" ]; do sleep 0.05; done
  rm "$dir/continue" "$dir/stopped"
  fg > /dev/null
  status=$?
done
echo $status > "$dir/status.part"
stty -g > "$dir/after"
mv "$dir/status.part" "$dir/status"
IFS= read -r -s -n 1 -t 30 key
printf %s "$key" > "$dir/key.part"
mv "$dir/key.part" "$dir/key"
exec sleep 600
)";

struct pane_setup {
    std::string program;
    int columns;
    int rows;
    std::vector<std::string> environment;  // NAME=value to set, or -NAME to unset
    bool job_control = false;              // as an interactive shell runs it (Ctrl-Z stops it)
};

class tmux_pane {
public:
    explicit tmux_pane(const pane_setup& setup) : columns_(setup.columns), rows_(setup.rows) {
        static int counter = 0;
        dir_ = fs::temp_directory_path() /
               ("bbs-intro-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        fs::create_directories(dir_);
        // The server's socket lives with the notes, and goes with them.
        socket_ = (dir_ / "tmux").string();
        std::vector<std::string> argv = {TMUX_PROGRAM,
                                         "-S",
                                         socket_,
                                         "-f",
                                         "/dev/null",
                                         "new-session",
                                         "-d",
                                         "-s",
                                         "intro",
                                         "-x",
                                         std::to_string(columns_),
                                         "-y",
                                         std::to_string(rows_),
                                         "--",
                                         "env",
                                         "-u",
                                         "DISPLAY",
                                         "-u",
                                         "WAYLAND_DISPLAY"};
        for (const auto& e : setup.environment) {
            if (e[0] == '-') {
                argv.push_back("-u");
                argv.push_back(e.substr(1));
            } else {
                argv.push_back(e);
            }
        }
        for (const char* a : {"bash", "--norc", "--noprofile", "-c"}) argv.push_back(a);
        argv.push_back(pane_script);
        argv.push_back("pane");
        argv.push_back(dir_.string());
        argv.push_back(setup.job_control ? "1" : "0");
        argv.push_back(setup.program);
        started_ = run(argv).status() == 0;
    }
    ~tmux_pane() {
        run({TMUX_PROGRAM, "-S", socket_, "kill-server"});
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    bool started() const { return started_; }

    std::string tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {TMUX_PROGRAM, "-S", socket_});
        return run(args).out;
    }
    std::string format(const std::string& f) {
        std::string s = tmux({"display-message", "-p", "-t", "intro", f});
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    void keys(const std::string& k) { tmux({"send-keys", "-t", "intro", k}); }
    void resize(int columns, int rows) {
        columns_ = columns;
        rows_ = rows;
        tmux({"resize-window", "-t", "intro", "-x", std::to_string(columns), "-y", std::to_string(rows)});
    }

    // The pane as a model terminal, colours included.
    screen_model::screen screen() {
        const std::string captured = tmux({"capture-pane", "-p", "-e", "-N", "-t", "intro"});
        screen_model::screen s(columns_, rows_);
        std::string stream;
        for (char c : captured) {
            if (c == '\n') stream += '\r';
            stream += c;
        }
        s.apply(stream);
        return s;
    }
    // The pane's text; `joined`: lines the terminal wrapped as one.
    std::vector<std::string> text_rows(bool joined = false) {
        std::vector<std::string> rows;
        std::istringstream in(tmux({"capture-pane", "-p", joined ? "-J" : "-N", "-t", "intro"}));
        for (std::string line; std::getline(in, line);) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            rows.push_back(line);
        }
        return rows;
    }

    std::optional<std::string> note(const std::string& name) { return read_text(dir_ / name); }
    bool ended() { return note("status").has_value(); }
    int status() {
        auto s = note("status");
        return s ? std::atoi(s->c_str()) : -1;
    }
    bool in_graphics() { return format("#{alternate_on}") == "1"; }
    // Lets a stopped program go on, in the foreground.
    void continue_stopped() { std::ofstream(dir_ / "continue").put('\n'); }

    // The intro's process: the pane shell's child running the program.
    pid_t program_pid(const std::string& program) {
        const std::string shell = format("#{pane_pid}");
        auto children = read_text("/proc/" + shell + "/task/" + shell + "/children");
        if (!children) return 0;
        std::istringstream in(*children);
        for (pid_t pid; in >> pid;) {
            std::error_code e;
            if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", e) == fs::path(program)) return pid;
        }
        return 0;
    }

private:
    std::string socket_;
    fs::path dir_;
    int columns_;
    int rows_;
    bool started_ = false;
};

// What a terminal of a layout shows at each scroller refresh of the headless
// run (the same intro, the same scaling), from the end of the reveal on, with
// the slack each pixel may be shown with (none in 256 colours).
struct reference {
    std::uint64_t first_scroller_refresh = 0;
    std::map<std::uint64_t, platform::term::frame_picture> frames;
};

const reference& reference_for(const layout& at, colour_depth depth) {
    static std::map<std::tuple<int, int, int>, reference> made;
    const auto key = std::make_tuple(at.width, at.height, static_cast<int>(depth));
    auto found = made.find(key);
    if (found != made.end()) return found->second;
    reference& r = made[key];
    // One scaler through the run, as the display has: it redoes only the
    // rows that changed, and ends each frame as a fresh scale would.
    platform::term::picture_scaler scaler(at.width, at.height, depth);
    platform::headless_script script;
    // The reveal is done once the whole picture has been stored; the
    // scroller's first frame is the first refresh after its first key poll.
    script.on_refresh = [&](platform::machine& m, std::uint64_t number, const platform::video_state& shown) {
        if (r.first_scroller_refresh == 0 && m.key_polls() > 0) r.first_scroller_refresh = number;
        if (shown.mode != video_mode_graphics) return;
        scaler.update(shown.pixels, shown.dac);
        if (r.first_scroller_refresh != 0 && number <= 1500)
            r.frames[number] = {scaler.cells(), scaler.slack()};
    };
    script.key_at_refresh = 1500;
    platform::run_headless(intro_program(), std::move(script));
    return r;
}

std::vector<cell> picture_cells(const screen_model::screen& s, const layout& at, colour_depth depth) {
    std::vector<cell> cells;
    for (int y = 0; y < at.height; ++y)
        for (int x = 0; x < at.width; ++x) cells.push_back(s.pixels(at.left + x, at.top + y, depth));
    return cells;
}

// Captures the pane until its picture is one of the headless scroller
// frames, every cell within that frame's slack; answers that refresh, or 0
// with the closest miss in `miss`.
std::uint64_t matching_scroller_frame(tmux_pane& pane, const layout& at, colour_depth depth,
                                      std::string& miss) {
    const reference& r = reference_for(at, depth);
    std::size_t best = SIZE_MAX;
    std::uint64_t best_refresh = 0;
    std::string where;
    for (int attempt = 0; attempt < 60; ++attempt) {
        const auto shown = picture_cells(pane.screen(), at, depth);
        for (const auto& [number, frame] : r.frames) {
            const auto& cells = frame.cells;
            const auto& slack = frame.slack;
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < cells.size() && wrong <= best; ++i)
                wrong += !platform::term::within_slack(shown[i], cells[i], slack[i]);
            if (wrong == 0) return number;
            if (wrong < best) {
                best = wrong;
                best_refresh = number;
                where.clear();
                for (std::size_t i = 0; i < cells.size() && where.size() < 400; ++i)
                    if (!platform::term::within_slack(shown[i], cells[i], slack[i])) {
                        char text[96];
                        std::snprintf(text, sizeof text, " (%d,%d) %06x/%06x shown %06x/%06x",
                                      static_cast<int>(i % static_cast<std::size_t>(at.width)),
                                      static_cast<int>(i / static_cast<std::size_t>(at.width)), cells[i].top,
                                      cells[i].bottom, shown[i].top, shown[i].bottom);
                        where += text;
                    }
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    miss = "closest: refresh " + std::to_string(best_refresh) + " with " + std::to_string(best) + " of " +
           std::to_string(at.width * at.height) + " cells different, first at" + where;
    return 0;
}

std::vector<std::string> exit_screen_rows() {
    std::vector<std::string> rows;
    for (int row = 0; row < 9; ++row) {
        std::string line;
        for (int column = 0; column < 80; ++column)
            line += platform::cp437_to_utf8(exit_screen[static_cast<std::size_t>((row * 80 + column) * 2)]);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        rows.push_back(line);
    }
    return rows;
}

// A pane's first nine rows are the exit screen's.
void expect_exit_screen(const std::vector<std::string>& rows) {
    const auto expected = exit_screen_rows();
    ASSERT_GE(rows.size(), 9u);
    for (int row = 0; row < 9; ++row)
        EXPECT_EQ(rows[static_cast<std::size_t>(row)], expected[static_cast<std::size_t>(row)])
            << "row " << row + 1;
}

void expect_terminal_given_back(tmux_pane& pane) {
    EXPECT_EQ(pane.note("before"), pane.note("after")) << "stty settings as before";
    EXPECT_EQ(pane.format("#{alternate_on}"), "0") << "back on the main screen";
    EXPECT_EQ(pane.format("#{cursor_flag}"), "1") << "cursor visible";
}

struct play_case {
    const char* name;
    pane_setup setup;
    colour_depth depth;
};

void PrintTo(const play_case& c, std::ostream* os) { *os << c.name; }

class TerminalPlays : public testing::TestWithParam<play_case> {};

TEST_P(TerminalPlays, ScrollerMatchesHeadlessThenKeyEndsAtTheShell) {
    const play_case& c = GetParam();
    const layout at = platform::term::fit_picture(c.setup.columns, c.setup.rows);
    // Worked out before the pane starts, so the pane's scroller is still
    // within the reference's refreshes when it is looked at (slow under
    // the sanitizers).
    reference_for(at, c.depth);
    tmux_pane pane(c.setup);
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(wait_for([&] { return pane.in_graphics(); }, 30s, 50ms))
        << "never entered the alternate screen";

    std::string miss;
    const std::uint64_t shown = matching_scroller_frame(pane, at, c.depth, miss);
    ASSERT_NE(shown, 0u) << "the pane never showed a scroller frame; " << miss;
    EXPECT_GE(shown, reference_for(at, c.depth).first_scroller_refresh);
    EXPECT_EQ(pane.format("#{cursor_flag}"), "0") << "cursor hidden in graphics";

    pane.keys("x");
    ASSERT_TRUE(wait_for([&] { return pane.note("key").has_value(); }, 30s, 50ms)) << "the intro did not end";
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(pane.note("key"), "x") << "the key that ended the scroller reaches the shell";
    ASSERT_NO_FATAL_FAILURE(expect_exit_screen(pane.text_rows()));
    EXPECT_EQ(pane.format("#{cursor_x},#{cursor_y}"), "0,9") << "cursor at column 1 of row 10";
    expect_terminal_given_back(pane);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TerminalPlays,
    testing::Values(
        play_case{"direct_100x30", {INTRO_TERM, 100, 30, {"COLORTERM=truecolor"}}, colour_depth::direct},
        play_case{"indexed_120x40", {INTRO_TERM, 120, 40, {"-COLORTERM"}}, colour_depth::indexed},
        play_case{
            "auto_without_display_90x28", {INTRO_AUTO, 90, 28, {"COLORTERM=24bit"}}, colour_depth::direct}),
    [](const testing::TestParamInfo<play_case>& i) { return std::string(i.param.name); });

struct way_out {
    const char* name;
    int signal;  // sent to the program; 0: Ctrl-C typed into the pane
    int status;  // as the shell sees it
};

void PrintTo(const way_out& w, std::ostream* os) { *os << w.name; }

class TerminalWayOut : public testing::TestWithParam<way_out> {};

TEST_P(TerminalWayOut, LeavesASaneTerminal) {
    const way_out& w = GetParam();
    // ASan's own SIGSEGV report would replace the plain crash.
    tmux_pane pane({INTRO_TERM, 100, 30, {"COLORTERM=truecolor", "ASAN_OPTIONS=handle_segv=0"}});
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(wait_for([&] { return pane.in_graphics(); }, 30s, 50ms));
    std::this_thread::sleep_for(1500ms);  // into the scroller
    ASSERT_FALSE(pane.ended());
    if (w.signal == 0) {
        pane.keys("C-c");
    } else {
        const pid_t pid = pane.program_pid(INTRO_TERM);
        ASSERT_GT(pid, 0);
        kill(pid, w.signal);
    }
    ASSERT_TRUE(wait_for([&] { return pane.ended(); }, 30s, 50ms)) << "still running";
    EXPECT_EQ(pane.status(), w.status);
    expect_terminal_given_back(pane);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalWayOut,
                         testing::Values(way_out{"ctrl_c", 0, 130}, way_out{"sigterm", SIGTERM, 143},
                                         way_out{"sighup", SIGHUP, 129}, way_out{"sigquit", SIGQUIT, 131},
                                         way_out{"crash_sigsegv", SIGSEGV, 139}),
                         [](const testing::TestParamInfo<way_out>& i) { return std::string(i.param.name); });

// The state letter of a process (R, S, T for stopped, ...), or 0.
char process_state(pid_t pid) {
    const auto stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return 0;
    const auto end_of_name = stat->rfind(')');
    return end_of_name == std::string::npos || end_of_name + 2 >= stat->size() ? 0 : (*stat)[end_of_name + 2];
}

TEST(TerminalStop, CtrlZGivesBackStopsThenTakesAgainAndRedraws) {
    const layout at = platform::term::fit_picture(100, 30);
    reference_for(at, colour_depth::direct);
    tmux_pane pane({INTRO_TERM, 100, 30, {"COLORTERM=truecolor"}, true});
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(wait_for([&] { return pane.in_graphics(); }, 30s, 50ms));
    std::string miss;
    const std::uint64_t before_stop = matching_scroller_frame(pane, at, colour_depth::direct, miss);
    ASSERT_NE(before_stop, 0u) << miss;

    pane.keys("C-z");
    ASSERT_TRUE(wait_for([&] { return pane.note("stopped").has_value(); }, 30s, 50ms))
        << "the shell never saw it stop";
    EXPECT_EQ(pane.note("before"), pane.note("stopped")) << "stty settings as before while stopped";
    EXPECT_EQ(pane.format("#{alternate_on}"), "0") << "back on the main screen while stopped";
    EXPECT_EQ(pane.format("#{cursor_flag}"), "1") << "cursor visible while stopped";
    const pid_t pid = pane.program_pid(INTRO_TERM);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(process_state(pid), 'T');
    // Stopped for 8 seconds: 560 refreshes that are not to be played.
    std::this_thread::sleep_for(8s);

    pane.continue_stopped();
    ASSERT_TRUE(wait_for([&] { return pane.in_graphics(); }, 30s, 50ms)) << "the picture did not come back";
    // The alternate screen comes back empty: a picture there was drawn again,
    // from about where it stopped (give or take the seconds it takes to
    // find a match), not with the stop's refreshes raced through.
    const std::uint64_t after_stop = matching_scroller_frame(pane, at, colour_depth::direct, miss);
    EXPECT_NE(after_stop, 0u) << "after continuing; " << miss;
    EXPECT_LT(after_stop, before_stop + 420)
        << "went on at refresh " << after_stop << ", stopped after " << before_stop;
    EXPECT_EQ(pane.format("#{cursor_flag}"), "0") << "cursor hidden again";

    pane.keys("x");
    ASSERT_TRUE(wait_for([&] { return pane.note("key").has_value(); }, 30s, 50ms)) << "the intro did not end";
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(pane.note("key"), "x");
    expect_terminal_given_back(pane);
}

// The exit screen on a terminal narrower than its 80 columns: each row cut
// at the terminal's width (none wraps), the cursor on row 10.
TEST(TerminalNarrow, ExitScreenRowsAreCutAtTheWidth) {
    for (const int columns : {60, 40}) {
        SCOPED_TRACE(std::to_string(columns) + " columns");
        tmux_pane pane({INTRO_TERM, columns, 20, {"COLORTERM=truecolor"}});
        ASSERT_TRUE(pane.started());
        ASSERT_TRUE(wait_for([&] { return pane.in_graphics(); }, 30s, 50ms));
        std::this_thread::sleep_for(1500ms);  // into the scroller
        pane.keys("x");
        ASSERT_TRUE(wait_for([&] { return pane.note("key").has_value(); }, 30s, 50ms))
            << "the intro did not end";
        EXPECT_EQ(pane.status(), 0);
        const auto rows = pane.text_rows();
        ASSERT_GE(rows.size(), 20u);
        for (int row = 0; row < 9; ++row) {
            std::string line;
            for (int column = 0; column < columns; ++column)
                line +=
                    platform::cp437_to_utf8(exit_screen[static_cast<std::size_t>((row * 80 + column) * 2)]);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            EXPECT_EQ(rows[static_cast<std::size_t>(row)], line) << "row " << row + 1;
        }
        for (std::size_t row = 9; row < rows.size(); ++row) EXPECT_EQ(rows[row], "") << "row " << row + 1;
        EXPECT_EQ(pane.format("#{cursor_x},#{cursor_y}"), "0,9") << "cursor at column 1 of row 10";
        expect_terminal_given_back(pane);
    }
}

// A terminal whose TERM says it cannot move the cursor (dumb, or no TERM at
// all) is no terminal to draw on: one line and status 2, as without one,
// and the headless player's exit screen comes as plain rows.
TEST(TerminalDumb, IsNoTerminalToDrawOn) {
    for (const char* term : {"TERM=dumb", "-TERM", "TERM="}) {
        for (const char* program : {INTRO_TERM, INTRO_AUTO}) {
            SCOPED_TRACE(std::string(term) + " " + program);
            tmux_pane pane({program, 100, 30, {term, "COLORTERM=truecolor"}});
            ASSERT_TRUE(pane.started());
            ASSERT_TRUE(wait_for([&] { return pane.ended(); }, 30s, 50ms)) << "it played";
            EXPECT_EQ(pane.status(), 2);
            std::vector<std::string> said;
            for (const auto& row : pane.text_rows(true))
                if (!row.empty()) said.push_back(row);
            ASSERT_EQ(said.size(), 1u) << "one line, nothing else";
            if (std::string(program) == INTRO_TERM) {
                EXPECT_NE(said[0].find("cannot move its cursor"), std::string::npos) << said[0];
            }
            expect_terminal_given_back(pane);
        }
        SCOPED_TRACE(std::string(term) + " headless");
        tmux_pane pane({INTRO_HEADLESS, 100, 30, {term}});
        ASSERT_TRUE(pane.started());
        ASSERT_TRUE(wait_for([&] { return pane.ended(); }, 30s, 50ms));
        EXPECT_EQ(pane.status(), 0);
        ASSERT_NO_FATAL_FAILURE(expect_exit_screen(pane.text_rows()));
        const std::string coloured = pane.tmux({"capture-pane", "-p", "-e", "-t", "intro"});
        EXPECT_EQ(coloured.find("\x1b["), std::string::npos) << "no colours: plain rows";
    }
}

TEST(TerminalResize, LaysThePictureOutAgain) {
    for (auto [columns, rows] : {std::pair{100, 30}, std::pair{140, 45}, std::pair{80, 24}})
        reference_for(platform::term::fit_picture(columns, rows), colour_depth::direct);
    tmux_pane pane({INTRO_TERM, 100, 30, {"COLORTERM=truecolor"}});
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(wait_for([&] { return pane.in_graphics(); }, 30s, 50ms));
    std::string miss;
    ASSERT_NE(matching_scroller_frame(pane, platform::term::fit_picture(100, 30), colour_depth::direct, miss),
              0u)
        << miss;

    pane.resize(140, 45);
    ASSERT_EQ(pane.format("#{pane_width}x#{pane_height}"), "140x45");
    EXPECT_NE(matching_scroller_frame(pane, platform::term::fit_picture(140, 45), colour_depth::direct, miss),
              0u)
        << "after growing; " << miss;

    pane.resize(80, 24);
    EXPECT_NE(matching_scroller_frame(pane, platform::term::fit_picture(80, 24), colour_depth::direct, miss),
              0u)
        << "after shrinking; " << miss;

    pane.keys("q");
    ASSERT_TRUE(wait_for([&] { return pane.note("key").has_value(); }, 30s, 50ms));
    EXPECT_EQ(pane.status(), 0);
    EXPECT_EQ(pane.note("key"), "q");
    expect_terminal_given_back(pane);
}

TEST(TerminalTooSmall, SaysSoInOneLineAndLeaves) {
    struct small_case {
        int columns, rows;
        bool shrink_while_playing;
    };
    for (const small_case& k : {small_case{30, 10, false}, small_case{39, 40, false},
                                small_case{100, 14, false}, small_case{30, 10, true}}) {
        SCOPED_TRACE(std::to_string(k.columns) + " x " + std::to_string(k.rows) +
                     (k.shrink_while_playing ? " while playing" : " from the start"));
        tmux_pane pane(k.shrink_while_playing ? pane_setup{INTRO_TERM, 100, 30, {}}
                                              : pane_setup{INTRO_TERM, k.columns, k.rows, {}});
        ASSERT_TRUE(pane.started());
        if (k.shrink_while_playing) {
            ASSERT_TRUE(wait_for([&] { return pane.in_graphics(); }, 30s, 50ms));
            pane.resize(k.columns, k.rows);
        }
        ASSERT_TRUE(wait_for([&] { return pane.ended(); }, 30s, 50ms));
        EXPECT_EQ(pane.status(), 1);
        std::vector<std::string> said;
        for (const auto& row : pane.text_rows(true))
            if (!row.empty()) said.push_back(row);
        ASSERT_EQ(said.size(), 1u) << "one line (wrapped or not), nothing else";
        EXPECT_NE(said[0].find("the picture needs at least 40 x 15"), std::string::npos) << said[0];
        expect_terminal_given_back(pane);
    }
}

}  // namespace
