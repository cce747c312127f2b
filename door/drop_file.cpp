#include "drop_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

namespace door {

namespace {

// The lines of a drop file: LF or CR LF ends a line, trailing spaces and
// tabs go, and a DOS end-of-file mark (^Z) ends the text.
std::vector<std::string_view> lines_of(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a UTF-8 byte order mark
    if (auto eof = text.find('\x1A'); eof != std::string_view::npos) text = text.substr(0, eof);
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A line's text as a message shows it: quoted, at most 40 characters, bytes
// that are not printable ASCII as '?'.
std::string quoted(std::string_view s) {
    constexpr std::size_t longest = 40;
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size() && i < longest; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (s.size() > longest) out += "...";
    return out + "\"";
}

// A whole decimal number, with a leading '-' allowed; nullopt for anything
// else or one out of long long's range.
std::optional<long long> whole_number(std::string_view s) {
    s = trimmed(s);
    if (s.empty()) return std::nullopt;
    std::size_t digits_from = s.front() == '-' ? 1 : 0;
    if (digits_from == s.size()) return std::nullopt;
    for (std::size_t i = digits_from; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
    long long value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// The minutes left as the door uses them: 0 where none are left, seconds
// (a value above a day) as minutes rounding up, at most a day.
int minutes_from(long long value) {
    constexpr long long day = 1440;
    if (value <= 0) return 0;
    if (value > day) value = (value + 59) / 60;
    return static_cast<int>(value > day ? day : value);
}

// One format's lines and the names a message gives them.
class lines_reader {
public:
    lines_reader(std::string_view text, std::string_view format, std::span<const char* const> names)
        : lines_(lines_of(text)), format_(format), names_(names) {}

    // An error where the file has no line n: the first line missing named.
    std::optional<std::string> need(std::size_t n) const {
        if (lines_.empty()) return "the file is empty";
        if (lines_.size() >= n) return std::nullopt;
        std::size_t missing = lines_.size() + 1;
        return "line " + std::to_string(missing) + " (" + names_[missing - 1] +
               ") is missing: the file has " + std::to_string(lines_.size()) +
               (lines_.size() == 1 ? " line, " : " lines, ") + std::string(format_) + " has " +
               std::to_string(names_.size());
    }
    // The same as a test: true, with the message in `error_out`, where the
    // file has no line n.
    bool missing(std::size_t n, std::string& error_out) const {
        auto e = need(n);
        if (e) error_out = *e;
        return e.has_value();
    }
    std::string_view line(std::size_t n) const { return lines_[n - 1]; }
    std::string error(std::size_t n, std::string_view what) const {
        return "line " + std::to_string(n) + ": the " + names_[n - 1] + " " + quoted(line(n)) + " " +
               std::string(what);
    }
    // Line n as a number in [low, high], or the message of what is wrong.
    std::optional<long long> number(std::size_t n, long long low, long long high,
                                    std::string& error_out) const {
        auto value = whole_number(line(n));
        if (!value) {
            error_out = error(n, "is not a number");
        } else if (*value < 0 && low >= 0) {
            error_out = error(n, "is negative");
        } else if (*value < low || *value > high) {
            error_out = error(n, "is out of range");
        } else {
            return value;
        }
        return std::nullopt;
    }
    // Line n as minutes left (any whole number).
    std::optional<int> minutes(std::size_t n, std::string& error_out) const {
        auto value = whole_number(line(n));
        if (!value) {
            error_out = error(n, "is not a number");
            return std::nullopt;
        }
        return minutes_from(*value);
    }

private:
    std::vector<std::string_view> lines_;
    std::string_view format_;
    std::span<const char* const> names_;
};

drop_file_read failure(std::string message) { return {std::nullopt, std::move(message)}; }

constexpr std::array<const char*, 11> door32_lines = {
    "comm type",  "socket handle",  "baud rate",    "BBS name",  "user record", "real name",
    "user alias", "security level", "minutes left", "emulation", "node number"};

constexpr std::array<const char*, 20> door_sys_lines = {
    "comm port",      "baud rate",      "parity",       "node number",  "DTE rate",
    "screen display", "printer toggle", "page bell",    "caller alarm", "user name",
    "calling from",   "home phone",     "work phone",   "password",     "security level",
    "times on",       "last call date", "seconds left", "minutes left", "graphics mode"};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// DOOR.SYS's first line: "COMn:" (the colon may be left out); the port's
// number, or nullopt.
std::optional<long long> com_port(std::string_view line) {
    line = trimmed(line);
    if (line.size() < 4 || !equal_ignoring_case(line.substr(0, 3), "com")) return std::nullopt;
    line.remove_prefix(3);
    if (line.ends_with(':')) line.remove_suffix(1);
    if (line.empty() || line.front() == '-') return std::nullopt;
    auto port = whole_number(line);
    if (!port || trimmed(line) != line) return std::nullopt;
    return port;
}

}  // namespace

drop_file_read parse_door32_sys(std::string_view text) {
    lines_reader lines(text, "DOOR32.SYS", door32_lines);
    std::string error;
    drop_file file;
    // Each line is checked as it is reached, so a file cut short names its
    // first missing line, and a wrong first line is said as such.

    if (lines.missing(1, error)) return failure(error);
    auto comm = whole_number(lines.line(1));
    if (!comm) return failure(lines.error(1, "is not a number"));
    if (*comm == 1)
        return failure("line 1: comm type 1 (serial) is not supported: only 0 (local) and 2 (telnet)");
    if (*comm != 0 && *comm != 2) return failure(lines.error(1, "is not 0 (local) or 2 (telnet)"));
    file.comm = *comm == 2 ? comm_type::telnet : comm_type::local;

    if (lines.missing(2, error)) return failure(error);
    // A local session may write any number here (0, -1); a telnet one the
    // descriptor the door inherits.
    auto handle = lines.number(2, -1, std::numeric_limits<int>::max(), error);
    if (!handle) return failure(error);
    if (file.comm == comm_type::telnet) {
        if (*handle < 0) return failure(lines.error(2, "is negative: a telnet session needs a socket"));
        file.handle = static_cast<int>(*handle);
    }

    if (lines.missing(3, error)) return failure(error);
    auto baud = lines.number(3, 0, std::numeric_limits<long>::max(), error);
    if (!baud) return failure(error);
    file.baud = static_cast<long>(*baud);

    if (lines.missing(7, error)) return failure(error);
    file.user_name = std::string(trimmed(lines.line(6)));
    if (file.user_name.empty()) file.user_name = std::string(trimmed(lines.line(7)));

    if (lines.missing(9, error)) return failure(error);
    auto minutes = lines.minutes(9, error);
    if (!minutes) return failure(error);
    file.minutes_left = *minutes;

    if (lines.missing(10, error)) return failure(error);
    auto emu = whole_number(lines.line(10));
    if (!emu) return failure(lines.error(10, "is not a number"));
    if (*emu < 0 || *emu > 4)
        return failure(lines.error(10, "is not 0 to 4 (ASCII, ANSI, Avatar, RIP, Max Graphics)"));
    file.emu = static_cast<emulation>(*emu);

    if (lines.missing(11, error)) return failure(error);
    file.node = std::string(trimmed(lines.line(11)));
    return {std::move(file), {}};
}

drop_file_read parse_door_sys(std::string_view text) {
    lines_reader lines(text, "DOOR.SYS", door_sys_lines);
    std::string error;
    drop_file file;

    if (lines.missing(1, error)) return failure(error);
    // Whatever the port, DOOR.SYS names no socket: the door plays on
    // standard input and output.
    if (!com_port(lines.line(1))) return failure(lines.error(1, "is not COMn: (COM0: local)"));
    file.comm = comm_type::local;

    if (lines.missing(2, error)) return failure(error);
    auto baud = lines.number(2, 0, std::numeric_limits<long>::max(), error);
    if (!baud) return failure(error);
    file.baud = static_cast<long>(*baud);

    if (lines.missing(10, error)) return failure(error);
    file.node = std::string(trimmed(lines.line(4)));
    file.user_name = std::string(trimmed(lines.line(10)));

    if (lines.missing(19, error)) return failure(error);
    auto minutes = lines.minutes(19, error);
    if (!minutes) return failure(error);
    file.minutes_left = *minutes;

    if (lines.missing(20, error)) return failure(error);
    std::string_view graphics = trimmed(lines.line(20));
    if (equal_ignoring_case(graphics, "GR")) {
        file.emu = emulation::ansi;
    } else if (equal_ignoring_case(graphics, "NG") || equal_ignoring_case(graphics, "7E")) {
        file.emu = emulation::ascii;
    } else if (equal_ignoring_case(graphics, "RIP")) {
        file.emu = emulation::rip;
    } else {
        return failure(lines.error(20, "is not GR, NG, 7E or RIP"));
    }
    return {std::move(file), {}};
}

drop_file_read read_drop_file(const std::string& path) {
    // O_NONBLOCK: a FIFO in the file's place does not hang the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return failure("cannot open " + path + ": " + std::strerror(errno));
    struct fd_closer {
        int fd;
        ~fd_closer() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0) return failure("cannot read " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return failure(path + " is not a regular file");
    auto too_big = [&] { return failure(path + " is larger than 64 KiB: it is no drop file"); };
    if (st.st_size > static_cast<off_t>(largest_drop_file)) return too_big();

    // One byte more than the limit tells a file that grew since fstat.
    std::string text(largest_drop_file + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failure("cannot read " + path + ": " + std::strerror(errno));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > largest_drop_file) return too_big();
    text.resize(got);

    std::string_view name = path;
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string_view first = text;
    first = first.substr(0, first.find('\n'));
    bool door_sys = equal_ignoring_case(name, "door.sys") || com_port(first.substr(0, first.find('\r')));

    drop_file_read read = door_sys ? parse_door_sys(text) : parse_door32_sys(text);
    if (!read.file) read.error = path + ": " + read.error;
    return read;
}

}  // namespace door
