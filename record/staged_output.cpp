#include "staged_output.h"

#include <unistd.h>

#include <system_error>

namespace record {

namespace fs = std::filesystem;

namespace {

fs::path beside(const fs::path& target, const char* what) {
    fs::path name = target.filename();
    if (name.empty()) name = target.parent_path().filename();
    const fs::path folder =
        target.filename().empty() ? target.parent_path().parent_path() : target.parent_path();
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "." + string.
    std::string hidden = ".";
    hidden += name.string();
    hidden += '.';
    hidden += what;
    hidden += '-';
    hidden += std::to_string(getpid());
    return folder / hidden;
}

fs::path without_slash(const fs::path& p) { return p.filename().empty() ? p.parent_path() : p; }

}  // namespace

void check_target(const fs::path& target, bool force) {
    const fs::path t = without_slash(target);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(t, ec)) && !force)
        throw output_refused(t.string() + " already exists (--force replaces it)");
    const fs::path folder = t.has_parent_path() ? t.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec))
        throw output_refused("no folder " + folder.string() + " to write into");
}

staged_output::staged_output(fs::path target, bool directory)
    : target_(without_slash(target)), temporary_(beside(target, "part")), directory_(directory) {
    std::error_code ec;
    fs::remove_all(temporary_, ec);
    if (directory_) fs::create_directory(temporary_);
}

staged_output::~staged_output() { discard(); }

void staged_output::discard() {
    if (done_) return;
    done_ = true;
    std::error_code ec;
    fs::remove_all(temporary_, ec);
}

void staged_output::commit(bool force) {
    std::error_code ec;
    const bool exists = fs::exists(fs::symlink_status(target_, ec));
    if (exists && !force) throw output_refused(target_.string() + " already exists (--force replaces it)");
    if (exists && (directory_ || fs::is_directory(fs::symlink_status(target_)))) {
        // A directory cannot be renamed over: move the old one aside first.
        const fs::path old = beside(target_, "old");
        fs::remove_all(old, ec);
        fs::rename(target_, old);
        try {
            fs::rename(temporary_, target_);
        } catch (...) {
            fs::rename(old, target_, ec);
            throw;
        }
        fs::remove_all(old, ec);
    } else {
        fs::rename(temporary_, target_);
    }
    done_ = true;
}

}  // namespace record
