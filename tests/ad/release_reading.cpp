#include "release_reading.h"

#include <zlib.h>

#include <algorithm>

namespace release_test {

namespace {

std::uint32_t le(const bytes& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = v << 8 | b[at + static_cast<std::size_t>(k)];
    return v;
}

std::string text(const bytes& b, std::size_t at, std::size_t n) {
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

std::uint32_t crc_of(const std::uint8_t* p, std::size_t n) {
    return static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), p, static_cast<uInt>(n)));
}

bool inflate_raw(const bytes& in, std::size_t size, bytes& out) {
    out.assign(size, 0);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int r = inflate(&z, Z_FINISH);
    const bool whole = r == Z_STREAM_END && z.avail_out == 0 && z.avail_in == 0;
    inflateEnd(&z);
    return whole;
}

}  // namespace

std::string trimmed(const std::string& field) {
    const std::size_t end = field.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : field.substr(0, end + 1);
}

sauce read_sauce(const bytes& file) {
    sauce s;
    if (file.size() < 128) return s;
    const std::size_t at = file.size() - 128;
    if (text(file, at, 7) != "SAUCE00") return s;
    s.found = true;
    s.title = text(file, at + 7, 35);
    s.author = text(file, at + 42, 20);
    s.group = text(file, at + 62, 20);
    s.date = text(file, at + 82, 8);
    s.file_size = le(file, at + 90, 4);
    s.data_type = file[at + 94];
    s.file_type = file[at + 95];
    s.tinfo1 = static_cast<int>(le(file, at + 96, 2));
    s.tinfo2 = static_cast<int>(le(file, at + 98, 2));
    s.comments = file[at + 104];
    s.flags = file[at + 105];
    s.font = text(file, at + 106, 22);
    s.font.erase(std::find(s.font.begin(), s.font.end(), '\0'), s.font.end());
    if (at > 0 && file[at - 1] == 0x1A) s.eof_at = static_cast<long>(at - 1);
    return s;
}

text_lines split_crlf(const bytes& file) {
    text_lines t;
    const auto end = std::find(file.begin(), file.end(), 0x1A);
    std::string line;
    for (auto it = file.begin(); it != end; ++it) {
        if (*it == '\r' && it + 1 != end && it[1] == '\n') {
            t.lines.push_back(line);
            line.clear();
            ++it;
        } else if (*it == '\r' || *it == '\n') {
            ++t.bare;
        } else {
            line += static_cast<char>(*it);
        }
    }
    t.unended = !line.empty();
    if (t.unended) t.lines.push_back(line);
    return t;
}

int ansi_columns(const std::string& line) {
    int columns = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\x1b') {
            ++columns;
            continue;
        }
        if (i + 1 >= line.size() || line[i + 1] != '[') return -1;
        std::size_t j = i + 2;
        while (j < line.size() && ((line[j] >= '0' && line[j] <= '9') || line[j] == ';')) ++j;
        if (j >= line.size() || line[j] != 'm') return -1;
        i = j;
    }
    return columns;
}

zip_archive read_zip(const bytes& b) {
    zip_archive z;
    // The end record: its comment runs to the end of the archive.
    std::size_t end = b.size() < 22 ? 0 : b.size() - 22;
    while (end > 0 && !(le(b, end, 4) == 0x06054B50 && end + 22 + le(b, end + 20, 2) == b.size())) --end;
    if (b.size() < 22 || le(b, end, 4) != 0x06054B50 || end + 22 + le(b, end + 20, 2) != b.size()) {
        z.problem = "no end record at the end";
        return z;
    }
    z.comment = text(b, end + 22, le(b, end + 20, 2));
    const std::uint32_t count = le(b, end + 10, 2), directory_size = le(b, end + 12, 4),
                        directory_at = le(b, end + 16, 4);
    if (le(b, end + 8, 2) != count || directory_at + directory_size != end) {
        z.problem = "the end record's counts or offsets disagree";
        return z;
    }
    std::size_t at = directory_at;
    for (std::uint32_t n = 0; n < count; ++n) {
        if (at + 46 > end || le(b, at, 4) != 0x02014B50) {
            z.problem = "central directory entry " + std::to_string(n) + " is not one";
            return z;
        }
        zip_file f;
        const std::uint32_t flags = le(b, at + 8, 2), crc = le(b, at + 16, 4), compressed = le(b, at + 20, 4),
                            size = le(b, at + 24, 4), name_size = le(b, at + 28, 2),
                            extra = le(b, at + 30, 2), comment = le(b, at + 32, 2), local = le(b, at + 42, 4);
        f.method = static_cast<int>(le(b, at + 10, 2));
        f.dos_time = static_cast<std::uint16_t>(le(b, at + 12, 2));
        f.dos_date = static_cast<std::uint16_t>(le(b, at + 14, 2));
        f.name = text(b, at + 46, name_size);
        at += 46 + name_size + extra + comment;
        if (flags != 0) z.problem = f.name + ": flags " + std::to_string(flags);
        // The local header says the same.
        if (local + 30 > directory_at || le(b, local, 4) != 0x04034B50 || le(b, local + 6, 2) != flags ||
            static_cast<int>(le(b, local + 8, 2)) != f.method || le(b, local + 10, 2) != f.dos_time ||
            le(b, local + 12, 2) != f.dos_date || le(b, local + 14, 4) != crc ||
            le(b, local + 18, 4) != compressed || le(b, local + 22, 4) != size ||
            le(b, local + 26, 2) != name_size || text(b, local + 30, name_size) != f.name) {
            z.problem = f.name + ": its local header differs from its directory entry";
            return z;
        }
        const std::size_t data_at = local + 30 + name_size + le(b, local + 28, 2);
        if (data_at + compressed > directory_at) {
            z.problem = f.name + ": its data runs past the directory";
            return z;
        }
        const bytes packed(b.begin() + static_cast<long>(data_at),
                           b.begin() + static_cast<long>(data_at + compressed));
        if (f.method == 0 && compressed == size)
            f.data = packed;
        else if (f.method != 8 || !inflate_raw(packed, size, f.data)) {
            z.problem = f.name + ": cannot be inflated to its size";
            return z;
        }
        if (crc_of(f.data.data(), f.data.size()) != crc) z.problem = f.name + ": CRC-32 differs";
        z.files.push_back(std::move(f));
    }
    return z;
}

long inflated_size(const bytes& in) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return -1;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    bytes out(1 << 16);
    long total = 0;
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        r = inflate(&z, Z_NO_FLUSH);
        total += static_cast<long>(out.size() - z.avail_out);
        if (r == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    const bool whole = r == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole ? total : -1;
}

std::uint32_t be32(const bytes& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
           b[at + 3];
}
std::uint16_t be16(const bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

png_file read_png_chunks(const bytes& b) {
    png_file p;
    static const bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() < 8 || !std::equal(signature.begin(), signature.end(), b.begin())) {
        p.problem = "no PNG signature";
        return p;
    }
    std::size_t at = 8;
    while (at + 12 <= b.size()) {
        const std::uint32_t length = be32(b, at);
        if (at + 12 + length > b.size()) {
            p.problem = "a chunk runs past the end";
            return p;
        }
        png_chunk c;
        c.type = text(b, at + 4, 4);
        c.data.assign(b.begin() + static_cast<long>(at + 8), b.begin() + static_cast<long>(at + 8 + length));
        if (crc_of(b.data() + at + 4, length + 4) != be32(b, at + 8 + length))
            p.problem = c.type + ": CRC differs";
        p.chunks.push_back(std::move(c));
        at += 12 + length;
    }
    if (at != b.size()) p.problem = "bytes after the last chunk";
    return p;
}

}  // namespace release_test
