// The door's drop files: DOOR32.SYS and DOOR.SYS texts parsed (a table of
// good and bad ones, each with LF and with CR LF line ends), and
// read_drop_file on real files: missing, a folder, too big, either format
// found by name or by its first line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "drop_file.h"

namespace {

namespace fs = std::filesystem;
using door::comm_type;
using door::emulation;

// The lines joined with `end` after each.
std::string text_of(const std::vector<std::string>& lines, const std::string& end) {
    std::string text;
    for (const auto& line : lines) text += line + end;
    return text;
}

// A DOOR32.SYS as a telnet board writes it, line `n` (1-based) replaced
// where `n` is given; with `count` its first lines only.
std::vector<std::string> door32(std::size_t n = 0, const std::string& line = {}, std::size_t count = 11) {
    std::vector<std::string> lines = {
        "2", "7", "38400", "Cobalt Lighthouse BBS", "12", "Ada Lovelace", "ada", "100", "58", "1", "3"};
    if (n > 0) lines[n - 1] = line;
    lines.resize(count);
    return lines;
}

// A DOOR.SYS of 52 lines as GAP's sample, line `n` replaced.
std::vector<std::string> door_sys(std::size_t n = 0, const std::string& line = {}, std::size_t count = 52) {
    std::vector<std::string> lines = {"COM1:",
                                      "2400",
                                      "8",
                                      "4",
                                      "19200",
                                      "Y",
                                      "Y",
                                      "Y",
                                      "Y",
                                      "Rick Greer",
                                      "Lewisville, Tx.",
                                      "214 221-7814",
                                      "214 221-7814",
                                      "PASSWORD",
                                      "110",
                                      "1456",
                                      "03/14/88",
                                      "7560",
                                      "126",
                                      "GR",
                                      "23",
                                      "Y",
                                      "1,2,3,4,5,6,7",
                                      "7",
                                      "01/01/99",
                                      "1",
                                      "Y",
                                      "0",
                                      "0",
                                      "0",
                                      "999999",
                                      "10/22/88",
                                      "G:\\GAP\\MAIN",
                                      "G:\\GAP\\GEN",
                                      "Michael",
                                      "Stud",
                                      "00:05",
                                      "Y",
                                      "N",
                                      "Y",
                                      "14",
                                      "1",
                                      "01/01/99",
                                      "10:00",
                                      "10:00",
                                      "32768",
                                      "0",
                                      "0",
                                      "0",
                                      "None",
                                      "0",
                                      "0"};
    if (n > 0) lines[n - 1] = line;
    lines.resize(count);
    return lines;
}

struct good_case {
    const char* name;
    std::vector<std::string> lines;
    door::drop_file want;
};

door::drop_file telnet(int handle, int minutes, emulation emu = emulation::ansi, long baud = 38400) {
    door::drop_file f;
    f.comm = comm_type::telnet;
    f.handle = handle;
    f.baud = baud;
    f.user_name = "Ada Lovelace";
    f.minutes_left = minutes;
    f.emu = emu;
    f.node = "3";
    return f;
}

door::drop_file local_file(int minutes) {
    door::drop_file f = telnet(-1, minutes);
    f.comm = comm_type::local;
    return f;
}

void expect_same(const door::drop_file& got, const door::drop_file& want) {
    EXPECT_EQ(got.comm, want.comm);
    EXPECT_EQ(got.handle, want.handle);
    EXPECT_EQ(got.baud, want.baud);
    EXPECT_EQ(got.user_name, want.user_name);
    EXPECT_EQ(got.minutes_left, want.minutes_left);
    EXPECT_EQ(got.emu, want.emu);
    EXPECT_EQ(got.node, want.node);
}

std::vector<good_case> good_door32() {
    door::drop_file alias = telnet(7, 58);
    alias.user_name = "ada";
    door::drop_file unknown_baud = telnet(7, 58, emulation::ansi, 0);
    return {
        {"telnet", door32(), telnet(7, 58)},
        {"local", door32(1, "0", 11), local_file(58)},
        {"local_with_handle_minus_one",
         [] {
             auto l = door32(1, "0");
             l[1] = "-1";
             return l;
         }(),
         local_file(58)},
        {"trailing_blanks",
         [] {
             auto l = door32();
             for (auto& s : l) s += " \t ";
             return l;
         }(),
         telnet(7, 58)},
        {"lines_past_eleven",
         [] {
             auto l = door32();
             l.push_back("extra");
             l.push_back("more");
             return l;
         }(),
         telnet(7, 58)},
        {"socket_zero", door32(2, "0"), telnet(0, 58)},
        {"baud_zero", door32(3, "0"), unknown_baud},
        {"no_real_name_gives_alias", door32(6, ""), alias},
        {"minutes_zero", door32(9, "0"), telnet(7, 0)},
        {"minutes_negative", door32(9, "-5"), telnet(7, 0)},
        {"minutes_a_day", door32(9, "1440"), telnet(7, 1440)},
        {"minutes_in_seconds", door32(9, "3600"), telnet(7, 60)},
        {"seconds_round_up", door32(9, "3601"), telnet(7, 61)},
        {"seconds_above_a_day", door32(9, "999999"), telnet(7, 1440)},
        {"emulation_ascii", door32(10, "0"), telnet(7, 58, emulation::ascii)},
        {"emulation_avatar", door32(10, "2"), telnet(7, 58, emulation::avatar)},
        {"emulation_rip", door32(10, "3"), telnet(7, 58, emulation::rip)},
        {"emulation_max_graphics", door32(10, "4"), telnet(7, 58, emulation::max_graphics)},
    };
}

struct bad_case {
    const char* name;
    std::vector<std::string> lines;
    std::string error;
};

std::vector<bad_case> bad_door32() {
    return {
        {"empty", {}, "the file is empty"},
        {"too_short", door32(0, {}, 8),
         "line 9 (minutes left) is missing: the file has 8 lines, DOOR32.SYS has 11"},
        {"one_line", door32(0, {}, 1),
         "line 2 (socket handle) is missing: the file has 1 line, DOOR32.SYS has 11"},
        {"no_node", door32(0, {}, 10),
         "line 11 (node number) is missing: the file has 10 lines, DOOR32.SYS has 11"},
        {"comm_serial", door32(1, "1"),
         "line 1: comm type 1 (serial) is not supported: only 0 (local) and 2 (telnet)"},
        {"comm_three", door32(1, "3"), "line 1: the comm type \"3\" is not 0 (local) or 2 (telnet)"},
        {"comm_word", door32(1, "telnet"), "line 1: the comm type \"telnet\" is not a number"},
        {"handle_word", door32(2, "sock"), "line 2: the socket handle \"sock\" is not a number"},
        {"handle_empty", door32(2, ""), "line 2: the socket handle \"\" is not a number"},
        {"handle_fraction", door32(2, "7.5"), "line 2: the socket handle \"7.5\" is not a number"},
        {"handle_plus", door32(2, "+7"), "line 2: the socket handle \"+7\" is not a number"},
        {"handle_hex", door32(2, "0x7"), "line 2: the socket handle \"0x7\" is not a number"},
        {"handle_negative_on_telnet", door32(2, "-1"),
         "line 2: the socket handle \"-1\" is negative: a telnet session needs a socket"},
        {"handle_huge", door32(2, "99999999999"),
         "line 2: the socket handle \"99999999999\" is out of range"},
        {"handle_beyond_long_long", door32(2, "99999999999999999999999"),
         "line 2: the socket handle \"99999999999999999999999\" is not a number"},
        {"baud_negative", door32(3, "-2400"), "line 3: the baud rate \"-2400\" is negative"},
        {"baud_word", door32(3, "fast"), "line 3: the baud rate \"fast\" is not a number"},
        {"minutes_word", door32(9, "lots"), "line 9: the minutes left \"lots\" is not a number"},
        {"minutes_lone_minus", door32(9, "-"), "line 9: the minutes left \"-\" is not a number"},
        {"emulation_five", door32(10, "5"),
         "line 10: the emulation \"5\" is not 0 to 4 (ASCII, ANSI, Avatar, RIP, Max Graphics)"},
        {"emulation_negative", door32(10, "-1"),
         "line 10: the emulation \"-1\" is not 0 to 4 (ASCII, ANSI, Avatar, RIP, Max Graphics)"},
        {"emulation_word", door32(10, "ANSI"), "line 10: the emulation \"ANSI\" is not a number"},
        {"control_bytes_shown_as_question_marks", door32(2, "\x01\xff"),
         "line 2: the socket handle \"??\" is not a number"},
    };
}

struct line_end {
    const char* name;
    const char* end;
};
const line_end line_ends[] = {{"lf", "\n"}, {"crlf", "\r\n"}};

// A case's name: the text's, then the line end's.
template <typename Case>
std::string case_name(const testing::TestParamInfo<std::tuple<Case, line_end>>& param) {
    return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
}

class DropFileDoor32Good : public testing::TestWithParam<std::tuple<good_case, line_end>> {};
TEST_P(DropFileDoor32Good, Parses) {
    const auto& [c, end] = GetParam();
    auto read = door::parse_door32_sys(text_of(c.lines, end.end));
    ASSERT_TRUE(read.file) << read.error;
    EXPECT_EQ(read.error, "");
    expect_same(*read.file, c.want);
}
INSTANTIATE_TEST_SUITE_P(Cases, DropFileDoor32Good,
                         testing::Combine(testing::ValuesIn(good_door32()), testing::ValuesIn(line_ends)),
                         case_name<good_case>);

class DropFileDoor32Bad : public testing::TestWithParam<std::tuple<bad_case, line_end>> {};
TEST_P(DropFileDoor32Bad, IsRefused) {
    const auto& [c, end] = GetParam();
    auto read = door::parse_door32_sys(text_of(c.lines, end.end));
    EXPECT_FALSE(read.file);
    EXPECT_EQ(read.error, c.error);
}
INSTANTIATE_TEST_SUITE_P(Cases, DropFileDoor32Bad,
                         testing::Combine(testing::ValuesIn(bad_door32()), testing::ValuesIn(line_ends)),
                         case_name<bad_case>);

TEST(DropFileDoor32, LastLineWithoutLineEnd) {
    std::string text = text_of(door32(), "\r\n");
    text.resize(text.size() - 2);
    auto read = door::parse_door32_sys(text);
    ASSERT_TRUE(read.file) << read.error;
    EXPECT_EQ(read.file->node, "3");
}

TEST(DropFileDoor32, DosEndOfFileMarkEndsTheText) {
    auto read = door::parse_door32_sys(text_of(door32(), "\r\n") + "\x1A");
    ASSERT_TRUE(read.file) << read.error;
    EXPECT_EQ(read.file->node, "3");
    // Before line 11, it cuts the file short.
    auto cut = door::parse_door32_sys(text_of(door32(0, {}, 10), "\r\n") + "\x1A" + "3\r\n");
    EXPECT_FALSE(cut.file);
    EXPECT_EQ(cut.error, "line 11 (node number) is missing: the file has 10 lines, DOOR32.SYS has 11");
}

TEST(DropFileDoor32, NumbersMayHaveLeadingBlanks) {
    auto read = door::parse_door32_sys(text_of(door32(2, "  7"), "\n"));
    ASSERT_TRUE(read.file) << read.error;
    EXPECT_EQ(read.file->handle, 7);
}

std::vector<good_case> good_door_sys() {
    door::drop_file gap;
    gap.comm = comm_type::local;
    gap.baud = 2400;
    gap.user_name = "Rick Greer";
    gap.minutes_left = 126;
    gap.emu = emulation::ansi;
    gap.node = "4";
    auto with = [&](auto change) {
        door::drop_file f = gap;
        change(f);
        return f;
    };
    return {
        {"gap_sample", door_sys(), gap},
        {"old_31_lines", door_sys(0, {}, 31), gap},
        {"just_20_lines", door_sys(0, {}, 20), gap},
        {"local_com0", door_sys(1, "COM0:"), gap},
        {"lower_case_no_colon", door_sys(1, "com2"), gap},
        {"non_graphics", door_sys(20, "NG"), with([](auto& f) { f.emu = emulation::ascii; })},
        {"seven_even", door_sys(20, "7E"), with([](auto& f) { f.emu = emulation::ascii; })},
        {"rip", door_sys(20, "RIP"), with([](auto& f) { f.emu = emulation::rip; })},
        {"graphics_lower_case", door_sys(20, "gr"), gap},
        {"minutes_in_seconds", door_sys(19, "7560"), gap},
        {"minutes_zero", door_sys(19, "0"), with([](auto& f) { f.minutes_left = 0; })},
        {"baud_zero", door_sys(2, "0"), with([](auto& f) { f.baud = 0; })},
    };
}

std::vector<bad_case> bad_door_sys() {
    return {
        {"empty", {}, "the file is empty"},
        {"too_short", door_sys(0, {}, 19),
         "line 20 (graphics mode) is missing: the file has 19 lines, DOOR.SYS has 20"},
        {"port_word", door_sys(1, "LOCAL"), "line 1: the comm port \"LOCAL\" is not COMn: (COM0: local)"},
        {"port_no_number", door_sys(1, "COM:"), "line 1: the comm port \"COM:\" is not COMn: (COM0: local)"},
        {"baud_word", door_sys(2, "2400 BAUD"), "line 2: the baud rate \"2400 BAUD\" is not a number"},
        {"baud_negative", door_sys(2, "-1"), "line 2: the baud rate \"-1\" is negative"},
        {"minutes_word", door_sys(19, "many"), "line 19: the minutes left \"many\" is not a number"},
        {"graphics_unknown", door_sys(20, "YES"),
         "line 20: the graphics mode \"YES\" is not GR, NG, 7E or RIP"},
    };
}

class DropFileDoorSysGood : public testing::TestWithParam<std::tuple<good_case, line_end>> {};
TEST_P(DropFileDoorSysGood, Parses) {
    const auto& [c, end] = GetParam();
    auto read = door::parse_door_sys(text_of(c.lines, end.end));
    ASSERT_TRUE(read.file) << read.error;
    expect_same(*read.file, c.want);
}
INSTANTIATE_TEST_SUITE_P(Cases, DropFileDoorSysGood,
                         testing::Combine(testing::ValuesIn(good_door_sys()), testing::ValuesIn(line_ends)),
                         case_name<good_case>);

class DropFileDoorSysBad : public testing::TestWithParam<std::tuple<bad_case, line_end>> {};
TEST_P(DropFileDoorSysBad, IsRefused) {
    const auto& [c, end] = GetParam();
    auto read = door::parse_door_sys(text_of(c.lines, end.end));
    EXPECT_FALSE(read.file);
    EXPECT_EQ(read.error, c.error);
}
INSTANTIATE_TEST_SUITE_P(Cases, DropFileDoorSysBad,
                         testing::Combine(testing::ValuesIn(bad_door_sys()), testing::ValuesIn(line_ends)),
                         case_name<bad_case>);

// A folder of the test's own, removed afterwards.
class DropFileRead : public testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() /
               ("drop-file-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& text) {
        fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    fs::path dir_;
};

TEST_F(DropFileRead, Door32SysByContent) {
    auto read = door::read_drop_file(write("door32.sys", text_of(door32(), "\r\n")));
    ASSERT_TRUE(read.file) << read.error;
    EXPECT_EQ(read.file->comm, comm_type::telnet);
    EXPECT_EQ(read.file->handle, 7);
}

TEST_F(DropFileRead, DoorSysByName) {
    // Any case; a first line that is not COMn: is then an error of DOOR.SYS's.
    auto read = door::read_drop_file(write("Door.Sys", text_of(door_sys(), "\r\n")));
    ASSERT_TRUE(read.file) << read.error;
    EXPECT_EQ(read.file->user_name, "Rick Greer");
    auto bad = door::read_drop_file(write("DOOR.SYS", text_of(door32(), "\r\n")));
    EXPECT_FALSE(bad.file);
    EXPECT_EQ(bad.error,
              (dir_ / "DOOR.SYS").string() + ": line 1: the comm port \"2\" is not COMn: (COM0: local)");
}

TEST_F(DropFileRead, DoorSysByFirstLine) {
    auto read = door::read_drop_file(write("drop.txt", text_of(door_sys(), "\n")));
    ASSERT_TRUE(read.file) << read.error;
    EXPECT_EQ(read.file->minutes_left, 126);
    EXPECT_EQ(read.file->handle, -1);
}

TEST_F(DropFileRead, ErrorsNameThePath) {
    std::string path = write("door32.sys", text_of(door32(2, "x"), "\n"));
    auto read = door::read_drop_file(path);
    EXPECT_FALSE(read.file);
    EXPECT_EQ(read.error, path + ": line 2: the socket handle \"x\" is not a number");
}

TEST_F(DropFileRead, Missing) {
    std::string path = (dir_ / "door32.sys").string();
    auto read = door::read_drop_file(path);
    EXPECT_FALSE(read.file);
    EXPECT_EQ(read.error, "cannot open " + path + ": No such file or directory");
}

TEST_F(DropFileRead, Folder) {
    auto read = door::read_drop_file(dir_.string());
    EXPECT_FALSE(read.file);
    EXPECT_EQ(read.error, dir_.string() + " is not a regular file");
}

TEST_F(DropFileRead, Fifo) {
    std::string path = (dir_ / "door32.sys").string();
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    auto read = door::read_drop_file(path);  // does not wait for a writer
    EXPECT_FALSE(read.file);
    EXPECT_EQ(read.error, path + " is not a regular file");
}

TEST_F(DropFileRead, TooBig) {
    std::string text = text_of(door32(), "\r\n");
    // Exactly 64 KiB is read; one byte more is refused.
    std::string at_limit = text + std::string(door::largest_drop_file - text.size(), ' ');
    auto fits = door::read_drop_file(write("door32.sys", at_limit));
    EXPECT_TRUE(fits.file) << fits.error;
    std::string path = write("big.sys", at_limit + " ");
    auto read = door::read_drop_file(path);
    EXPECT_FALSE(read.file);
    EXPECT_EQ(read.error, path + " is larger than 64 KiB: it is no drop file");
}

TEST_F(DropFileRead, Unreadable) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    std::string path = write("door32.sys", text_of(door32(), "\n"));
    fs::permissions(path, fs::perms::none);
    auto read = door::read_drop_file(path);
    EXPECT_FALSE(read.file);
    EXPECT_EQ(read.error, "cannot open " + path + ": Permission denied");
}

}  // namespace
