// The child-process helper the other tests run programs with: its limits,
// its outputs, its ends, and what it says when a program is not there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "wait_for.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::child;
using test_support::options;
using test_support::process_group;
using test_support::result;
using test_support::run;
using test_support::stream;

// A fresh folder of its own for a test, removed with what is in it.
struct scratch {
    scratch() {
        std::string name = (fs::temp_directory_path() / "child-process-test-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path = name;
    }
    ~scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The numbers from `first` to `last`, a line each, as seq writes them.
std::string numbers(int first, int last) {
    std::string text;
    for (int n = first; n <= last; ++n) text += std::to_string(n) + "\n";
    return text;
}

// No such process, or one that has ended and waits for its parent.
bool gone(pid_t pid) {
    if (kill(pid, 0) != 0) return true;
    const std::string stat = text_of("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

TEST(ChildProcess, ExitStatusIsToldApartFromASignal) {
    const result three = run({"sh", "-c", "exit 3"}, {}, 30s);
    EXPECT_TRUE(three.exited());
    EXPECT_FALSE(three.signalled());
    EXPECT_EQ(three.exit_code(), 3);
    EXPECT_EQ(three.signal(), 0);
    EXPECT_EQ(three.status(), 3);
    EXPECT_FALSE(three.timed_out);
    EXPECT_EQ(three.describe(), "sh: exit status 3");

    const result zero = run({"true"}, {}, 30s);
    EXPECT_TRUE(zero.exited());
    EXPECT_EQ(zero.status(), 0);

    const result terminated = run({"sh", "-c", "kill -TERM $$; sleep 30"}, {}, 30s);
    EXPECT_FALSE(terminated.exited());
    EXPECT_TRUE(terminated.signalled());
    EXPECT_EQ(terminated.exit_code(), -1);
    EXPECT_EQ(terminated.signal(), SIGTERM);
    EXPECT_EQ(terminated.status(), 128 + SIGTERM);
    EXPECT_FALSE(terminated.timed_out);
    EXPECT_NE(terminated.describe().find("killed by signal 15 (Terminated)"), std::string::npos)
        << terminated.describe();
}

TEST(ChildProcess, ASignalSentEndsItAndIsWhatEndedIt) {
    child sleeper({"sleep", "30"});
    EXPECT_TRUE(sleeper.running());
    sleeper.signal(SIGINT);
    const result r = sleeper.wait(30s);
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.signalled());
    EXPECT_EQ(r.signal(), SIGINT);
    EXPECT_FALSE(sleeper.running());
    // Waited for once: the same answer again, and no signal goes anywhere.
    sleeper.signal(SIGKILL);
    EXPECT_EQ(sleeper.wait(0ms).signal(), SIGINT);
}

TEST(ChildProcess, OneThatRunsOverItsLimitIsKilledAndSaysSo) {
    child sleeper({"sleep", "30"});
    const pid_t pid = sleeper.pid();
    const result r = sleeper.wait(200ms);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.status(), -1);
    EXPECT_TRUE(r.signalled());
    EXPECT_EQ(r.signal(), SIGKILL);
    EXPECT_EQ(r.limit, 200ms);
    EXPECT_EQ(r.describe(), "sleep: still running after 200 ms, killed");
    // Waited for, not left a zombie: the process is no more.
    EXPECT_NE(kill(pid, 0), 0);
    EXPECT_EQ(errno, ESRCH);
}

// The pid a shell wrote into `file`, once it has (0 if it never does).
pid_t pid_written(const fs::path& file) {
    pid_t pid = 0;
    test_support::wait_for(
        [&] {
            std::istringstream in(text_of(file));
            return static_cast<bool>(in >> pid) && pid > 0;
        },
        30s);
    return pid;
}

// What the child started: the group goes with it when it has a group of
// its own, and stays otherwise.
TEST(ChildProcess, ATimeoutKillsTheChildsOwnGroupWithIt) {
    scratch dir;
    const std::string script = "sleep 600 & echo $! > \"$0\"; wait";
    for (const process_group group : {process_group::own, process_group::session, process_group::same}) {
        SCOPED_TRACE(group == process_group::same ? "same" : group == process_group::own ? "own" : "session");
        const fs::path noted = dir.path / "sleeper";
        fs::remove(noted);
        options o;
        o.group = group;
        child shell({"sh", "-c", script, noted.string()}, o);
        const pid_t sleeper = pid_written(noted);
        ASSERT_GT(sleeper, 0) << "the shell never said what it started";
        const result r = shell.wait(100ms);
        EXPECT_TRUE(r.timed_out);
        if (group == process_group::same) {
            EXPECT_FALSE(gone(sleeper)) << "in this process's group the child's own children are not killed";
        } else {
            EXPECT_TRUE(test_support::wait_for([&] { return gone(sleeper); }, 10s)) << "left running";
        }
        kill(sleeper, SIGKILL);
    }
}

TEST(ChildProcess, SignalGroupReachesWhatTheChildStarted) {
    scratch dir;
    const fs::path noted = dir.path / "sleeper";
    options o;
    o.group = process_group::own;
    child shell({"sh", "-c", "sleep 600 & echo $! > \"$0\"; wait", noted.string()}, o);
    const pid_t sleeper = pid_written(noted);
    ASSERT_GT(sleeper, 0);
    shell.signal_group(SIGTERM);
    const result r = shell.wait(30s);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal(), SIGTERM);
    EXPECT_TRUE(test_support::wait_for([&] { return gone(sleeper); }, 10s));
    kill(sleeper, SIGKILL);
}

TEST(ChildProcess, ItsOwnGroupAndItsOwnSession) {
    options o;
    o.group = process_group::own;
    child in_group({"sleep", "30"}, o);
    EXPECT_EQ(getpgid(in_group.pid()), in_group.pid());
    EXPECT_NE(getsid(in_group.pid()), in_group.pid());
    o.group = process_group::session;
    child in_session({"sleep", "30"}, o);
    EXPECT_EQ(getsid(in_session.pid()), in_session.pid());
    EXPECT_EQ(getpgid(in_session.pid()), in_session.pid());
    child plain({"sleep", "30"});
    EXPECT_EQ(getpgid(plain.pid()), getpgrp());
}

// Megabytes on both outputs, each written while the other waits: neither
// pipe may be left to fill while the other is read to its end.
TEST(ChildProcess, LargeOutputOnBothStreamsIsCapturedWhole) {
    const result r = run(
        {"sh", "-c", "seq 1 300000 >&2; seq 1 500000; seq 300001 600000 >&2; seq 500001 700000"}, {}, 120s);
    ASSERT_FALSE(r.timed_out) << "a full pipe stopped it";
    EXPECT_EQ(r.status(), 0);
    EXPECT_EQ(r.out.size(), numbers(1, 700000).size());
    EXPECT_TRUE(r.out == numbers(1, 700000)) << "standard output differs";
    EXPECT_EQ(r.err.size(), numbers(1, 600000).size());
    EXPECT_TRUE(r.err == numbers(1, 600000)) << "standard error differs";
}

TEST(ChildProcess, OutputsMergedAsTwoToOne) {
    options o;
    o.err = stream::same_as(1);
    const result r = run({"sh", "-c", "echo one; echo two >&2; echo three"}, o, 30s);
    EXPECT_EQ(r.out, "one\ntwo\nthree\n");
    EXPECT_EQ(r.err, "");
}

TEST(ChildProcess, OutputsToFilesToNullOrInherited) {
    scratch dir;
    options o;
    o.out = stream::file(dir.path / "out");
    o.err = stream::file(dir.path / "err");
    std::ofstream(dir.path / "out") << "what was there before";
    ASSERT_EQ(run({"sh", "-c", "echo to out; echo to err >&2"}, o, 30s).status(), 0);
    EXPECT_EQ(text_of(dir.path / "out"), "to out\n");
    EXPECT_EQ(text_of(dir.path / "err"), "to err\n");

    o.out = stream::open(dir.path / "out", O_WRONLY | O_APPEND);
    o.err = stream::null();
    const result appended = run({"sh", "-c", "echo more; echo nowhere >&2"}, o, 30s);
    EXPECT_EQ(text_of(dir.path / "out"), "to out\nmore\n");
    EXPECT_EQ(appended.out, "");
    EXPECT_EQ(appended.err, "");

    // Inherited: this process's own standard output, here a file.
    const int saved = dup(STDOUT_FILENO);
    const int file = ::open((dir.path / "ours").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    std::fflush(stdout);
    dup2(file, STDOUT_FILENO);
    o.out = stream::inherit();
    const result inherited = run({"echo", "through ours"}, o, 30s);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(file);
    EXPECT_EQ(inherited.status(), 0);
    EXPECT_EQ(text_of(dir.path / "ours"), "through ours\n");
}

TEST(ChildProcess, StandardInputFromAFileTextNullOrNothing) {
    scratch dir;
    std::ofstream(dir.path / "in") << "from the file\n";
    options o;
    o.in = stream::file(dir.path / "in");
    EXPECT_EQ(run({"cat"}, o, 30s).out, "from the file\n");

    o.in = stream::text("given\nas text");
    EXPECT_EQ(run({"cat"}, o, 30s).out, "given\nas text");

    o.in = stream::null();
    const result empty = run({"cat"}, o, 30s);
    EXPECT_EQ(empty.status(), 0);
    EXPECT_EQ(empty.out, "");

    o.in = stream::closed();
    EXPECT_EQ(
        run({"sh", "-c", "if [ -e /proc/self/fd/0 ]; then echo open; else echo closed; fi"}, o, 30s).out,
        "closed\n");
}

// More text in than a pipe holds while as much comes out: both go on at once.
TEST(ChildProcess, LargeInputGoesInWhileItsOutputIsRead) {
    std::string text;
    for (int n = 0; text.size() < 3'000'000; ++n) text += "line " + std::to_string(n) + "\n";
    options o;
    o.in = stream::text(text);
    const result r = run({"cat"}, o, 120s);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status(), 0);
    EXPECT_EQ(r.out.size(), text.size());
    EXPECT_TRUE(r.out == text);
}

// A child that stops reading: the rest of its text is dropped, and this
// process is not ended by the SIGPIPE of writing to it.
TEST(ChildProcess, TextAChildDoesNotReadIsDropped) {
    options o;
    o.in = stream::text(std::string(4'000'000, 'x'));
    const result r = run({"head", "-c", "10"}, o, 60s);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status(), 0);
    EXPECT_EQ(r.out, std::string(10, 'x'));
}

TEST(ChildProcess, DescriptorsAreHandedOnUnderTheirNumbers) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    options o;
    o.descriptors = {{fds[1], 3}};
    o.in = stream::text("in\n");
    o.out = stream::descriptor(fds[1]);
    const result r = run({"sh", "-c", "read line; echo \"$line on 1\"; echo on 3 >&3"}, o, 30s);
    close(fds[1]);
    EXPECT_EQ(r.status(), 0);
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    EXPECT_EQ(got, "in on 1\non 3\n");
}

// A descriptor that is close-on-exec here, handed on under its own number:
// open in the child all the same.
TEST(ChildProcess, ADescriptorIsHandedOnUnderItsOwnNumberThoughCloseOnExec) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // A number above the standard streams' and the helper's own pipes.
    const int number = fcntl(fds[1], F_DUPFD_CLOEXEC, 20);
    ASSERT_GE(number, 20);
    close(fds[1]);
    options o;
    o.descriptors = {{number, number}};
    const result r = run({"bash", "-c", "echo through >&" + std::to_string(number)}, o, 30s);
    close(number);
    EXPECT_EQ(r.status(), 0) << r.describe() << r.err;
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    EXPECT_EQ(got, "through\n");
}

// What a child's descriptors are (their /proc links: "pipe:[1234]", a path).
std::set<std::string> descriptors_of(pid_t pid) {
    std::set<std::string> links;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code ignored;
        links.insert(fs::read_symlink(e.path(), ignored).string());
    }
    return links;
}

// What this process passes on to any child: its descriptors without close-on-exec.
std::set<std::string> passed_on_by_this_process() {
    std::set<std::string> links;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(e.path().filename().c_str());
        const int flags = fcntl(fd, F_GETFD);
        std::error_code ignored;
        if (flags >= 0 && !(flags & FD_CLOEXEC)) links.insert(fs::read_symlink(e.path(), ignored).string());
    }
    return links;
}

// The pipes the helper makes for one child are not left open in another,
// even one started while the first child's outputs are being captured.
TEST(ChildProcess, ItsPipesAreTheChildsAlone) {
    options o;
    o.in = stream::text("never read");
    child first({"sleep", "30"}, o);
    child second({"sleep", "30"}, o);
    const std::set<std::string> firsts = descriptors_of(first.pid()), seconds = descriptors_of(second.pid());
    const std::set<std::string> everyones = passed_on_by_this_process();
    int pipes = 0;
    for (const std::string& link : firsts) {
        if (link.rfind("pipe:", 0) != 0 || everyones.count(link)) continue;
        ++pipes;
        EXPECT_EQ(seconds.count(link), 0u) << link << " of the first child is open in the second";
    }
    EXPECT_EQ(pipes, 3) << "standard input, output and error are pipes of its own";
}

TEST(ChildProcess, EnvironmentChangesSetAndRemoveAndKeepTheRest) {
    setenv("CHILD_PROCESS_TEST_KEPT", "kept", 1);
    setenv("CHILD_PROCESS_TEST_GONE", "here", 1);
    setenv("CHILD_PROCESS_TEST_CHANGED", "before", 1);
    options o;
    o.environment = {{"CHILD_PROCESS_TEST_GONE", std::nullopt},
                     {"CHILD_PROCESS_TEST_CHANGED", "after"},
                     {"CHILD_PROCESS_TEST_NEW", "new"}};
    const result r =
        run({"sh", "-c",
             "echo \"$CHILD_PROCESS_TEST_KEPT ${CHILD_PROCESS_TEST_GONE-unset} "
             "$CHILD_PROCESS_TEST_CHANGED $CHILD_PROCESS_TEST_NEW\"; env | grep -c CHILD_PROCESS_TEST_"},
            o, 30s);
    EXPECT_EQ(r.out, "kept unset after new\n3\n");
    unsetenv("CHILD_PROCESS_TEST_KEPT");
    unsetenv("CHILD_PROCESS_TEST_GONE");
    unsetenv("CHILD_PROCESS_TEST_CHANGED");
}

TEST(ChildProcess, StartsInTheFolderItIsGiven) {
    scratch dir;
    options o;
    o.directory = dir.path;
    EXPECT_EQ(run({"pwd", "-P"}, o, 30s).out, fs::canonical(dir.path).string() + "\n");
    // A relative program name with a slash is looked for there.
    std::ofstream(dir.path / "here.sh") << "#!/bin/sh\necho ran here\n";
    fs::permissions(dir.path / "here.sh", fs::perms::owner_all);
    EXPECT_EQ(run({"./here.sh"}, o, 30s).out, "ran here\n");
}

TEST(ChildProcess, AMissingProgramIsAnErrorThatNamesIt) {
    for (const char* missing : {"/no/such/folder/bbs-intro-missing", "bbs-intro-not-on-any-path"}) {
        try {
            child c({missing});
            ADD_FAILURE() << missing << " started as " << c.pid();
        } catch (const test_support::spawn_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("cannot start ") + missing + ": No such file or directory");
        }
    }
    scratch dir;
    std::ofstream(dir.path / "not-executable") << "echo no\n";
    EXPECT_THROW(run({(dir.path / "not-executable").string()}, {}, 30s), test_support::spawn_error);

    options o;
    o.directory = dir.path / "nowhere";
    try {
        run({"true"}, o, 30s);
        ADD_FAILURE() << "started in a folder that is not there";
    } catch (const test_support::spawn_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot start true in " + o.directory.string() + ": "),
                  std::string::npos)
            << e.what();
    }
    EXPECT_THROW(run({}, {}, 30s), test_support::spawn_error);
}

// Captured output is what the child wrote before it ended, even when
// something it started keeps the pipe open far longer.
TEST(ChildProcess, EndsWithTheChildNotWithWhatHoldsItsPipe) {
    const result r = run({"sh", "-c", "sleep 600 & echo $!"}, {}, 20s);
    EXPECT_FALSE(r.timed_out) << "waited for the pipe's end";
    EXPECT_EQ(r.status(), 0);
    const pid_t sleeper = std::atoi(r.out.c_str());
    ASSERT_GT(sleeper, 0) << r.out;
    EXPECT_EQ(r.out, std::to_string(sleeper) + "\n");
    kill(sleeper, SIGKILL);
}

TEST(ChildProcess, DestroyedWhileRunningItIsKilledAndWaitedFor) {
    pid_t pid = 0;
    {
        child sleeper({"sleep", "30"});
        pid = sleeper.pid();
        ASSERT_TRUE(sleeper.running());
    }
    EXPECT_NE(kill(pid, 0), 0) << "still there, or a zombie";
    EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, MovedTheRunningChildGoesWithIt) {
    child first({"sleep", "30"});
    const pid_t pid = first.pid();
    child second(std::move(first));
    EXPECT_EQ(second.pid(), pid);
    EXPECT_TRUE(second.running());
    child third({"true"});
    third = std::move(second);
    EXPECT_EQ(third.pid(), pid);
    third.signal(SIGTERM);
    EXPECT_EQ(third.wait(30s).signal(), SIGTERM);
}

// Children run from several threads at once each give their own output and
// status (the helper keeps nothing between children).
TEST(ChildProcess, ChildrenOfSeveralThreadsAtOnceKeepTheirOwnOutputs) {
    constexpr int threads = 6;
    std::vector<result> results(threads);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([t, &results] {
            const std::string n = std::to_string(t);
            results[static_cast<std::size_t>(t)] =
                run({"sh", "-c", "seq 1 " + n + "0000; echo err " + n + " >&2; exit " + n}, {}, 60s);
        });
    for (std::thread& t : running) t.join();
    for (int t = 0; t < threads; ++t) {
        const result& r = results[static_cast<std::size_t>(t)];
        EXPECT_EQ(r.status(), t);
        EXPECT_TRUE(r.out == numbers(1, t * 10000)) << "thread " << t;
        EXPECT_EQ(r.err, "err " + std::to_string(t) + "\n");
    }
}

}  // namespace
