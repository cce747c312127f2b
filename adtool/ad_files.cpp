#include "ad_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "ad_format.h"
#include "png_write.h"

namespace ad {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view staging_mark = ".bbs-intro-ad-";

std::string reason(int error) { return std::strerror(error); }

[[noreturn]] void fail(const fs::path& shown, int error) {
    throw std::runtime_error("cannot write " + shown.string() + ": " + reason(error));
}

// The interrupts held back while a change is made: one that comes meanwhile
// takes effect once the change is whole or undone.
class signals_held {
public:
    signals_held() {
        sigset_t held;
        sigemptyset(&held);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~signals_held() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    sigset_t before_;
};

struct fd_owner {
    int fd = -1;
    fd_owner() = default;
    explicit fd_owner(int f) : fd(f) {}
    ~fd_owner() {
        if (fd >= 0) close(fd);
    }
    fd_owner(const fd_owner&) = delete;
    fd_owner& operator=(const fd_owner&) = delete;
};

// The names in the folder open as `dirfd`, without . and ..; errno when it
// cannot be read.
bool list(int dirfd, std::vector<std::string>& names) {
    const int copy = dup(dirfd);
    if (copy < 0) return false;
    DIR* d = fdopendir(copy);
    if (!d) {
        const int error = errno;
        close(copy);
        errno = error;
        return false;
    }
    rewinddir(d);
    errno = 0;
    while (const dirent* e = readdir(d)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    const int error = errno;
    closedir(d);
    errno = error;
    return error == 0;
}

// Writes `writer`'s bytes into the new file open as `fd` (closed here) and
// makes them durable; throws "cannot write SHOWN: reason".
void write_into(int fd, const fs::path& shown, const file_writer& writer) {
    if (fd < 0) fail(shown, errno);
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        const int error = errno;
        close(fd);
        fail(shown, error);
    }
    int error = 0;
    errno = 0;
    try {
        writer(f);
    } catch (const std::runtime_error&) {
        error = errno ? errno : EIO;
    }
    if (!error && (std::fflush(f) != 0 || std::ferror(f))) error = errno ? errno : EIO;
    if (!error && fsync(fileno(f)) != 0 && errno != EINVAL) error = errno;
    if (std::fclose(f) != 0 && !error) error = errno ? errno : EIO;
    if (error) fail(shown, error);
}

// The umask, which a mkdtemp or mkstemp made entry's permissions ignore.
mode_t current_umask() {
    const mode_t m = umask(0);
    umask(m);
    return m;
}

// `.NAME.bbs-intro-ad-XXXXXX`, as much of NAME as leaves room for the rest
// within `name_max` bytes, cut between UTF-8 characters.
std::string staging_template(const std::string& name, long name_max) {
    const std::size_t room = static_cast<std::size_t>(name_max) - 1 - staging_mark.size() - 6;
    std::size_t keep = std::min(name.size(), room);
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    std::string made = ".";
    made.append(name, 0, keep);
    made += staging_mark;
    made += "XXXXXX";
    return made;
}

long name_max_of(int dirfd) {
    const long n = fpathconf(dirfd, _PC_NAME_MAX);
    return n > 0 ? n : 255;
}

// Removes the staging folder `name` of `parent` and the files in it (it
// holds nothing else while it is ours).
void remove_staging(int parent, const std::string& name) {
    const fd_owner d(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (d.fd < 0) return;
    std::vector<std::string> names;
    list(d.fd, names);
    for (const std::string& n : names) unlinkat(d.fd, n.c_str(), 0);
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// Whether `n` is a name mkdtemp or mkstemp made from `pattern` (which ends
// in XXXXXX).
bool made_from(std::string_view n, std::string_view pattern) {
    if (n.size() != pattern.size() || n.substr(0, n.size() - 6) != pattern.substr(0, pattern.size() - 6))
        return false;
    for (char c : n.substr(n.size() - 6))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// The files the tool writes into an ad.
bool tool_file(std::string_view n) {
    return n == picture_file || n == font_file || n == message_file || n == screen_ans_file ||
           n == screen_bin_file || n == "picture-preview.png";
}

// Removes what runs killed while they changed an ad left in the folder open
// as `in`: staging folders and temporaries named from `pattern`, ours,
// whose lock no run holds (each run holds one on its own), and, for a
// folder, holding only files the tool writes or links of the ad's own files
// (the ad folder open as `ad`, or -1). Anything else is left alone.
void remove_left_over(int in, const std::string& pattern, int ad) {
    std::vector<std::string> names;
    if (!list(in, names)) return;
    for (const std::string& n : names) {
        struct stat st {};
        if (!made_from(n, pattern) || fstatat(in, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            st.st_uid != geteuid() || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
            continue;
        const fd_owner held(openat(in, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (held.fd < 0 || flock(held.fd, LOCK_EX | LOCK_NB) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            unlinkat(in, n.c_str(), 0);
            continue;
        }
        std::vector<std::string> inside;
        if (!list(held.fd, inside)) continue;
        bool only_ours = true;
        for (const std::string& f : inside) {
            struct stat a {
            }, b{};
            const bool file = fstatat(held.fd, f.c_str(), &a, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(a.st_mode);
            const bool linked = ad >= 0 && fstatat(ad, f.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 &&
                                a.st_ino == b.st_ino && a.st_dev == b.st_dev;
            if (!file || !(tool_file(f) || linked)) only_ours = false;
        }
        if (!only_ours) continue;
        for (const std::string& f : inside) unlinkat(held.fd, f.c_str(), 0);
        unlinkat(in, n.c_str(), AT_REMOVEDIR);
    }
}

}  // namespace

struct folder_change::state {
    fs::path dir;       // as the user named it, for the messages
    fs::path parent;    // the real folder the ad is in
    std::string name;   // the ad folder's name there
    std::string stage;  // the staging folder's name in stage_parent
    fd_owner parent_fd, stage_parent, stage_fd;
    bool fresh = false;
    bool in_place = false;  // the files go into the folder one by one
    bool done = false;
    std::vector<std::string> written;
    signals_held held;
};

folder_change::folder_change(const fs::path& dir, bool fresh) : s_(std::make_unique<state>()) {
    state& s = *s_;
    s.dir = dir;
    s.fresh = fresh;
    std::error_code error;
    // The folder the ad is really in: a symbolic link to the ad (or `.`)
    // keeps pointing at it.
    fs::path real = fresh ? fs::weakly_canonical(fs::absolute(dir, error), error) : fs::canonical(dir, error);
    if (error) throw std::runtime_error("cannot write into " + dir.string() + ": " + error.message());
    real = real.lexically_normal();
    if (real.filename().empty()) real = real.parent_path();
    s.name = real.filename().string();
    s.parent = real.parent_path();
    if (s.name.empty() || s.name == "." || s.name == ".." || s.parent == real)
        throw std::runtime_error("cannot write into " + dir.string() + ": not a folder an ad can be made in");
    s.parent_fd.fd = open(s.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (s.parent_fd.fd < 0)
        throw std::runtime_error("cannot write into " + dir.string() + ": " + s.parent.string() + ": " +
                                 reason(errno));
    const std::string pattern = staging_template(s.name, name_max_of(s.parent_fd.fd));
    {
        const fd_owner ad(
            openat(s.parent_fd.fd, s.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        remove_left_over(s.parent_fd.fd, pattern, ad.fd);
        if (ad.fd >= 0) remove_left_over(ad.fd, pattern, ad.fd);
    }
    std::string made = (s.parent / pattern).string();
    s.stage_parent.fd = dup(s.parent_fd.fd);
    if (!mkdtemp(made.data())) {
        const int e = errno;
        // Where the ad's folder may be written but the one it is in may
        // not, the staging folder is made in the ad's folder, and the
        // files go in one by one.
        const bool inside = !fresh && (e == EACCES || e == EPERM);
        if (inside) {
            made = (real / pattern).string();
            close(s.stage_parent.fd);
            s.stage_parent.fd = open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (!inside || s.stage_parent.fd < 0 || !mkdtemp(made.data()))
            throw std::runtime_error("cannot write into " + dir.string() +
                                     ": cannot make a folder beside it in " + s.parent.string() + ": " +
                                     reason(e));
        s.in_place = true;
    }
    s.stage = fs::path(made).filename().string();
    s.stage_fd.fd =
        openat(s.stage_parent.fd, s.stage.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (s.stage_fd.fd < 0 || flock(s.stage_fd.fd, LOCK_EX) != 0) {
        const int e = errno;
        unlinkat(s.stage_parent.fd, s.stage.c_str(), AT_REMOVEDIR);
        throw std::runtime_error("cannot write into " + dir.string() + ": " + reason(e));
    }
}

folder_change::~folder_change() {
    if (!s_->done) remove_staging(s_->stage_parent.fd, s_->stage);
}

void folder_change::write(const std::string& name, const file_writer& writer) {
    state& s = *s_;
    write_into(
        openat(s.stage_fd.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666),
        s.dir / name, writer);
    s.written.push_back(name);
}

void folder_change::commit() {
    state& s = *s_;
    const int parent = s.parent_fd.fd, stage = s.stage_fd.fd;
    const fs::path& shown = s.dir;
    struct stat there {};
    const bool exists = fstatat(parent, s.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) fail(shown, errno);
    // Where this process works in the ad folder (`new .`, `picture x.jpg
    // .`), so most likely the shell that started it does too, or where the
    // staging folder had to be made in it, the folder stays: the files go
    // into it from the staging folder one by one, each exchanged with the
    // one it replaces (RENAME_EXCHANGE), and are put back should one of
    // them fail. Interrupts wait meanwhile as ever.
    struct stat here {};
    if (s.in_place || (exists && S_ISDIR(there.st_mode) && stat(".", &here) == 0 &&
                       here.st_dev == there.st_dev && here.st_ino == there.st_ino)) {
        const fd_owner into(openat(parent, s.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (into.fd < 0) fail(shown, errno);
        std::vector<std::pair<std::string, bool>> moved;  // name, exchanged
        auto put_back = [&] {
            for (auto m = moved.rbegin(); m != moved.rend(); ++m)
                if (m->second)
                    renameat2(stage, m->first.c_str(), into.fd, m->first.c_str(), RENAME_EXCHANGE);
                else
                    renameat(into.fd, m->first.c_str(), stage, m->first.c_str());
        };
        for (const std::string& n : s.written) {
            struct stat st {};
            const bool present = fstatat(into.fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (present && s.fresh) {
                put_back();
                fail(shown / n, EEXIST);
            }
            bool exchanged = present;
            int done = present ? renameat2(stage, n.c_str(), into.fd, n.c_str(), RENAME_EXCHANGE)
                               : renameat2(stage, n.c_str(), into.fd, n.c_str(), RENAME_NOREPLACE);
            if (done != 0 && (errno == EINVAL || errno == ENOSYS)) {
                // A file system without the flags.
                exchanged = false;
                done = renameat(stage, n.c_str(), into.fd, n.c_str());
            }
            if (done != 0) {
                const int e = errno;
                put_back();
                fail(shown / n, e);
            }
            moved.emplace_back(n, exchanged);
        }
        fsync(into.fd);
        return;  // what was replaced is in the staging folder, removed with it
    }

    if (s.fresh) {
        // Permissions as a folder made now has them.
        fchmod(stage, exists ? there.st_mode & 07777 : 0777 & ~current_umask());
        if (fsync(stage) != 0 && errno != EINVAL) fail(shown, errno);
        if (!exists) {
            if (renameat2(parent, s.stage.c_str(), parent, s.name.c_str(), RENAME_NOREPLACE) == 0) {
                s.done = true;
                return;
            }
            if (errno != EINVAL && errno != ENOSYS) fail(shown, errno);
        }
        // Onto an empty folder, which rename replaces (a file or a folder
        // with something in it is refused).
        if (exists && !S_ISDIR(there.st_mode)) fail(shown, ENOTDIR);
        if (renameat(parent, s.stage.c_str(), parent, s.name.c_str()) != 0)
            fail(shown, errno == EEXIST ? ENOTEMPTY : errno);
        s.done = true;
        return;
    }

    if (!exists || !S_ISDIR(there.st_mode)) fail(shown, exists ? ENOTDIR : ENOENT);
    const fd_owner old(openat(parent, s.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<std::string> names;
    if (old.fd < 0 || !list(old.fd, names)) fail(shown, errno);
    // The ad's other entries go along: files (and links, FIFOs, ...) by a
    // hard link, folders moved once the rest is there.
    auto ours = [&](const std::string& n) {
        return std::find(s.written.begin(), s.written.end(), n) != s.written.end();
    };
    std::vector<std::string> folders;
    for (const std::string& n : names) {
        if (ours(n)) continue;
        struct stat st {};
        if (fstatat(old.fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) fail(shown / n, errno);
        if (S_ISDIR(st.st_mode)) {
            folders.push_back(n);
        } else if (linkat(old.fd, n.c_str(), stage, n.c_str(), 0) != 0) {
            const int e = errno;
            throw std::runtime_error("cannot write " + shown.string() + ": cannot keep " +
                                     (shown / n).string() + " in it: " + reason(e));
        }
    }
    fchmod(stage, there.st_mode & 07777);
    if (fsync(stage) != 0 && errno != EINVAL) fail(shown, errno);
    std::vector<std::string> moved;
    auto put_back = [&] {
        for (const std::string& n : moved) renameat(stage, n.c_str(), old.fd, n.c_str());
    };
    for (const std::string& n : folders) {
        if (renameat(old.fd, n.c_str(), stage, n.c_str()) != 0) {
            const int e = errno;
            put_back();
            throw std::runtime_error("cannot write " + shown.string() + ": cannot keep " +
                                     (shown / n).string() + " in it: " + reason(e));
        }
        moved.push_back(n);
    }
    if (renameat2(parent, s.stage.c_str(), parent, s.name.c_str(), RENAME_EXCHANGE) != 0) {
        const int e = errno;
        if (e != EINVAL && e != ENOSYS && e != EOPNOTSUPP) {
            put_back();
            fail(shown, e);
        }
        // A file system without the exchange: the old folder aside under a
        // name of its own, the new one in its place.
        std::string aside = (s.parent / staging_template(s.name, name_max_of(parent))).string();
        if (!mkdtemp(aside.data())) {
            const int m = errno;
            put_back();
            fail(shown, m);
        }
        const std::string aside_name = fs::path(aside).filename().string();
        if (renameat(parent, s.name.c_str(), parent, aside_name.c_str()) != 0) {
            const int m = errno;
            unlinkat(parent, aside_name.c_str(), AT_REMOVEDIR);
            put_back();
            fail(shown, m);
        }
        if (renameat(parent, s.stage.c_str(), parent, s.name.c_str()) != 0) {
            const int m = errno;
            renameat(parent, aside_name.c_str(), parent, s.name.c_str());
            put_back();
            fail(shown, m);
        }
        s.stage = aside_name;
    }
    s.done = true;
    // The old folder, now under the staging name: what came into it while
    // the change was made goes over too, the rest (the files replaced, the
    // links to those carried over) is removed.
    const fd_owner was(openat(parent, s.stage.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const fd_owner now(openat(parent, s.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<std::string> left;
    if (was.fd < 0 || now.fd < 0 || !list(was.fd, left)) return;
    bool all_gone = true;
    for (const std::string& n : left) {
        struct stat a {
        }, b{};
        const bool carried = fstatat(now.fd, n.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 &&
                             fstatat(was.fd, n.c_str(), &a, AT_SYMLINK_NOFOLLOW) == 0 &&
                             a.st_ino == b.st_ino && a.st_dev == b.st_dev;
        if (carried || ours(n)) {
            if (unlinkat(was.fd, n.c_str(), 0) != 0) all_gone = false;
        } else if (renameat2(was.fd, n.c_str(), now.fd, n.c_str(), RENAME_NOREPLACE) != 0) {
            all_gone = false;
        }
    }
    if (all_gone) unlinkat(parent, s.stage.c_str(), AT_REMOVEDIR);
}

void write_file(const fs::path& path, const file_writer& writer) {
    const signals_held held;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const fd_owner dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) fail(path, errno);
    const std::string name = path.filename().string();
    // mkstemp's file: created exclusively under an unpredictable name, and
    // locked while it is written.
    const std::string pattern = staging_template(name, name_max_of(dir.fd));
    remove_left_over(dir.fd, pattern, -1);
    std::string temporary = (folder / pattern).string();
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) fail(path, errno);
    flock(fd, LOCK_EX);
    const std::string temporary_name = fs::path(temporary).filename().string();
    try {
        // The permissions of the file it replaces, or of a file made now.
        struct stat st {};
        const mode_t mode = fstatat(dir.fd, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)
                                ? st.st_mode & 07777
                                : 0666 & ~current_umask();
        if (fchmod(fd, mode) != 0) {
            const int e = errno;
            close(fd);
            fail(path, e);
        }
        write_into(fd, path, writer);
        if (renameat(dir.fd, temporary_name.c_str(), dir.fd, name.c_str()) != 0) fail(path, errno);
    } catch (...) {
        unlinkat(dir.fd, temporary_name.c_str(), 0);
        throw;
    }
}

file_writer bytes_writer(std::span<const std::uint8_t> bytes) {
    return [bytes](std::FILE* f) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            throw std::runtime_error("write failed");
    };
}

file_writer sheet_writer(const std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& palette6) {
    std::vector<std::uint8_t> stored(palette6.size());
    for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = stored_level(palette6[i]);
    return [pixels, stored](std::FILE* f) {
        png_write::encoder e;
        e.indexed(f, sheet_width, sheet_height, pixels, stored, 9);
    };
}

}  // namespace ad
