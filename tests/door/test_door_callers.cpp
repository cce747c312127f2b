// The door with real callers, the test playing the board: it listens on
// 127.0.0.1, lets a caller connect, writes a DOOR32.SYS naming the accepted
// socket and starts bbs-intro-door with that socket handed down, as a board
// does. The callers are a web terminal (@xterm/headless in Node.js,
// tests/door/caller/caller.mjs, decoding code page 437 as web BBS terminals
// do) and Debian's telnet client in a tmux pane. Checked: the scroller's
// picture cell for cell against the headless refreshes laid out the same
// way, the key ending it and the exit screen, the key kept from the board,
// a caller hanging up, telnet's negotiation taken as commands, and no byte
// FFh from the door.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ansi_cells.h"
#include "builtin.h"
#include "cells.h"
#include "child_process.h"
#include "cp437.h"
#include "intro_program.h"
#include "layout.h"
#include "picture_scaler.h"
#include "wait_for.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::term::cell;
using platform::term::colour_depth;
using platform::term::layout;
using test_support::wait_for;

// ---------------------------------------------------------------------------
// The board's side: a listening socket, the caller's connection, the drop
// file and the door.

// A TCP listener on 127.0.0.1 at a port the system picks.
class listener {
public:
    listener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 1) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~listener() {
        if (fd_ >= 0) close(fd_);
    }
    listener(const listener&) = delete;
    listener& operator=(const listener&) = delete;

    int port() const { return port_; }  // 0: not listening
    // The next caller's connection (close-on-exec, as a board's sockets are
    // until it hands one to a door), or -1 when none came within `limit`.
    int accept_caller(std::chrono::milliseconds limit) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(limit.count())) != 1) return -1;
        return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// What the board can read of the connection now, without waiting; nullopt
// when the connection has ended (end of file or an error).
std::optional<std::string> read_now(int fd) {
    std::string got;
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return got;
        if (n < 0 && errno == EINTR) continue;
        return std::nullopt;
    }
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A folder of the test's own, removed with everything in it.
class temp_folder {
public:
    temp_folder() {
        static int counter = 0;
        path_ = fs::temp_directory_path() /
                ("bbs-intro-door-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        fs::create_directories(path_);
    }
    ~temp_folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A DOOR32.SYS for a telnet caller on socket `fd`, with CR LF line ends as
// boards write it.
fs::path write_door32(const fs::path& folder, int fd, int minutes) {
    const fs::path path = folder / "DOOR32.SYS";
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : {std::string("2"),                          // comm type: telnet
                                    std::to_string(fd),                        // comm handle
                                    std::string("115200"),                     // baud rate
                                    std::string("Cobalt Lighthouse BBS 1.0"),  // board software
                                    std::string("7"),                          // user record
                                    std::string("Ada Caller"),                 // real name
                                    std::string("ada"),                        // handle
                                    std::string("20"),                         // security level
                                    std::to_string(minutes),                   // minutes left
                                    std::string("1"),                          // emulation: ANSI
                                    std::string("1")})                         // node
        out << line << "\r\n";
    return path;
}

// bbs-intro-door on the caller's socket, handed down under its own number
// (not close-on-exec in the door); its standard output and error captured.
test_support::child start_door(int socket_fd, const fs::path& drop_file,
                               std::vector<std::string> options = {}) {
    test_support::options how;
    how.descriptors = {{socket_fd, socket_fd}};
    std::vector<std::string> argv = {DOOR_PROGRAM};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(drop_file.string());
    return test_support::child(argv, how);
}

// Every line of the door's log (its standard error, or the file --log
// names) is "YYYY-MM-DD HH:MM:SS bbs-intro-door[PID]: text" of its own
// process; the lines.
std::vector<std::string> log_lines(const std::string& err, pid_t pid) {
    static const std::regex line_form(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} bbs-intro-door\[(\d+)\]: .+)");
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, line_form)) << "not a log line: " << line;
        if (m.size() == 2) {
            EXPECT_EQ(m[1].str(), std::to_string(pid)) << line;
        }
        lines.push_back(line);
    }
    return lines;
}

// ---------------------------------------------------------------------------
// The web terminal's report (caller.mjs prints one JSON object a line).

// Just enough JSON for that report: objects, arrays, strings, numbers,
// true, false and null.
struct json {
    enum class kind { null, boolean, number, string, array, object } is = kind::null;
    double number = 0;
    bool boolean = false;
    std::string text;
    std::vector<json> items;
    std::map<std::string, json> fields;

    const json& operator[](const std::string& name) const {
        static const json none;
        auto found = fields.find(name);
        return found == fields.end() ? none : found->second;
    }
    int as_int() const { return static_cast<int>(number); }
};

class json_reader {
public:
    explicit json_reader(std::string_view s) : s_(s) {}
    // The one value the text holds; nullopt when it is not JSON of that kind.
    std::optional<json> whole() {
        auto v = value();
        space();
        return v && i_ == s_.size() ? v : std::nullopt;
    }

private:
    void space() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    bool take(char c) {
        space();
        if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
        return false;
    }
    bool word(std::string_view w) {
        if (s_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }
    std::optional<std::string> string() {
        if (!take('"')) return std::nullopt;
        std::string out;
        while (i_ < s_.size() && s_[i_] != '"') {
            if (s_[i_] != '\\') {
                out += s_[i_++];
                continue;
            }
            if (++i_ >= s_.size()) return std::nullopt;
            const char e = s_[i_++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    if (i_ + 4 > s_.size()) return std::nullopt;
                    char32_t cp =
                        static_cast<char32_t>(std::stoul(std::string(s_.substr(i_, 4)), nullptr, 16));
                    i_ += 4;
                    platform::append_utf8(out, cp);  // only controls are escaped: no surrogates
                    break;
                }
                default:
                    out += e;
            }
        }
        if (i_ >= s_.size()) return std::nullopt;
        ++i_;
        return out;
    }
    std::optional<json> value() {
        space();
        if (i_ >= s_.size()) return std::nullopt;
        json v;
        const char c = s_[i_];
        if (c == '{') {
            ++i_;
            v.is = json::kind::object;
            if (take('}')) return v;
            do {
                auto name = string();
                if (!name || !take(':')) return std::nullopt;
                auto field = value();
                if (!field) return std::nullopt;
                v.fields[*name] = std::move(*field);
            } while (take(','));
            return take('}') ? std::optional<json>(std::move(v)) : std::nullopt;
        }
        if (c == '[') {
            ++i_;
            v.is = json::kind::array;
            if (take(']')) return v;
            do {
                auto item = value();
                if (!item) return std::nullopt;
                v.items.push_back(std::move(*item));
            } while (take(','));
            return take(']') ? std::optional<json>(std::move(v)) : std::nullopt;
        }
        if (c == '"') {
            auto text = string();
            if (!text) return std::nullopt;
            v.is = json::kind::string;
            v.text = std::move(*text);
            return v;
        }
        if (word("true") || word("false")) {
            v.is = json::kind::boolean;
            v.boolean = s_[i_ - 1] == 'e' && s_[i_ - 2] == 'u';
            return v;
        }
        if (word("null")) return v;
        std::size_t used = 0;
        try {
            v.number = std::stod(std::string(s_.substr(i_, 32)), &used);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        i_ += used;
        v.is = json::kind::number;
        return v;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

// One screen the web terminal showed: per cell its character and its
// colours as palette indexes 0-15 (-1 the default, -2 beyond the 16), the
// cursor counted from 1.
struct screen_shot {
    std::string name;  // "at MS" or "end"
    int taken = 0;     // ms from the door's first byte
    int cursor_column = 0, cursor_row = 0;
    std::vector<std::u32string> glyphs;
    std::vector<std::vector<int>> fg, bg;

    // The upper and lower colour of a cell of half blocks (as the picture's
    // cells have them); {99, 99} when it holds something else or a
    // colour that is not one of the 16.
    cell pixels(int column, int row) const {
        const auto r = static_cast<std::size_t>(row), c = static_cast<std::size_t>(column);
        const int f = fg[r][c], b = bg[r][c];
        auto ok = [](int k) { return k >= 0 && k < 16 ? static_cast<std::uint32_t>(k) : 99u; };
        switch (glyphs[r][c]) {
            case U'\u2580':
                return {ok(f), ok(b)};
            case U'\u2584':
                return {ok(b), ok(f)};
            case U'\u2588':
                return {ok(f), ok(f)};
            case U' ':
                return {ok(b), ok(b)};
            default:
                return {99u, 99u};
        }
    }
};

struct caller_report {
    std::vector<screen_shot> shots;  // in the order taken, "end" last
    bool ended = false;              // the closing line came
    long received = 0, ff_bytes = 0, sent = 0;
    bool hung_up = false;
    std::string faults;  // lines that were not what the report holds
};

std::u32string decode_utf8(const std::string& s) {
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = platform::decode_utf8(
            std::span(reinterpret_cast<const std::uint8_t*>(s.data()) + i, s.size() - i));
        out += c.status == platform::utf8_status::valid ? c.code_point : U'\uFFFD';
        i += std::max<std::size_t>(c.length, 1);
    }
    return out;
}

caller_report read_report(const std::string& out) {
    caller_report r;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        auto v = json_reader(line).whole();
        if (!v || v->is != json::kind::object) {
            r.faults += "not JSON: " + line.substr(0, 200) + "\n";
            continue;
        }
        if ((*v)["end"].boolean) {
            r.ended = true;
            r.received = static_cast<long>((*v)["received"].number);
            r.ff_bytes = static_cast<long>((*v)["ff_bytes"].number);
            r.sent = static_cast<long>((*v)["sent"].number);
            r.hung_up = (*v)["hung_up"].boolean;
            continue;
        }
        screen_shot s;
        s.name = (*v)["snapshot"].text;
        s.taken = (*v)["taken"].as_int();
        const json& cursor = (*v)["cursor"];
        if (cursor.items.size() == 2) {
            s.cursor_column = cursor.items[0].as_int();
            s.cursor_row = cursor.items[1].as_int();
        }
        for (const json& row : (*v)["rows"].items) s.glyphs.push_back(decode_utf8(row.text));
        for (const char* which : {"fg", "bg"}) {
            auto& into = std::string(which) == "fg" ? s.fg : s.bg;
            for (const json& row : (*v)[which].items) {
                into.emplace_back();
                for (const json& k : row.items) into.back().push_back(k.as_int());
            }
        }
        r.shots.push_back(std::move(s));
    }
    return r;
}

// Node.js and the web terminal's npm package (npm ci --prefix tests/door/caller).
std::optional<std::string> web_terminal_missing() {
    if (std::string(NODE_PROGRAM).empty() || !fs::exists(NODE_PROGRAM)) return "no node on PATH";
    if (!fs::exists(fs::path(CALLER_DIR) / "node_modules" / "@xterm" / "headless" / "package.json"))
        return "the web terminal is not installed (npm ci --prefix tests/door/caller)";
    return std::nullopt;
}

// The web terminal connecting to the board, with caller.mjs's arguments.
test_support::child start_web_terminal(int port, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {NODE_PROGRAM, (fs::path(CALLER_DIR) / "caller.mjs").string(),
                                     "--connect", "127.0.0.1:" + std::to_string(port)};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::child(argv, {});
}

// ---------------------------------------------------------------------------
// What the caller should see.

// The scroller's pictures in the door's 16 colours for a layout, as a
// terminal with bright backgrounds of its own (SGR 100 to 107: xterm.js,
// which answers CSI c as xterm does) shows them: the cells of each refresh
// of the headless run from the scroller's first on (a refresh that shows
// the same as the one before is left out), up to the refresh `last`.
struct scroller_reference {
    std::uint64_t first = 0;
    std::vector<std::pair<std::uint64_t, std::vector<cell>>> frames;
};

const scroller_reference& scroller_for(const layout& at) {
    constexpr std::uint64_t last = 1500;  // 21 s: well past every key the tests send
    static std::map<std::pair<int, int>, scroller_reference> made;
    auto found = made.find({at.width, at.height});
    if (found != made.end()) return found->second;
    scroller_reference& r = made[{at.width, at.height}];
    // One scaler through the run, as the door has.
    platform::term::picture_scaler scaler(at.width, at.height, colour_depth::ansi16);
    platform::headless_script script;
    // The scroller's first frame is the first refresh after its first key poll.
    script.on_refresh = [&](platform::machine& m, std::uint64_t number, const platform::video_state& shown) {
        if (r.first == 0 && m.key_polls() > 0) r.first = number;
        if (shown.mode != video_mode_graphics) return;
        scaler.update(shown.pixels, shown.dac);
        if (r.first == 0 || number > last) return;
        auto cells = platform::term::ansi_showable(
            scaler.cells(), {platform::term::charset::cp437, platform::term::bright_backgrounds::aixterm});
        if (r.frames.empty() || r.frames.back().second != cells)
            r.frames.emplace_back(number, std::move(cells));
    };
    script.key_at_refresh = last;
    platform::run_headless(intro_program(), std::move(script));
    return r;
}

// The refresh whose picture a snapshot shows exactly, or 0 with the closest
// miss described in `miss`.
std::uint64_t matching_refresh(const screen_shot& s, const layout& at, std::string& miss) {
    std::vector<cell> shown;
    for (int y = 0; y < at.height; ++y)
        for (int x = 0; x < at.width; ++x) shown.push_back(s.pixels(at.left + x, at.top + y));
    const scroller_reference& r = scroller_for(at);
    std::size_t best = SIZE_MAX;
    for (const auto& [number, cells] : r.frames) {
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < cells.size() && wrong <= best; ++i) wrong += shown[i] != cells[i];
        if (wrong == 0) return number;
        if (wrong < best) {
            best = wrong;
            miss = "closest: refresh " + std::to_string(number) + " with " + std::to_string(wrong) + " of " +
                   std::to_string(cells.size()) + " cells different, first at";
            int told = 0;
            for (std::size_t i = 0; i < cells.size() && told < 8; ++i)
                if (shown[i] != cells[i]) {
                    char text[96];
                    std::snprintf(text, sizeof text, " (%d,%d) %u/%u shown %u/%u",
                                  static_cast<int>(i % static_cast<std::size_t>(at.width)) + at.left + 1,
                                  static_cast<int>(i / static_cast<std::size_t>(at.width)) + at.top + 1,
                                  cells[i].top, cells[i].bottom, shown[i].top, shown[i].bottom);
                    miss += text;
                    ++told;
                }
        }
    }
    return 0;
}

// A VGA text colour (0-15) as the ANSI colour a terminal shows for it: the
// VGA counts blue, green, red where ANSI counts red, green, blue.
int vga_to_ansi(int vga) {
    static constexpr std::array<int, 8> ansi = {0, 4, 2, 6, 1, 5, 3, 7};
    return ansi[static_cast<std::size_t>(vga & 7)] + (vga & 8);
}

// The exit screen's nine rows at the top left: every cell's character (code
// page 437) and colours; of a space only its background, which on a cell
// the door left as the clear made it is the terminal's default: black on
// BBS terminals and xterm.js alike.
// On a terminal narrower than its 80 columns each row is cut there.
void expect_exit_screen(const screen_shot& s) {
    ASSERT_GE(s.glyphs.size(), 9u);
    const int columns = std::min<int>(80, static_cast<int>(s.glyphs[0].size()));
    int wrong = 0;
    for (int row = 0; row < 9; ++row) {
        ASSERT_GE(s.glyphs[static_cast<std::size_t>(row)].size(), static_cast<std::size_t>(columns));
        for (int column = 0; column < columns; ++column) {
            const auto at = static_cast<std::size_t>((row * 80 + column) * 2);
            const char32_t glyph = platform::cp437_to_unicode(exit_screen[at]);
            const int fg = vga_to_ansi(exit_screen[at + 1] & 0x0F),
                      bg = vga_to_ansi(exit_screen[at + 1] >> 4);
            const auto r = static_cast<std::size_t>(row), c = static_cast<std::size_t>(column);
            const char32_t shown = s.glyphs[r][c];
            const bool same = glyph == U' '
                                  ? shown == U' ' && (s.bg[r][c] == bg || (bg == 0 && s.bg[r][c] == -1))
                                  : shown == glyph && s.fg[r][c] == fg && s.bg[r][c] == bg;
            if (same) continue;
            if (++wrong <= 10) {
                std::string want, got;
                platform::append_utf8(want, glyph);
                platform::append_utf8(got, shown);
                ADD_FAILURE() << "row " << row + 1 << " column " << column + 1 << ": " << want << " " << fg
                              << "/" << bg << " expected, shown " << got << " " << s.fg[r][c] << "/"
                              << s.bg[r][c];
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "cells of the exit screen wrong";
}

// ---------------------------------------------------------------------------
// The web terminal.

struct web_case {
    const char* name;
    int columns, rows;
};
void PrintTo(const web_case& c, std::ostream* os) { *os << c.name; }

class DoorWebTerminal : public testing::TestWithParam<web_case> {
protected:
    void SetUp() override {
        if (auto missing = web_terminal_missing()) GTEST_SKIP() << *missing;
    }
};

// The caller watches the scroller (a snapshot a second at quiet moments)
// and presses a key; the board reads and answers on the connection after
// the door, as a board goes on with its caller.
TEST_P(DoorWebTerminal, ScrollerMatchesHeadlessThenKeyGivesTheExitScreen) {
    const web_case& c = GetParam();
    const layout at = platform::term::fit_picture(c.columns, c.rows);
    scroller_for(at);  // before the door starts: slow under the sanitizers
    listener board;
    ASSERT_NE(board.port(), 0);
    temp_folder folder;
    const std::vector<int> snaps_ms = {4000, 5000, 6000};
    const int key_ms = 7000;
    std::vector<std::string> args = {"--size", std::to_string(c.columns) + "x" + std::to_string(c.rows),
                                     "--key-at", std::to_string(key_ms)};
    for (int ms : snaps_ms) args.insert(args.end(), {"--snap-at", std::to_string(ms)});
    test_support::child caller = start_web_terminal(board.port(), args);
    const int connection = board.accept_caller(30s);
    ASSERT_GE(connection, 0) << "the web terminal never connected";

    const fs::path log = folder.path() / "door.log";
    test_support::child door =
        start_door(connection, write_door32(folder.path(), connection, 10), {"--log", log.string()});
    ASSERT_TRUE(wait_for([&] { return !door.running(); }, 60s, 50ms)) << "the door did not end after the key";
    const test_support::result ended = door.wait(1s);
    EXPECT_EQ(ended.status(), 0) << ended.describe() << "\n" << ended.err << read_file(log);
    EXPECT_EQ(ended.out, "") << "the door writes to its caller only";
    EXPECT_EQ(ended.err, "") << "the door's lines go to its log";
    EXPECT_FALSE(log_lines(read_file(log), door.pid()).empty()) << "the closing log line";

    // Nothing of the key (nor of the terminal's answers) is left for the
    // board, and the caller is still there: it answers a status request.
    const auto left = read_now(connection);
    ASSERT_TRUE(left.has_value()) << "the connection ended with the door";
    EXPECT_EQ(*left, "") << "bytes the door left unread";
    ASSERT_TRUE(send_all(connection, "\x1b[5n"));
    std::string answer;
    EXPECT_TRUE(wait_for(
        [&] {
            auto more = read_now(connection);
            if (more) answer += *more;
            return !more || answer.find("\x1b[0n") != std::string::npos;
        },
        10s))
        << "the caller's terminal did not answer the board; got \"" << answer << "\"";
    close(connection);

    const test_support::result called = caller.wait(30s);
    ASSERT_EQ(called.status(), 0) << called.describe() << "\n" << called.err;
    const caller_report report = read_report(called.out);
    EXPECT_EQ(report.faults, "");
    ASSERT_TRUE(report.ended) << called.out.substr(0, 2000);
    EXPECT_GT(report.received, 0);
    EXPECT_EQ(report.ff_bytes, 0) << "bytes FFh from the door";
    ASSERT_EQ(report.shots.size(), snaps_ms.size() + 1) << "the snapshots and the one at the end";

    std::vector<std::uint64_t> shown;
    for (std::size_t k = 0; k + 1 < report.shots.size(); ++k) {
        const screen_shot& s = report.shots[k];
        SCOPED_TRACE(s.name + " (taken at " + std::to_string(s.taken) + " ms)");
        std::string miss;
        const std::uint64_t refresh = matching_refresh(s, at, miss);
        EXPECT_NE(refresh, 0u) << "no scroller refresh shows this; " << miss;
        shown.push_back(refresh);
    }
    EXPECT_TRUE(std::adjacent_find(shown.begin(), shown.end(), std::not_equal_to<>()) != shown.end())
        << "the same picture a second apart: the scroller does not move";

    const screen_shot& end = report.shots.back();
    ASSERT_EQ(end.name, "end");
    ASSERT_NO_FATAL_FAILURE(expect_exit_screen(end));
    EXPECT_EQ(end.cursor_row, 10);
    EXPECT_EQ(end.cursor_column, 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DoorWebTerminal,
                         testing::Values(web_case{"size_100x30", 100, 30}, web_case{"size_80x25", 80, 25}),
                         [](const testing::TestParamInfo<web_case>& i) { return std::string(i.param.name); });

// The caller hangs up mid-scroller: the door notices, says so in one log
// line, and ends with status 3.
TEST(DoorWebTerminalHangUp, EndsTheDoorWithStatus3) {
    if (auto missing = web_terminal_missing()) GTEST_SKIP() << *missing;
    listener board;
    ASSERT_NE(board.port(), 0);
    temp_folder folder;
    test_support::child caller = start_web_terminal(board.port(), {"--size", "80x25", "--hangup-at", "3000"});
    const int connection = board.accept_caller(30s);
    ASSERT_GE(connection, 0) << "the web terminal never connected";
    test_support::child door = start_door(connection, write_door32(folder.path(), connection, 10));
    close(connection);  // the door's alone now

    const test_support::result called = caller.wait(30s);
    ASSERT_EQ(called.status(), 0) << called.describe() << "\n" << called.err;
    const caller_report report = read_report(called.out);
    ASSERT_TRUE(report.ended);
    EXPECT_TRUE(report.hung_up);
    EXPECT_EQ(report.ff_bytes, 0) << "bytes FFh from the door";

    ASSERT_TRUE(wait_for([&] { return !door.running(); }, 10s, 50ms)) << "the door plays on to nobody";
    const test_support::result ended = door.wait(1s);
    EXPECT_EQ(ended.status(), 3) << ended.describe() << "\n" << ended.err;
    const auto lines = log_lines(ended.err, door.pid());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("hung up") != std::string::npos; }),
              1)
        << "one line says the caller hung up:\n"
        << ended.err;
}

// The exit screen alone, with nothing of the picture before it: for a
// caller with no minutes left, and for a terminal too small for the
// picture (40 x 15 at least), where its rows are cut at the width.
struct exit_only_case {
    const char* name;
    int minutes;
    int columns, rows;
};
void PrintTo(const exit_only_case& c, std::ostream* os) { *os << c.name; }

class DoorWebTerminalExitOnly : public testing::TestWithParam<exit_only_case> {
protected:
    void SetUp() override {
        if (auto missing = web_terminal_missing()) GTEST_SKIP() << *missing;
    }
};

TEST_P(DoorWebTerminalExitOnly, ShowsOnlyTheExitScreen) {
    const exit_only_case& c = GetParam();
    listener board;
    ASSERT_NE(board.port(), 0);
    temp_folder folder;
    // A snapshot well after the exit screen has come, while the board still
    // holds the connection.
    test_support::child caller = start_web_terminal(
        board.port(),
        {"--size", std::to_string(c.columns) + "x" + std::to_string(c.rows), "--snap-at", "3000"});
    const int connection = board.accept_caller(30s);
    ASSERT_GE(connection, 0) << "the web terminal never connected";
    const fs::path log = folder.path() / "door.log";
    test_support::child door =
        start_door(connection, write_door32(folder.path(), connection, c.minutes), {"--log", log.string()});
    ASSERT_TRUE(wait_for([&] { return !door.running(); }, 30s, 50ms)) << "the door plays";
    const test_support::result ended = door.wait(1s);
    EXPECT_EQ(ended.status(), 0) << ended.describe() << "\n" << ended.err << read_file(log);
    log_lines(read_file(log), door.pid());
    std::this_thread::sleep_for(3500ms);  // past the caller's snapshot
    close(connection);

    const test_support::result called = caller.wait(30s);
    ASSERT_EQ(called.status(), 0) << called.describe() << "\n" << called.err;
    const caller_report report = read_report(called.out);
    ASSERT_TRUE(report.ended);
    EXPECT_EQ(report.ff_bytes, 0) << "bytes FFh from the door";
    ASSERT_EQ(report.shots.size(), 2u);
    for (const screen_shot& s : report.shots) {
        SCOPED_TRACE(s.name);
        ASSERT_NO_FATAL_FAILURE(expect_exit_screen(s));
        EXPECT_EQ(s.cursor_row, 10);
        EXPECT_EQ(s.cursor_column, 1);
        // Nothing of the picture: below the exit screen the screen is blank.
        for (std::size_t row = 9; row < s.glyphs.size(); ++row)
            EXPECT_EQ(s.glyphs[row], std::u32string(s.glyphs[row].size(), U' ')) << "row " << row + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Callers, DoorWebTerminalExitOnly,
                         testing::Values(exit_only_case{"no_minutes_left", 0, 100, 30},
                                         exit_only_case{"minutes_below_zero", -5, 100, 30},
                                         exit_only_case{"terminal_too_small_30x12", 10, 30, 12}),
                         [](const testing::TestParamInfo<exit_only_case>& i) {
                             return std::string(i.param.name);
                         });

// ---------------------------------------------------------------------------
// Debian's telnet client in a tmux pane (a UTF-8 terminal, so the door is
// told --utf8).

// A tmux server of its own with one pane of `columns` x `rows` running
// `command` through sh; the pane stays after it ends.
class tmux_pane {
public:
    tmux_pane(int columns, int rows, const std::string& command) {
        socket_ = (folder_.path() / "tmux").string();
        started_ =
            tmux({"new-session", "-d", "-s", "door", "-x", std::to_string(columns), "-y",
                  std::to_string(rows), "--", "sh", "-c",
                  command + "; echo $? > '" + (folder_.path() / "status").string() + "'; exec sleep 600"})
                .status() == 0;
    }
    ~tmux_pane() { tmux({"kill-server"}); }
    tmux_pane(const tmux_pane&) = delete;
    tmux_pane& operator=(const tmux_pane&) = delete;

    bool started() const { return started_; }
    test_support::result tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {TMUX_PROGRAM, "-S", socket_, "-f", "/dev/null"});
        test_support::options o;
        o.err = test_support::stream::inherit();
        return test_support::run(args, o, 30s);
    }
    std::string format(const std::string& f) {
        std::string s = tmux({"display-message", "-p", "-t", "door", f}).out;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }
    std::vector<std::string> text_rows() {
        std::vector<std::string> rows;
        std::istringstream in(tmux({"capture-pane", "-p", "-N", "-t", "door"}).out);
        for (std::string line; std::getline(in, line);) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            rows.push_back(line);
        }
        return rows;
    }
    bool shows(std::string_view text) {
        for (const auto& row : text_rows())
            if (row.find(text) != std::string::npos) return true;
        return false;
    }
    bool ended() { return fs::exists(folder_.path() / "status"); }

private:
    temp_folder folder_;
    std::string socket_;
    bool started_ = false;
};

// telnet answers the board's negotiation (and asks its own) with IAC DO and
// WILL, and sends its window size as NAWS, again when the pane is resized:
// all of it reaches the door, which takes it as commands and plays on until
// a key comes through telnet. Then the pane shows the exit screen.
TEST(DoorTelnet, NegotiationIsNoKeyAndAKeyEndsIt) {
    if (std::string(TELNET_PROGRAM).empty()) GTEST_SKIP() << "no telnet on PATH (Debian's package telnet)";
    if (std::string(TMUX_PROGRAM).empty()) GTEST_SKIP() << "no tmux on PATH";
    listener board;
    ASSERT_NE(board.port(), 0);
    temp_folder folder;
    tmux_pane pane(100, 30, std::string(TELNET_PROGRAM) + " 127.0.0.1 " + std::to_string(board.port()));
    ASSERT_TRUE(pane.started());
    const int connection = board.accept_caller(30s);
    ASSERT_GE(connection, 0) << "telnet never connected";
    // As a board does before a door: it will echo and suppress go-ahead (so
    // telnet sends each key as typed) and asks for the window size. telnet's
    // answers come after this and are the door's to read.
    ASSERT_TRUE(send_all(connection, "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x1f"));
    const fs::path log = folder.path() / "door.log";
    test_support::child door = start_door(connection, write_door32(folder.path(), connection, 10),
                                          {"--utf8", "--log", log.string()});

    ASSERT_TRUE(wait_for([&] { return pane.shows("\u2580") || !door.running(); }, 30s, 50ms))
        << "no half blocks in the pane";
    // NAWS again, mid-scroller, its size bytes 78h 20h: "x" and a space,
    // were they taken as keys.
    pane.tmux({"resize-window", "-t", "door", "-x", "120", "-y", "32"});
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(door.running()) << "the door ended without a key: " << door.wait(1s).describe() << "\n"
                                << door.wait(1s).err;

    pane.tmux({"send-keys", "-t", "door", "x"});
    ASSERT_TRUE(wait_for([&] { return !door.running(); }, 60s, 50ms)) << "the key did not end the door";
    const test_support::result ended = door.wait(1s);
    EXPECT_EQ(ended.status(), 0) << ended.describe() << "\n" << ended.err << read_file(log);
    log_lines(read_file(log), door.pid());

    const auto rows = pane.text_rows();
    ASSERT_GE(rows.size(), 9u);
    for (int row = 0; row < 9; ++row) {
        std::string line;
        for (int column = 0; column < 80; ++column)
            line += platform::cp437_to_utf8(exit_screen[static_cast<std::size_t>((row * 80 + column) * 2)]);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        EXPECT_EQ(rows[static_cast<std::size_t>(row)], line) << "row " << row + 1;
    }
    EXPECT_EQ(pane.format("#{cursor_x},#{cursor_y}"), "0,9") << "cursor at column 1 of row 10";
    const auto left = read_now(connection);
    ASSERT_TRUE(left.has_value()) << "the connection ended with the door";
    EXPECT_EQ(*left, "") << "bytes the door left unread";

    // The board hangs up: telnet says so and ends.
    close(connection);
    EXPECT_TRUE(wait_for([&] { return pane.ended(); }, 30s, 50ms)) << "telnet still connected";
}

}  // namespace
