// An ad as a program given one reads it: an ad folder (ad_format.h) or a
// packed ad file (ad_pack.h), read and checked.
#pragma once

#include <filesystem>
#include <optional>

#include "ad_rules.h"

namespace ad {

// A packed ad file, read and checked.
std::optional<ad_data> load_packed(const std::filesystem::path& file, report& r);

// An ad folder, or else a packed ad file.
std::optional<ad_data> load_any(const std::filesystem::path& path, report& r);

}  // namespace ad
