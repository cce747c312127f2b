// The door's figures on an emulated link: the test bench plays the board
// and the caller. Each door gets a socket pair; the caller's side is read at
// most so many bytes a second (a link of that many bits a second, ten bits a
// byte), with small socket buffers so that what the link has not carried
// stays queued at the door's end, as on a real line. The caller's terminal
// answers the door's questions as SyncTERM does (80 x 25, code page 437).
//
//   door_link DOOR [DOORS]
//
// One door at 115,200 and at 9,600 bps and unlimited: bytes a second during
// the scroller, refreshes shown a second, the door's CPU share, the time to
// the first picture, the exit screen's bytes and how long after the key it
// was whole; a caller who hangs up mid-scroller: how long the door takes to
// end and its status. Then DOORS doors at once (default 200) at 115,200 bps:
// each door's clock (refreshes a second) and bytes a second, and the total
// CPU. Figures are printed as medians where there are many.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// CPU seconds of a running process (its one thread), from /proc's
// scheduler statistics: nanoseconds on a CPU, not the clock ticks of stat.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    double on_cpu_ns = 0;
    in >> on_cpu_ns;
    return on_cpu_ns / 1e9;
}

struct caller_plan {
    long bps = 115200;         // 0: not limited
    double key_at = 20;        // seconds after the start (< 0: never)
    double hang_up_at = -1;    // seconds after the start (< 0: never)
    double scroller_from = 6;  // the window measured: within the scroller
    double scroller_to = 18;
};

struct caller_report {
    std::atomic<bool> done{false};
    double first_picture = -1;  // seconds from the start to the first half block
    std::uint64_t scroller_bytes = 0;
    double scroller_cpu = 0;  // the door's CPU seconds within the window
    double exit_whole_after_key = -1;
    std::size_t exit_bytes = 0;
    std::uint64_t total_bytes = 0;
    std::size_t ff_bytes = 0;
};

struct door_run {
    pid_t pid = -1;
    int caller = -1;
    std::string log;
    std::thread thread;
    caller_report report;
    int status = -1;
    double ended_after_hang_up = -1;
};

// The caller's side: reads at the link's pace, answers the questions,
// presses the key, or hangs up.
void play_caller(door_run& run, caller_plan plan, clock_type::time_point start) {
    caller_report& r = run.report;
    std::string seen;
    bool answered = false, key_sent = false, window_open = false, window_closed = false;
    double allowance = 0;
    auto last = clock_type::now();
    std::size_t key_offset = std::string::npos;
    std::vector<char> buffer(65536);
    for (;;) {
        const double t = seconds_since(start);
        if (plan.hang_up_at >= 0 && t >= plan.hang_up_at) {
            close(run.caller);
            run.caller = -1;
            break;
        }
        if (!window_open && t >= plan.scroller_from) {
            window_open = true;
            r.scroller_bytes = r.total_bytes;
            r.scroller_cpu = cpu_seconds(run.pid);
        }
        if (window_open && !window_closed && t >= plan.scroller_to) {
            window_closed = true;
            r.scroller_bytes = r.total_bytes - r.scroller_bytes;
            r.scroller_cpu = cpu_seconds(run.pid) - r.scroller_cpu;
        }
        if (!key_sent && plan.key_at >= 0 && t >= plan.key_at) {
            key_sent = true;
            key_offset = seen.size();
            (void)!write(run.caller, "x", 1);
        }
        std::size_t may = buffer.size();
        if (plan.bps > 0) {
            const auto now = clock_type::now();
            allowance = std::min(allowance + static_cast<double>(plan.bps) / 10.0 *
                                                 std::chrono::duration<double>(now - last).count(),
                                 static_cast<double>(plan.bps) / 10.0 * 0.02);
            last = now;
            may = static_cast<std::size_t>(std::max(0.0, allowance));
        }
        if (may == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        pollfd p{run.caller, POLLIN, 0};
        if (poll(&p, 1, 5) != 1) continue;
        const ssize_t n = read(run.caller, buffer.data(), std::min(may, buffer.size()));
        if (n <= 0) break;
        allowance -= static_cast<double>(n);
        const std::size_t before = seen.size();
        seen.append(buffer.data(), static_cast<std::size_t>(n));
        r.total_bytes += static_cast<std::uint64_t>(n);
        if (r.first_picture < 0 && answered &&
            (seen.find('\xDF', before) != std::string::npos ||
             seen.find('\xDC', before) != std::string::npos))
            r.first_picture = seconds_since(start);
        if (!answered && seen.find("\x1b[c") != std::string::npos) {
            answered = true;
            const char answer[] = "\x1b[1;4R\x1b[25;80R\x1b[=67;84;101;114;109;1;332c";
            (void)!write(run.caller, answer, sizeof answer - 1);
        }
        if (key_offset != std::string::npos && r.exit_whole_after_key < 0) {
            const std::size_t exit_at = seen.find("\x1b[2J\x1b[H", key_offset);
            if (exit_at != std::string::npos && seen.find("\x1b[10;1H", exit_at) != std::string::npos) {
                r.exit_whole_after_key = seconds_since(start) - plan.key_at;
                r.exit_bytes = seen.size() - exit_at;
            }
        }
        // Keep what a search needs, not the whole run.
        if (seen.size() > (1u << 20) && key_offset == std::string::npos) {
            r.ff_bytes += static_cast<std::size_t>(std::count(seen.begin(), seen.end(), '\xFF'));
            seen.erase(0, seen.size() - 64);
        }
    }
    r.ff_bytes += static_cast<std::size_t>(std::count(seen.begin(), seen.end(), '\xFF'));
    r.done = true;
}

bool start_door(door_run& run, const std::string& door, const std::string& folder, int index, long bps,
                caller_plan plan, clock_type::time_point start) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    // Small buffers: what the link has not carried waits at the door.
    const int small = 4096;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string drop = folder + "/door32-" + std::to_string(index) + ".sys";
    run.log = folder + "/door-" + std::to_string(index) + ".log";
    {
        std::ofstream out(drop);
        out << "2\r\n3\r\n"
            << (bps > 0 ? bps : 0) << "\r\nCobalt Lighthouse\r\n"
            << index << "\r\nBench Caller\r\nbench\r\n100\r\n10\r\n1\r\n"
            << index << "\r\n";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 3);  // the handle the drop file names
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string log_option = run.log;
    const char* argv[] = {door.c_str(), "--log", log_option.c_str(), drop.c_str(), nullptr};
    const int failed =
        posix_spawn(&run.pid, door.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (failed != 0) {
        close(fds[1]);
        return false;
    }
    run.caller = fds[1];
    run.thread = std::thread(play_caller, std::ref(run), plan, start);
    return true;
}

// The door's own account of its clock: "played: N of M refreshes shown,
// B bytes sent in S s".
bool read_summary(const std::string& log, double& shown, double& refreshes, double& bytes, double& seconds) {
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t at = line.find("played: ");
        if (at == std::string::npos) continue;
        return std::sscanf(line.c_str() + at, "played: %lf of %lf refreshes shown, %lf bytes sent in %lf s",
                           &shown, &refreshes, &bytes, &seconds) == 4;
    }
    return false;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void finish(door_run& run) {
    int status = 0;
    waitpid(run.pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (run.thread.joinable()) run.thread.join();
    if (run.caller >= 0) close(run.caller);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: door_link DOOR [DOORS]\n");
        return 2;
    }
    const std::string door = argv[1];
    const int many = argc > 2 ? std::atoi(argv[2]) : 200;
    signal(SIGPIPE, SIG_IGN);
    std::string folder_template = (std::filesystem::temp_directory_path() / "door-bench-XXXXXX").string();
    const char* folder = mkdtemp(folder_template.data());
    if (!folder) return 1;

    std::printf(
        "One door, 80 x 25, 16 colours (iCE), the key 20 s in; the scroller measured from 6 to 18 s\n");
    std::printf("%-10s %12s %14s %10s %14s %11s %14s %6s\n", "link", "bytes/s", "refreshes/s", "CPU",
                "first picture", "exit bytes", "exit whole", "FFh");
    int index = 0;
    for (const long bps : {115200L, 9600L, 0L}) {
        door_run run;
        const auto start = clock_type::now();
        caller_plan plan;
        plan.bps = bps;
        if (!start_door(run, door, folder, --index, bps, plan, start)) return 1;
        finish(run);
        double shown = 0, refreshes = 0, bytes = 0, seconds = 0;
        read_summary(run.log, shown, refreshes, bytes, seconds);
        const double window = plan.scroller_to - plan.scroller_from;
        std::printf("%-10s %12.0f %8.1f of %4.1f %9.2f%% %12.0f ms %11zu %11.0f ms %6zu  (status %d)\n",
                    bps ? (std::to_string(bps) + " bps").c_str() : "unlimited",
                    static_cast<double>(run.report.scroller_bytes) / window,
                    seconds > 0 ? shown / seconds : 0, seconds > 0 ? refreshes / seconds : 0,
                    100 * run.report.scroller_cpu / window, 1000 * run.report.first_picture,
                    run.report.exit_bytes, 1000 * run.report.exit_whole_after_key, run.report.ff_bytes,
                    run.status);
    }

    {
        door_run run;
        const auto start = clock_type::now();
        caller_plan plan;
        plan.key_at = -1;
        plan.hang_up_at = 8;
        if (!start_door(run, door, folder, --index, 115200, plan, start)) return 1;
        run.thread.join();
        const auto hung_up = clock_type::now();
        int status = 0;
        waitpid(run.pid, &status, 0);
        std::printf("\nThe caller hangs up 8 s in: the door gone %.0f ms later, status %d\n",
                    1000 * seconds_since(hung_up),
                    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }

    std::printf("\n%d doors at once, each its own caller at 115200 bps, the key 20 s in\n", many);
    std::vector<std::unique_ptr<door_run>> runs;
    const auto start = clock_type::now();
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    for (int i = 0; i < many; ++i) {
        runs.push_back(std::make_unique<door_run>());
        caller_plan plan;
        if (!start_door(*runs.back(), door, folder, i + 1, 115200, plan, start)) {
            std::fprintf(stderr, "door %d did not start\n", i + 1);
            runs.pop_back();
            break;
        }
    }
    for (auto& run : runs) finish(*run);
    const double wall = seconds_since(start);
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    auto secs = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    const double cpu =
        secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);
    std::vector<double> clock, rate, shown_rate, scroller_rate;
    int failed = 0;
    for (auto& run : runs) {
        double shown = 0, refreshes = 0, bytes = 0, seconds = 0;
        if (!read_summary(run->log, shown, refreshes, bytes, seconds) || run->status != 0) {
            ++failed;
            continue;
        }
        clock.push_back(refreshes / seconds);
        shown_rate.push_back(shown / seconds);
        scroller_rate.push_back(static_cast<double>(run->report.scroller_bytes) / 12.0);
    }
    std::sort(clock.begin(), clock.end());
    std::sort(scroller_rate.begin(), scroller_rate.end());
    std::printf("ended well: %zu of %zu (failed %d)\n", clock.size(), runs.size(), failed);
    if (!clock.empty()) {
        std::printf("graphics refreshes a second: median %.2f, lowest %.2f, highest %.2f\n", median(clock),
                    clock.front(), clock.back());
        std::printf("refreshes shown a second: median %.1f\n", median(shown_rate));
        std::printf("scroller bytes a second: median %.0f, highest %.0f\n", median(scroller_rate),
                    scroller_rate.back());
    }
    std::printf("total CPU of the doors: %.1f s in %.1f s (%.1f%% of one core; %.3f%% a door)\n", cpu, wall,
                100 * cpu / wall, runs.empty() ? 0 : 100 * cpu / wall / static_cast<double>(runs.size()));
    std::string command = "rm -rf '" + std::string(folder) + "'";
    return std::system(command.c_str()) == 0 ? 0 : 1;
}
