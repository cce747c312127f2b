// Writing an ad's files: a command's change is made whole or not at all.
//
// A change of several files (`new`, `picture`) is made in a staging folder
// beside the ad, `.NAME.bbs-intro-ad-XXXXXX` (mkdtemp: an unpredictable
// name, created exclusively, its owner's alone), which then takes the ad
// folder's place in one rename: onto a folder that is not there or empty
// for a new ad, else exchanged with the ad folder (RENAME_EXCHANGE), the
// ad's other entries carried over first (files by hard link, folders by
// rename), and the old folder removed. Run in the ad folder (`picture x
// .`), whose replacement the shell there would not see, or where the
// folder the ad is in cannot be written (the staging folder is then made
// in the ad), the files go into the ad folder one by one instead, each
// exchanged with the one it replaces and put back should one fail. A
// change of one file is written to
// an exclusively created temporary of an unpredictable name beside it
// (O_CREAT | O_EXCL, which never follows a symbolic link) and renamed over
// it. SIGINT, SIGTERM, SIGHUP and SIGQUIT wait while a change is made, so an
// interrupt comes before it or after it. Each run locks its staging folder
// or temporary (flock); what a killed run left, no longer locked, is
// removed by the next change of the same ad (a staging folder only when it
// holds nothing but files the tool writes or links of the ad's files). Every error is one line naming the
// user's file and the reason; nothing of a failed change stays.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ad {

// Writes a file's bytes into an open file; may throw std::runtime_error.
// A failed write is noticed by the caller through the stream's error flag.
using file_writer = std::function<void(std::FILE*)>;

class folder_change {
public:
    // Starts a change of the ad folder `dir`. `fresh`: a new ad, for which
    // `dir` is not there or is an empty folder; else `dir` is an ad folder.
    // Throws std::runtime_error.
    folder_change(const std::filesystem::path& dir, bool fresh);
    ~folder_change();  // without commit: nothing changed, nothing left
    folder_change(const folder_change&) = delete;
    folder_change& operator=(const folder_change&) = delete;

    // Writes the file `name` of the changed ad.
    void write(const std::string& name, const file_writer& writer);
    // Puts the changed folder in place.
    void commit();

private:
    struct state;
    std::unique_ptr<state> s_;
};

// Replaces (or makes) the one file `path`.
void write_file(const std::filesystem::path& path, const file_writer& writer);

// Writers of the ad's kinds of file.
file_writer bytes_writer(std::span<const std::uint8_t> bytes);
// A 320 x 200 indexed PNG with a palette of 6-bit levels (768 bytes).
file_writer sheet_writer(const std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& palette6);

}  // namespace ad
