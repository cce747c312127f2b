// The window display's timing log: the lines the bench and the window tests
// read, and its fixed room (noting never allocates on the real-time path).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pacer.h"
#include "window_timing.h"

namespace {

namespace fs = std::filesystem;
using platform::timing_log;

// The process id in the name keeps test processes running at the same time off each other's files.
fs::path scratch_file(const char* name) {
    return fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
}

// A file that cannot be opened gives no lines, so the callers' size assertions stop the test
// before any line is indexed.
std::vector<std::string> lines_of(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(WindowTimingLog, WritesClocksThenWakesThenPresents) {
    const fs::path path = scratch_file("window-timing");
    const std::int64_t before = platform::monotonic_ns();
    {
        timing_log log(path.c_str());
        ASSERT_TRUE(log.kept());
        log.note_wake(101, 1'000'000'123, 1'000'050'456);
        log.note_present(101, 3);
        log.note_wake(102, 1'014'268'123, 1'014'300'000);
        // A presentation of no rectangles must still leave its record.
        log.note_present(102, 0);
        log.write();
    }
    const std::int64_t after = platform::monotonic_ns();
    const std::vector<std::string> lines = lines_of(path);
    fs::remove(path);
    // One clocks line, two wakes and two presents.
    ASSERT_EQ(lines.size(), 5u);

    std::istringstream clocks(lines[0]);
    std::string word;
    std::int64_t monotonic = 0, realtime = 0;
    clocks >> word >> monotonic >> realtime;
    EXPECT_EQ(word, "clocks");
    EXPECT_GE(monotonic, before);
    EXPECT_LE(monotonic, after);
    EXPECT_GT(realtime, monotonic);  // the wall clock counts from 1970, the monotonic one from boot

    EXPECT_EQ(lines[1], "wake 101 1000000123 1000050456");
    EXPECT_EQ(lines[2], "wake 102 1014268123 1014300000");
    for (std::size_t i = 3; i < 5; ++i) {
        std::istringstream present(lines[i]);
        std::uint64_t refresh = 0;
        std::int64_t at = 0;
        // Starts at -1 so that a missing field cannot pass for the 0 expected of refresh 102.
        int rectangles = -1;
        present >> word >> refresh >> at >> rectangles;
        EXPECT_EQ(word, "present") << lines[i];
        EXPECT_EQ(refresh, 98 + i);
        EXPECT_GE(at, before);
        // Presents are stamped when noted, and the clocks are read later, so no stamp may pass the
        // clocks line's monotonic time.
        EXPECT_LE(at, monotonic);
        EXPECT_EQ(rectangles, i == 3 ? 3 : 0);
        EXPECT_TRUE(present.eof() || (present >> std::ws).eof()) << lines[i];
    }
}

TEST(WindowTimingLog, KeepsAFixedNumberOfRecordsOfEachKind) {
    const fs::path path = scratch_file("window-timing-full");
    timing_log log(path.c_str());
    // More than the 65,536 records kept of each kind: the last 4,464 of each are dropped.
    constexpr int noted = 70'000;
    for (int i = 1; i <= noted; ++i) {
        log.note_wake(static_cast<std::uint64_t>(i), i, i);
        log.note_present(static_cast<std::uint64_t>(i), 1);
    }
    // The log is still alive when the file is read back, so the lines must be there once this
    // returns, without waiting for the destructor.
    log.write();
    const std::vector<std::string> lines = lines_of(path);
    fs::remove(path);
    ASSERT_EQ(lines.size(), 1u + 2u * 65'536u);
    // The clocks line is index 0, so wake n is at index n and the presents start at 65,537.
    EXPECT_EQ(lines[65'536], "wake 65536 65536 65536");  // the first ones are kept
    EXPECT_EQ(lines[65'537].rfind("present 1 ", 0), 0u);
}

TEST(WindowTimingLog, WithoutAPathNothingIsKeptOrWritten) {
    // The cast gives the list one element type; a bare nullptr beside a string literal would not
    // compile.
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        timing_log log(path);
        EXPECT_FALSE(log.kept());
        log.note_wake(1, 2, 3);
        log.note_present(1, 1);
        log.write();  // nowhere to write: nothing happens
    }
}

}  // namespace
