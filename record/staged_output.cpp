#include "staged_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace record {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view staging_mark = ".bbs-intro-record-";
constexpr std::size_t random_part = 6;  // mkdtemp's XXXXXX
constexpr std::string_view lock_text = "bbs-intro-record staging folder\n";

fs::path without_slash(const fs::path& p) { return p.filename().empty() ? p.parent_path() : p; }

fs::path folder_of(const fs::path& target) { return target.has_parent_path() ? target.parent_path() : "."; }

std::string reason(int error) { return std::strerror(error); }

// A file descriptor closed at the end of its scope.
struct fd_closer {
    int fd;
    explicit fd_closer(int f) : fd(f) {}
    ~fd_closer() {
        if (fd >= 0) close(fd);
    }
    fd_closer(const fd_closer&) = delete;
    fd_closer& operator=(const fd_closer&) = delete;
};

// The names in the folder open as `dirfd` (not . and ..); false when it
// cannot be read.
bool list(int dirfd, std::vector<std::string>& names) {
    const int copy = dup(dirfd);
    if (copy < 0) return false;
    DIR* d = fdopendir(copy);
    if (!d) {
        close(copy);
        return false;
    }
    rewinddir(d);
    while (const dirent* e = readdir(d)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    closedir(d);
    return true;
}

bool regular_at(int dirfd, const std::string& name) {
    struct stat st {};
    return fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// What may stand in a folder of frames: regular files named as frames.
// `names` gets them; false when anything else is there.
bool frames_only(int dirfd, std::vector<std::string>& names) {
    if (!list(dirfd, names)) return false;
    for (const std::string& n : names)
        if (!is_frame_file_name(n) || !regular_at(dirfd, n)) return false;
    return true;
}

// Removes the folder `name` of the folder `parent` when it holds nothing but
// frames; false (and nothing removed) otherwise.
bool remove_frame_folder(int parent, const std::string& name) {
    const fd_closer d(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<std::string> names;
    if (d.fd < 0 || !frames_only(d.fd, names)) return false;
    for (const std::string& n : names) unlinkat(d.fd, n.c_str(), 0);
    return unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

// The names a staging folder holds: its lock, ffmpeg's log, the output under
// construction and what it replaced (a file, a folder of frames or a link).
bool staging_entry(const std::string& n) {
    return n == "lock" || n == "ffmpeg.log" || n == "new" || n == "old";
}

// Removes a staging folder (open as `stage`, named `name` in `parent`) with
// what it holds, when it holds only what the recorder puts there; false, and
// nothing removed, otherwise.
bool remove_staging_folder(int parent, int stage, const std::string& name) {
    std::vector<std::string> names;
    if (!list(stage, names)) return false;
    for (const std::string& n : names) {
        if (!staging_entry(n)) return false;
        struct stat st {};
        if (fstatat(stage, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (S_ISDIR(st.st_mode)) {
            if (n != "new" && n != "old") return false;
            const fd_closer d(openat(stage, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            std::vector<std::string> frames;
            if (d.fd < 0 || !frames_only(d.fd, frames)) return false;
        } else if (!S_ISREG(st.st_mode) && !(S_ISLNK(st.st_mode) && (n == "new" || n == "old"))) {
            return false;  // a link there is one --force replaced: unlinked, not followed
        }
    }
    for (const std::string& n : names)
        if (unlinkat(stage, n.c_str(), 0) != 0 && !remove_frame_folder(stage, n)) return false;
    return unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

// `.SOMETHING.bbs-intro-record-XXXXXX`
bool is_staging_name(std::string_view n) {
    if (n.size() < 2 + staging_mark.size() + random_part || n[0] != '.') return false;
    const std::string_view mark = n.substr(n.size() - random_part - staging_mark.size(), staging_mark.size());
    if (mark != staging_mark) return false;
    for (char c : n.substr(n.size() - random_part))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// A staging folder in `parent` left by a run that has ended (its lock is
// not held, it is ours and holds only what the recorder puts there): the
// folder it replaced goes back when the run ended between the two renames,
// the rest is removed. Anything else is left alone.
void remove_if_left_over(int parent, const std::string& name) {
    struct stat st {};
    if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid())
        return;
    const fd_closer stage(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (stage.fd < 0) return;
    const fd_closer lock(openat(stage.fd, "lock", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (lock.fd < 0 || !regular_at(stage.fd, "lock")) return;
    char text[4096];
    const ssize_t got = read(lock.fd, text, sizeof text - 1);
    if (got <= 0) return;
    const std::string_view held(text, static_cast<std::size_t>(got));
    if (held.substr(0, lock_text.size()) != lock_text) return;
    if (flock(lock.fd, LOCK_EX | LOCK_NB) != 0) return;  // a run still at work
    std::string target(held.substr(lock_text.size()));
    if (!target.empty() && target.back() == '\n') target.pop_back();
    struct stat old {
    }, there{};
    if (!target.empty() && target.find('/') == std::string::npos && target != "." && target != ".." &&
        fstatat(stage.fd, "old", &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        fstatat(parent, target.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        renameat2(stage.fd, "old", parent, target.c_str(), RENAME_NOREPLACE);
    remove_staging_folder(parent, stage.fd, name);
}

// Whether what stands at `target` (`st`) is something --force may replace;
// throws output_refused with the reason when it is not.
void check_replaceable(const fs::path& target, const struct stat& st) {
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return;
    if (!S_ISDIR(st.st_mode))
        throw output_refused("cannot replace " + target.string() + ": it is neither a file nor a folder");
    const fd_closer d(open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<std::string> names;
    if (d.fd < 0 || !list(d.fd, names))
        throw output_refused("cannot look into " + target.string() + ": " + reason(errno));
    if (!frames_only(d.fd, names))
        throw output_refused("will not replace " + target.string() +
                             ": it holds more than the recorder's frames (frame-NNNNNN.png)");
}

// The staging folder's name for `name`: as much of it as leaves room for
// the mark within `name_max` bytes, cut between UTF-8 characters.
std::string staging_template(const std::string& name, long name_max) {
    const std::size_t room = static_cast<std::size_t>(name_max) - 1 - staging_mark.size() - random_part;
    std::size_t keep = std::min(name.size(), room);
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "." + string.
    std::string made = ".";
    made.append(name, 0, keep);
    made += staging_mark;
    made.append(random_part, 'X');
    return made;
}

}  // namespace

bool is_frame_file_name(std::string_view name) {
    constexpr std::string_view head = "frame-", tail = ".png";
    if (name.size() < head.size() + 6 + tail.size() || name.substr(0, head.size()) != head ||
        name.substr(name.size() - tail.size()) != tail)
        return false;
    for (char c : name.substr(head.size(), name.size() - head.size() - tail.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

staged_output::staged_output(fs::path target, bool directory, bool force)
    : target_(without_slash(target)), directory_(directory), force_(force) {
    const fs::path folder = folder_of(target_);
    const std::string name = target_.filename().string();
    const fd_closer parent(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw output_refused("no folder " + folder.string() + " to write into");
        throw output_refused("cannot write into " + folder.string() + ": " + reason(errno));
    }
    errno = 0;
    long name_max = fpathconf(parent.fd, _PC_NAME_MAX);
    if (name_max < 0) name_max = 255;
    if (name.size() > static_cast<std::size_t>(name_max))
        throw output_refused("cannot write " + target_.string() + ": " + reason(ENAMETOOLONG));
    if (name == "." || name == "..")
        throw output_refused("cannot write " + target_.string() + ": name a file or a folder");

    struct stat st {};
    if (fstatat(parent.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) check_replaceable(target_, st);  // also without --force: say why not
        if (!force) throw output_refused(target_.string() + " already exists (--force replaces it)");
        check_replaceable(target_, st);
    } else if (errno != ENOENT) {
        throw output_refused("cannot write " + target_.string() + ": " + reason(errno));
    }

    std::vector<std::string> names;
    if (list(parent.fd, names))
        for (const std::string& n : names)
            if (is_staging_name(n)) remove_if_left_over(parent.fd, n);

    std::string made = (folder / staging_template(name, name_max)).string();
    if (!mkdtemp(made.data()))
        throw output_refused("cannot write " + target_.string() + ": " + reason(errno));
    folder_ = made;
    temporary_ = folder_ / "new";
    const auto fail = [&](int error) {
        remove_staging();
        if (new_fd_ >= 0) close(new_fd_);
        if (lock_fd_ >= 0) close(lock_fd_);
        done_ = true;
        throw output_refused("cannot write " + target_.string() + ": " + reason(error));
    };
    lock_fd_ = open(beside("lock").c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) fail(errno);
    const std::string text = std::string(lock_text) + name + "\n";
    errno = 0;
    if (flock(lock_fd_, LOCK_EX) != 0 ||
        write(lock_fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        fail(errno ? errno : ENOSPC);
    if (directory_) {
        if (mkdir(temporary_.c_str(), 0777) != 0) fail(errno);
        new_fd_ = open(temporary_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (new_fd_ < 0) fail(errno);
    }
}

staged_output::~staged_output() {
    if (!done_) remove_staging();
    if (new_fd_ >= 0) close(new_fd_);
    if (lock_fd_ >= 0) close(lock_fd_);
}

void staged_output::remove_staging() {
    const fs::path parent = folder_of(folder_);
    const fd_closer p(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const fd_closer stage(open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (p.fd >= 0 && stage.fd >= 0) remove_staging_folder(p.fd, stage.fd, folder_.filename().string());
}

int staged_output::create(const std::string& name) const {
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    if (directory_) return openat(new_fd_, name.c_str(), flags, 0666);
    return open(temporary_.c_str(), flags, 0666);
}

void staged_output::commit() {
    if (done_) throw std::logic_error("a staged output committed twice");
    const std::string made = temporary_.string(), there = target_.string();
    struct stat st {};
    bool exists = lstat(there.c_str(), &st) == 0;
    if (!exists) {
        if (renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, there.c_str(), RENAME_NOREPLACE) == 0) {
            done_ = true;
        } else if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the flag.
            if (rename(made.c_str(), there.c_str()) != 0)
                throw std::runtime_error("cannot write " + there + ": " + reason(errno));
            done_ = true;
        } else if (errno == EEXIST) {
            exists = lstat(there.c_str(), &st) == 0;  // came while recording
        } else {
            throw std::runtime_error("cannot write " + there + ": " + reason(errno));
        }
    }
    if (!done_) {
        if (!force_) throw output_refused(there + " already exists (--force replaces it)");
        check_replaceable(target_, st);
        if (!S_ISDIR(st.st_mode) && !directory_) {
            // A file over a file: rename replaces it in one step.
            if (rename(made.c_str(), there.c_str()) != 0)
                throw std::runtime_error("cannot replace " + there + ": " + reason(errno));
        } else if (renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, there.c_str(), RENAME_EXCHANGE) != 0) {
            if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                throw std::runtime_error("cannot replace " + there + ": " + reason(errno));
            // Without the exchange: the old one aside into the staging
            // folder (put back by the next run if this one is killed now).
            const std::string old = beside("old").string();
            if (rename(there.c_str(), old.c_str()) != 0)
                throw std::runtime_error("cannot replace " + there + ": " + reason(errno));
            if (rename(made.c_str(), there.c_str()) != 0) {
                const int error = errno;
                rename(old.c_str(), there.c_str());
                throw std::runtime_error("cannot replace " + there + ": " + reason(error));
            }
        }
        done_ = true;
    }
    remove_staging();
}

fs::path staged_output::keep(const char* name, const std::string& suffix) {
    const fs::path from = beside(name);
    for (int n = 1; n < 100; ++n) {
        std::string base = target_.filename().string();
        if (n > 1) base += '-' + std::to_string(n);
        base += '.';
        base += suffix;
        const fs::path to = target_.has_parent_path() ? target_.parent_path() / base : fs::path(base);
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return to;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return {};
        // A file system without the flag: a link is exclusive too.
        if (link(from.c_str(), to.c_str()) == 0) {
            unlink(from.c_str());
            return to;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

}  // namespace record
