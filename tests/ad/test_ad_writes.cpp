// How bbs-intro-ad writes: a command's change is whole or not made, every
// failed write is one line naming the user's file and the reason and leaves
// nothing behind, nothing planted at a temporary's name is written through,
// and output that cannot be printed is an error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ad_test_support.h"

namespace fs = std::filesystem;
using ad_test::lines_of;
using ad_test::run;

namespace {

const fs::path tool = BBS_INTRO_AD;

// What a folder holds: each entry's name and, for a file, its bytes (a
// folder's entries under "name/").
std::map<std::string, std::vector<std::uint8_t>> snapshot(const fs::path& dir) {
    std::map<std::string, std::vector<std::uint8_t>> all;
    if (!fs::exists(fs::symlink_status(dir))) return all;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        if (e.is_symlink())
            all[name + " -> " + fs::read_symlink(e.path()).string()] = {};
        else if (e.is_regular_file())
            all[name] = ad_test::read_bytes(e.path());
        else
            all[name + "/"] = {};
    }
    return all;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The tool run in `where` (empty: here) with files limited to `bytes`
// (RLIMIT_FSIZE): a write past it fails as on a full disk, or with `killed`
// the tool is killed there (SIGXFSZ, without a core file).
test_support::result run_limited(std::size_t bytes, const std::vector<std::string>& args,
                                 const fs::path& where, bool killed = false) {
    std::string script = killed ? "" : "trap '' XFSZ; ";
    script += "exec prlimit --core=0 --fsize=" + std::to_string(bytes) + " -- \"$@\"";
    std::vector<std::string> argv = {"sh", "-c", script, "sh", tool.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    test_support::options how;
    how.directory = where;
    return test_support::run(argv, how, std::chrono::minutes(5));
}

struct limited_write {
    const char* name;
    std::vector<std::string> args;  // DIR and PHOTO stand for the ad and a photo
    bool fresh;                     // the command makes the ad
    bool inside;                    // run in the ad's folder (an empty one for a new ad), DIR "."
    std::size_t limit;              // bytes a file may have
    const char* file;               // the file that cannot be written
};
void PrintTo(const limited_write& w, std::ostream* out) { *out << w.name; }

struct WriteFails : ::testing::TestWithParam<limited_write> {};

TEST_P(WriteFails, NamesTheFileAndWhyAndChangesNothing) {
    const limited_write& w = GetParam();
    const fs::path work = ad_test::work_folder(), dir = work / "ad";
    if (!w.fresh) {
        ASSERT_EQ(run({tool.string(), "new", dir.string()}).status(), 0);
        ad_test::write_bytes(dir / "notes.txt", {'m', 'i', 'n', 'e'});
    } else if (w.inside) {
        fs::create_directory(dir);
    }
    ad_test::write_photo(work / "photo.jpg", 900, 600);
    const fs::path named = w.inside ? fs::path(".") : dir;
    std::vector<std::string> args;
    for (const std::string& a : w.args)
        args.push_back(a == "DIR" ? named.string() : a == "PHOTO" ? (work / "photo.jpg").string() : a);
    const auto before = snapshot(dir);
    const auto beside = names_in(work);
    const fs::path where = w.inside ? dir : fs::path();

    const test_support::result r = run_limited(w.limit, args, where);
    EXPECT_EQ(r.status(), 1) << r.describe();
    EXPECT_EQ(lines_of(r.err), std::vector<std::string>{"bbs-intro-ad: cannot write " +
                                                        (named / w.file).string() + ": File too large"});
    EXPECT_EQ(snapshot(dir), before) << "the ad changed";
    EXPECT_EQ(names_in(work), beside) << "something was left beside the ad";

    // Nothing in the way of doing it again.
    std::vector<std::string> argv = {tool.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    test_support::options how;
    how.directory = where;
    const test_support::result again = test_support::run(argv, how, std::chrono::minutes(5));
    EXPECT_EQ(again.status(), 0) << again.err;
    EXPECT_EQ(run({tool.string(), "check", dir.string()}).status(), 0);
    std::vector<std::string> after = beside;
    if (w.fresh && !w.inside) after.insert(std::lower_bound(after.begin(), after.end(), "ad"), "ad");
    EXPECT_EQ(names_in(work), after);
}

// Whether a name is one of the tool's staging folders or temporaries.
bool staging(const std::string& name) { return name.find(".bbs-intro-ad-") != std::string::npos; }

// Killed in the middle of writing: the ad is as it was, and the next run
// removes what the killed one left.
TEST_P(WriteFails, AKilledRunLeavesTheAdAsItWas) {
    const limited_write& w = GetParam();
    const fs::path work = ad_test::work_folder(), dir = work / "ad";
    if (!w.fresh)
        ASSERT_EQ(run({tool.string(), "new", dir.string()}).status(), 0);
    else if (w.inside)
        fs::create_directory(dir);
    ad_test::write_photo(work / "photo.jpg", 900, 600);
    const fs::path named = w.inside ? fs::path(".") : dir;
    std::vector<std::string> args;
    for (const std::string& a : w.args)
        args.push_back(a == "DIR" ? named.string() : a == "PHOTO" ? (work / "photo.jpg").string() : a);
    const auto before = snapshot(dir);
    const auto beside = names_in(work);
    const fs::path where = w.inside ? dir : fs::path();

    const test_support::result r = run_limited(w.limit, args, where, true);
    EXPECT_EQ(r.signal(), SIGXFSZ) << r.describe();
    auto without_staging = [](std::map<std::string, std::vector<std::uint8_t>> all) {
        std::erase_if(all, [](const auto& e) { return staging(e.first); });
        return all;
    };
    EXPECT_EQ(without_staging(snapshot(dir)), before) << "the ad changed";

    std::vector<std::string> argv = {tool.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    test_support::options how;
    how.directory = where;
    const test_support::result again = test_support::run(argv, how, std::chrono::minutes(5));
    EXPECT_EQ(again.status(), 0) << again.err;
    std::vector<std::string> after = beside;
    if (w.fresh && !w.inside) after.insert(std::lower_bound(after.begin(), after.end(), "ad"), "ad");
    EXPECT_EQ(names_in(work), after);
    for (const std::string& n : names_in(dir)) EXPECT_FALSE(staging(n)) << n << " is left in the ad";
}

INSTANTIATE_TEST_SUITE_P(
    AdFiles, WriteFails,
    ::testing::Values(
        limited_write{"New", {"new", "DIR"}, true, false, 10000, "picture.png"},
        limited_write{"NewInside", {"new", "DIR"}, true, true, 10000, "picture.png"},
        // picture.png and font.png fit, the preview does not.
        limited_write{"Picture", {"picture", "PHOTO", "DIR"}, false, false, 50000, "picture-preview.png"},
        limited_write{
            "PictureInside", {"picture", "PHOTO", "DIR"}, false, true, 50000, "picture-preview.png"},
        limited_write{"Font",
                      {"font", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "DIR"},
                      false,
                      false,
                      1000,
                      "font.png"},
        limited_write{"Screen",
                      {"screen", AD_BUILTIN_DIR "/exit_screen.bin", "DIR"},
                      false,
                      false,
                      500,
                      "exit_screen.ans"}),
    [](const ::testing::TestParamInfo<limited_write>& p) { return std::string(p.param.name); });

// A symbolic link planted at the name of a temporary, as one was once
// named, is never written through.
TEST(AdWrites, ALinkAtATemporarysNameIsNotFollowed) {
    const fs::path work = ad_test::work_folder(), dir = work / "ad";
    ASSERT_EQ(run({tool.string(), "new", dir.string()}).status(), 0);
    const std::vector<std::uint8_t> kept = {'k', 'e', 'e', 'p'};
    ad_test::write_bytes(work / "victim", kept);
    for (const char* f : {"picture.png", "font.png", "picture-preview.png", "exit_screen.ans"})
        fs::create_symlink(work / "victim", dir / (std::string(f) + ".partial"));
    ad_test::write_photo(work / "photo.jpg", 400, 300);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"picture", (work / "photo.jpg").string(), dir.string()},
             {"font", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", dir.string()},
             {"screen", AD_BUILTIN_DIR "/exit_screen.bin", dir.string()}}) {
        std::vector<std::string> argv = {tool.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const test_support::result r = run(argv);
        EXPECT_EQ(r.status(), 0) << args[0] << ": " << r.err;
        EXPECT_EQ(ad_test::read_bytes(work / "victim"), kept) << args[0] << " wrote through the link";
    }
    EXPECT_EQ(run({tool.string(), "check", dir.string()}).status(), 0);
}

// A shell working in the ad folder: the commands it runs there one after
// another each see what the one before made, and so does the shell.
TEST(AdWrites, AShellInTheAdFolderSeesEachChange) {
    const fs::path work = ad_test::work_folder(), dir = work / "ad";
    fs::create_directory(dir);
    ad_test::write_photo(work / "photo.jpg", 400, 300);
    test_support::options how;
    how.directory = dir;
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "'" + string.
    std::string t = "'";
    t += tool.string();
    t += "'";
    const test_support::result r = test_support::run(
        {"sh", "-c",
         t + " new . && " + t + " picture ../photo.jpg . && " + t + " font " +
             "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf . && " + t + " check . && ls"},
        how, std::chrono::minutes(5));
    EXPECT_EQ(r.status(), 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("picture-preview.png\n"), std::string::npos) << r.out;
}

// An ad whose own folder may be written but not the one it is in: the
// staging folder is made in the ad, and the files go into it one by one;
// nothing else changes. Run as a user other than root, who can write
// anywhere (as root, the tool is run as nobody).
TEST(AdWrites, AnAdInAFolderThatCannotBeWrittenChangesInPlace) {
    const fs::path work = ad_test::work_folder(), parent = work / "shared", dir = parent / "ad";
    fs::create_directory(parent);
    ASSERT_EQ(run({tool.string(), "new", dir.string()}).status(), 0);
    ad_test::write_photo(work / "photo.jpg", 400, 300);
    std::vector<std::string> argv = {tool.string(), "picture", (work / "photo.jpg").string(), dir.string()};
    if (geteuid() == 0) {
        ASSERT_EQ(run({"chown", "-R", "65534:65534", dir.string()}).status(), 0);
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    } else {
        fs::permissions(parent, fs::perms::owner_read | fs::perms::owner_exec);
    }
    struct stat before {};
    ASSERT_EQ(stat(dir.c_str(), &before), 0);
    const auto old = snapshot(dir);
    const test_support::result r = run(argv);
    fs::permissions(parent, fs::perms::owner_all);
    EXPECT_EQ(r.status(), 0) << r.err;
    EXPECT_EQ(r.err, "");
    struct stat after {};
    ASSERT_EQ(stat(dir.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the folder was replaced";
    EXPECT_EQ(names_in(parent), std::vector<std::string>{"ad"});
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"board.txt", "exit_screen.ans", "font.png",
                                                       "message.txt", "picture-preview.png", "picture.png"}));
    EXPECT_NE(snapshot(dir).at("picture.png"), old.at("picture.png"));
    EXPECT_EQ(run({tool.string(), "check", dir.string()}).status(), 0);
}

// What a run killed while it changed the ad left (a staging folder beside
// the ad or in it, a temporary beside a file) is removed by the next run
// that changes the ad; what holds anything else, or is held by a run still
// at work, stays.
TEST(AdWrites, WhatAKilledRunLeftIsRemovedAndNothingElse) {
    const fs::path work = ad_test::work_folder(), dir = work / "ad";
    ASSERT_EQ(run({tool.string(), "new", dir.string()}).status(), 0);
    ad_test::write_photo(work / "photo.jpg", 400, 300);
    struct left {
        fs::path path;  // a file; in a staging folder when its folder is one
        bool held;      // locked by a run at work (this test)
        bool removed;
    };
    const std::vector<left> lefts = {
        {work / ".ad.bbs-intro-ad-Stale1/picture.png", false, true},
        {work / ".ad.bbs-intro-ad-Mine01/notes.txt", false, false},
        {work / ".ad.bbs-intro-ad-Held01/font.png", true, false},
        {dir / ".ad.bbs-intro-ad-Stale2/font.png", false, true},
        {dir / ".font.png.bbs-intro-ad-Stale3", false, true},
        {dir / ".font.png.bbs-intro-ad-Held02", true, false},
    };
    std::vector<int> locks;
    for (const left& l : lefts) {
        const bool in_folder = l.path.parent_path() != work && l.path.parent_path() != dir;
        if (in_folder) fs::create_directory(l.path.parent_path());
        ad_test::write_bytes(l.path, {'x'});
        if (!l.held) continue;
        const int fd = open((in_folder ? l.path.parent_path() : l.path).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX), 0);
        locks.push_back(fd);
    }
    EXPECT_EQ(run({tool.string(), "picture", (work / "photo.jpg").string(), dir.string()}).status(), 0);
    EXPECT_EQ(run({tool.string(), "font", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", dir.string()})
                  .status(),
              0);
    for (const left& l : lefts) {
        const bool in_folder = l.path.parent_path() != work && l.path.parent_path() != dir;
        const fs::path there = in_folder ? l.path.parent_path() : l.path;
        EXPECT_EQ(fs::exists(there), !l.removed) << there;
        if (!l.removed) {
            EXPECT_TRUE(fs::exists(l.path)) << l.path;
        }
    }
    for (int fd : locks) close(fd);
}

// Output that cannot be printed (a full disk, standard output closed) is
// an error: status 1 and one line, though the command did its work.
TEST(AdWrites, StandardOutputThatCannotBeWrittenIsAnError) {
    const fs::path work = ad_test::work_folder();
    ad_test::write_photo(work / "photo.jpg", 400, 300);
    struct output_case {
        const char* name;
        test_support::stream out;
        const char* reason;
    };
    const std::vector<output_case> outputs = {
        {"full", test_support::stream::open("/dev/full", O_WRONLY), "No space left on device"},
        {"closed", test_support::stream::closed(), "Bad file descriptor"}};
    for (const output_case& o : outputs) {
        const fs::path dir = work / o.name;
        test_support::options how;
        how.out = o.out;
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"new", dir.string()}, {"picture", (work / "photo.jpg").string(), dir.string()}}) {
            std::vector<std::string> argv = {tool.string()};
            argv.insert(argv.end(), args.begin(), args.end());
            const test_support::result r = test_support::run(argv, how, std::chrono::minutes(5));
            EXPECT_EQ(r.status(), 1) << o.name << " " << args[0];
            EXPECT_EQ(lines_of(r.err),
                      std::vector<std::string>{
                          std::string("bbs-intro-ad: cannot write the standard output: ") + o.reason})
                << o.name << " " << args[0];
        }
        EXPECT_EQ(run({tool.string(), "check", dir.string()}).status(), 0) << o.name;
    }
}

}  // namespace
