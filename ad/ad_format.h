// An ad: the folder of files the intro is built from (docs/ad-format.md).
// Reading one checks every property the effects rely on (ad_rules.h); the
// build (embed_data) and the sysop's tool (bbs-intro-ad) both read ads here,
// so they report the same problems in the same words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ad_rules.h"

namespace ad {

// Reads the ad in `dir` and checks it. Every problem goes into `r`; the
// data comes back only when there is no error.
std::optional<ad_data> load(const std::filesystem::path& dir, report& r);

// Opens `file` for reading when it is a regular file, without waiting on
// what is not (a FIFO would wait for a writer); else nullptr, and `why`
// says what it is or why it cannot be opened.
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
std::unique_ptr<std::FILE, file_closer> open_regular(const std::filesystem::path& file, std::string& why);

// Reads a whole file of at most `limit` bytes; a larger one is reported
// without being read.
std::optional<std::vector<std::uint8_t>> read_small_file(const std::filesystem::path& file,
                                                         std::uintmax_t limit, report& r);

}  // namespace ad
