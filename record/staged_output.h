// Where the recorder's outputs go. Each is built in a staging folder of its
// own beside its target, `.NAME.bbs-intro-record-XXXXXX`: made by mkdtemp (an
// unpredictable name, created exclusively, open to its owner only), so
// nothing planted beside the target can be written through. The folder holds
// the output under construction (`new`), a lock held while the recorder runs
// and, for a video, ffmpeg's messages. Only the finished output is renamed
// into place; a failure or an interrupt leaves nothing, and what a killed
// run left is recognised by its lock (no longer held) and removed by the next
// run that writes into the same folder.
//
// What stands at the target is replaced only with --force, and only when it
// is a file or a folder holding nothing but frames (frame-NNNNNN.png). A
// folder is exchanged with the new one in one step (RENAME_EXCHANGE), or where
// the file system cannot, moved into the staging folder before the new one
// takes its place; a run killed between the two puts it back.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace record {

// "cannot ...: reason" lines for the recorder's errors that are the user's
// to fix (an output that exists, a folder that is missing or not writable).
struct output_refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// frame-NNNNNN.png: a name the recorder writes frames under.
bool is_frame_file_name(std::string_view name);

// Writes a file through stdio: `write(FILE*)` into the file open as `fd`
// (staged_output::create; closed here, also on failure). Throws
// std::runtime_error "cannot write SHOWN: reason" when `fd` is -1 or any of
// it fails, `shown` being the name the user knows.
template <typename Write>
void write_through(int fd, const std::string& shown, Write&& write) {
    if (fd < 0) throw std::runtime_error("cannot write " + shown + ": " + std::strerror(errno));
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        const int error = errno;
        close(fd);
        throw std::runtime_error("cannot write " + shown + ": " + std::strerror(error));
    }
    int error = 0;
    errno = 0;
    try {
        write(f);
    } catch (const std::runtime_error&) {
        error = errno ? errno : EIO;
    }
    if (std::fclose(f) != 0 && !error) error = errno ? errno : EIO;
    if (error) throw std::runtime_error("cannot write " + shown + ": " + std::strerror(error));
}

class staged_output {
public:
    // Checks that `target` may be written (nothing there, or `force` and
    // something the recorder may replace), removes what killed runs left in
    // its folder and makes the staging folder. `directory`: the output is a
    // folder of files, made at once, else one file. Throws output_refused.
    staged_output(std::filesystem::path target, bool directory, bool force);
    ~staged_output();  // removes the staging folder unless committed
    staged_output(const staged_output&) = delete;
    staged_output& operator=(const staged_output&) = delete;

    // As the user named it, without a trailing slash.
    const std::filesystem::path& target() const { return target_; }
    // The output under construction: the folder, or the file's name.
    const std::filesystem::path& temporary() const { return temporary_; }
    // Another file in the staging folder, such as a log.
    std::filesystem::path beside(const char* name) const { return folder_ / name; }
    // Creates the file (a folder output: `name` in it) exclusively, never
    // through a symbolic link, for writing; -1 with errno when it cannot.
    int create(const std::string& name = {}) const;
    // Puts the finished output in place.
    void commit();
    // Moves the staging folder's file `name` beside the target as
    // NAME.SUFFIX (or NAME-2.SUFFIX, ...), never over anything; returns that
    // name, empty when it could not.
    std::filesystem::path keep(const char* name, const std::string& suffix);

private:
    void remove_staging();

    std::filesystem::path target_;
    std::filesystem::path folder_;     // the staging folder
    std::filesystem::path temporary_;  // folder_ / "new"
    bool directory_;
    bool force_;
    int lock_fd_ = -1;
    int new_fd_ = -1;  // the new folder, for a folder output
    bool done_ = false;
};

}  // namespace record
