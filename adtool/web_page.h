// The page with a sysop's ad: written from the prebuilt page the package
// ships (share/bbs-intro/web/, made by `make web` with the built-in ad), so
// that no compiler is needed.
//
// - The single file (bbs-intro-single.html, which opens from disk): the
//   prebuilt one with the packed ad inside, base64 in its
//   <script id="packed-ad" type="application/octet-stream"> (data the page's
//   script reads, never run), titled with the board's name and holding its
//   details (the exit screen's rows) as text.
// - The web folder: the prebuilt page's files as they are, and the packed
//   ad beside them as ad.bin, which the page plays in place of its own.
//
// Neither replaces what this tool did not write: a single page is replaced
// only when it is one this tool wrote, a folder only when it is new, empty
// or holds nothing but the page's files; `force` replaces them anyway (in a
// folder, the page's files only; the others stay).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ad_rules.h"
#include "zip_writer.h"

namespace ad {

// The prebuilt page's files, as the web folder holds them, and the ad's.
inline constexpr const char* web_page_files[] = {"index.html", "index.js",   "index.wasm",
                                                 "index.css",  "preload.js", "icon.png"};
inline constexpr const char* single_page_file = "bbs-intro-single.html";
inline constexpr const char* web_ad_file = "ad.bin";

// Where the prebuilt page is: `given` when not empty, else the folder the
// package installs it in (share/bbs-intro/web beside the program's bin/,
// else the one this build installs in).
std::filesystem::path prebuilt_page(const std::filesystem::path& given);

// The single page (its bytes) with the checked ad inside, made from the
// prebuilt single page's bytes. Throws std::runtime_error naming `from`
// when those are not a prebuilt single page.
std::vector<std::uint8_t> single_page_with(const std::vector<std::uint8_t>& prebuilt, const ad_data& ad,
                                           const std::filesystem::path& from);

// Writes the single page with the ad to `out` from the prebuilt page in
// `prebuilt` (a folder). Throws std::runtime_error (one line).
void write_single_page(const std::filesystem::path& prebuilt, const ad_data& ad,
                       const std::filesystem::path& out, bool force);

// The web folder's files for `ad`: the prebuilt page's files (read from the
// folder `prebuilt`) and ad.bin. Throws std::runtime_error (one line).
std::vector<zip_entry> web_folder_files(const std::filesystem::path& prebuilt, const ad_data& ad);

// Whether the folder `out` may take the web folder's files (absent, empty,
// or holding the page's files only; anything with `force`): throws
// std::runtime_error (one line) when not. Answers whether it is new or
// empty.
bool check_web_folder(const std::filesystem::path& out, bool force);

// Writes the web folder `out`: `files` (web_folder_files), as one change.
void write_web_folder(const std::vector<zip_entry>& files, const std::filesystem::path& out, bool force);

// Writes the web folder `out`: the prebuilt page's files and ad.bin.
// Throws std::runtime_error (one line).
void write_web_folder(const std::filesystem::path& prebuilt, const ad_data& ad,
                      const std::filesystem::path& out, bool force);

}  // namespace ad
