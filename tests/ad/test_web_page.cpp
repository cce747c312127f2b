// The page with a sysop's ad as bbs-intro-ad writes it (web_page.h): the
// single page with the packed ad inside as data, titled with its board;
// the web folder of the page's files and ad.bin; neither replacing what
// the tool did not write unless forced.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ad_format.h"
#include "ad_pack.h"
#include "ad_test_support.h"
#include "web_page.h"

namespace {

namespace fs = std::filesystem;

// Ads made here differ in nothing but the board's name, as each call loads the built-in ad afresh.
// Two of them thus tell a second write from the first. The load's report is dropped, and only its
// success is checked.
ad::ad_data builtin_with_board(const std::string& board) {
    ad::report r;
    auto a = ad::load(AD_BUILTIN_DIR, r);
    EXPECT_TRUE(a);
    a->board = board;
    return *a;
}

// Both ways copy byte for byte, zeros included, so packed data and page text can be compared as
// strings.
std::string text_of(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }
std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// A prebuilt single page's shape: what the tool looks for in it, and a
// script after its place that must come out as it went in.
const std::string place = "<script id=\"packed-ad\" type=\"application/octet-stream\"></script>";
// The title quoted in this script is a second match for a tool that rewrites every title it finds.
// Only the one in the head may change.
const std::string after_place = "\n<script>var page = '<title>x</title>';</script>\n</body>\n</html>\n";
// Each part that must change holds a text of its own to look for: the title and the canvas label
// name the built-in board, and both details blocks say "old". The label of the rows names no
// board, so it must stay.
std::string prebuilt_single() {
    return "<!doctype html>\n<html lang=\"en\">\n<head>\n<title>Cobalt Lighthouse</title>\n</head>\n<body>\n"
           "<canvas id=\"view\" aria-label=\"The Cobalt Lighthouse intro\"></canvas>\n"
           "<pre id=\"rows\" aria-label=\"The exit screen as text\"></pre>\n"
           "<div id=\"failure\"><p>x</p><pre class=\"details\">old &amp; built in</pre></div>\n"
           "<noscript><pre class=\"details\">old</pre></noscript>\n" +
           place + after_place;
}

// Gathers six bits a digit and puts out a byte as soon as eight are there. "QQ==" gives 16 and 16:
// bits is 16 * 64 + 16 = 1040 with count 12, so count falls to 4 and 1040 >> 4 = 65 is put out.
// The four bits left over are padding and are dropped at the first "=".
std::vector<std::uint8_t> decode_base64(const std::string& text) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') break;
        const std::size_t v = digits.find(c);
        if (v == std::string::npos) throw std::runtime_error("not base64");
        // Bits already put out are never cleared: they move up and off the 32-bit value, which is
        // defined for an unsigned type, and the cast to a byte below cuts off those still there.
        bits = bits << 6 | static_cast<std::uint32_t>(v);
        if ((count += 6) >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return out;
}

TEST(SinglePage, HoldsThePackedAdAsDataAndTheBoardAsText) {
    // The name holds a less-than, a greater-than, an ampersand and double quotes, so it would
    // break the title or end the attribute early if it went in unescaped.
    const ad::ad_data a = builtin_with_board("<Harbour & \"Lights\">");
    const std::string page = text_of(ad::single_page_with(bytes_of(prebuilt_single()), a, "p.html"));
    const std::string open =
        "<script id=\"packed-ad\" type=\"application/octet-stream\" data-written-by=\"bbs-intro-ad\">";
    // The tag is looked for with its data-written-by attribute, which the prebuilt page lacks, so
    // a page handed back unchanged stops the test here, before the offsets below are worked out
    // from a failed search.
    const std::size_t at = page.find(open);
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = page.find("</script>", at);
    EXPECT_EQ(decode_base64(page.substr(at + open.size(), end - at - open.size())), ad::pack(a));
    // The 9 is the length of the closing script tag. Comparing all the rest of the page also shows
    // that nothing was added at its end.
    EXPECT_EQ(page.substr(end + 9), after_place) << "what follows the ad is as it was";
    EXPECT_NE(page.find("<title>&lt;Harbour &amp; &quot;Lights&quot;&gt;</title>"), std::string::npos);
    EXPECT_NE(page.find("aria-label=\"The &lt;Harbour &amp; &quot;Lights&quot;&gt; intro\""),
              std::string::npos);
    EXPECT_EQ(page.find("old"), std::string::npos) << "both details are the ad's";
    EXPECT_NE(page.find("<pre id=\"rows\" aria-label=\"The exit screen as text\"></pre>"), std::string::npos);
    EXPECT_NE(page.find("<pre class=\"details\">"), std::string::npos);
    EXPECT_EQ(page.find("<Harbour"), std::string::npos) << "the name is nowhere as markup";
}

TEST(SinglePage, RefusesAPageWithoutOnePlaceForTheAd) {
    const ad::ad_data a = builtin_with_board("Harbour Lights");
    // The first page has no place for the ad, the second has two. Both must be refused, since
    // neither says where the ad goes.
    for (const std::string& page :
         {std::string("<!doctype html><title>x</title>"), prebuilt_single() + place}) {
        // Caught by hand, not with EXPECT_THROW, because the message is checked too. ADD_FAILURE
        // does not throw, so a page wrongly taken is still reported and the loop goes on.
        try {
            ad::single_page_with(bytes_of(page), a, "p.html");
            ADD_FAILURE() << "took a page with no single place for the ad";
        } catch (const std::runtime_error& e) {
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the message begins with the page's name and the reason. What follows is left
            // open.
            EXPECT_EQ(std::string(e.what()).rfind("p.html: not the prebuilt single page", 0), 0u) << e.what();
        }
    }
}

// A prebuilt page's folder: each file a line of its name.
fs::path prebuilt_folder(const fs::path& dir) {
    fs::create_directories(dir);
    // The contents are the names, so a file copied under a wrong name shows up when a folder is
    // compared.
    for (const char* name : ad::web_page_files)
        ad_test::write_bytes(dir / name, bytes_of(std::string(name) + "\n"));
    // The same folder serves both kinds of output, so the tests of the web folder also have the
    // single page lying among the sources.
    ad_test::write_bytes(dir / ad::single_page_file, bytes_of(prebuilt_single()));
    return dir;
}

TEST(SinglePage, ReplacesOnlyAPageItWroteUnlessForced) {
    const fs::path work = ad_test::work_folder();
    const fs::path web = prebuilt_folder(work / "web");
    const fs::path out = work / "board.html";
    ad::write_single_page(web, builtin_with_board("Harbour Lights"), out, false);
    ad::write_single_page(web, builtin_with_board("Other Board"), out, false);  // its own: replaced
    EXPECT_NE(text_of(ad_test::read_bytes(out)).find("<title>Other Board</title>"), std::string::npos);

    const fs::path theirs = work / "theirs.html";
    ad_test::write_bytes(theirs, bytes_of("a sysop's own page\n"));
    // The exception alone is not enough: the file is read again below, as it could have been
    // emptied before the refusal.
    EXPECT_THROW(ad::write_single_page(web, builtin_with_board("Harbour Lights"), theirs, false),
                 std::runtime_error);
    EXPECT_EQ(text_of(ad_test::read_bytes(theirs)), "a sysop's own page\n");
    ad::write_single_page(web, builtin_with_board("Harbour Lights"), theirs, true);
    EXPECT_NE(text_of(ad_test::read_bytes(theirs)).find("<title>Harbour Lights</title>"), std::string::npos);
}

// Maps each name to its contents, so two folders compare equal only with the same files and the
// same bytes, in whatever order the directory lists them.
std::map<std::string, std::string> folder_files(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = text_of(ad_test::read_bytes(e.path()));
    return files;
}

TEST(WebFolder, HoldsThePagesFilesAndTheAdOnly) {
    const fs::path work = ad_test::work_folder();
    const fs::path web = prebuilt_folder(work / "web");
    const ad::ad_data a = builtin_with_board("Harbour Lights");
    // One target does not exist yet and the other is there but empty. Neither needs force.
    for (const fs::path& out : {work / "new", work / "empty"}) {
        if (out.filename() == "empty") fs::create_directory(out);
        ad::write_web_folder(web, a, out, false);
        std::map<std::string, std::string> want;
        // The whole map is compared, so a file too many fails as well, such as the single page
        // copied along from the prebuilt folder.
        for (const char* name : ad::web_page_files) want[name] = std::string(name) + "\n";
        want[ad::web_ad_file] = text_of(ad::pack(a));
        EXPECT_EQ(folder_files(out), want) << out;
    }
    // Written again, with another ad: a folder of the page's files only.
    const ad::ad_data b = builtin_with_board("Other Board");
    ad::write_web_folder(web, b, work / "new", false);
    EXPECT_EQ(folder_files(work / "new")[ad::web_ad_file], text_of(ad::pack(b)));
}

TEST(WebFolder, LeavesAFolderOfOtherFilesUnlessForced) {
    const fs::path work = ad_test::work_folder();
    const fs::path web = prebuilt_folder(work / "web");
    const fs::path site = work / "site";
    fs::create_directory(site);
    // A name the page uses too, so forcing must replace this file, while notes.txt clashes with
    // nothing and stays.
    ad_test::write_bytes(site / "index.html", bytes_of("the sysop's home page\n"));
    ad_test::write_bytes(site / "notes.txt", bytes_of("notes\n"));
    const auto before = folder_files(site);
    EXPECT_THROW(ad::write_web_folder(web, builtin_with_board("Harbour Lights"), site, false),
                 std::runtime_error);
    EXPECT_EQ(folder_files(site), before);
    ad::write_web_folder(web, builtin_with_board("Harbour Lights"), site, true);
    const auto after = folder_files(site);
    EXPECT_EQ(after.at("notes.txt"), "notes\n") << "forced, the other files stay";
    EXPECT_EQ(after.at("index.html"), "index.html\n");
    EXPECT_EQ(after.count(ad::web_ad_file), 1u);

    // A prebuilt page lacking a file: nothing written.
    fs::remove(web / "index.wasm");
    EXPECT_THROW(ad::write_web_folder(web, builtin_with_board("Harbour Lights"), work / "none", false),
                 std::runtime_error);
    // Not even an empty folder may be left behind by the failed run.
    EXPECT_FALSE(fs::exists(work / "none"));
}

}  // namespace

namespace {

// bbs-intro-ad page on the command line: what it writes, its lines and its
// exit statuses.
struct page_run {
    // Also becomes the end of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest asks.
    const char* name;
    std::vector<std::string> args;  // after "page"; WEB, AD, BAD and OUT stand for the test's files
    int status;
    std::string err;  // the whole of standard error, WORK for the test's folder; CHECK: what check prints
    bool replaces_theirs = false;
};
// GoogleTest finds this by argument type and prints the run's name on a failure instead of the
// struct's raw bytes.
void PrintTo(const page_run& p, std::ostream* out) { *out << p.name; }

class PageCommand : public ::testing::TestWithParam<page_run> {};

TEST_P(PageCommand, EndsAsItShould) {
    const fs::path work = ad_test::work_folder();
    const fs::path web = prebuilt_folder(work / "web");
    ad_test::copy_builtin(work / "ad");
    ad_test::copy_builtin(work / "bad");
    // The emptied message is all that sets this ad apart from the good one, so it is the cause of
    // the refusal.
    ad_test::write_bytes(work / "bad" / "message.txt", {});
    ad_test::write_bytes(work / "theirs.html", bytes_of("theirs\n"));
    std::vector<std::string> argv = {BBS_INTRO_AD};
    for (std::string a : GetParam().args) {
        // Only a whole argument, or the whole value after "--web=", is replaced, so options and
        // the command's name pass through as they are. The NOWHERE folder is never created.
        for (const auto& [from, to] : std::map<std::string, fs::path>{{"WEB", web},
                                                                      {"AD", work / "ad"},
                                                                      {"BAD", work / "bad"},
                                                                      {"OUT", work / "out.html"},
                                                                      {"THEIRS", work / "theirs.html"},
                                                                      {"NOWHERE", work / "nowhere"}})
            if (a == from)
                a = to.string();
            else if (a == "--web=" + from)
                a = "--web=" + to.string();
        argv.push_back(a);
    }
    // The test's folder has a path the table cannot know, so each mention of it is turned into
    // WORK before texts are compared.
    const auto in_work = [&](std::string text) {
        for (std::size_t at; (at = text.find(work.string())) != std::string::npos;)
            text.replace(at, work.string().size(), "WORK");
        return text;
    };
    const test_support::result r = ad_test::run(argv);
    EXPECT_EQ(r.exit_code(), GetParam().status) << r.err;
    // For CHECK the expected text comes from running check on the same ad, so the two commands
    // must report a bad ad alike. The ad is taken as the last argument but one, so such a row must
    // end with the ad and then the output.
    EXPECT_EQ(in_work(r.err), GetParam().err == "CHECK"
                                  ? in_work(ad_test::run({BBS_INTRO_AD, "check", argv[argv.size() - 2]}).err)
                                  : GetParam().err);
    // Checked in every run, also those that never name this file: it must change exactly when the
    // row says so.
    EXPECT_EQ(text_of(ad_test::read_bytes(work / "theirs.html")) != "theirs\n", GetParam().replaces_theirs)
        << "a file the tool did not write is replaced only when forced";
    if (r.exit_code() == 0) {
        // A row that ends with status 0 must have its output file as the last argument.
        const std::string page = text_of(ad_test::read_bytes(argv.back()));
        // The prebuilt page has this title too, as the ad keeps the built-in board's name. The
        // check after it is the one that shows the ad went in.
        EXPECT_NE(page.find("<title>Cobalt Lighthouse</title>"), std::string::npos);
        EXPECT_NE(page.find("data-written-by=\"bbs-intro-ad\">QkJTQUQ"), std::string::npos)
            << "the packed ad's mark";
    }
}

// Status 0 goes with a page written and nothing on standard error, 1 with an ad or file that stops
// the work, and 2 with a command line that is wrong in itself.
INSTANTIATE_TEST_SUITE_P(
    Runs, PageCommand,
    ::testing::Values(
        page_run{"Writes", {"page", "--web", "WEB", "AD", "OUT"}, 0, ""},
        page_run{"WebGivenWithEquals", {"page", "--web=WEB", "AD", "OUT"}, 0, ""},
        page_run{"ForcedOverTheirs", {"page", "--force", "--web", "WEB", "AD", "THEIRS"}, 0, "", true},
        page_run{
            "NotOverTheirs",
            {"page", "--web", "WEB", "AD", "THEIRS"},
            1,
            "bbs-intro-ad: WORK/theirs.html: exists and is not a page bbs-intro-ad wrote; it is left as it "
            "is (--force replaces it)\n"},
        page_run{"ABadAd", {"page", "--web", "WEB", "BAD", "OUT"}, 1, "CHECK"},
        page_run{
            "NoPrebuiltPage",
            {"page", "--web", "NOWHERE", "AD", "OUT"},
            1,
            "bbs-intro-ad: WORK/nowhere/bbs-intro-single.html: cannot be read: No such file or directory "
            "(the prebuilt page; --web names its folder)\n"},
        page_run{"WebWithoutItsFolder",
                 {"page", "AD", "OUT", "--web"},
                 2,
                 "bbs-intro-ad: --web needs a folder (--help lists the options)\n"},
        page_run{"ForceWithAnotherCommand",
                 {"check", "--force", "AD"},
                 2,
                 "bbs-intro-ad: unknown option --force (--help lists the options)\n"},
        page_run{
            "OneOperand",
            {"page", "AD"},
            2,
            "bbs-intro-ad: takes page [--web DIR] [--force] DIR|FILE OUT.html (--help lists the options)\n"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
