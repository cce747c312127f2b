// bbs-intro-ad export: the release written into a folder, the animated
// preview read back chunk by chunk, and the files it did not write left as
// they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ad_test_support.h"
#include "release_reading.h"

namespace fs = std::filesystem;
using ad_test::lines_of;
using ad_test::read_bytes;
using release_test::bytes;

namespace {

const std::string tool = BBS_INTRO_AD;
// The build's DOS program where this build makes one: export then writes
// the DOS download from it; without it, a warning says the download is
// left out.
const std::string dos_base = INTRO_DOS_EXE;
// Only the start of the warning, because the path that follows it depends on the build. The first
// test compares it with starts_with.
const std::string no_dos_warning_start = "bbs-intro-ad: warning: no prebuilt DOS program at ";

// A prebuilt page's folder for export's web folder (the page's six files,
// each its own bytes), made beside the ad by new_ad.
fs::path prebuilt_web;
// Used from both ends: new_ad creates these files, and the first test expects exactly these names
// plus ad.bin in the web folder and in web.zip.
const std::vector<std::string> page_files = {"index.html", "index.js",   "index.wasm",
                                             "index.css",  "preload.js", "icon.png"};

// Runs export with the arguments common to these tests, then the caller's own options and
// operands. It reads prebuilt_web, which new_ad sets, so call new_ad first; before that, --web
// would get an empty path.
test_support::result run_export(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {tool, "export", "--web", prebuilt_web.string()};
    if (!dos_base.empty()) argv.insert(argv.end(), {"--dos-base", dos_base});
    argv.insert(argv.end(), args.begin(), args.end());
    test_support::options how;
    // Pins the clock, so the date stamped into the still is known: the first test expects 20260314
    // in its SAUCE record, and two runs of the same ad can be compared byte for byte.
    how.environment = {{"SOURCE_DATE_EPOCH", "1773500966"}};  // 2026-03-14 15:09:26 UTC
    return test_support::run(argv, how, std::chrono::minutes(5));
}

// The ad's folder, made by `new` (the built-in ad) in `work`.
fs::path new_ad(const fs::path& work) {
    // The folder's name does not show up in the exported names. Those come from the board's name:
    // "Cobalt Lighthouse" gives COBALTLI, its first eight letters in capitals with the space
    // dropped.
    const fs::path dir = work / "myad";
    const test_support::result made = ad_test::run({tool, "new", dir.string()});
    // EXPECT and not ASSERT, since gtest's fatal assertions return without a value and so cannot
    // stand in a function that returns a path.
    EXPECT_EQ(made.status(), 0) << made.err;
    prebuilt_web = work / "prebuilt-web";
    fs::create_directories(prebuilt_web);
    for (const std::string& name : page_files) {
        // The name is part of the text, so a page file copied under another's name would differ
        // from what is expected.
        const std::string text = "the page's " + name + "\n";
        ad_test::write_bytes(prebuilt_web / name, bytes(text.begin(), text.end()));
    }
    return dir;
}

TEST(AdExport, WritesTheStillAndThePreview) {
    // Declared in this order because dir and out are built from work. Neither "release" nor
    // "deeper" is made here, so export has to create both levels itself.
    const fs::path work = ad_test::work_folder(), dir = new_ad(work), out = work / "release" / "deeper";
    const test_support::result r = run_export({"--picture", dir.string(), out.string()});
    ASSERT_EQ(r.status(), 0) << r.describe() << r.err;
    if (dos_base.empty())
        EXPECT_TRUE(r.err.starts_with(no_dos_warning_start)) << r.err;
    else
        EXPECT_EQ(r.err, "");
    const std::vector<std::string> said = lines_of(r.out);
    // One line is printed for each thing written: the still, the preview, the DOS download if
    // there is one, web.zip and the web folder. That makes four without a DOS program and five
    // with it.
    ASSERT_EQ(said.size(), dos_base.empty() ? 4u : 5u) << r.out;
    EXPECT_TRUE(said[0].starts_with((out / "COBALTLI.ANS").string() + ": ")) << said[0];
    EXPECT_TRUE(said[1].starts_with((out / "preview.png").string() + ": ")) << said[1];
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(out))
        names.insert(e.path().filename().string());
    std::set<std::string> wanted{"COBALTLI.ANS", "preview.png", "web.zip", "web", ".bbs-intro-ad-export"};
    // Counted from the end, because the DOS download's line, when present, comes third and pushes
    // these two down: web.zip is said[2] of four lines but said[3] of five.
    EXPECT_TRUE(said[said.size() - 2].starts_with((out / "web.zip").string() + ": ")) << r.out;
    EXPECT_TRUE(said.back().starts_with((out / "web").string() + ": ")) << r.out;
    // The web folder: the page's files as they are and the ad packed as
    // ad.bin, the same files the zip holds.
    const release_test::zip_archive web_zip = release_test::read_zip(read_bytes(out / "web.zip"));
    ASSERT_EQ(web_zip.problem, "");
    std::set<std::string> in_folder, in_zip;
    for (const fs::directory_entry& e : fs::directory_iterator(out / "web"))
        in_folder.insert(e.path().filename().string());
    for (const release_test::zip_file& f : web_zip.files) {
        in_zip.insert(f.name);
        EXPECT_EQ(f.data, read_bytes(out / "web" / f.name)) << f.name;
    }
    std::set<std::string> web_wanted(page_files.begin(), page_files.end());
    web_wanted.insert("ad.bin");
    EXPECT_EQ(in_folder, web_wanted);
    EXPECT_EQ(in_zip, web_wanted);
    // The loop above only shows that the zip and the folder agree with each other. This ties the
    // folder to the page it was copied from, and the check of ad.bin below ties it to the ad.
    EXPECT_EQ(read_bytes(out / "web" / "index.js"), read_bytes(prebuilt_web / "index.js"));
    const fs::path packed = work / "myad.bin";
    ASSERT_EQ(ad_test::run({tool, "pack", dir.string(), packed.string()}).status(), 0);
    EXPECT_EQ(read_bytes(out / "web" / "ad.bin"), read_bytes(packed)) << "ad.bin is not the packed ad";
    if (!dos_base.empty()) {
        EXPECT_TRUE(said[2].starts_with((out / "COBALTLI.ZIP").string() + ": ")) << said[2];
        wanted.insert("COBALTLI.ZIP");
        // The download's program is the one `dos` writes for the ad.
        const fs::path exe = work / "MYAD.EXE";
        const test_support::result dos =
            ad_test::run({tool, "dos", "--dos-base", dos_base, dir.string(), exe.string()});
        ASSERT_EQ(dos.status(), 0) << dos.err;
        const release_test::zip_archive zip = release_test::read_zip(read_bytes(out / "COBALTLI.ZIP"));
        ASSERT_EQ(zip.problem, "");
        // Without this flag, a zip with no COBALTLI.EXE would pass, since the comparison in the
        // loop would never run.
        bool found = false;
        for (const release_test::zip_file& f : zip.files)
            if (f.name == "COBALTLI.EXE") {
                found = true;
                EXPECT_TRUE(f.data == read_bytes(exe)) << "the zip's COBALTLI.EXE is not what dos writes";
            }
        EXPECT_TRUE(found) << "no COBALTLI.EXE in the zip";
    }
    // Compared only here, after COBALTLI.ZIP may have joined the wanted set. Equality also catches
    // a stray file, such as a temporary left in the folder.
    EXPECT_EQ(names, wanted);
    const release_test::sauce s = release_test::read_sauce(read_bytes(out / "COBALTLI.ANS"));
    // SAUCE pads its title to a fixed width, so the padding has to go before the comparison.
    EXPECT_EQ(release_test::trimmed(s.title), "Cobalt Lighthouse");
    EXPECT_EQ(s.date, "20260314");
    // For an ANSi file, SAUCE's TInfo2 holds the number of lines, so the still with its picture
    // has to be 35 lines long.
    EXPECT_EQ(s.tinfo2, 27 + 8);
}

// The preview is an animated PNG of the screen's size at 1x, of many frames
// (each lasting its run of identical pictures), a few seconds long, its
// chunks whole and in APNG's order.
TEST(AdExport, ThePreviewIsAShortAnimatedPng) {
    const fs::path work = ad_test::work_folder(), dir = new_ad(work), out = work / "out";
    const test_support::result r = run_export({dir.string(), out.string()});
    ASSERT_EQ(r.status(), 0) << r.err;
    const bytes png = read_bytes(out / "preview.png");
    const release_test::png_file p = release_test::read_png_chunks(png);
    ASSERT_EQ(p.problem, "");
    // Fatal, because the lines below index into the list of chunks and into IHDR's data.
    ASSERT_GE(p.chunks.size(), 4u);
    EXPECT_EQ(p.chunks.front().type, "IHDR");
    EXPECT_EQ(p.chunks.back().type, "IEND");
    // IHDR starts with the width and then the height, each four bytes, high byte first.
    EXPECT_EQ(release_test::be32(p.chunks[0].data, 0), 320u);
    EXPECT_EQ(release_test::be32(p.chunks[0].data, 4), 200u);
    std::uint32_t frames = 0, sequence = 0, declared = 0;
    double seconds = 0;
    bool sequence_ok = true, actl_before_idat = false, idat_seen = false;
    std::size_t distinct_delays = 0;
    std::set<std::uint32_t> delays;
    // Each frame's pixels inflate to its rows: a filter byte and the row's
    // bytes (1 an index, 3 red, green, blue, as IHDR says).
    const int bpp = p.chunks[0].data[9] == 3 ? 1 : 3;
    // The size of the frame being gathered, replaced at each fcTL. A full frame has to inflate to
    // 200 * (1 + 320) = 64200 bytes with a palette, or 200 * (1 + 960) = 192200 in RGB.
    std::uint32_t frame_w = 320, frame_h = 200;
    bytes frame_data;
    int frames_whole = 0, frames_checked = 0;
    // Checks the frame gathered so far and empties the buffer for the next. It runs at each fcTL,
    // when the frame before is complete, and once after the loop for the last one. At the first
    // fcTL nothing has been gathered, so it returns without counting.
    auto close_frame = [&] {
        if (frame_data.empty()) return;
        ++frames_checked;
        frames_whole +=
            release_test::inflated_size(frame_data) == static_cast<long>(frame_h * (1 + frame_w * bpp));
        frame_data.clear();
    };
    for (const release_test::png_chunk& c : p.chunks) {
        if (c.type == "acTL") {
            declared = release_test::be32(c.data, 0);
            actl_before_idat = !idat_seen;
        } else if (c.type == "IDAT") {
            idat_seen = true;
            // One compressed stream may be split over several chunks, so the pieces are joined and
            // inflated only when the frame is closed.
            frame_data.insert(frame_data.end(), c.data.begin(), c.data.end());
        } else if (c.type == "fcTL" || c.type == "fdAT") {
            // fcTL and fdAT share one counter, while IDAT carries no number: fcTL 0, IDAT, fcTL 1,
            // fdAT 2, fcTL 3. After the first mismatch the && stops reading and counting, and the
            // flag stays false.
            sequence_ok = sequence_ok && release_test::be32(c.data, 0) == sequence++;
            // fdAT is its four-byte sequence number followed by what an IDAT would hold, so the
            // number is skipped.
            if (c.type == "fdAT") frame_data.insert(frame_data.end(), c.data.begin() + 4, c.data.end());
            if (c.type == "fcTL") {
                // Has to come before the new width and height are read, since the frame being
                // closed is measured against the old ones.
                close_frame();
                frame_w = release_test::be32(c.data, 4), frame_h = release_test::be32(c.data, 8);
                ++frames;
                const double num = release_test::be16(c.data, 20), den = release_test::be16(c.data, 22);
                // APNG takes a denominator of 0 to mean 100, so a delay of 5/0 lasts 0.05 seconds.
                seconds += num / (den == 0 ? 100 : den);
                // Both halves are 16 bits, so they pack into one key without overlap: 5/100
                // becomes 5 * 65536 + 100 = 327780. Keys compare the fraction as written, so 1/10
                // and 10/100 would count as two delays.
                delays.insert(static_cast<std::uint32_t>(num) << 16 | static_cast<std::uint32_t>(den));
                // Every frame within the picture.
                EXPECT_LE(release_test::be32(c.data, 12) + release_test::be32(c.data, 4), 320u);
                EXPECT_LE(release_test::be32(c.data, 16) + release_test::be32(c.data, 8), 200u);
            }
        }
    }
    close_frame();
    distinct_delays = delays.size();
    EXPECT_EQ(frames_whole, frames_checked) << "frames whose pixels do not inflate to their size";
    // Fails if a frame has no pixel data, and also if the IDAT picture comes before the first
    // fcTL: it would then be checked without being counted as a frame of the animation.
    EXPECT_EQ(frames_checked, static_cast<int>(frames));
    EXPECT_TRUE(actl_before_idat);
    EXPECT_TRUE(sequence_ok) << "fcTL and fdAT sequence numbers not 0, 1, 2, ...";
    // declared stays 0 if there is no acTL, so a missing chunk fails here too.
    EXPECT_EQ(frames, declared);
    EXPECT_GT(frames, 100u) << "the reveal and the scroller are many pictures";
    EXPECT_GE(seconds, 4.0);
    EXPECT_LE(seconds, 12.0);
    EXPECT_GE(distinct_delays, 2u) << "identical pictures in a row are one longer frame";
    EXPECT_LT(png.size(), 1'000'000u);
    EXPECT_NE(r.out.find("preview.png: the animated preview (" + std::to_string(frames) + " frames"),
              std::string::npos)
        << r.out;
}

// What stands where export would write and was not written by it, as it is
// now, is left alone: one line, status 1, nothing written; --force
// replaces it.
struct in_the_way {
    // Becomes the end of the test's name through the lambda below, so it must be unique among the
    // cases and made of letters and digits, as gtest requires.
    const char* name;
    const char* file;   // in OUTDIR
    bool after_export;  // put there after a first export (else before any)
    // The middle of the error line, between the file's path and the "; it is left as it is" ending
    // that the cases share.
    const char* said;
};
// gtest finds this by its name and argument type and prints the case's name in messages, not the
// raw bytes of the struct.
void PrintTo(const in_the_way& c, std::ostream* out) { *out << c.name; }
struct AdExportRefuses : ::testing::TestWithParam<in_the_way> {};

// Takes one folder through three exports: refused while the planted file is there, accepted with
// --force, then accepted without it, because the file is export's own again.
TEST_P(AdExportRefuses, WhatItDidNotWriteUnlessForced) {
    const in_the_way& c = GetParam();
    const fs::path work = ad_test::work_folder(), dir = new_ad(work), out = work / "out";
    fs::create_directories(out);
    if (c.after_export) {
        const test_support::result first = run_export({"--no-preview", dir.string(), out.string()});
        ASSERT_EQ(first.status(), 0) << first.err;
    }
    const bytes planted = {'m', 'i', 'n', 'e', '\r', '\n'};
    ad_test::write_bytes(out / c.file, planted);
    // Taken after planting, so it holds the planted file and, in the after_export cases, all that
    // the first export wrote. The refused run must leave the same names.
    std::set<std::string> before;
    for (const fs::directory_entry& e : fs::directory_iterator(out))
        before.insert(e.path().filename().string());

    const test_support::result refused = run_export({"--no-preview", dir.string(), out.string()});
    EXPECT_EQ(refused.status(), 1) << refused.describe();
    EXPECT_EQ(refused.out, "");
    const std::vector<std::string> lines = lines_of(refused.err);
    ASSERT_EQ(lines.size(), 1u) << refused.err;
    EXPECT_EQ(lines[0], "bbs-intro-ad: " + (out / c.file).string() + ": " + c.said +
                            "; it is left as it is (--force replaces it)");
    EXPECT_EQ(read_bytes(out / c.file), planted);
    std::set<std::string> after;
    for (const fs::directory_entry& e : fs::directory_iterator(out))
        after.insert(e.path().filename().string());
    EXPECT_EQ(after, before) << "a file was written or left";

    const test_support::result forced = run_export({"--no-preview", "--force", dir.string(), out.string()});
    EXPECT_EQ(forced.status(), 0) << forced.err;
    EXPECT_NE(read_bytes(out / c.file), planted);
    // And what it wrote it replaces from then on, unforced.
    const test_support::result again = run_export({"--no-preview", dir.string(), out.string()});
    EXPECT_EQ(again.status(), 0) << again.err;
}

// For the still, the message depends on whether an earlier export had written it. For the list
// file it is the same before and after an export, as the planted bytes are no list either way.
INSTANTIATE_TEST_SUITE_P(
    Files, AdExportRefuses,
    ::testing::Values(in_the_way{"AStillOfSomeoneElse", "COBALTLI.ANS", false,
                                 "exists and was not written by export"},
                      in_the_way{"AStillChangedSince", "COBALTLI.ANS", true, "changed since export wrote it"},
                      in_the_way{"AListOfSomeoneElse", ".bbs-intro-ad-export", false,
                                 "exists and is not export's list of what it wrote"},
                      in_the_way{"AListChangedSince", ".bbs-intro-ad-export", true,
                                 "exists and is not export's list of what it wrote"}),
    [](const ::testing::TestParamInfo<in_the_way>& p) { return std::string(p.param.name); });

TEST(AdExport, RewritesItsOwnFilesAndKeepsOthers) {
    const fs::path work = ad_test::work_folder(), dir = new_ad(work), out = work / "out";
    ASSERT_EQ(run_export({"--no-preview", dir.string(), out.string()}).status(), 0);
    const bytes plain = read_bytes(out / "COBALTLI.ANS");
    ad_test::write_bytes(out / "notes.txt", {'k', 'e', 'e', 'p'});
    // Goes through without --force although the still's content is about to change: what counts is
    // that the file on disk is still as export left it, not that the new one is equal.
    const test_support::result again = run_export({"--no-preview", "--picture", dir.string(), out.string()});
    ASSERT_EQ(again.status(), 0) << again.err;
    EXPECT_GT(read_bytes(out / "COBALTLI.ANS").size(), plain.size()) << "the picture went in";
    EXPECT_EQ(read_bytes(out / "notes.txt"), (bytes{'k', 'e', 'e', 'p'}));
    // Another board's name: another still beside the first.
    ad_test::write_bytes(dir / "board.txt", {'Q', 'u', 'a', 'y', '\n'});
    // The ad is now named Quay, which gives QUAY with no padding to eight letters. The still under
    // the old name is not cleaned away.
    ASSERT_EQ(run_export({"--no-preview", dir.string(), out.string()}).status(), 0);
    EXPECT_TRUE(fs::exists(out / "QUAY.ANS"));
    EXPECT_TRUE(fs::exists(out / "COBALTLI.ANS"));
    // No temporary left.
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(out))
        names.insert(e.path().filename().string());
    std::set<std::string> wanted{
        ".bbs-intro-ad-export", "COBALTLI.ANS", "QUAY.ANS", "notes.txt", "web", "web.zip"};
    // The DOS downloads carry the board's name, so there are two of them by now, while web and
    // web.zip have fixed names and are replaced.
    if (!dos_base.empty()) wanted.insert({"COBALTLI.ZIP", "QUAY.ZIP"});
    EXPECT_EQ(names, wanted);
}

// --force covers files only: a folder standing where the still would go is refused with it and
// without it, and stays a folder.
TEST(AdExport, ANonFileInTheWayIsNeverReplaced) {
    const fs::path work = ad_test::work_folder(), dir = new_ad(work), out = work / "out";
    fs::create_directories(out / "COBALTLI.ANS");
    for (const bool force : {false, true}) {
        std::vector<std::string> args = {"--no-preview", dir.string(), out.string()};
        if (force) args.insert(args.begin(), "--force");
        const test_support::result r = run_export(args);
        EXPECT_EQ(r.status(), 1) << r.describe();
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(fs::is_directory(out / "COBALTLI.ANS"));
        // The list of what was written is missing too, so the refusal came before export recorded
        // anything.
        EXPECT_FALSE(fs::exists(out / ".bbs-intro-ad-export")) << "something was written";
    }
}

// The same ad, given packed and as a folder, has to yield the same still byte for byte. Both runs
// get the same fixed date from run_export, so the date cannot make them differ.
TEST(AdExport, TakesAPackedAd) {
    const fs::path work = ad_test::work_folder(), dir = new_ad(work), packed = work / "myad.bin";
    ASSERT_EQ(ad_test::run({tool, "pack", dir.string(), packed.string()}).status(), 0);
    const test_support::result r = run_export({"--no-preview", packed.string(), (work / "out").string()});
    ASSERT_EQ(r.status(), 0) << r.err;
    const test_support::result from_folder =
        run_export({"--no-preview", dir.string(), (work / "out2").string()});
    ASSERT_EQ(from_folder.status(), 0) << from_folder.err;
    EXPECT_EQ(read_bytes(work / "out" / "COBALTLI.ANS"), read_bytes(work / "out2" / "COBALTLI.ANS"));
}

TEST(AdExport, ABadAdOrUsageWritesNothing) {
    const fs::path work = ad_test::work_folder(), dir = new_ad(work), out = work / "out";
    // An empty message is an error in the ad, and it has to be found before OUTDIR is made.
    ad_test::write_bytes(dir / "message.txt", {});
    const test_support::result bad = run_export({dir.string(), out.string()});
    EXPECT_EQ(bad.status(), 1);
    EXPECT_NE(bad.err.find("message.txt: error:"), std::string::npos) << bad.err;
    EXPECT_FALSE(fs::exists(out));

    // Wrong usage gives status 2, where a bad ad gives 1. The cases are a missing OUTDIR, an
    // unknown option that merely begins like --picture, and two of export's options given to other
    // commands.
    const std::vector<std::vector<std::string>> usages = {
        {tool, "export", dir.string()},
        {tool, "export", "--picturesque", dir.string(), out.string()},
        {tool, "check", "--force", dir.string()},
        {tool, "pack", "--picture", dir.string(), out.string()},
    };
    for (const std::vector<std::string>& argv : usages) {
        const test_support::result r = ad_test::run(argv);
        EXPECT_EQ(r.status(), 2) << ::testing::PrintToString(argv) << r.err;
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
    }
    EXPECT_FALSE(fs::exists(out));

    // OUTDIR a file: one line, the file as it was.
    ad_test::write_bytes(dir / "message.txt", {'H', 'i', ' ', ' ', ' ', ' ', ' ', ' ', '\n'});
    ad_test::write_bytes(out, {'x'});
    const test_support::result onto_file = run_export({"--no-preview", dir.string(), out.string()});
    EXPECT_EQ(onto_file.status(), 1);
    EXPECT_EQ(lines_of(onto_file.err).size(), 1u) << onto_file.err;
    EXPECT_NE(onto_file.err.find("not a folder"), std::string::npos) << onto_file.err;
    EXPECT_EQ(read_bytes(out), bytes{'x'});
    // "--" ends the options: a folder named like one is an operand.
    fs::rename(dir, work / "-ad");
    const test_support::result dashed = test_support::run(
        {tool, "export", "--no-preview", "--", "-ad", "-out"},
        [&] {
            test_support::options how;
            // Run from inside work, so the operands can be the bare names "-ad" and "-out". Full
            // paths would not begin with a dash and would prove nothing about "--".
            how.directory = work;
            return how;
        }(),
        std::chrono::minutes(1));
    EXPECT_EQ(dashed.status(), 0) << dashed.err;
    EXPECT_TRUE(fs::exists(work / "-out" / "COBALTLI.ANS"));

    const test_support::result help = ad_test::run({tool, "--help"});
    EXPECT_NE(help.out.find("export DIR|FILE OUTDIR"), std::string::npos);
}

}  // namespace
