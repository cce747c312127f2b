// Where the recorder's outputs go: each is built beside its target under a
// hidden temporary name and renamed over it only once it is complete, so a
// failure or an interrupt leaves nothing half-written.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace record {

class staged_output {
public:
    // `directory`: the output is a directory of files, else one file.
    staged_output(std::filesystem::path target, bool directory);
    ~staged_output();  // removes the temporary unless committed
    staged_output(const staged_output&) = delete;
    staged_output& operator=(const staged_output&) = delete;

    const std::filesystem::path& target() const { return target_; }
    // The name to write to; a directory is created here, a file is not.
    const std::filesystem::path& temporary() const { return temporary_; }
    // Puts the finished output in place, replacing what was there when `force`.
    void commit(bool force);
    void discard();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    bool directory_;
    bool done_ = false;
};

// "cannot ...: reason" lines for the recorder's errors that are the user's
// to fix (an output that exists, a folder that is missing).
struct output_refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws output_refused when `target` exists and `force` is not given, or
// when the folder it would go into does not exist.
void check_target(const std::filesystem::path& target, bool force);

}  // namespace record
