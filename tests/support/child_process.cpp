#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace test_support {

namespace {

using steady = std::chrono::steady_clock;

// The pipes made for a child, closed unless handed on.
struct pipe_ends {
    int read = -1, write = -1;
    ~pipe_ends() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
    }
    int take_read() { return std::exchange(read, -1); }
    int take_write() { return std::exchange(write, -1); }
};

void make_pipe(pipe_ends& p, bool nonblocking_read) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw spawn_error(std::string("cannot make a pipe: ") + std::strerror(errno));
    p.read = fds[0];
    p.write = fds[1];
    // Only this process's end waits for nothing: the child's blocks as usual.
    const int ours = nonblocking_read ? p.read : p.write;
    fcntl(ours, F_SETFL, fcntl(ours, F_GETFL) | O_NONBLOCK);
}

// Owns a posix_spawn_file_actions_t and a posix_spawnattr_t.
struct spawn_setup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    spawn_setup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~spawn_setup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    spawn_setup(const spawn_setup&) = delete;
    spawn_setup& operator=(const spawn_setup&) = delete;
};

// Sets up the child's descriptor `n` (0, 1 or 2) as `s` says; a pipe it
// needs goes into `p`.
void set_up(spawn_setup& setup, int n, const stream& s, pipe_ends& p) {
    posix_spawn_file_actions_t* a = &setup.actions;
    const bool input = n == STDIN_FILENO;
    switch (s.how) {
        case stream::kind::inherit:
            break;
        case stream::kind::null:
            posix_spawn_file_actions_addopen(a, n, "/dev/null", input ? O_RDONLY : O_WRONLY, 0);
            break;
        case stream::kind::closed:
            posix_spawn_file_actions_addclose(a, n);
            break;
        case stream::kind::capture:
            if (input) throw spawn_error("standard input cannot be captured (stream::text gives it bytes)");
            make_pipe(p, true);
            posix_spawn_file_actions_adddup2(a, p.write, n);
            break;
        case stream::kind::text:
            if (!input) throw spawn_error("stream::text is for standard input");
            make_pipe(p, false);
            posix_spawn_file_actions_adddup2(a, p.read, n);
            break;
        case stream::kind::file:
            posix_spawn_file_actions_addopen(a, n, s.path.c_str(),
                                             input ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
            break;
        case stream::kind::open:
            posix_spawn_file_actions_addopen(a, n, s.path.c_str(), s.flags, 0644);
            break;
        case stream::kind::descriptor:
            posix_spawn_file_actions_adddup2(a, s.fd, n);
            break;
        case stream::kind::same_as:
            if (s.fd < 0 || s.fd >= n)
                throw spawn_error("stream::same_as names a descriptor set up before it");
            posix_spawn_file_actions_adddup2(a, s.fd, n);
            break;
    }
}

std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!changes.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (value) env.push_back(name + "=" + *value);
    return env;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

int milliseconds_until(steady::time_point until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - steady::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 1'000'000));
}

}  // namespace

bool result::exited() const { return wait_status != -1 && WIFEXITED(wait_status); }
int result::exit_code() const { return exited() ? WEXITSTATUS(wait_status) : -1; }
bool result::signalled() const { return wait_status != -1 && WIFSIGNALED(wait_status); }
int result::signal() const { return signalled() ? WTERMSIG(wait_status) : 0; }

int result::status() const {
    if (timed_out) return -1;
    if (exited()) return exit_code();
    if (signalled()) return 128 + signal();
    return -1;
}

std::string result::describe() const {
    if (timed_out) return program + ": still running after " + std::to_string(limit.count()) + " ms, killed";
    if (exited()) return program + ": exit status " + std::to_string(exit_code());
    if (signalled()) {
        const char* name = sigdescr_np(signal());
        return program + ": killed by signal " + std::to_string(signal()) + " (" + (name ? name : "unknown") +
               ")" + (WCOREDUMP(wait_status) ? ", core dumped" : "");
    }
    return program + ": no exit status (it was waited for elsewhere)";
}

child::child(const std::vector<std::string>& argv, const options& how) {
    if (argv.empty()) throw spawn_error("no program to start");
    result_.program = argv[0];
    std::vector<std::string> args = argv;
    std::vector<char*> arg_pointers = pointers_to(args);
    std::vector<std::string> env = environment_with(how.environment);
    std::vector<char*> env_pointers = pointers_to(env);

    spawn_setup setup;
    pipe_ends in, out, err;
    set_up(setup, STDIN_FILENO, how.in, in);
    set_up(setup, STDOUT_FILENO, how.out, out);
    set_up(setup, STDERR_FILENO, how.err, err);
    for (const auto& [here, there] : how.descriptors)
        posix_spawn_file_actions_adddup2(&setup.actions, here, there);
    if (!how.directory.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, how.directory.c_str());
    if (how.group == process_group::own) {
        posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&setup.attributes, 0);
    } else if (how.group == process_group::session) {
        posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID);
    }

    const int error = posix_spawnp(&pid_, arg_pointers[0], &setup.actions, &setup.attributes,
                                   arg_pointers.data(), env_pointers.data());
    if (error != 0) {
        pid_ = -1;
        throw spawn_error("cannot start " + argv[0] +
                          (how.directory.empty() ? "" : " in " + how.directory.string()) + ": " +
                          std::strerror(error));
    }
    own_group_ = how.group != process_group::same;
    // The child's ends are its own now (the pipe_ends close them here).
    out_fd_ = out.take_read();
    err_fd_ = err.take_read();
    if (how.in.how == stream::kind::text && !how.in.bytes.empty()) {
        in_fd_ = in.take_write();
        input_ = how.in.bytes;
    }
    pidfd_ = pidfd_open(pid_, 0);
}

child::~child() {
    if (pid_ > 0 && !ended_) {
        if (own_group_) kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        reap(true);
    }
    close_all();
}

child::child(child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      out_fd_(std::exchange(other.out_fd_, -1)),
      err_fd_(std::exchange(other.err_fd_, -1)),
      in_fd_(std::exchange(other.in_fd_, -1)),
      input_(std::move(other.input_)),
      input_sent_(other.input_sent_),
      own_group_(other.own_group_),
      ended_(std::exchange(other.ended_, true)),
      result_(std::move(other.result_)) {}

child& child::operator=(child&& other) noexcept {
    if (this != &other) {
        child gone(std::move(*this));
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        out_fd_ = std::exchange(other.out_fd_, -1);
        err_fd_ = std::exchange(other.err_fd_, -1);
        in_fd_ = std::exchange(other.in_fd_, -1);
        input_ = std::move(other.input_);
        input_sent_ = other.input_sent_;
        own_group_ = other.own_group_;
        ended_ = std::exchange(other.ended_, true);
        result_ = std::move(other.result_);
    }
    return *this;
}

void child::close_all() {
    for (int* fd : {&pidfd_, &out_fd_, &err_fd_, &in_fd_})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

bool child::running() {
    if (!ended_) pump(0);
    return !ended_;
}

void child::signal(int sig) {
    if (pid_ > 0 && !ended_) kill(pid_, sig);
}

void child::signal_group(int sig) {
    if (pid_ > 0 && !ended_) kill(own_group_ ? -pid_ : pid_, sig);
}

result child::wait(std::chrono::milliseconds limit) {
    const steady::time_point until = steady::now() + limit;
    while (!ended_) {
        const int left = milliseconds_until(until);
        if (left == 0) {
            if (own_group_) kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            reap(true);
            result_.timed_out = true;
            result_.limit = limit;
            std::fprintf(stderr, "%s\n", result_.describe().c_str());
            break;
        }
        pump(left);
    }
    take_in(out_fd_, result_.out, true);
    take_in(err_fd_, result_.err, true);
    close_all();
    return result_;
}

void child::pump(int timeout_ms) {
    pollfd fds[4];
    nfds_t n = 0;
    const auto watch = [&](int fd, short events) {
        if (fd >= 0) fds[n++] = {fd, events, 0};
    };
    watch(out_fd_, POLLIN);
    watch(err_fd_, POLLIN);
    watch(in_fd_, POLLOUT);
    watch(pidfd_, POLLIN);
    // Without a pidfd nothing says the child has ended: look again soon.
    if (pidfd_ < 0) timeout_ms = std::min(timeout_ms, 10);
    if (poll(fds, n, timeout_ms) > 0) {
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == out_fd_) take_in(out_fd_, result_.out, false);
            if (fds[i].fd == err_fd_) take_in(err_fd_, result_.err, false);
            if (fds[i].fd == in_fd_) {
                // A child that no longer reads makes the write fail (EPIPE);
                // the SIGPIPE that comes with it is taken here, not left to
                // end this process.
                sigset_t pipe_signal, before;
                sigemptyset(&pipe_signal);
                sigaddset(&pipe_signal, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
                const ssize_t sent = write(in_fd_, input_.data() + input_sent_, input_.size() - input_sent_);
                const int error = errno;
                if (sent < 0 && error == EPIPE) {
                    const timespec now{};
                    sigtimedwait(&pipe_signal, nullptr, &now);
                }
                pthread_sigmask(SIG_SETMASK, &before, nullptr);
                if (sent > 0) input_sent_ += static_cast<std::size_t>(sent);
                if ((sent < 0 && error != EAGAIN && error != EINTR) || input_sent_ == input_.size()) {
                    close(in_fd_);
                    in_fd_ = -1;
                }
            }
        }
    }
    if (reap(false)) {
        // What it wrote is all in the pipes now.
        take_in(out_fd_, result_.out, true);
        take_in(err_fd_, result_.err, true);
        close_all();
    }
}

bool child::reap(bool block) {
    if (ended_) return true;
    int status = 0;
    pid_t done;
    do done = waitpid(pid_, &status, block ? 0 : WNOHANG);
    while (done < 0 && errno == EINTR);
    if (done == 0) return false;
    ended_ = true;
    result_.wait_status = done == pid_ ? status : -1;
    return true;
}

void child::take_in(int& fd, std::string& into, bool to_the_end) {
    if (fd < 0) return;
    char buffer[65536];
    // To the end: what the pipe holds now (a process the child left behind
    // may hold it open and write more).
    int left = 0;
    if (to_the_end && ioctl(fd, FIONREAD, &left) != 0) left = 0;
    do {
        const std::size_t want =
            to_the_end ? std::min(sizeof buffer, static_cast<std::size_t>(left)) : sizeof buffer;
        if (to_the_end && want == 0) break;
        const ssize_t got = read(fd, buffer, want);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
            left -= static_cast<int>(got);
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            close(fd);
            fd = -1;
            return;
        } else if (errno == EAGAIN) {
            break;
        }
    } while (to_the_end);
    if (to_the_end) {
        close(fd);
        fd = -1;
    }
}

result run(const std::vector<std::string>& argv, const options& how, std::chrono::milliseconds limit) {
    return child(argv, how).wait(limit);
}

}  // namespace test_support
