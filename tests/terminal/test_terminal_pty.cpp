// The terminal display on a pseudo-terminal whose other end this test holds:
// a terminal that stops taking output (a stalled link: nobody reads it) and
// one that goes away (the other end closed, SIGHUP ignored).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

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

// Whatever the terminal's side can read now, without waiting.
std::string read_available(int fd) {
    std::string out;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) != 1 || !(p.revents & POLLIN)) break;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// bbs-intro-term in a session of its own on a new 100 x 30 pseudo-terminal
// (its controlling terminal), in 24-bit colour; `ignoring_hangup`: started
// with SIGHUP ignored, as nohup would.
class IntroOnAPty : public ::testing::Test {
protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        const winsize size{30, 100, 0, 0};
        ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
        ASSERT_EQ(tcgetattr(master_, &found_), 0);
    }
    void TearDown() override {
        stop_draining();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    void start(bool ignoring_hangup) {
        const char* slave = ptsname(master_);
        ASSERT_NE(slave, nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The first terminal a session leader opens becomes its controlling terminal.
        posix_spawn_file_actions_addopen(&actions, 0, slave, O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, 0, 1);
        posix_spawn_file_actions_adddup2(&actions, 0, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        std::vector<std::string> argv = {
            "/bin/sh", "-c", ignoring_hangup ? "trap '' HUP; exec \"$0\"" : "exec \"$0\"", INTRO_TERM};
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "TERM" && name != "COLORTERM")
                env.push_back(entry);
        }
        env.push_back("TERM=xterm-256color");
        env.push_back("COLORTERM=truecolor");
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }

    // Reads the terminal's output as it comes (a terminal that keeps up).
    void start_draining() {
        draining_ = true;
        drainer_ = std::thread([this] {
            while (draining_) {
                pollfd p{master_, POLLIN, 0};
                if (poll(&p, 1, 20) == 1) output_ += read_available(master_);
            }
        });
    }
    void stop_draining() {
        draining_ = false;
        if (drainer_.joinable()) drainer_.join();
    }

    int master_ = -1;
    pid_t pid_ = -1;
    termios found_{};
    std::atomic<bool> draining_{false};
    std::thread drainer_;
    std::string output_;
};

struct ending_signal {
    const char* name;
    int signal;
};
void PrintTo(const ending_signal& c, std::ostream* out) { *out << c.name; }

class StalledTerminal : public IntroOnAPty, public ::testing::WithParamInterface<ending_signal> {};

// Nobody reads the terminal: its buffer fills during the picture's reveal
// and every write blocks. The signal still ends the program at once, as the
// signal does, the terminal's modes as they were and the main screen back
// (what the terminal had not taken is thrown away to make room for that).
TEST_P(StalledTerminal, EndingSignalsEndItAtOnce) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    std::this_thread::sleep_for(2500ms);
    ASSERT_FALSE(wait_for(pid_, 0ms)) << "the program ended by itself";
    kill(pid_, GetParam().signal);
    const std::optional<int> status = wait_for(pid_, 5s);
    ASSERT_TRUE(status.has_value()) << "still running: the signal waits for the terminal to take its output";
    pid_ = -1;
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == GetParam().signal) << "status " << *status;
    termios after{};
    ASSERT_EQ(tcgetattr(master_, &after), 0);
    EXPECT_TRUE(same_modes(found_, after)) << "the terminal's modes as they were";
    const std::string shown = read_available(master_);
    const auto left = shown.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos) << "never left the alternate screen";
    EXPECT_EQ(shown.find("\x1b[?1049h", left), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    , StalledTerminal, ::testing::Values(ending_signal{"Sigint", SIGINT}, ending_signal{"Sigterm", SIGTERM}),
    [](const ::testing::TestParamInfo<ending_signal>& i) { return std::string(i.param.name); });

// The terminal goes away mid-scroller while SIGHUP is ignored: every write
// and read fails from then on. The program ends with status 1.
TEST_F(IntroOnAPty, AVanishedTerminalEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    start_draining();
    std::this_thread::sleep_for(2000ms);  // into the scroller
    stop_draining();
    ASSERT_FALSE(wait_for(pid_, 0ms)) << "the program ended by itself";
    EXPECT_NE(output_.find("\x1b[?1049h"), std::string::npos) << "it played on the terminal";
    close(master_);  // hang-up
    master_ = -1;
    const std::optional<int> status = wait_for(pid_, 5s);
    ASSERT_TRUE(status.has_value()) << "still running with its terminal gone";
    pid_ = -1;
    ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 1);
}

}  // namespace
