// The recorder as a command: options, refusals, overwriting, failures and
// interrupts that leave nothing behind, the missing ffmpeg, the progress bar.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "record_support.h"
#include "wait_for.h"

namespace {

namespace fs = std::filesystem;
using record_test::run_recorder;
using record_test::scratch_folder;

struct usage_case {
    const char* name;
    std::vector<std::string> args;
    const char* says;  // part of the one line on standard error
};

// Test names, not bytes, when a case fails or ctest lists it.
void PrintTo(const usage_case& c, std::ostream* os) { *os << c.name; }

// Each case must be turned down with status 2; the tests further down expect 1 when the command
// line is well formed but the work can't be done.
class RecordBadUsage : public testing::TestWithParam<usage_case> {};

TEST_P(RecordBadUsage, GetsOneClearLineAndStatus2AndWritesNothing) {
    const usage_case& c = GetParam();
    scratch_folder folder;
    const auto r = run_recorder(c.args, folder.path);
    EXPECT_EQ(r.status(), 2);
    // This has to stop the test: on an empty string find gives npos, and size() - 1 wraps round to
    // the same value, so the one-line check below would pass.
    ASSERT_FALSE(r.err.empty());
    // The first newline must also be the last character, which means exactly one line, properly
    // ended.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(r.err.rfind("bbs-intro-record: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(folder.names().empty());
}

// Some values need working out. The crop 100x100+250+0 would reach column 350 of a picture 320
// wide. With --from 2, a refresh of about 14.268 ms puts 140.17 refreshes before that moment, so
// the recording starts in refresh 141 and refresh 20 lies before it. The widths of 641 are refused
// for being odd.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RecordBadUsage,
    testing::Values(
        usage_case{"NoOutput", {}, "no output"}, usage_case{"TwoOutputs", {"a/", "b.png"}, "one output"},
        usage_case{"UnknownOption", {"--fast", "a.png"}, "unknown option --fast"},
        usage_case{"UnknownKind", {"intro.gif"}, "'.gif'"},
        usage_case{"MissingValue", {"a.png", "--key-at"}, "--key-at needs a value"},
        usage_case{"NegativeTime", {"--key-at", "-1", "a.png"}, "--key-at wants seconds"},
        usage_case{"TimeNotANumber", {"--to", "soon", "a.png"}, "--to wants seconds"},
        usage_case{"ToBeforeFrom", {"--from", "5", "--to", "2", "a.png"}, "--to must come after"},
        usage_case{"ScaleZero", {"--scale", "0", "a.png"}, "--scale wants a whole number from 1 to 8"},
        usage_case{"ScaleTooBig", {"--scale", "9", "a/"}, "from 1 to 8"},
        usage_case{"CropOffScreen", {"--crop", "100x100+250+0", "a.png"}, "--crop wants"},
        usage_case{"CropGarbled", {"--crop", "100x100", "a.png"}, "--crop wants"},
        usage_case{"OddVideoSize", {"--size", "641x480", "a.mp4"}, "--size wants"},
        usage_case{"SizeOnPng", {"--size", "640x480", "a.png"}, "--size is for video"},
        usage_case{"LookUnknown", {"--look", "soft", "a.png"}, "--look wants sharp or crt, not 'soft'"},
        usage_case{"LookMissing", {"a.png", "--look"}, "--look needs a value"},
        usage_case{"CropWithCrt", {"--look", "crt", "--crop", "10x10+0+0", "a/"}, "--look crt takes --size"},
        usage_case{"ScaleWithCrt", {"--scale", "2", "--look", "crt", "a.png"}, "--look crt takes --size"},
        usage_case{"OddCrtSize", {"--look", "crt", "--size", "641x480", "a/"}, "--size wants"},
        usage_case{"CropOnVideo", {"--crop", "10x10+0+0", "a.webm"}, "not video"},
        usage_case{"LevelTooHigh", {"--level", "10", "a.png"}, "--level"},
        usage_case{"TextScreenNotPng", {"--text-screen", "exit.txt", "a.png"}, "--text-screen"},
        usage_case{"RefreshesEmpty", {"--refreshes", "", "a/"}, "--refreshes wants refresh numbers"},
        usage_case{"RefreshesZero", {"--refreshes", "20,0", "a/"}, "--refreshes wants refresh numbers"},
        usage_case{"RefreshesNegative", {"--refreshes", "-5", "a/"}, "--refreshes wants refresh numbers"},
        usage_case{"RefreshesSigned", {"--refreshes", "+5", "a/"}, "--refreshes wants refresh numbers"},
        usage_case{"RefreshesNotNumbers", {"--refreshes", "20,x", "a/"}, "not '20,x'"},
        usage_case{"RefreshesTrailingComma", {"--refreshes", "20,", "a/"}, "--refreshes wants"},
        usage_case{"RefreshesSpaced", {"--refreshes", "20, 60", "a/"}, "--refreshes wants"},
        usage_case{"RefreshesRange", {"--refreshes", "20-60", "a/"}, "--refreshes wants"},
        usage_case{"RefreshesOnAnimation", {"--refreshes", "20", "a.png"}, "--refreshes is for a folder"},
        usage_case{"RefreshesOnVideo", {"--refreshes", "20", "a.mp4"}, "--refreshes is for a folder"},
        // Found once the intro has played: still usage, and nothing left behind.
        usage_case{"RefreshPastTheEnd", {"--refreshes", "20,99999", "a/"}, "refresh 99999, but"},
        usage_case{"RefreshBeforeFrom",
                   {"--from", "2", "--refreshes", "20,400", "a/"},
                   "refresh 20, but the recording runs from refresh 141 to 3768"}),
    [](const auto& test) { return std::string(test.param.name); });

// Help is an answer and not an error, so it is looked for on standard output with status 0. The
// list holds the output endings as well as the options.
TEST(RecordCommand, HelpListsEveryOption) {
    scratch_folder folder;
    const auto r = run_recorder({"--help"}, folder.path);
    EXPECT_EQ(r.status(), 0);
    for (const char* option :
         {"--key-at", "--from", "--to", "--refreshes", "--crop", "--scale", "--look", "--size", "--level",
          "--text-screen", "--force", "--quiet", "--help", ".png", ".apng", ".mp4", ".webm"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    EXPECT_TRUE(folder.names().empty());
}

// Every refusal of --key-at states the one range --help gives, whatever is
// wrong with the value.
TEST(RecordCommand, KeyAtRefusalsStateTheRangeHelpGives) {
    scratch_folder folder;
    const auto help = run_recorder({"--help"}, folder.path);
    // The match refers to the text in help.out rather than copying it, so help must stay alive and
    // unchanged while m is used.
    std::smatch m;
    const std::regex range_in_help(
        R"(from ([0-9]+\.[0-9]+), when the scroller\s+starts [^,]*, to ([0-9]+\.[0-9]+))");
    // The pattern takes any white space between its two middle words, so the help text may wrap
    // there. Without a match there are no bounds to test with, hence the hard stop.
    ASSERT_TRUE(std::regex_search(help.out, m, range_in_help)) << help.out;
    const std::string range = "--key-at wants seconds from " + m[1].str() + " to " + m[2].str();
    // Covers text, nothing, negative, too early, not finite and too late. nan needs its own case
    // because it compares false with both bounds, so a check made only of "below" and "above"
    // would let it through.
    for (const char* value : {"soon", "", "-1", "0", "0.5", "nan", "inf", "1e300", "99999", "86401"}) {
        const auto r = run_recorder({"--key-at", value, "a.png"}, folder.path);
        EXPECT_EQ(r.status(), 2) << value;
        EXPECT_NE(r.err.find(range), std::string::npos) << value << ": " << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
    // Both bounds belong to the range, so neither may bring up a complaint about --key-at. The
    // short --to keeps these runs brief; only the message is looked at.
    for (const std::string& inside : {m[1].str(), m[2].str()}) {
        const auto r = run_recorder({"--key-at", inside, "--to", "1", "a.png"}, folder.path);
        EXPECT_EQ(r.err.find("--key-at"), std::string::npos) << inside << ": " << r.err;
    }
    fs::remove(folder.path / "a.png");
}

// The output name decides what the recorder makes, while the flag decides what is in its way; the
// two need not agree.
struct existing_case {
    const char* name;
    const char* output;
    bool directory;  // what stands there before: a directory, else a file
};

void PrintTo(const existing_case& c, std::ostream* os) { *os << c.name; }

class RecordExistingOutput : public testing::TestWithParam<existing_case> {};

// Runs the same recording twice over something that already exists: first without --force, where
// it must survive untouched, then with it, where it must be gone.
TEST_P(RecordExistingOutput, StaysWithoutForceAndIsReplacedWithIt) {
    const existing_case& c = GetParam();
    scratch_folder folder;
    const fs::path target = folder.path / c.output;
    // A folder the recorder could have written: frames only (any other
    // folder is refused even with --force, test_record_faults.cpp).
    const fs::path marker = c.directory ? target / "frame-000099.png" : target;
    if (c.directory) fs::create_directory(target);
    // The temporary stream closes at the end of this statement, so the seven bytes are on disk
    // before the recorder starts.
    std::ofstream(marker) << "keep me";

    // Status 1 and not 2: the arguments are fine, it is the state of the disk that stops the run.
    const auto refused = run_recorder({"--to", "0.2", c.output}, folder.path);
    EXPECT_EQ(refused.status(), 1);
    EXPECT_NE(refused.err.find("already exists"), std::string::npos) << refused.err;
    ASSERT_TRUE(fs::exists(marker));
    // "keep me" is seven bytes long; another size would mean the refused run had written to it.
    EXPECT_EQ(record_test::read_file(marker).size(), 7u);
    // The target must be the only entry, so a refused run may leave no temporary file beside it.
    EXPECT_EQ(folder.names(), std::vector<std::string>{fs::path(c.output).filename().string()});

    const auto forced = run_recorder({"--force", "--to", "0.2", c.output}, folder.path);
    ASSERT_EQ(forced.status(), 0) << forced.err;
    // An old folder must be replaced and not merged into: 0.2 s is about 15 refreshes, so no new
    // frame has the number 99, and the marker could only be a leftover.
    EXPECT_FALSE(fs::exists(c.directory ? marker : target / "frame-000099.png"));
    EXPECT_EQ(folder.names(), std::vector<std::string>{fs::path(c.output).filename().string()});
    // Asks the disk and not the case, because odd.apng starts out as a directory and need not be
    // one afterwards.
    if (fs::is_directory(target))
        EXPECT_TRUE(fs::exists(target / "frame-000001.png"));
    else
        EXPECT_GT(fs::file_size(target), 100u);
}

// The third case crosses kinds: a directory stands where a single animation file would go.
INSTANTIATE_TEST_SUITE_P(Outputs, RecordExistingOutput,
                         testing::Values(existing_case{"FramesOverDirectory", "frames", true},
                                         existing_case{"AnimationOverFile", "intro.png", false},
                                         existing_case{"AnimationOverDirectory", "odd.apng", true},
                                         existing_case{"VideoOverFile", "intro.mp4", false}),
                         [](const auto& test) { return std::string(test.param.name); });

// The missing parent folder is reported and not created, so the scratch folder stays empty.
TEST(RecordCommand, RefusesAFolderThatDoesNotExist) {
    scratch_folder folder;
    const auto r = run_recorder({"--to", "0.2", "nowhere/intro.png"}, folder.path);
    EXPECT_EQ(r.status(), 1);
    EXPECT_NE(r.err.find("no folder nowhere"), std::string::npos) << r.err;
    EXPECT_TRUE(folder.names().empty());
}

TEST(RecordCommand, NamesThePackageWhenFfmpegIsMissing) {
    scratch_folder folder;
    fs::create_directory(folder.path / "bin");  // a PATH without ffmpeg
    for (const char* out : {"intro.mp4", "intro.webm"}) {
        // The third argument is the search path the recorder gets, here a folder with nothing in
        // it.
        const auto r = run_recorder({"--to", "0.2", out}, folder.path, (folder.path / "bin").string());
        EXPECT_EQ(r.status(), 1) << out;
        EXPECT_NE(r.err.find("Debian package ffmpeg"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"bin"});
}

TEST(RecordCommand, LeavesNothingWhenFfmpegFails) {
    scratch_folder folder;
    fs::create_directory(folder.path / "bin");
    // An ffmpeg that writes half a file and gives up (the file comes as a
    // file: URL).
    std::ofstream(folder.path / "bin" / "ffmpeg")
        << "#!/bin/sh\nfor last; do :; done\necho half > \"${last#file:}\"\nexit 3\n";
    // Without the execute permission the script could not be started, and the test would see a
    // failure to launch instead of a failure half way.
    fs::permissions(folder.path / "bin" / "ffmpeg", fs::perms::owner_all);
    // The scratch bin folder comes first so that the script is found before any installed ffmpeg.
    const auto r =
        run_recorder({"intro.mp4"}, folder.path, (folder.path / "bin").string() + ":/usr/bin:/bin");
    // The recorder reports its own status 1 and doesn't pass on the script's 3.
    EXPECT_EQ(r.status(), 1);
    EXPECT_NE(r.err.find("ffmpeg"), std::string::npos) << r.err;
    // The half-written file must be gone too, leaving only the folder the test made.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"bin"});
}

TEST(RecordCommand, InterruptLeavesNothingBehind) {
    scratch_folder folder;
    test_support::options o;
    o.directory = folder.path;
    o.out = test_support::stream::inherit();
    o.err = test_support::stream::null();
    // No --to is given, so the recording is long enough to still be running when the signal comes.
    test_support::child recorder({RECORDER, "intro.mp4"}, o);
    // Wait until ffmpeg has begun the file beside the target (the whole
    // intro takes it half a minute or more), then press Ctrl-C.
    const bool started = test_support::wait_for(
        [&] {
            for (const std::string& n : folder.names())
                if (n.rfind(".intro.mp4.bbs-intro-record-", 0) == 0 && fs::exists(folder.path / n / "new"))
                    return true;
            return false;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(50));
    // Not a hard stop: even if the file was never seen, the child must still get its signal and be
    // waited for.
    EXPECT_TRUE(started);
    recorder.signal(SIGINT);
    const test_support::result r = recorder.wait(std::chrono::minutes(2));
    // The recorder has to catch the signal, clean up and exit by itself. Dying from the signal
    // would fail here, before the status is read.
    ASSERT_TRUE(r.exited()) << r.describe();
    // 130 is 128 + 2, the shell convention for a program ended by SIGINT.
    EXPECT_EQ(r.exit_code(), 130);
    EXPECT_TRUE(folder.names().empty());
}

// The progress bar, seen on a terminal inside tmux.
TEST(RecordCommand, DrawsAProgressBarOnATerminalAndClearsIt) {
    scratch_folder folder;
    // The process id gives this run a tmux server of its own, apart from a user's sessions and
    // from other test runs at the same time.
    const std::string socket = "record-test-" + std::to_string(getpid());
    // Keeps the pane after the recorder ends; otherwise its last screen and exit status would
    // vanish with it.
    std::ofstream(folder.path / "tmux.conf") << "set -g remain-on-exit on\n";
    // Takes the arguments by value because it puts the tmux command and server options in front of
    // them.
    auto tmux = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-L", socket, "-f", (folder.path / "tmux.conf").string()});
        return record_test::run_program(args, folder.path);
    };
    const auto started = tmux({"new-session", "-d", "-s", "rec", "-x", "100", "-y", "5", "-c",
                               folder.path.string(), RECORDER, "--to", "4", "intro.mp4"});
    ASSERT_EQ(started.status(), 0) << started.err;
    bool bar_seen = false, dead = false;
    std::string screen;
    // Polls until the pane is dead. The sleeps alone allow 30 s (1200 times 25 ms), and the tmux
    // calls add to that.
    for (int i = 0; i < 1200 && !dead; ++i) {
        screen = tmux({"capture-pane", "-p", "-t", "rec"}).out;
        // Once seen, the bar stays seen. All three marks must be in the same capture, so pieces
        // from different moments don't count.
        bar_seen =
            bar_seen || (screen.find("[#") != std::string::npos && screen.find("% ") != std::string::npos &&
                         screen.find("refreshes") != std::string::npos);
        dead = tmux({"display-message", "-p", "-t", "rec", "#{pane_dead}"}).out.rfind("1", 0) == 0;
        if (!dead) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // tmux may see the terminal close a moment before it collects the status.
    std::string status;
    test_support::wait_for(
        [&] {
            // tmux prints a newline even when the value is empty, so a lone newline means that the
            // status isn't known yet.
            status = tmux({"display-message", "-p", "-t", "rec", "#{pane_dead_status}"}).out;
            return !status.empty() && status != "\n";
        },
        std::chrono::seconds(10), std::chrono::milliseconds(25));
    const std::string signal = tmux({"display-message", "-p", "-t", "rec", "#{pane_dead_signal}"}).out;
    // Captured again after the end, since the loop's last picture may still show the bar.
    screen = tmux({"capture-pane", "-p", "-t", "rec"}).out;
    // Everything needed has been read by now. The kept pane would otherwise hold the server open
    // after the test.
    tmux({"kill-server"});
    EXPECT_TRUE(dead);
    // tmux has now and then been seen to report a dead pane without its
    // status on a loaded machine; the finished output shows success then.
    if (status != "\n") {
        EXPECT_EQ(status, "0\n") << "signal " << signal << ", screen:\n" << screen;
    }
    EXPECT_TRUE(bar_seen);
    EXPECT_EQ(screen.find("refreshes"), std::string::npos) << "the bar is cleared at the end:\n" << screen;
    EXPECT_TRUE(fs::exists(folder.path / "intro.mp4"));
}

}  // namespace
