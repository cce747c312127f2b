// Running a program from a test: started without a shell, each standard
// stream from or to where the test says, both outputs read while it runs (so
// that neither fills its pipe and stops it), waited for with a limit past
// which it is killed, and its end told as an exit status or the signal that
// ended it.
//
//     const test_support::result r = test_support::run({"bbs-intro-ad", "check", dir}, {}, 60s);
//     EXPECT_EQ(r.status(), 0) << r.describe() << r.err;
//
// A program that cannot be started (not there, not executable, a working
// folder that is not there) is a spawn_error naming it and why.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Where one of the child's standard streams comes from (standard input) or
// goes (standard output and error).
struct stream {
    enum class kind { inherit, null, closed, capture, text, file, open, descriptor, same_as };

    static stream inherit() { return {}; }                   // this process's own
    static stream null() { return with(kind::null); }        // /dev/null
    static stream closed() { return with(kind::closed); }    // not open in the child at all
    static stream capture() { return with(kind::capture); }  // output only: read into the result
    // Input only: these bytes through a pipe, then its end.
    static stream text(std::string bytes) {
        stream s = with(kind::text);
        s.bytes = std::move(bytes);
        return s;
    }
    // Input: the file read; output: the file created or emptied, then written.
    static stream file(std::filesystem::path path) {
        stream s = with(kind::file);
        s.path = std::move(path);
        return s;
    }
    // The file opened in the child with these open(2) flags (O_WRONLY |
    // O_APPEND; O_RDWR for a terminal, which a child leading a session of
    // its own takes as its controlling terminal).
    static stream open(std::filesystem::path path, int flags) {
        stream s = with(kind::open);
        s.path = std::move(path);
        s.flags = flags;
        return s;
    }
    // A descriptor of this process (a pipe's end, a terminal), which stays
    // this process's to close.
    static stream descriptor(int fd) {
        stream s = with(kind::descriptor);
        s.fd = fd;
        return s;
    }
    // The child's own standard input (0) or output (1), as set up before
    // this one: same_as(1) for standard error is a shell's 2>&1.
    static stream same_as(int child_fd) {
        stream s = with(kind::same_as);
        s.fd = child_fd;
        return s;
    }

    kind how = kind::inherit;
    std::string bytes;           // text
    std::filesystem::path path;  // file, open
    int flags = 0;               // open
    int fd = -1;                 // descriptor, same_as

private:
    static stream with(kind how) {
        stream s;
        s.how = how;
        return s;
    }
};

// Which process group the child is in.
enum class process_group {
    same,     // this process's
    own,      // one it leads: a timeout, and signal_group, reach what it started too
    session,  // a session it leads (with its own group), with no controlling terminal
};

struct options {
    // Changes to this process's environment: a name set to a value, or
    // removed (nullopt). Everything else is passed on as it is.
    std::map<std::string, std::optional<std::string>> environment;
    // Where it starts; empty: where this process is. The streams' files are
    // opened before it goes there.
    std::filesystem::path directory;
    stream in = stream::null();
    stream out = stream::capture();
    stream err = stream::capture();
    // More of this process's descriptors for the child, each under the
    // number it has there: {fd here, fd in the child}. {fd, fd} hands one
    // on under its own number, close-on-exec here or not (a board handing
    // a door its caller's socket).
    std::vector<std::pair<int, int>> descriptors;
    process_group group = process_group::same;
};

// How a child ended, and what it wrote to the outputs captured. The outputs
// are what it had written by the time it ended: a process it left behind
// holding the same pipe is not waited for.
struct result {
    std::string program;  // argv[0]
    std::string out, err;
    bool timed_out = false;  // still running at the limit, then killed (with its group, if it has one)
    std::chrono::milliseconds limit{0};
    int wait_status = 0;  // as waitpid gave it

    bool exited() const;
    int exit_code() const;  // -1 unless it exited
    bool signalled() const;
    int signal() const;  // the signal that ended it; 0 unless one did
    // As a shell's $? has it: the exit code, or 128 + the signal; -1 when
    // it ran over its limit.
    int status() const;
    // One line: "bbs-intro: exit status 2", "sleep: killed by signal 15
    // (Terminated)", "Xvfb: still running after 5000 ms, killed".
    std::string describe() const;
};

class spawn_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One running program. Destroying it while the program still runs kills it
// (its group, if it has one of its own) and waits for it.
class child {
public:
    // argv[0] without a slash is looked up on PATH. Throws spawn_error.
    explicit child(const std::vector<std::string>& argv, const options& how = {});
    ~child();
    child(child&& other) noexcept;
    child& operator=(child&& other) noexcept;
    child(const child&) = delete;
    child& operator=(const child&) = delete;

    pid_t pid() const { return pid_; }
    // Takes in what it has written so far, without waiting, then answers
    // whether it still runs (a stopped child still runs).
    bool running();
    // To the child alone; nothing once it has ended.
    void signal(int sig);
    // To its whole process group (to the child alone when it has none of its own).
    void signal_group(int sig);
    // Waits at most `limit` for it to end, reading its outputs meanwhile;
    // past the limit it is killed (with its group, if it has one of its
    // own), which the result and a line on standard error say. Once it has
    // ended, the same result again.
    result wait(std::chrono::milliseconds limit);

private:
    void pump(int timeout_ms);  // one poll of the pipes and the child, at most that long
    bool reap(bool block);
    void take_in(int& fd, std::string& into, bool to_the_end);
    void close_all();

    pid_t pid_ = -1;
    int pidfd_ = -1;   // readable once the child has ended (-1: polled for instead)
    int out_fd_ = -1;  // our ends of the pipes of captured outputs
    int err_fd_ = -1;
    int in_fd_ = -1;  // our end of the pipe of text for standard input
    std::string input_;
    std::size_t input_sent_ = 0;
    bool own_group_ = false;
    bool ended_ = false;
    result result_;
};

// Starts the program and waits for it (child::wait).
result run(const std::vector<std::string>& argv, const options& how, std::chrono::milliseconds limit);

}  // namespace test_support
