// Every program's own options, before anything else happens: --help prints
// what it does and ends with status 0 without playing or opening a display,
// --version prints the name and the build's version, and anything else is
// one line on standard error and status 2. The displays a program could
// reach are sockets this test listens on, so that any attempt to open one
// is seen, not just its failure.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct program {
    const char* name;
    const char* path;
    bool says_git;  // the programs say `git describe` too; the build-time generators do not
};

const program programs[] = {
    {"bbs-intro", INTRO_AUTO, true},
    {"bbs-intro-term", INTRO_TERM, true},
    {"bbs-intro-headless", INTRO_HEADLESS, true},
#ifdef RECORDER
    {"bbs-intro-record", RECORDER, true},
    {"text_font_gen", TEXT_FONT_GEN, false},
#endif
#ifdef ADTOOL
    {"bbs-intro-ad", ADTOOL, true},
#endif
    {"embed_data", EMBED_DATA, false},
    {"make_icon", MAKE_ICON, false},
    {"preview_apng", PREVIEW_APNG, false},
#ifdef DOS_PACK_DATA
    {"dos_pack_data", DOS_PACK_DATA, false},
#endif
};

// A display nobody should open: a TCP port for DISPLAY=127.0.0.1:N and a
// Unix socket for WAYLAND_DISPLAY, both listening, so that a connection
// attempt waits in their queues to be counted.
class bait_displays {
public:
    bait_displays() {
        tcp_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        for (int n = 40; n < 100 && display_.empty(); ++n) {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bind(tcp_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(tcp_, 8) == 0)
                display_ = "127.0.0.1:" + std::to_string(n);
        }
        dir_ = fs::temp_directory_path() / ("bbs-intro-options-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        wayland_ = (dir_ / "wayland-0").string();
        unix_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un u{};
        u.sun_family = AF_UNIX;
        std::strncpy(u.sun_path, wayland_.c_str(), sizeof u.sun_path - 1);
        if (bind(unix_, reinterpret_cast<sockaddr*>(&u), sizeof u) != 0 || listen(unix_, 8) != 0)
            wayland_.clear();
    }
    ~bait_displays() {
        close(tcp_);
        close(unix_);
        fs::remove_all(dir_);
    }
    bool ready() const { return !display_.empty() && !wayland_.empty(); }
    const std::string& display() const { return display_; }
    const std::string& wayland() const { return wayland_; }
    // Waits (at most `ms`) for a connection attempt.
    bool attempted_within(int ms) {
        pollfd p[2] = {{tcp_, POLLIN, 0}, {unix_, POLLIN, 0}};
        return poll(p, 2, ms) > 0;
    }
    // Stops listening, so that a program waiting on a connection sees it end.
    void hang_up() {
        shutdown(tcp_, SHUT_RDWR);
        close(tcp_);
        close(unix_);
        tcp_ = unix_ = -1;
    }

private:
    int tcp_ = -1, unix_ = -1;
    std::string display_, wayland_;
    fs::path dir_;
};

struct outcome {
    int status = -1;
    std::string out, err;
    bool opened_a_display = false;  // it connected to a bait display
};

// Environment: this process's, without the displays, plus `extra`.
std::vector<std::string> environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
        env.push_back(v);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    // What SDL and the desktop libraries keep when a window fails to open is
    // theirs, not a leak of ours (the sanitizer build).
    if (!std::getenv("LSAN_OPTIONS"))
        env.push_back("LSAN_OPTIONS=suppressions=" LSAN_SUPPRESSIONS ":print_suppressions=0");
    return env;
}

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

int temporary_file() {
    std::string name = (fs::temp_directory_path() / "bbs-intro-options-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

// Starts `path` with `args`, standard input from /dev/null and its outputs
// into files, and waits for it to end. With `bait`, a connection to a bait
// display while it runs is noted and the bait hung up, so that a program
// that wrongly opens a display fails to and ends instead of waiting on it.
outcome run(const char* path, const std::vector<std::string>& args, const std::vector<std::string>& env,
            bait_displays* bait = nullptr, const char* standard_output = nullptr) {
    const int out = standard_output ? open(standard_output, O_WRONLY | O_CLOEXEC) : temporary_file();
    const int err = temporary_file();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(path)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    outcome o;
    if (spawned != 0) return o;
    int status = 0;
    while (waitpid(pid, &status, bait ? WNOHANG : 0) == 0)
        if (bait->attempted_within(20)) {
            o.opened_a_display = true;
            bait->hang_up();
            bait = nullptr;
        }
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (standard_output)
        close(out);
    else
        o.out = read_all(out);
    o.err = read_all(err);
    return o;
}

struct option_case {
    const char* name;
    std::vector<std::string> args;
    enum { help, version, bad } expect;
    const char* said;  // for bad usage: part of the one line
};

void PrintTo(const option_case& c, std::ostream* os) { *os << c.name; }

const option_case option_cases[] = {
    {"help", {"--help"}, option_case::help, nullptr},
    {"short_help", {"-h"}, option_case::help, nullptr},
    {"version", {"--version"}, option_case::version, nullptr},
    {"unknown_option", {"--no-such-option"}, option_case::bad, "unknown option --no-such-option"},
    {"unknown_short_option", {"-q"}, option_case::bad, "-q"},
};

class command_line : public testing::TestWithParam<std::tuple<program, option_case>> {};

TEST_P(command_line, answers_before_doing_anything_else) {
    const auto& [p, c] = GetParam();
    bait_displays bait;
    ASSERT_TRUE(bait.ready());
    // No display at all, then displays that are there but must not be opened.
    const std::vector<std::vector<std::string>> environments = {
        {}, {"DISPLAY=" + bait.display(), "WAYLAND_DISPLAY=" + bait.wayland()}};
    for (const auto& extra : environments) {
        SCOPED_TRACE(extra.empty() ? "no display" : "a display that is not to be opened");
        const outcome o = run(p.path, c.args, environment(extra), &bait);
        switch (c.expect) {
            case option_case::help:
                EXPECT_EQ(o.status, 0);
                EXPECT_EQ(o.out.rfind(std::string("usage: ") + p.name + " ", 0), 0u) << o.out;
                EXPECT_NE(o.out.find("Exit status"), std::string::npos) << o.out;
                EXPECT_EQ(o.out.find('\x1b'), std::string::npos) << "help only, nothing played";
                EXPECT_EQ(o.err, "");
                break;
            case option_case::version: {
                EXPECT_EQ(o.status, 0);
                const std::string version = std::regex_replace(PROJECT_VERSION, std::regex("\\."), "\\.");
                const std::regex said(std::string("^") + p.name + " " + version +
                                      (p.says_git ? "( \\(git [A-Za-z0-9._+~-]+\\))?" : "") + "\n$");
                EXPECT_TRUE(std::regex_match(o.out, said)) << o.out;
                EXPECT_EQ(o.err, "");
                break;
            }
            case option_case::bad:
                EXPECT_EQ(o.status, 2);
                EXPECT_EQ(o.out, "");
                ASSERT_FALSE(o.err.empty());
                EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
                EXPECT_EQ(o.err.rfind(std::string(p.name) + ": ", 0), 0u) << o.err;
                EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
                break;
        }
        EXPECT_FALSE(o.opened_a_display) << "it connected to the display before answering";
    }
}

std::string case_name(const testing::TestParamInfo<command_line::ParamType>& info) {
    std::string name = std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(every_program, command_line,
                         testing::Combine(testing::ValuesIn(programs), testing::ValuesIn(option_cases)),
                         case_name);

// The players take no arguments at all.
TEST(players, refuse_an_argument_in_one_line) {
    for (const char* path : {INTRO_AUTO, INTRO_TERM, INTRO_HEADLESS}) {
        const outcome o = run(path, {"intro.exe"}, environment({}));
        EXPECT_EQ(o.status, 2) << path;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
        EXPECT_NE(o.err.find("'intro.exe'"), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
    }
}

// Help or version that standard output does not take (a full disk): status
// 1 and one line, not a silent 0.
TEST(every_program, says_when_standard_output_takes_nothing) {
    for (const program& p : programs)
        for (const char* option : {"--help", "--version"}) {
            SCOPED_TRACE(std::string(p.name) + " " + option);
            const outcome o = run(p.path, {option}, environment({}), nullptr, "/dev/full");
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.err, std::string(p.name) + ": cannot write to standard output\n");
        }
}

#ifdef INTRO_WINDOW
// The bait works: bbs-intro with no arguments does go for the display it is
// given (and, once that hangs up, finds no terminal either).
TEST(players, the_bait_sees_a_player_that_opens_its_display) {
    bait_displays bait;
    ASSERT_TRUE(bait.ready());
    const outcome o =
        run(INTRO_AUTO, {}, environment({"DISPLAY=" + bait.display(), "SDL_VIDEODRIVER=x11"}), &bait);
    EXPECT_TRUE(o.opened_a_display);
    EXPECT_EQ(o.status, 2) << o.err;
}
#endif

}  // namespace
