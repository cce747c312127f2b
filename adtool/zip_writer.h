// Zip archives of a release's files, as DOS file areas and web hosts take
// them: each file deflated (zlib, raw deflate) or stored where deflating
// does not make it smaller, with its CRC-32, sizes and a DOS date and time;
// the local headers, the central directory and its end record, no
// extensions (no Zip64: a release is far below 4 GB), no data descriptors.
//
// Needs: zlib.
//  [X] names checked: plain ASCII, no folders, no "." or "..", no two alike
//  [X] the DOS download's names in 8.3 form, upper case (is_dos_name)
//  [ ] folders inside the archive: a release's zips are flat
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ad {

// A moment as DOS records it, in local time (or UTC, see release_clock).
struct release_time {
    int year = 1980, month = 1, day = 1;  // month 1 to 12, day 1 to 31
    int hour = 0, minute = 0, second = 0;
};

// Now, or the moment SOURCE_DATE_EPOCH gives (seconds since 1970, UTC) when
// it is set to a number, so that two exports of one ad can be the same.
release_time release_clock();

// "CCYYMMDD", as a SAUCE record dates a file.
std::string sauce_date(const release_time& when);

struct zip_entry {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Whether `name` is an 8.3 DOS file name in upper case: 1 to 8 letters,
// digits or underscores, and optionally a dot and 1 to 3 more.
bool is_dos_name(std::string_view name);

// The archive of `entries`, in their order, each dated `when` (DOS keeps
// 1980 to 2107; a moment outside is taken as the nearest end, and seconds in
// steps of two), with `comment` as the archive's comment (what file areas
// show of a zip; printable ASCII). Throws std::invalid_argument naming a
// bad or repeated name, a bad comment, or a file of 4 GB or more.
std::vector<std::uint8_t> write_zip(const std::vector<zip_entry>& entries, const release_time& when,
                                    const std::string& comment = {});

}  // namespace ad
