// The door's faults, each one clear line and its exit status, as a board
// meets them: a drop file missing, unreadable or malformed, a socket handle
// that is not open or not a socket, a log it cannot write, a terminal with
// no ANSI at all, and the board ending the door with SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "readable.h"
#include "wait_for.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class DoorFaults : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            fs::temp_directory_path() / ("door-faults-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path drop_file(const std::string& text, const char* name = "door32.sys") {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    static std::string door32(int comm, int handle, int minutes, int emulation) {
        return std::to_string(comm) + "\r\n" + std::to_string(handle) +
               "\r\n115200\r\nCobalt Lighthouse\r\n7\r\n" + "Ada Caller\r\nada\r\n100\r\n" +
               std::to_string(minutes) + "\r\n" + std::to_string(emulation) + "\r\n1\r\n";
    }

    fs::path folder_;
};

// Every line on standard error is a log line: the time, the program and its
// process, then what it says.
int log_lines(const std::string& err) {
    int lines = 0;
    std::size_t from = 0;
    while (from < err.size()) {
        const std::size_t end = err.find('\n', from);
        const std::string line = err.substr(from, end - from);
        EXPECT_NE(line.find(" bbs-intro-door["), std::string::npos) << line;
        ++lines;
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return lines;
}

TEST_F(DoorFaults, EachBadStartIsOneLineAndStatus2) {
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    const int not_a_socket = pipe_fds[0];
    const int closed_handle = 200;  // nothing open there, here or in the door
    struct bad_start {
        const char* what;
        std::string drop;  // "": no such file
        const char* said;
    };
    const bad_start cases[] = {
        {"no such drop file", "", "cannot open"},
        {"a drop file cut short", "2\r\n5\r\n", "line 3"},
        {"a socket handle that is no number",
         "2\r\nx\r\n115200\r\nCobalt\r\n7\r\nAda\r\nada\r\n100\r\n10\r\n1\r\n1\r\n", "socket handle"},
        {"a handle that is not open", door32(2, closed_handle, 10, 1), "is not open"},
        {"a handle that is not a socket", door32(2, not_a_socket, 10, 1), "is not a socket"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const fs::path path = k.drop.empty() ? folder_ / "nowhere.sys" : drop_file(k.drop);
        test_support::options o;
        o.descriptors = {{not_a_socket, not_a_socket}};
        const test_support::result r = test_support::run({DOOR_PROGRAM, path.string()}, o, 30s);
        EXPECT_EQ(r.status(), 2) << r.describe() << r.err;
        EXPECT_EQ(log_lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(k.said), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

TEST_F(DoorFaults, ALogItCannotWriteIsStatus1) {
    const fs::path drop = drop_file(door32(0, 0, 10, 1));
    const fs::path log = folder_ / "no-such-folder" / "door.log";
    const test_support::result r =
        test_support::run({DOOR_PROGRAM, "--log", log.string(), drop.string()}, {}, 30s);
    EXPECT_EQ(r.status(), 1) << r.describe();
    EXPECT_NE(r.err.find("cannot open the log"), std::string::npos) << r.err;
}

TEST_F(DoorFaults, AnAsciiTerminalGetsTheBoardsDetailsAsPlainLines) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const fs::path drop = drop_file(door32(2, fds[0], 10, 0));
    test_support::options o;
    o.descriptors = {{fds[0], fds[0]}};
    const test_support::result r = test_support::run({DOOR_PROGRAM, drop.string()}, o, 60s);
    close(fds[0]);
    EXPECT_EQ(r.status(), 0) << r.describe() << r.err;
    const std::string got = test_support::read_available(fds[1]);
    close(fds[1]);
    EXPECT_EQ(got.find('\x1b'), std::string::npos) << "no escape sequences at all";
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](char c) {
        return c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7F);
    })) << "ASCII only";
    EXPECT_NE(got.find("Programmed by"), std::string::npos) << got;
    EXPECT_NE(got.find("\r\n"), std::string::npos);
}

TEST_F(DoorFaults, SigtermEndsItWithTheCallersScreenGivenBack) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const fs::path drop = drop_file(door32(2, fds[0], 10, 1));
    const fs::path log = folder_ / "door.log";
    test_support::options o;
    o.descriptors = {{fds[0], fds[0]}};
    test_support::child door({DOOR_PROGRAM, "--log", log.string(), drop.string()}, o);
    close(fds[0]);
    // The caller reads everything (the picture is playing) and answers nothing.
    std::string got;
    auto take = [&] {
        got += test_support::read_available(fds[1]);
        return got.find('\xDF') != std::string::npos || got.find('\xDC') != std::string::npos;
    };
    ASSERT_TRUE(test_support::wait_for(take, 30s)) << "the picture came";
    door.signal(SIGTERM);
    const test_support::result r = door.wait(30s);
    take();
    close(fds[1]);
    EXPECT_EQ(r.status(), 128 + SIGTERM) << r.describe();
    EXPECT_NE(got.rfind("\x1b[?25h"), std::string::npos) << "the cursor shown again";
    std::ifstream in(log);
    const std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(lines.find("ended by SIGTERM"), std::string::npos) << lines;
}

}  // namespace
