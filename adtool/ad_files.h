// Writing an ad's files: each whole or not at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

namespace ad {

// Calls write(temporary) for a temporary file beside `path`, then renames
// it over `path`. On an exception, or on SIGINT, SIGTERM or SIGHUP while it
// runs, the temporary is removed and `path` is left as it was.
void write_whole(const std::filesystem::path& path,
                 const std::function<void(const std::filesystem::path&)>& write);
void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// A 320 x 200 indexed PNG with a palette of 6-bit levels (768 bytes).
void write_sheet(const std::filesystem::path& path, const std::vector<std::uint8_t>& pixels,
                 const std::vector<std::uint8_t>& palette6);

// The signal handlers write_whole relies on; call once at the start.
void remove_partial_files_on_signals();

}  // namespace ad
