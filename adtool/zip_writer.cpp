/*
 * Builds a zip archive in memory. write_zip takes the entries in order, checks the name, deflates
 * the bytes and keeps whichever form is smaller. It appends a local header and the data to one
 * buffer while a second buffer gathers the matching central directory records. The second buffer
 * joins the first after the loop, followed by the end record, so an offset noted during the loop
 * stays right. release_clock supplies the moment to stamp on the entries; is_dos_name and
 * sauce_date stand apart, and write_zip does not apply the 8.3 rule itself.
 */
#include "zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <set>
#include <stdexcept>

namespace ad {

namespace {

// Low byte first, as zip stores its numbers; bits above the sixteenth are dropped, so callers
// check ranges beforehand.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
}

// Low half first: 0x04034B50 comes out as the bytes 50 4B 03 04, which begin with "PK".
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Raw deflate (no zlib header), as zip's method 8 holds it.
std::vector<std::uint8_t> deflate_raw(const std::vector<std::uint8_t>& in) {
    // Zeroed, so the allocator hooks are null and zlib uses its own allocation.
    z_stream z{};
    // The negative window size asks for raw deflate with a 32 KB window; a positive one would add
    // a zlib header and checksum that zip readers do not expect.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib cannot start deflating");
    // Asked after deflateInit2 because the bound depends on the stream's settings. It is large
    // enough for one deflate call with Z_FINISH to take the whole input, so no loop is needed.
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int done = deflate(&z, Z_FINISH);
    const std::size_t written = out.size() - z.avail_out;
    // Released before the result is judged, so the throw below does not leak zlib's state.
    deflateEnd(&z);
    if (done != Z_STREAM_END) throw std::runtime_error("zlib could not deflate a file");
    out.resize(written);
    return out;
}

// The inner call, with a null buffer, yields the starting value 0, which is also the CRC of an
// empty file.
std::uint32_t crc_of(const std::vector<std::uint8_t>& bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(::crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

// A name a zip may hold here: printable ASCII but '/', '\' and ':', not "."
// or "..", not empty.
void check_name(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        throw std::invalid_argument("a zip cannot hold a file named \"" + name + "\"");
    // A byte above 0x7F is refused whether char is signed (it is then negative, below 0x20) or
    // unsigned (above 0x7E).
    for (const char c : name)
        if (c < 0x20 || c > 0x7E || c == '/' || c == '\\' || c == ':')
            throw std::invalid_argument("a zip of a release holds plain file names, not \"" + name + "\"");
}

}  // namespace

release_time release_clock() {
    std::time_t now = std::time(nullptr);
    bool utc = false;
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        char* end = nullptr;
        const long long v = std::strtoll(epoch, &end, 10);
        // The whole text must be a number: "12x" or a negative value is ignored and the current
        // local time stands.
        if (*end == '\0' && v >= 0) {
            now = static_cast<std::time_t>(v);
            utc = true;
        }
    }
    std::tm t{};
    // A moment that cannot be broken down into a date yields the default release_time, the start
    // of 1980.
    if (utc ? !gmtime_r(&now, &t) : !localtime_r(&now, &t)) return {};
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

std::string sauce_date(const release_time& when) {
    // The clamps hold the text at eight digits, so it fits the buffer and the record's field: 7
    // March 2024 gives "20240307".
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", std::clamp(when.year, 0, 9999),
                  std::clamp(when.month, 1, 12), std::clamp(when.day, 1, 31));
    return text;
}

bool is_dos_name(std::string_view name) {
    // The split is at the first dot, so a second one falls into the extension and is refused
    // there: "A.B.C" has the extension "B.C".
    const std::size_t dot = name.find('.');
    const std::string_view stem = name.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    auto part = [](std::string_view p, std::size_t most) {
        return p.size() <= most && std::all_of(p.begin(), p.end(), [](char c) {
                   return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
               });
    };
    // part() accepts an empty string, so emptiness is tested here: ".TXT" and "README." fail,
    // while "README" passes.
    return !stem.empty() && part(stem, 8) && part(extension, 3) &&
           (dot == std::string_view::npos || !extension.empty());
}

std::vector<std::uint8_t> write_zip(const std::vector<zip_entry>& entries, const release_time& when,
                                    const std::string& comment) {
    if (comment.size() > 0xFFFF ||
        std::any_of(comment.begin(), comment.end(), [](char c) { return c < 0x20 || c > 0x7E; }))
        throw std::invalid_argument("a zip's comment here is one line of printable ASCII");
    // DOS's date and time: years from 1980, seconds halved.
    release_time t = when;
    // An earlier year would make the shifted year below negative; the default is DOS's first
    // moment.
    if (t.year < 1980) t = {};
    if (t.year > 2107) t = {2107, 12, 31, 23, 59, 58};
    // Five bits of hours, six of minutes, five of half seconds: 13:45:30 gives 13 << 11 | 45 << 5
    // | 15 = 0x6DAF.
    const std::uint32_t dos_time = static_cast<std::uint32_t>(t.hour << 11 | t.minute << 5 | t.second / 2);
    // Seven bits of years since 1980, which is why 2107 is the last; 7 March 2024 gives 44 << 9 |
    // 3 << 5 | 7 = 0x5867.
    const std::uint32_t dos_date = static_cast<std::uint32_t>((t.year - 1980) << 9 | t.month << 5 | t.day);

    std::set<std::string> seen;
    std::vector<std::uint8_t> out, directory;
    for (const zip_entry& e : entries) {
        check_name(e.name);
        // Compared in upper case, since names differing in case alone would overwrite one another
        // when unpacked on DOS. The archive keeps the name as given.
        std::string folded = e.name;
        for (char& c : folded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!seen.insert(folded).second)
            throw std::invalid_argument("a zip cannot hold two files named \"" + e.name + "\"");
        // Tested before deflate_raw and crc_of, which narrow the size to zlib's uInt.
        if (e.bytes.size() >= std::numeric_limits<std::uint32_t>::max() || out.size() >= 0xFFFF0000u)
            throw std::invalid_argument(e.name + ": too large for a zip without Zip64");
        const std::vector<std::uint8_t> packed = deflate_raw(e.bytes);
        // A tie is stored too. An empty file lands here, as even an empty deflate stream takes
        // some bytes.
        const bool stored = packed.size() >= e.bytes.size();
        const std::vector<std::uint8_t>& data = stored ? e.bytes : packed;
        // The CRC covers the original bytes, whichever form is kept. The offset is taken before
        // the header is appended, so it points at the header's first byte.
        const std::uint32_t crc = crc_of(e.bytes), size = static_cast<std::uint32_t>(e.bytes.size()),
                            compressed = static_cast<std::uint32_t>(data.size()),
                            offset = static_cast<std::uint32_t>(out.size()), method = stored ? 0 : 8,
                            needs = stored ? 10 : 20;
        // The local header, then the data.
        put32(out, 0x04034B50);
        put16(out, needs);
        put16(out, 0);  // flags
        put16(out, method);
        put16(out, dos_time);
        put16(out, dos_date);
        put32(out, crc);
        put32(out, compressed);
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(e.name.size()));
        put16(out, 0);  // no extra field
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), data.begin(), data.end());
        // Its entry in the central directory: made by MS-DOS, an archive file.
        put32(directory, 0x02014B50);
        put16(directory, 20);  // made by: MS-DOS, zip 2.0
        put16(directory, needs);
        put16(directory, 0);
        put16(directory, method);
        put16(directory, dos_time);
        put16(directory, dos_date);
        // CRC and sizes repeat the local header's values; the two records must agree.
        put32(directory, crc);
        put32(directory, compressed);
        put32(directory, size);
        put16(directory, static_cast<std::uint32_t>(e.name.size()));
        put16(directory, 0);  // extra
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes: binary
        put32(directory, 0x20);
        put32(directory, offset);
        directory.insert(directory.end(), e.name.begin(), e.name.end());
    }
    if (entries.size() > 0xFFFF) throw std::invalid_argument("too many files for a zip without Zip64");
    // Noted before the directory is appended, because the end record must give the directory's
    // start.
    const std::uint32_t directory_at = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    // The end record goes last, with just the comment behind it: readers find an archive's
    // directory by searching back from the end for this signature.
    put32(out, 0x06054B50);
    put16(out, 0);  // this disk
    put16(out, 0);  // the directory's disk
    // Entries on this disk, then entries in total: the same number, as the archive is a single
    // piece.
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_at);
    put16(out, static_cast<std::uint32_t>(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
}

}  // namespace ad
