// `bbs-intro-ad export`: what a sysop uploads, written into one folder.
//
//   STEM.ANS      the still for message bases (release.h's still_ans)
//   preview.png   the animated preview (preview.h)
//   STEM.ZIP      the DOS download, where the DOS program is handed over
//   web.zip       the web folder's files, where a web folder is handed over
//   .bbs-intro-ad-export   what export wrote: each file's size and CRC-32
//
// STEM is the board's name in 8.3 (dos_stem). The folder is made if it is
// missing. A file export would write that is there already is replaced only
// when export wrote it and it is unchanged since (the list in
// .bbs-intro-ad-export says), or with `force`; otherwise nothing is written
// and one line says which file stands in the way. Each file is written to a
// temporary beside it and renamed into place (ad_files.h's write_file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ad_format.h"
#include "zip_writer.h"

namespace ad {

inline constexpr const char* export_list_file = ".bbs-intro-ad-export";
inline constexpr const char* preview_png_file = "preview.png";
inline constexpr const char* web_zip_file = "web.zip";

struct export_options {
    bool picture = false;  // the half-block picture above the exit screen in the still
    bool force = false;    // replace what stands in the way
    bool preview = true;   // the animated preview
};

// The parts of a release made elsewhere and handed in: the DOS program of
// the ad, zipped as STEM.ZIP with FILE_ID.DIZ and the read-me (dos_zip);
// the web page's files for the ad (the page's and ad.bin), zipped flat as
// web.zip (web_zip_of). Each is left out of the release when not given.
struct release_parts {
    std::optional<std::vector<std::uint8_t>> dos_exe;
    std::optional<std::vector<zip_entry>> web_files;
};

// One file of the release, and what is said of it once written.
struct release_output {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string said;
};

// The names export writes for `ad` with these parts, in order.
std::vector<std::string> release_names(const ad_data& ad, const export_options& options,
                                       const release_parts& parts);

// Why `outdir/name` may not be written (empty when it may): it is there and
// export did not write it as it is now. `list`: the contents of
// outdir/.bbs-intro-ad-export, nullopt when there is none.
std::string refusal(const std::filesystem::path& outdir, const std::string& name,
                    const std::optional<std::vector<std::uint8_t>>& list);

// Writes the release of `ad` into `outdir`; each file's line and the
// notes (as report warnings naming the file) go to `r` and `said`. Throws
// std::runtime_error, one line, when a file stands in the way or a write
// fails (what was written before stays, listed).
void export_release(const ad_data& ad, const std::filesystem::path& outdir, const export_options& options,
                    const release_parts& parts, report& notes, std::vector<std::string>& said);

}  // namespace ad
