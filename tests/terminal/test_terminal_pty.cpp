// The terminal display on a pseudo-terminal whose other end this test holds:
// a terminal that stops taking output (a stalled link: nobody reads it) and
// one that goes away (the other end closed, SIGHUP ignored).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "readable.h"
#include "wait_for.h"

namespace {

using namespace std::chrono_literals;

using test_support::read_available;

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
        intro_.reset();  // killed if still running
        if (master_ >= 0) close(master_);
    }

    void start(bool ignoring_hangup, const std::vector<std::string>& arguments = {}) {
        const char* slave = ptsname(master_);
        ASSERT_NE(slave, nullptr);
        test_support::options o;
        // The first terminal a session leader opens becomes its controlling terminal.
        o.group = test_support::process_group::session;
        o.in = test_support::stream::open(slave, O_RDWR);
        o.out = test_support::stream::same_as(0);
        o.err = test_support::stream::same_as(0);
        o.environment = {{"DISPLAY", std::nullopt},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"TERM", "xterm-256color"},
                         {"COLORTERM", "truecolor"}};
        std::vector<std::string> argv{
            "/bin/sh", "-c", ignoring_hangup ? "trap '' HUP; exec \"$0\" \"$@\"" : "exec \"$0\" \"$@\"",
            INTRO_TERM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        intro_.emplace(argv, o);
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
    std::optional<test_support::child> intro_;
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
    ASSERT_TRUE(intro_->running()) << "the program ended by itself";
    intro_->signal(GetParam().signal);
    const test_support::result status = intro_->wait(5s);
    ASSERT_FALSE(status.timed_out) << "still running: the signal waits for the terminal to take its output";
    EXPECT_TRUE(status.signalled() && status.signal() == GetParam().signal) << status.describe();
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
    ASSERT_TRUE(intro_->running()) << "the program ended by itself";
    EXPECT_NE(output_.find("\x1b[?1049h"), std::string::npos) << "it played on the terminal";
    close(master_);  // hang-up
    master_ = -1;
    const test_support::result status = intro_->wait(5s);
    ASSERT_FALSE(status.timed_out) << "still running with its terminal gone";
    ASSERT_TRUE(status.exited()) << status.describe();
    EXPECT_EQ(status.exit_code(), 1);
}

// bbs-intro-term --probe on a terminal that answers as a script says, or not
// at all: what it prints and the output it picks, and the program ends
// either way (a terminal that answers nothing costs the timeout once).
struct probe_case {
    const char* name;
    // The answer to the pixel questions (nullopt: none), and to raising the
    // registers where it is asked for.
    std::optional<std::string> answer;
    std::optional<std::string> raised;
    // Where they were raised: what sets them back (at once: --probe plays
    // nothing), and the answer to that.
    std::optional<std::pair<std::string, std::string>> set_back;
    std::vector<std::string> arguments;
    std::vector<std::string> expected;  // lines of what it prints
};
void PrintTo(const probe_case& c, std::ostream* out) { *out << c.name; }

// The test answers as the terminal, reading its output as it waits.
class AnsweringPty : public IntroOnAPty {
protected:
    // Reads the terminal until `text` has come after what was answered
    // last; whether it came.
    bool read_until(const std::string& text) {
        return test_support::wait_for(
            [&] {
                output_ += read_available(master_);
                return output_.find(text, seen_) != std::string::npos;
            },
            10s);
    }
    void answer(const std::string& bytes) {
        seen_ = output_.size();
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::size_t seen_ = 0;
};

class TerminalProbeOnAPty : public AnsweringPty, public ::testing::WithParamInterface<probe_case> {};

TEST_P(TerminalProbeOnAPty, PrintsWhatItFoundAndEnds) {
    const probe_case& c = GetParam();
    std::vector<std::string> arguments{"--probe"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ASSERT_NO_FATAL_FAILURE(start(false, arguments));
    const bool asks = c.answer.has_value() || c.raised.has_value() ||
                      std::find(c.arguments.begin(), c.arguments.end(), "cells") == c.arguments.end();
    if (asks) {
        ASSERT_TRUE(read_until("\x1b[c\r\x1b[K")) << "never asked: " << testing::PrintToString(output_);
    }
    if (c.answer) {
        ASSERT_NO_FATAL_FAILURE(answer(*c.answer));
    }
    if (c.raised) {
        ASSERT_TRUE(read_until("\x1b[?1;3;256S\x1b[c")) << "never raised the registers";
        ASSERT_NO_FATAL_FAILURE(answer(*c.raised));
    }
    if (c.set_back) {
        ASSERT_TRUE(read_until(c.set_back->first)) << "never set the registers back";
        ASSERT_NO_FATAL_FAILURE(answer(c.set_back->second));
    }
    const test_support::result status = intro_->wait(10s);
    ASSERT_FALSE(status.timed_out) << "still waiting for the terminal";
    ASSERT_TRUE(status.exited()) << status.describe();
    EXPECT_EQ(status.exit_code(), 0);
    output_ += read_available(master_);
    for (const std::string& line : c.expected)
        EXPECT_NE(output_.find(line + "\r\n"), std::string::npos)
            << line << " in " << testing::PrintToString(output_);
}

const std::string xterm_vt340 =
    "\x1b[?1;0;256S\x1b[?1;0;1024S\x1b[?2;0;600;390S\x1b[?63;1;2;4;6;9;15;16;22;28c";

INSTANTIATE_TEST_SUITE_P(
    , TerminalProbeOnAPty,
    ::testing::Values(probe_case{"AnswersNothing",
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt,
                                 {},
                                 {"device attributes: no answer", "kitty graphics: no answer",
                                  "output: 24-bit colour cells"}},
                      // xterm -ti vt340 with window reports off: the cell from the sixel
                      // area over the cells.
                      probe_case{"XtermVt340",
                                 xterm_vt340,
                                 std::nullopt,
                                 std::nullopt,
                                 {},
                                 {"device attributes: 1;2;4;6;9;15;16;22;28 (sixel)",
                                  "sixel colour registers: 256 (at most 1024)", "sixel area: 600 x 390",
                                  "output: sixel, 256 colour registers, cells of 6 x 13 pixels"}},
                      probe_case{"XtermWithSixteenRegistersRaised",
                                 "\x1b[?1;0;16S\x1b[?1;0;1024S\x1b[4;390;600t\x1b[?63;1;2;4;22c",
                                 "\x1b[?1;0;256S\x1b[?63;1;2;4;22c",
                                 std::pair<std::string, std::string>{"\x1b[?1;3;16S\x1b[c",
                                                                     "\x1b[?1;0;16S\x1b[?63;1;2;4;22c"},
                                 {},
                                 {"sixel colour registers: 16 (at most 1024), raised to 256 while playing",
                                  "text area in pixels: 600 x 390",
                                  "output: sixel, 256 colour registers, cells of 6 x 13 pixels"}},
                      probe_case{"Kitty",
                                 "\x1b_Gi=31;OK\x1b\\\x1b[4;600;1000t\x1b[6;20;10t\x1b[?62;22c",
                                 std::nullopt,
                                 std::nullopt,
                                 {},
                                 {"kitty graphics: yes", "cell in pixels: 10 x 20",
                                  "output: kitty graphics, cells of 10 x 20 pixels"}},
                      // Sixel, but no size in pixels of any kind: cells.
                      probe_case{"SixelWithoutPixelSizes",
                                 "\x1b[?1;3S\x1b[?1;3S\x1b[?2;3S\x1b[?63;1;4c",
                                 std::nullopt,
                                 std::nullopt,
                                 {},
                                 {"device attributes: 1;4 (sixel)", "output: 24-bit colour cells"}},
                      probe_case{"ForcedCellsAsksNothing",
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt,
                                 {"--output", "cells"},
                                 {"asked: nothing (not asked)", "output: 24-bit colour cells"}},
                      probe_case{"ForcedSixelOnATerminalThatAnswersNothing",
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt,
                                 {"--output", "sixel"},
                                 {"device attributes: no answer",
                                  "output: sixel, 256 colour registers, cells of 8 x 16 pixels"}}),
    [](const ::testing::TestParamInfo<probe_case>& i) { return std::string(i.param.name); });

// xterm as a VT340 with its default 16 sixel colour registers: the player
// raises them to 256 as it asks and sets them back to 16 on every way out,
// then reads xterm's answer to that before it gives the terminal back, so
// none of it is left for the shell to read as typed.
struct registers_case {
    const char* name;
    int signal;  // 0: a key ends the intro
};
void PrintTo(const registers_case& c, std::ostream* out) { *out << c.name; }

class RaisedRegistersOnAPty : public AnsweringPty, public ::testing::WithParamInterface<registers_case> {};

TEST_P(RaisedRegistersOnAPty, AreSetBackOnTheWayOut) {
    const std::string attributes = "\x1b[?63;1;2;4;22c";
    ASSERT_NO_FATAL_FAILURE(start(false));
    ASSERT_TRUE(read_until("\x1b[c\r\x1b[K")) << "never asked";
    ASSERT_NO_FATAL_FAILURE(answer("\x1b[?1;0;16S\x1b[?1;0;1024S\x1b[4;390;600t" + attributes));
    ASSERT_TRUE(read_until("\x1b[?1;3;256S\x1b[c")) << "never raised the registers";
    ASSERT_NO_FATAL_FAILURE(answer("\x1b[?1;0;256S" + attributes));
    ASSERT_TRUE(read_until("\x1bP")) << "no sixel image";
    EXPECT_EQ(output_.find("\x1b[?1;3;16S"), std::string::npos) << "set back before it played";
    // Into the scroller, the output read as the terminal would.
    test_support::wait_for(
        [&] {
            output_ += read_available(master_);
            return false;
        },
        2500ms, 20ms);
    ASSERT_TRUE(intro_->running()) << "the program ended by itself";
    seen_ = output_.size();
    if (GetParam().signal != 0)
        intro_->signal(GetParam().signal);
    else
        ASSERT_NO_FATAL_FAILURE(answer("x"));
    ASSERT_TRUE(read_until("\x1b[?1;3;16S\x1b[c"))
        << "the registers were not set back: "
        << testing::PrintToString(
               output_.substr(output_.size() - std::min<std::size_t>(output_.size(), 300)));
    ASSERT_NO_FATAL_FAILURE(answer("\x1b[?1;0;16S" + attributes));
    const test_support::result status = intro_->wait(10s);
    ASSERT_FALSE(status.timed_out) << "still running";
    if (GetParam().signal != 0) {
        EXPECT_TRUE(status.signalled() && status.signal() == GetParam().signal) << status.describe();
    } else {
        EXPECT_TRUE(status.exited() && status.exit_code() == 0) << status.describe();
    }
    output_ += read_available(master_);
    const std::size_t set_back = output_.rfind("\x1b[?1;3;16S\x1b[c");
    EXPECT_EQ(output_.find("\x1bP", set_back), std::string::npos) << "an image after the registers went back";
    EXPECT_NE(output_.rfind("\x1b[?1049l", set_back), std::string::npos) << "the alternate screen left first";
    EXPECT_EQ(output_.find("\x1b[?1;3;256S", set_back), std::string::npos) << "raised again";
    termios after{};
    ASSERT_EQ(tcgetattr(master_, &after), 0);
    EXPECT_TRUE(same_modes(found_, after)) << "the terminal's modes as they were";
    // Nothing the terminal answered is left unread for the shell.
    const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    int unread = -1;
    EXPECT_EQ(ioctl(slave, FIONREAD, &unread), 0);
    close(slave);
    EXPECT_EQ(unread, 0) << "bytes of the terminal's answers left for the shell";
}

INSTANTIATE_TEST_SUITE_P(, RaisedRegistersOnAPty,
                         ::testing::Values(registers_case{"Key", 0}, registers_case{"Sigint", SIGINT},
                                           registers_case{"Sigterm", SIGTERM}),
                         [](const ::testing::TestParamInfo<registers_case>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
