// The built-in ad's files (data/), as they are in the source tree, for
// `bbs-intro-ad new`.
#pragma once

#include <cstddef>

struct builtin_file {
    const char* name;
    const unsigned char* bytes;
    std::size_t size;
};
extern const builtin_file builtin_ad_files[];
extern const std::size_t builtin_ad_file_count;
