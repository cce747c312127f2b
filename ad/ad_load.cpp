#include "ad_load.h"

#include <system_error>

#include "ad_format.h"
#include "ad_pack.h"

namespace ad {

namespace fs = std::filesystem;

std::optional<ad_data> load_packed(const fs::path& file, report& r) {
    const auto bytes = read_small_file(file, packed_max_bytes, r);
    if (!bytes) return std::nullopt;
    return unpack(*bytes, file, r);
}

std::optional<ad_data> load_any(const fs::path& path, report& r) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::is_directory(status)) return load(path, r);
    if (!fs::exists(status)) {
        r.error(path, "no such ad folder or packed ad file");
        return std::nullopt;
    }
    return load_packed(path, r);
}

}  // namespace ad
