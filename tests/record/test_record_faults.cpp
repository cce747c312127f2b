// The recorder against what goes wrong: what --force may replace, outputs
// that cannot be written found before the intro plays, --key-at outside the
// time a key can end the intro, signals while ffmpeg does not read, planted
// and left-over temporary names, ffmpeg's failures, full disks, names too
// long, and standard output that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <regex>
#include <thread>

#include "intro_program.h"
#include "record_support.h"
#include "wait_for.h"

namespace {

namespace fs = std::filesystem;
using platform::refresh_hz;
using record_test::names_in;
using record_test::one_line;
using record_test::run_recorder;
using record_test::scratch_folder;
using namespace std::chrono_literals;

std::string text_of(const fs::path& p) {
    const std::vector<std::uint8_t> b = record_test::read_file(p);
    return {b.begin(), b.end()};
}

// The recorder's staging folders in `folder`.
std::vector<std::string> staging_in(const fs::path& folder) {
    std::vector<std::string> found;
    for (const std::string& n : names_in(folder))
        if (n.find(".bbs-intro-record-") != std::string::npos) found.push_back(n);
    return found;
}

// ---- --force: a file, or a folder of nothing but frames ----

enum class standing {
    file,
    frame_folder,
    empty_folder,
    foreign_folder,
    folder_with_subfolder,
    linked_frame,
    link_to_folder,  // the link is replaced; where it points is not touched
    link_to_file,
};

struct force_case {
    const char* name;
    const char* output;
    standing there;
    bool replaceable;
};

void PrintTo(const force_case& c, std::ostream* os) { *os << c.name; }

class RecordForceOnto : public testing::TestWithParam<force_case> {};

TEST_P(RecordForceOnto, ReplacesOnlyWhatTheRecorderCouldHaveWritten) {
    const force_case& c = GetParam();
    scratch_folder folder, elsewhere;
    const fs::path target = folder.path / c.output;
    std::vector<fs::path> kept;  // what must survive a refusal
    switch (c.there) {
        case standing::file:
            std::ofstream(target) << "old";
            break;
        case standing::empty_folder:
            fs::create_directory(target);
            break;
        case standing::link_to_folder:
            fs::create_directory(elsewhere.path / "linked");
            std::ofstream(elsewhere.path / "linked" / "mine.txt") << "mine";
            fs::create_directory_symlink(elsewhere.path / "linked", target);
            kept.push_back(elsewhere.path / "linked" / "mine.txt");
            break;
        case standing::link_to_file:
            std::ofstream(elsewhere.path / "mine.png") << "mine";
            fs::create_symlink(elsewhere.path / "mine.png", target);
            kept.push_back(elsewhere.path / "mine.png");
            break;
        case standing::frame_folder:
        case standing::foreign_folder:
        case standing::folder_with_subfolder:
        case standing::linked_frame:
            fs::create_directory(target);
            std::ofstream(target / "frame-000099.png") << "old frame";
            kept.push_back(target / "frame-000099.png");
            if (c.there == standing::foreign_folder) kept.push_back(target / "holiday.jpg");
            if (c.there == standing::folder_with_subfolder) kept.push_back(target / "frame-000100.png" / "x");
            if (c.there == standing::linked_frame) {
                std::ofstream(elsewhere.path / "mine.png") << "mine";
                fs::create_symlink(elsewhere.path / "mine.png", target / "frame-000001.png");
                kept.push_back(elsewhere.path / "mine.png");
            }
            if (c.there == standing::foreign_folder) std::ofstream(target / "holiday.jpg") << "mine";
            if (c.there == standing::folder_with_subfolder) {
                fs::create_directory(target / "frame-000100.png");
                std::ofstream(target / "frame-000100.png" / "x") << "mine";
            }
            break;
    }
    const auto without = run_recorder({"--to", "0.2", c.output}, folder.path);
    EXPECT_EQ(without.status(), 1);
    one_line(without.err);
    if (c.there == standing::file) {
        EXPECT_EQ(text_of(target), "old");
    }
    EXPECT_NE(without.err.find(c.replaceable ? "already exists (--force replaces it)" : "will not replace"),
              std::string::npos)
        << without.err;

    const auto with = run_recorder({"--force", "--to", "0.2", c.output}, folder.path);
    EXPECT_EQ(names_in(folder.path), std::vector<std::string>{fs::path(c.output).filename().string()})
        << "nothing left beside the output";
    if (!c.replaceable) {
        EXPECT_EQ(with.status(), 1);
        one_line(with.err);
        EXPECT_NE(with.err.find("will not replace " + std::string(c.output)), std::string::npos) << with.err;
        EXPECT_NE(with.err.find("more than the recorder's frames"), std::string::npos) << with.err;
        for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
        if (c.there == standing::file) {
            EXPECT_EQ(text_of(target), "old");
        }
        if (c.there == standing::linked_frame) {
            EXPECT_EQ(text_of(elsewhere.path / "mine.png"), "mine");
        }
        return;
    }
    ASSERT_EQ(with.status(), 0) << with.err;
    const bool linked = c.there == standing::link_to_folder || c.there == standing::link_to_file;
    for (const fs::path& p : kept) EXPECT_EQ(fs::exists(p), linked) << p;
    if (linked) {
        EXPECT_FALSE(fs::is_symlink(target)) << "the link itself is replaced";
        EXPECT_EQ(names_in(elsewhere.path),
                  std::vector<std::string>{c.there == standing::link_to_folder ? "linked" : "mine.png"});
    }
    if (c.there == standing::file && !fs::is_directory(target)) {
        EXPECT_NE(text_of(target), "old");
    }
    if (fs::is_directory(target)) {
        EXPECT_TRUE(fs::exists(target / "frame-000001.png"));
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::others_read, fs::perms::others_read)
            << "made as a folder of its own is, not with the staging folder's rights";
    } else {
        EXPECT_GT(fs::file_size(target), 100u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, RecordForceOnto,
    testing::Values(force_case{"FramesOverFrames", "frames", standing::frame_folder, true},
                    force_case{"FramesOverEmptyFolder", "frames", standing::empty_folder, true},
                    force_case{"FramesOverFile", "frames", standing::file, true},
                    force_case{"FramesOverALinkToAFolder", "frames", standing::link_to_folder, true},
                    force_case{"FramesOverALinkToAFile", "frames", standing::link_to_file, true},
                    force_case{"AnimationOverALinkToAFolder", "intro.png", standing::link_to_folder, true},
                    force_case{"FramesOverAFolderOfOtherFiles", "Videos", standing::foreign_folder, false},
                    force_case{"FramesOverAFolderWithAFolder", "frames", standing::folder_with_subfolder,
                               false},
                    force_case{"FramesOverALinkedFrame", "frames", standing::linked_frame, false},
                    force_case{"AnimationOverFile", "intro.png", standing::file, true},
                    force_case{"AnimationOverFrames", "odd.apng", standing::frame_folder, true},
                    force_case{"AnimationOverOtherFiles", "odd.apng", standing::foreign_folder, false}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- Outputs that cannot be written, found before anything is recorded ----

struct unwritable_case {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the unwritable folder
    const char* names;              // what the line is about, after the folder
};

void PrintTo(const unwritable_case& c, std::ostream* os) { *os << c.name; }

class RecordUnwritableOutput : public testing::TestWithParam<unwritable_case> {};

TEST_P(RecordUnwritableOutput, IsRefusedBeforeTheIntroPlaysOrFfmpegStarts) {
    const unwritable_case& c = GetParam();
    scratch_folder folder, side;
    const fs::path bad = record_test::unwritable_folder(side.path);
    fs::create_directory(folder.path / "bin");
    // An ffmpeg that notes it was started and fails.
    record_test::write_script(folder.path / "bin" / "ffmpeg", "touch \"${0%/*}/started\"\nexit 1\n");
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a[0] == '@' ? (bad / a.substr(2)).string() : a);
    const auto r = run_recorder(args, folder.path, (folder.path / "bin").string() + ":/usr/bin:/bin");
    EXPECT_EQ(r.status(), 1);
    one_line(r.err);
    EXPECT_NE(r.err.find("cannot write " + (bad / c.names).string() + ": "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(folder.path / "bin" / "started")) << "ffmpeg was started";
    EXPECT_EQ(names_in(folder.path), std::vector<std::string>{"bin"});
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, RecordUnwritableOutput,
    testing::Values(
        unwritable_case{"TextScreenBesideAVideo", {"--text-screen", "@/exit.png", "intro.mp4"}, "exit.png"},
        unwritable_case{"TextScreenBesideFrames", {"--text-screen", "@/exit.png", "frames/"}, "exit.png"},
        unwritable_case{"Video", {"@/intro.mp4"}, "intro.mp4"},
        unwritable_case{"Animation", {"@/intro.png"}, "intro.png"},
        unwritable_case{"Frames", {"@/frames/"}, "frames"}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- --key-at: from the scroller's start to what the refresh limit allows ----

// The first refresh at whose end a key ends the intro, found by trying:
// before it the scroller's first look empties the queue and the run never
// ends (it stalls at a small limit).
std::uint64_t first_key_that_counts() {
    auto ends = [](std::uint64_t k) {
        platform::headless_script script;
        script.key_at_refresh = k;
        script.refresh_limit = 12'000;
        try {
            platform::run_headless(intro_program(), std::move(script));
            return true;
        } catch (const platform::headless_stalled&) {
            return false;
        }
    };
    std::uint64_t low = 1, high = 1000;  // ends(high), and the answer is in [low, high]
    EXPECT_TRUE(ends(high));
    while (low < high) {
        const std::uint64_t mid = (low + high) / 2;
        if (ends(mid))
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

std::uint64_t key_refresh(double seconds) {
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(seconds * refresh_hz)));
}

// The earliest and latest seconds a refusal names ("from A to B").
std::pair<double, double> named_range(const std::string& err) {
    std::smatch m;
    if (!std::regex_search(err, m, std::regex(R"(from ([0-9.]+) to ([0-9.]+))"))) {
        ADD_FAILURE() << "no range in: " << err;
        return {0, 0};
    }
    return {std::stod(m[1].str()), std::stod(m[2].str())};
}

std::string two_places(double t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", t);
    return text;
}

TEST(RecordKeyAt, BeforeTheScrollerStartsIsRefusedWithTheEarliestTimeThatCounts) {
    scratch_folder folder;
    const std::uint64_t first = first_key_that_counts();
    EXPECT_GT(first, 50u) << "the reveal comes first";
    const auto early = run_recorder({"--key-at", "0.5", "a/"}, folder.path);
    EXPECT_EQ(early.status(), 2);
    one_line(early.err);
    EXPECT_NE(early.err.find("before the scroller starts"), std::string::npos) << early.err;
    const double earliest = named_range(early.err).first;
    EXPECT_GE(key_refresh(earliest), first) << earliest;
    EXPECT_LT(key_refresh(earliest - 0.01), first) << "the earliest time to a hundredth: " << earliest;

    const auto just_before = run_recorder({"--key-at", two_places(earliest - 0.01), "a/"}, folder.path);
    EXPECT_EQ(just_before.status(), 2) << just_before.err;
    EXPECT_TRUE(folder.names().empty());
    const auto counts = run_recorder({"--key-at", two_places(earliest), "a/"}, folder.path);
    ASSERT_EQ(counts.status(), 0) << counts.err;
    // The key ends the scroller at once: the fade follows within seconds.
    EXPECT_LT(names_in(folder.path / "a").size(), 600u);

    const auto help = run_recorder({"--help"}, folder.path);
    EXPECT_NE(help.out.find("from " + two_places(earliest) + ","), std::string::npos) << help.out;
}

TEST(RecordKeyAt, PastTheRefreshLimitIsRefusedWithTheLatestTimeThatEndsTheIntro) {
    scratch_folder folder;
    const auto late = run_recorder({"--key-at", "80000", "a/"}, folder.path);
    EXPECT_EQ(late.status(), 2);
    one_line(late.err);
    EXPECT_NE(late.err.find("limit of 2000000 refreshes"), std::string::npos) << late.err;
    const double latest = named_range(late.err).second;
    EXPECT_GT(latest, 28000.0);
    const auto beyond = run_recorder({"--key-at", two_places(latest + 0.01), "a/"}, folder.path);
    EXPECT_EQ(beyond.status(), 2) << beyond.err;
    EXPECT_TRUE(folder.names().empty());
    const auto help = run_recorder({"--help"}, folder.path);
    EXPECT_NE(help.out.find("to " + two_places(latest)), std::string::npos) << help.out;

    // The room the recorder leaves after the latest key is enough wherever
    // in the scroller's loop a key falls: keys across a whole pass of the
    // message, each given only that room, all end the intro.
    const std::uint64_t room = 2'000'000 - key_refresh(latest);
    std::uint64_t whole_run = 0;
    platform::headless_script plain;
    plain.on_refresh = [&](platform::machine&, std::uint64_t n, const platform::video_state&) {
        whole_run = n;
    };
    platform::run_headless(intro_program(), std::move(plain));
    for (std::uint64_t k = first_key_that_counts(); k < whole_run; k += 37) {
        platform::headless_script script;
        script.key_at_refresh = k;
        script.refresh_limit = k + room;
        EXPECT_NO_THROW(platform::run_headless(intro_program(), std::move(script)))
            << "a key at refresh " << k;
    }
}

// ---- SIGINT and SIGTERM while ffmpeg reads nothing ----

// An ffmpeg that never reads its input: a shell waiting on a child, both
// noting their process numbers beside the script.
void stalled_ffmpeg(const fs::path& bin) {
    fs::create_directory(bin);
    record_test::write_script(
        bin / "ffmpeg",
        "sleep 1000 &\necho $! > \"${0%/*}/sleep.pid\"\necho $$ > \"${0%/*}/sh.pid\"\nwait\n");
}

pid_t pid_in(const fs::path& file) {
    pid_t pid = 0;
    test_support::wait_for(
        [&] {
            std::ifstream in(file);
            return static_cast<bool>(in >> pid) && pid > 0;
        },
        120s);
    return pid;
}

struct signal_case {
    const char* name;
    int signal;
    int status;
};

void PrintTo(const signal_case& c, std::ostream* os) { *os << c.name; }

class RecordSignalWhileFfmpegStalls : public testing::TestWithParam<signal_case> {};

TEST_P(RecordSignalWhileFfmpegStalls, EndsTheRecorderAndFfmpegAndLeavesNothing) {
    const signal_case& c = GetParam();
    scratch_folder folder, logs;
    stalled_ffmpeg(folder.path / "bin");
    test_support::child recorder = record_test::start_recorder(
        {"intro.mp4"}, folder.path, (folder.path / "bin").string() + ":/usr/bin:/bin", logs.path / "err");
    const pid_t sh = pid_in(folder.path / "bin" / "sh.pid"),
                sleeper = pid_in(folder.path / "bin" / "sleep.pid");
    ASSERT_GT(sh, 0);
    ASSERT_GT(sleeper, 0);

    // While it runs: one staging folder, random-named, open to its owner only.
    const std::vector<std::string> staging = staging_in(folder.path);
    ASSERT_EQ(staging.size(), 1u);
    EXPECT_TRUE(std::regex_match(staging[0], std::regex(R"(\.intro\.mp4\.bbs-intro-record-[A-Za-z0-9]{6})")))
        << staging[0];
    struct stat st {};
    ASSERT_EQ(lstat((folder.path / staging[0]).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Give it the time to fill the pipe and block, then the signal.
    usleep(200'000);
    recorder.signal(c.signal);
    const test_support::result ended = recorder.wait(30s);
    EXPECT_EQ(ended.status(), c.status) << "-1: still running long after the signal; " << ended.describe();
    EXPECT_TRUE(test_support::wait_for([&] { return record_test::process_gone(sh); }, 30s)) << "ffmpeg";
    EXPECT_TRUE(test_support::wait_for([&] { return record_test::process_gone(sleeper); }, 30s))
        << "what ffmpeg started";
    if (!record_test::process_gone(sleeper)) kill(sleeper, SIGKILL);
    if (!record_test::process_gone(sh)) kill(sh, SIGKILL);
    EXPECT_EQ(text_of(logs.path / "err"), "bbs-intro-record: interrupted; nothing written\n");
    fs::remove_all(folder.path / "bin");
    EXPECT_TRUE(folder.names().empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, RecordSignalWhileFfmpegStalls,
                         testing::Values(signal_case{"Sigint", SIGINT, 130},
                                         signal_case{"Sigterm", SIGTERM, 143}),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Temporary names: planted links, leftovers of a killed run ----

TEST(RecordTemporaryNames, ALinkPlantedAtTheHiddenNameIsNeverWrittenThrough) {
    scratch_folder folder, victim, logs;
    test_support::child recorder =
        record_test::start_recorder({"--to", "1", "frames/"}, folder.path, std::nullopt, logs.path / "err");
    const pid_t pid = recorder.pid();
    // Keep a link to the victim's folder at the hidden names a recorder
    // with predictable names would choose, for as long as it runs.
    std::atomic<bool> running{true};
    std::thread planter([&] {
        const std::vector<fs::path> names = {folder.path / (".frames.part-" + std::to_string(pid)),
                                             folder.path / ".frames.bbs-intro-record-XXXXXX"};
        while (running)
            for (const fs::path& n : names) symlink(victim.path.c_str(), n.c_str());
    });
    const test_support::result ended = recorder.wait(300s);
    running = false;
    planter.join();
    EXPECT_EQ(ended.status(), 0) << ended.describe() << "\n" << text_of(logs.path / "err");
    EXPECT_TRUE(names_in(victim.path).empty()) << "written through the link";
    EXPECT_EQ(names_in(folder.path / "frames").size(), 71u);
}

TEST(RecordTemporaryNames, WhatAKilledRunLeftIsRemovedByTheNextAndNothingElse) {
    scratch_folder folder, logs, victim;
    stalled_ffmpeg(folder.path / "bin");
    test_support::child recorder = record_test::start_recorder(
        {"intro.mp4"}, folder.path, (folder.path / "bin").string() + ":/usr/bin:/bin", logs.path / "err");
    const pid_t sh = pid_in(folder.path / "bin" / "sh.pid"),
                sleeper = pid_in(folder.path / "bin" / "sleep.pid");
    recorder.signal(SIGKILL);
    recorder.wait(30s);
    kill(sleeper, SIGKILL);
    kill(sh, SIGKILL);
    const std::vector<std::string> left = staging_in(folder.path);
    ASSERT_EQ(left.size(), 1u) << "a killed run leaves its staging folder";

    // Look-alikes that are not the recorder's: a file, a folder holding
    // something else, a link to a folder shaped like a staging folder.
    const std::string lock = "bbs-intro-record staging folder\nintro.mp4\n";
    std::ofstream(folder.path / ".notes.bbs-intro-record-abc123") << "mine";
    fs::create_directory(folder.path / ".photos.bbs-intro-record-def456");
    std::ofstream(folder.path / ".photos.bbs-intro-record-def456" / "lock") << lock;
    std::ofstream(folder.path / ".photos.bbs-intro-record-def456" / "holiday.jpg") << "mine";
    fs::create_directory(victim.path / "new");
    std::ofstream(victim.path / "lock") << lock;
    std::ofstream(victim.path / "new" / "frame-000001.png") << "mine";
    fs::create_directory_symlink(victim.path, folder.path / ".link.bbs-intro-record-ghi789");

    const auto next = run_recorder({"--to", "0.2", "intro.png"}, folder.path);
    ASSERT_EQ(next.status(), 0) << next.err;
    EXPECT_EQ(names_in(folder.path),
              (std::vector<std::string>{".link.bbs-intro-record-ghi789", ".notes.bbs-intro-record-abc123",
                                        ".photos.bbs-intro-record-def456", "bin", "intro.png"}));
    EXPECT_EQ(names_in(folder.path / ".photos.bbs-intro-record-def456"),
              (std::vector<std::string>{"holiday.jpg", "lock"}));
    EXPECT_EQ(names_in(victim.path), (std::vector<std::string>{"lock", "new"}));
    EXPECT_EQ(names_in(victim.path / "new"), std::vector<std::string>{"frame-000001.png"});
}

TEST(RecordTemporaryNames, AFolderMovedAsideByAKilledRunIsPutBack) {
    // What a run killed between moving the old folder aside and the new one
    // in leaves (on a file system without RENAME_EXCHANGE): the old frames in
    // its staging folder, no folder at the target.
    scratch_folder folder;
    const fs::path stage = folder.path / ".frames.bbs-intro-record-Q1w2E3";
    fs::create_directories(stage / "old");
    fs::create_directories(stage / "new");
    std::ofstream(stage / "lock") << "bbs-intro-record staging folder\nframes\n";
    std::ofstream(stage / "old" / "frame-000001.png") << "the old frame";
    std::ofstream(stage / "new" / "frame-000001.png") << "the new frame";
    const auto next = run_recorder({"--to", "0.2", "intro.png"}, folder.path);
    ASSERT_EQ(next.status(), 0) << next.err;
    EXPECT_EQ(names_in(folder.path), (std::vector<std::string>{"frames", "intro.png"}));
    EXPECT_EQ(text_of(folder.path / "frames" / "frame-000001.png"), "the old frame");
}

// ---- ffmpeg failing: one line, its messages kept in a log the line names ----

struct ffmpeg_case {
    const char* name;
    const char* script;
    const char* says;     // in the one line
    bool log_kept;        // its messages, beside the target
    bool log_name_taken;  // a file of the user's has the log's name
};

void PrintTo(const ffmpeg_case& c, std::ostream* os) { *os << c.name; }

class RecordFfmpegFails : public testing::TestWithParam<ffmpeg_case> {};

TEST_P(RecordFfmpegFails, InOneLineWithItsOwnMessagesKept) {
    const ffmpeg_case& c = GetParam();
    scratch_folder folder;
    fs::create_directory(folder.path / "bin");
    record_test::write_script(folder.path / "bin" / "ffmpeg", c.script);
    if (c.log_name_taken) std::ofstream(folder.path / "intro.mp4.ffmpeg.log") << "mine";
    const auto r = run_recorder({"--to", "2", "intro.mp4"}, folder.path,
                                (folder.path / "bin").string() + ":/usr/bin:/bin");
    EXPECT_EQ(r.status(), 1);
    one_line(r.err);
    EXPECT_NE(r.err.find("ffmpeg failed to write intro.mp4 (" + std::string(c.says) + ")"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("stopped reading"), std::string::npos) << r.err;
    std::vector<std::string> expected = {"bin"};
    const std::string log = c.log_name_taken ? "intro.mp4-2.ffmpeg.log" : "intro.mp4.ffmpeg.log";
    if (c.log_name_taken) expected.push_back("intro.mp4.ffmpeg.log");
    if (c.log_kept) {
        expected.push_back(log);
        EXPECT_NE(r.err.find("; all it said is in " + log + "\n"), std::string::npos) << r.err;
        EXPECT_NE(text_of(folder.path / log).find("Unknown encoder"), std::string::npos);
        EXPECT_NE(text_of(folder.path / log).find("first of two lines"), std::string::npos);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(folder.path), expected);
    if (c.log_name_taken) {
        EXPECT_EQ(text_of(folder.path / "intro.mp4.ffmpeg.log"), "mine");
    }
}

constexpr const char* says_two_lines =
    "echo 'first of two lines' >&2\necho \"Unknown encoder 'libx264'\" >&2\nexit 1\n";

INSTANTIATE_TEST_SUITE_P(
    Failures, RecordFfmpegFails,
    testing::Values(
        ffmpeg_case{"SaysWhy", says_two_lines, "exit status 1: Unknown encoder 'libx264'", true, false},
        ffmpeg_case{"SaysWhyAndItsLogNameIsTaken", says_two_lines, "exit status 1: Unknown encoder 'libx264'",
                    true, true},
        // Reads some frames first, then gives up in silence.
        ffmpeg_case{"Silent", "head -c 1000000 > /dev/null\nexit 3\n", "exit status 3", false, false},
        ffmpeg_case{"Killed", "kill -9 $$\n", "killed by signal 9", false, false},
        ffmpeg_case{"EndsEarlyButContent", "exit 0\n", "ended before the last frame", false, false}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- Full disks and long names ----

struct full_case {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

void PrintTo(const full_case& c, std::ostream* os) { *os << c.name; }

class RecordFileSizeLimit : public testing::TestWithParam<full_case> {};

// ulimit -f stands in for a full disk: the same failing writes (EFBIG, and
// SIGXFSZ unless ignored), on any file system and without root.
TEST_P(RecordFileSizeLimit, FailsInOneLineAboutTheUsersNameAndLeavesNothing) {
    const full_case& c = GetParam();
    scratch_folder folder;
    std::vector<std::string> argv = {"sh", "-c", "ulimit -f 4; exec \"$0\" \"$@\"", RECORDER};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = record_test::run_program(argv, folder.path);
    EXPECT_EQ(r.status(), 1);
    one_line(r.err);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": File too large"), std::string::npos) << r.err;
    EXPECT_TRUE(folder.names().empty()) << "no half-written file, no staging folder";
}

INSTANTIATE_TEST_SUITE_P(Outputs, RecordFileSizeLimit,
                         testing::Values(full_case{"Frames", {"frames/"}, "cannot write frames/frame-0"},
                                         full_case{"Animation", {"intro.png"}, "cannot write intro.png"},
                                         // A corner of the first frame fits in 2 KB, the exit
                                         // screen does not.
                                         full_case{"TextScreen",
                                                   {"--refreshes", "1", "--crop", "16x16+0+0",
                                                    "--text-screen", "exit.png", "frames/"},
                                                   "cannot write exit.png"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(RecordNames, AsLongAsTheFileSystemAllowsAndTooLongAboutTheUsersName) {
    scratch_folder folder;
    const std::string longest = std::string(251, 'n') + ".png";  // 255 bytes
    const auto fits = run_recorder({"--to", "0.2", longest}, folder.path);
    EXPECT_EQ(fits.status(), 0) << fits.err;
    EXPECT_EQ(folder.names(), std::vector<std::string>{longest});
    fs::remove(folder.path / longest);

    const std::string too_long = std::string(252, 'n') + ".png";
    const auto refused = run_recorder({"--to", "0.2", too_long}, folder.path);
    EXPECT_EQ(refused.status(), 1);
    EXPECT_EQ(one_line(refused.err), "bbs-intro-record: cannot write " + too_long + ": File name too long\n");
    EXPECT_TRUE(folder.names().empty());
}

TEST(RecordNames, AVideoNamedWithAColonIsAFileToFfmpegNotAProtocol) {
    scratch_folder folder;
    const auto r = run_recorder({"--to", "0.5", "take:2.mp4"}, folder.path);
    EXPECT_EQ(r.status(), 0) << r.err;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"take:2.mp4"});
}

// ---- The progress bar's line, cleared before an error ----

TEST(RecordProgressBar, IsClearedBeforeAnErrorIsPrinted) {
    scratch_folder folder;
    fs::create_directory(folder.path / "bin");
    record_test::write_script(folder.path / "bin" / "ffmpeg",
                              "head -c 20000000 > /dev/null\necho 'broke down' >&2\nexit 1\n");
    const std::string socket = "record-fault-" + std::to_string(getpid());
    std::ofstream(folder.path / "tmux.conf") << "set -g remain-on-exit on\n";
    auto tmux = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-L", socket, "-f", (folder.path / "tmux.conf").string()});
        return record_test::run_program(args, folder.path);
    };
    const auto started =
        // A shell stays in the pane after the recorder (tmux can lose what a
        // program that ends at once wrote last) and shows its status.
        tmux({"new-session", "-d", "-s", "rec", "-x", "160", "-y", "5", "-c", folder.path.string(), "sh",
              "-c", "\"$@\"; echo \"recorder ended with $?\"; sleep 600", "sh", "env",
              "PATH=" + (folder.path / "bin").string() + ":/usr/bin:/bin", RECORDER, "intro.mp4"});
    ASSERT_EQ(started.status(), 0) << started.err;
    std::string screen;
    const bool failed = test_support::wait_for(
        [&] {
            screen = tmux({"capture-pane", "-p", "-t", "rec"}).out;
            return screen.find("recorder ended with ") != std::string::npos;
        },
        300s);
    tmux({"kill-server"});
    ASSERT_TRUE(failed) << screen;
    EXPECT_NE(screen.find("recorder ended with 1\n"), std::string::npos) << screen;
    const std::size_t at = screen.find("bbs-intro-record: ffmpeg failed");
    ASSERT_NE(at, std::string::npos) << screen;
    EXPECT_TRUE(at == 0 || screen[at - 1] == '\n') << "the error starts its own line:\n" << screen;
    EXPECT_EQ(screen.find("refreshes"), std::string::npos) << "the bar is cleared:\n" << screen;
}

// ---- Standard output that cannot be written ----

struct stdout_case {
    const char* name;
    std::vector<std::string> argv;
    bool pipe_without_reader;  // else /dev/full
    const char* program;
};

void PrintTo(const stdout_case& c, std::ostream* os) { *os << c.name; }

class UnwritableStandardOutput : public testing::TestWithParam<stdout_case> {};

TEST_P(UnwritableStandardOutput, IsAFailureWithOneLineAndStatus1) {
    const stdout_case& c = GetParam();
    scratch_folder folder;
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    if (c.pipe_without_reader) close(out[0]);  // the reader is gone before anything is written
    test_support::options o;
    o.out = c.pipe_without_reader ? test_support::stream::descriptor(out[1])
                                  : test_support::stream::open("/dev/full", O_WRONLY);
    o.err = test_support::stream::file(folder.path / "err");
    test_support::child program(c.argv, o);
    close(out[1]);
    if (!c.pipe_without_reader) close(out[0]);
    const test_support::result r = program.wait(120s);
    const std::string err = text_of(folder.path / "err");
    EXPECT_EQ(r.status(), 1) << "141: ended by SIGPIPE; " << r.describe() << "; " << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(err.rfind(std::string(c.program) + ": cannot write to standard output", 0), 0u) << err;
    // The intro's own output says why (--help's line is the one every
    // program's --help and --version print).
    if (c.argv.size() == 1) {
        EXPECT_NE(err.find(c.pipe_without_reader ? ": Broken pipe" : ": No space left on device"),
                  std::string::npos)
            << err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, UnwritableStandardOutput,
    testing::Values(stdout_case{"RecorderHelpOnAFullDisk", {RECORDER, "--help"}, false, "bbs-intro-record"},
                    stdout_case{
                        "RecorderHelpIntoAClosedPipe", {RECORDER, "--help"}, true, "bbs-intro-record"},
                    stdout_case{"HeadlessOnAFullDisk", {HEADLESS}, false, "bbs-intro-headless"},
                    stdout_case{"HeadlessIntoAClosedPipe", {HEADLESS}, true, "bbs-intro-headless"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
