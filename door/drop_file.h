// The drop file a board starts the door with: DOOR32.SYS (11 lines) or
// DOOR.SYS (the 52-line GAP format; the older 31-line one reads the same),
// read and checked.
//
// DOOR32.SYS, as the door reads it (Door32 revision 1):
//   1 comm type: 0 local, 2 telnet (1, serial, is refused: not supported here)
//   2 the socket handle: an inherited file descriptor (ignored when local)
//   3 baud rate (0: unknown / local)
//   6 the user's real name (7, the handle, where 6 is empty)
//   9 minutes left
//  10 emulation: 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max Graphics
//  11 the node number
// DOOR.SYS: 1 "COMn:" (COM0: local), 2 baud, 4 node, 10 the user's full
// name, 19 minutes left (18, seconds left, is not read), 20 graphics: GR
// ANSI, NG or 7E ASCII, RIP RIP. It names no socket: the door then plays on
// standard input and output.
//
// Either: lines end in CR LF or LF; trailing spaces and tabs (and a DOS
// end-of-file mark, ^Z, after the last line) are dropped; lines past the
// last one read are ignored. Numbers are whole decimal numbers (spaces
// around them allowed), '-' only on the minutes. Minutes <= 0 are 0; above
// 1440 (a day) they are taken as seconds, as some boards write, divided by
// 60 rounding up, and at most 1440.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace door {

enum class comm_type { local, telnet };
enum class emulation { ascii, ansi, avatar, rip, max_graphics };

struct drop_file {
    comm_type comm = comm_type::local;
    int handle = -1;        // the socket's file descriptor; -1 local or DOOR.SYS
    long baud = 0;          // as given; 0 unknown / local
    std::string user_name;  // for the log only
    int minutes_left = 0;   // 0..1440
    emulation emu = emulation::ansi;
    std::string node;  // as text, for the log
};

// The file as given, or one message of what is wrong ("line 2: the socket
// handle "x" is not a number"): no trailing newline, no program name.
struct drop_file_read {
    std::optional<drop_file> file;
    std::string error;
};

drop_file_read parse_door32_sys(std::string_view text);
drop_file_read parse_door_sys(std::string_view text);

// The most a drop file may hold.
inline constexpr std::size_t largest_drop_file = 64 * 1024;

// Reads the file at `path` and parses it: DOOR.SYS where the file's name is
// DOOR.SYS (any case) or its first line is "COMn:", else DOOR32.SYS. The
// error names the path: it cannot be opened (with strerror), it is no
// regular file, it is larger than largest_drop_file, or what parsing said.
drop_file_read read_drop_file(const std::string& path);

}  // namespace door
