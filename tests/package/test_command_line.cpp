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
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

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
    {"bbs-intro-door", DOOR, true},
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

// Environment changes: this process's, without the displays, plus `extra`
// (NAME=value).
std::map<std::string, std::optional<std::string>> environment(const std::vector<std::string>& extra) {
    std::map<std::string, std::optional<std::string>> env = {{"DISPLAY", std::nullopt},
                                                             {"WAYLAND_DISPLAY", std::nullopt}};
    for (const std::string& e : extra) env[e.substr(0, e.find('='))] = e.substr(e.find('=') + 1);
    // What SDL and the desktop libraries keep when a window fails to open is
    // theirs, not a leak of ours (the sanitizer build).
    if (!std::getenv("LSAN_OPTIONS"))
        env["LSAN_OPTIONS"] = "suppressions=" LSAN_SUPPRESSIONS ":print_suppressions=0";
    return env;
}

// Starts `path` with `args`, standard input from /dev/null and its outputs
// captured, and waits for it to end (a minute at most). With `bait`, a
// connection to a bait display while it runs is noted and the bait hung up,
// so that a program that wrongly opens a display fails to and ends instead
// of waiting on it.
outcome run(const char* path, const std::vector<std::string>& args,
            const std::map<std::string, std::optional<std::string>>& env, bait_displays* bait = nullptr,
            const char* standard_output = nullptr) {
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), args.begin(), args.end());
    test_support::options how;
    how.environment = env;
    if (standard_output) how.out = test_support::stream::open(standard_output, O_WRONLY);
    test_support::child program(argv, how);
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    outcome o;
    while (bait && program.running() && std::chrono::steady_clock::now() < until)
        if (bait->attempted_within(20)) {
            o.opened_a_display = true;
            bait->hang_up();
            bait = nullptr;
        }
    const test_support::result r = program.wait(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
    o.status = r.status();
    o.out = r.out;
    o.err = r.err;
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
    {"Help", {"--help"}, option_case::help, nullptr},
    {"ShortHelp", {"-h"}, option_case::help, nullptr},
    {"Version", {"--version"}, option_case::version, nullptr},
    {"UnknownOption", {"--no-such-option"}, option_case::bad, "unknown option --no-such-option"},
    {"UnknownShortOption", {"-q"}, option_case::bad, "-q"},
};

class CommandLine : public testing::TestWithParam<std::tuple<program, option_case>> {};

TEST_P(CommandLine, AnswersBeforeDoingAnythingElse) {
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

// The program's name in capitals where its words start (bbs-intro-term:
// BbsIntroTerm), then the case's.
std::string case_name(const testing::TestParamInfo<CommandLine::ParamType>& info) {
    std::string name;
    bool word_starts = true;
    for (const char ch : std::string(std::get<0>(info.param).name)) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            word_starts = true;
            continue;
        }
        name += word_starts ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
        word_starts = false;
    }
    return name + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, CommandLine,
                         testing::Combine(testing::ValuesIn(programs), testing::ValuesIn(option_cases)),
                         case_name);

// The players take no arguments at all.
TEST(Players, RefuseAnArgumentInOneLine) {
    for (const char* path : {INTRO_AUTO, INTRO_TERM, INTRO_HEADLESS}) {
        const outcome o = run(path, {"intro.exe"}, environment({}));
        EXPECT_EQ(o.status, 2) << path;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
        EXPECT_NE(o.err.find("'intro.exe'"), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
    }
}

// --look is the window player's: a look it does not know, a second one or
// none is bad usage; the terminal-only players have no look.
TEST(Players, RefuseABadLookInOneLine) {
    struct look_case {
        const char* path;
        std::vector<std::string> args;
        const char* says;
    };
    const look_case cases[] = {
        {INTRO_AUTO, {"--look", "soft"}, "--look wants sharp or crt, not 'soft'"},
        {INTRO_AUTO, {"--look=blurred"}, "--look wants sharp or crt, not 'blurred'"},
        {INTRO_AUTO, {"--look", "crt", "--look", "sharp"}, "--look is given twice"},
        {INTRO_AUTO, {"--look"}, "--look needs a value"},
        {INTRO_TERM, {"--look", "crt"}, "unknown option --look"},
        {INTRO_HEADLESS, {"--look", "crt"}, "unknown option --look"},
    };
    for (const look_case& c : cases) {
        const outcome o = run(c.path, c.args, environment({}));
        EXPECT_EQ(o.status, 2) << c.path << " " << c.says;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
    }
}

// Help or version that standard output does not take (a full disk): status
// 1 and one line, not a silent 0.
TEST(EveryProgram, SaysWhenStandardOutputTakesNothing) {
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
TEST(Players, TheBaitSeesAPlayerThatOpensItsDisplay) {
    bait_displays bait;
    ASSERT_TRUE(bait.ready());
    const outcome o =
        run(INTRO_AUTO, {}, environment({"DISPLAY=" + bait.display(), "SDL_VIDEODRIVER=x11"}), &bait);
    EXPECT_TRUE(o.opened_a_display);
    EXPECT_EQ(o.status, 2) << o.err;
}
#endif

}  // namespace
