// bbs-intro-ad: makes and checks ads, the folders the intro is built from
// (docs/ad-format.md).
//
//   bbs-intro-ad new DIR              a new ad, started from the built-in one
//   bbs-intro-ad picture IMAGE DIR    a PNG or JPEG as the ad's picture
//   bbs-intro-ad font FONT DIR        a TrueType or OpenType font as its glyphs
//   bbs-intro-ad screen FILE DIR      an .ans, 80-column .bin or .xb as its exit screen
//   bbs-intro-ad check DIR|FILE       every property the intro relies on
//   bbs-intro-ad pack DIR FILE        the ad as one packed ad file
//   bbs-intro-ad dos DIR|FILE OUT.EXE the ad's DOS program, from the prebuilt one
//   bbs-intro-ad page DIR|FILE OUT.html  the single-file web page with the ad inside
//   bbs-intro-ad export [--picture] [--no-preview] [--force] DIR|FILE OUTDIR
//                                     what a sysop uploads (export.h)
//
// Exit status: 0 done (warnings may be printed), 1 a problem with the ad or
// a file given (or the standard output could not be written), 2 wrong usage.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ad_files.h"
#include "ad_format.h"
#include "ad_load.h"
#include "ad_pack.h"
#include "build_version.h"
#include "builtin_ad.h"
#include "dos_program.h"
#include "export.h"
#include "font_import.h"
#include "image_import.h"
#include "png_io.h"
#include "program_options.h"
#include "web_page.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* preview_file = "picture-preview.png";

constexpr const char* usage_text =
    "usage: bbs-intro-ad COMMAND ...\n"
    "\n"
    "Makes and checks an ad: the folder of files the intro is built from\n"
    "(picture.png, font.png, message.txt, exit_screen.ans or exit_screen.bin,\n"
    "board.txt). Play one with `bbs-intro --ad DIR`.\n"
    "\n"
    "  new DIR             start an ad in DIR (new or empty) from the built-in one;\n"
    "                      its exit screen is written as exit_screen.ans\n"
    "  picture IMAGE DIR   make IMAGE (PNG or JPEG) the picture: the middle 4:3 of it,\n"
    "                      resampled to 320 x 200, the scroller's area darkened, the\n"
    "                      colours dithered into the free palette entries; replaces\n"
    "                      DIR/picture.png, writes the palette into DIR/font.png and a\n"
    "                      preview with the scroller's area outlined to\n"
    "                      DIR/picture-preview.png\n"
    "  font FONT DIR       draw the glyphs from FONT (TrueType or OpenType); replaces\n"
    "                      DIR/font.png\n"
    "  screen FILE DIR     make FILE the exit screen: .ans (ANSI art), .bin (cells,\n"
    "                      80 columns) or .xb (XBIN), with or without a SAUCE\n"
    "                      record; replaces the exit screen DIR holds, in its form\n"
    "  check DIR|FILE      report every problem of an ad folder or a packed ad, one\n"
    "                      a line naming the file and the place; prints nothing for\n"
    "                      a good ad\n"
    "  pack DIR FILE       write the ad, checked, as one packed ad file FILE (which\n"
    "                      the players' --ad reads); replaces only a packed ad\n"
    "  page DIR|FILE OUT.html\n"
    "                      write the single-file web page with the ad (a folder or\n"
    "                      a packed ad) inside, made from the prebuilt page; replaces\n"
    "                      only a page it wrote\n"
    "    --web DIR         the prebuilt page's folder (default: the installed one)\n"
    "    --force           replace OUT.html whatever it is\n"
    "  dos DIR|FILE OUT.EXE  write the DOS program of the ad (a folder or a packed\n"
    "                      ad, checked) to OUT.EXE: the prebuilt program the package\n"
    "                      holds with the ad's data in it, the same bytes as the DOS\n"
    "                      build makes; replaces only a DOS program of the intro\n"
    "    --dos-base FILE   the prebuilt DOS program to start from (default: the\n"
    "                      installed one, " INTRO_DOS_BASE_SHOWN
    "\n"
    "                      from the folder bbs-intro-ad is in)\n"
    "    --force           replace OUT.EXE whatever it is\n"
    "  export DIR|FILE OUTDIR\n"
    "                      write the ad's release into OUTDIR (made if missing):\n"
    "                      STEM.ANS, the exit screen as ANSI art for message bases\n"
    "                      (79 columns, CR LF, SAUCE), and preview.png, an animated\n"
    "                      PNG of the reveal and the board's name scrolling by;\n"
    "                      STEM is the board's name in 8.3. Replaces only files\n"
    "                      export wrote and nobody changed since\n"
    "    --picture         the still shows the picture in half blocks above the\n"
    "                      exit screen (72 x 27 cells, 16 colours)\n"
    "    --no-preview      leave out preview.png\n"
    "                      STEM.ZIP, the DOS download (STEM.EXE as dos writes it,\n"
    "                      FILE_ID.DIZ and the read-me STEM.TXT); web/, the page's\n"
    "                      files with the ad as ad.bin, and web.zip, the same zipped\n"
    "    --dos-base FILE   as for dos\n"
    "    --web DIR         as for page\n"
    "    --force           replace what stands in OUTDIR all the same\n"
    "\n"
    "  --web DIR           (page) the prebuilt page's folder, instead of the one\n"
    "                      installed with this program (share/bbs-intro/web beside\n"
    "                      its bin/)\n"
    "  --force             (page) replace OUT.html whatever it is\n"
    "  --help              this text\n"
    "  --version           the version\n"
    "\n"
    "Exit status: 0 done (warnings may be printed), 1 a problem with the ad or a\n"
    "file given (or the standard output could not be written), 2 wrong usage.\n";

const platform::program_about& about() {
    static const platform::program_about a{"bbs-intro-ad", usage_text, platform::build_version()};
    return a;
}

int usage_error(const std::string& what) {
    platform::say_bad_usage(about(), what);
    return 2;
}

// Prints the report's lines; 1 when it holds an error.
int print(const ad::report& r) {
    for (const std::string& line : r.lines()) std::fprintf(stderr, "%s\n", line.c_str());
    return r.ok() ? 0 : 1;
}

// The ad in dir, checked after a change; its lines printed.
int check(const fs::path& dir) {
    ad::report r;
    ad::load(dir, r);
    return print(r);
}

// A folder an ad's files may be written to.
void need_folder(const fs::path& dir) {
    std::error_code error;
    if (!fs::is_directory(dir, error))
        throw std::runtime_error(dir.string() + ": not a folder (start an ad with bbs-intro-ad new " +
                                 dir.string() + ")");
}

// An ad folder or a packed ad, checked.
int check_any(const fs::path& path) {
    ad::report r;
    ad::load_any(path, r);
    return print(r);
}

int command_pack(const fs::path& dir, const fs::path& file) {
    need_folder(dir);
    ad::report r;
    const std::optional<ad::ad_data> ad = ad::load(dir, r);
    if (print(r) != 0) return 1;
    // Only a packed ad (one this command wrote) is replaced.
    std::error_code error;
    if (fs::exists(fs::symlink_status(file, error))) {
        std::string why;
        const auto in = ad::open_regular(file, why);
        std::uint8_t mark[sizeof ad::packed_mark] = {};
        if (!in || std::fread(mark, 1, sizeof mark, in.get()) != sizeof mark ||
            !std::equal(std::begin(mark), std::end(mark), std::begin(ad::packed_mark)))
            throw std::runtime_error(file.string() + ": exists and is not a packed ad; it is left as it is");
    }
    const std::vector<std::uint8_t> bytes = ad::pack(*ad);
    ad::write_file(file, ad::bytes_writer(bytes));
    std::printf("%s: the ad in %s, packed (%zu bytes)\n", file.string().c_str(), dir.string().c_str(),
                bytes.size());
    return 0;
}

// Options of the page command.
struct page_options {
    fs::path web;
    bool force = false;
};

int command_page(const fs::path& from, const fs::path& out, const page_options& options) {
    ad::report r;
    const std::optional<ad::ad_data> ad = ad::load_any(from, r);
    if (print(r) != 0) return 1;
    ad::write_single_page(ad::prebuilt_page(options.web), *ad, out, options.force);
    std::printf("%s: the page with the ad in %s (%s)\n", out.string().c_str(), from.string().c_str(),
                ad->board.c_str());
    return 0;
}

// The release: the ad checked first, as check does. The DOS program and
// the web folder are handed in as release_parts where this build makes them.
int command_export(const fs::path& source, const fs::path& outdir, const ad::export_options& options,
                   const std::optional<fs::path>& given_dos_base, const fs::path& given_web) {
    ad::report r;
    const std::optional<ad::ad_data> ad = ad::load_any(source, r);
    if (print(r) != 0) return 1;
    ad::report notes;
    std::vector<std::string> said;
    ad::release_parts parts;
    // What this build cannot make, said once the rest is written.
    std::vector<std::string> left_out;
    // The DOS download where the prebuilt program is there (every package
    // holds it; a build without the DOS program has none). One named with
    // --dos-base must be there.
    const fs::path dos_base = given_dos_base ? *given_dos_base : ad::default_dos_base();
    std::error_code error;
    if (given_dos_base || fs::is_regular_file(dos_base, error))
        parts.dos_exe = ad::dos_program_file(dos_base, *ad, source);
    else
        left_out.push_back("bbs-intro-ad: warning: no prebuilt DOS program at " + dos_base.string() +
                           ": the DOS download is left out");
    // The web folder (web/ and web.zip) where the prebuilt page is there;
    // one named with --web must be. Its folder is checked before anything
    // is written and written last.
    const fs::path web = ad::prebuilt_page(given_web), web_out = outdir / "web";
    if (!given_web.empty() || fs::is_regular_file(web / "index.html", error)) {
        parts.web_files = ad::web_folder_files(web, *ad);
        ad::check_web_folder(web_out, options.force);
    } else {
        left_out.push_back("bbs-intro-ad: warning: no prebuilt page in " + web.string() +
                           ": the web folder is left out");
    }
    try {
        ad::export_release(*ad, outdir, options, parts, notes, said);
        if (parts.web_files) {
            ad::write_web_folder(*parts.web_files, web_out, options.force);
            said.push_back(web_out.string() + ": the web page's files with the ad as ad.bin");
        }
    } catch (...) {
        for (const std::string& line : said) std::printf("%s\n", line.c_str());
        throw;
    }
    for (const std::string& line : said) std::printf("%s\n", line.c_str());
    print(notes);
    for (const std::string& line : left_out) std::fprintf(stderr, "%s\n", line.c_str());
    return 0;
}

int command_dos(const fs::path& source, const fs::path& out, const fs::path& base, bool force) {
    ad::report r;
    const std::optional<ad::ad_data> ad = ad::load_any(source, r);
    if (print(r) != 0) return 1;
    std::error_code error;
    if (!force && fs::exists(fs::symlink_status(out, error)) && !ad::is_dos_program_file(out))
        throw std::runtime_error(out.string() +
                                 ": exists and is not a DOS program of the intro; it is left as it is "
                                 "(--force replaces it)");
    const std::vector<std::uint8_t> bytes = ad::dos_program_file(base, *ad, source);
    ad::write_file(out, ad::bytes_writer(bytes));
    std::printf("%s: the DOS program of the ad in %s (%zu bytes)\n", out.string().c_str(),
                source.string().c_str(), bytes.size());
    return 0;
}

// The palette picture.png carries, as 6-bit levels.
std::vector<std::uint8_t> palette_of(const fs::path& picture) {
    const png_io::indexed_image image = png_io::read_indexed(picture.string(), {320, 200, 1u << 20});
    if (image.palette.size() != 768)
        throw std::runtime_error(picture.string() + ": does not have 256 palette entries");
    std::vector<std::uint8_t> six(768);
    for (std::size_t i = 0; i < 768; ++i) six[i] = static_cast<std::uint8_t>(image.palette[i] >> 2);
    return six;
}

int command_new(const fs::path& dir) {
    std::error_code error;
    if (fs::exists(dir, error)) {
        if (!fs::is_directory(dir, error))
            throw std::runtime_error(dir.string() + ": exists and is not a folder");
        if (!fs::is_empty(dir, error))
            throw std::runtime_error(dir.string() +
                                     ": not empty; new writes only into a new or empty folder");
    }
    {
        // Made whole beside it, then put in its place.
        ad::folder_change change(dir, true);
        for (std::size_t i = 0; i < builtin_ad_file_count; ++i) {
            const builtin_file& f = builtin_ad_files[i];
            std::vector<std::uint8_t> bytes(f.bytes, f.bytes + f.size);
            std::string name = f.name;
            if (name == ad::screen_bin_file) {
                // The exit screen as ANSI art, which text-mode art editors open.
                ad::report r;
                bytes = ad::write_ans_screen(ad::read_bin_screen(bytes, name, r));
                name = ad::screen_ans_file;
            }
            change.write(name, ad::bytes_writer(bytes));
        }
        change.commit();
    }
    std::printf("%s: a new ad, a copy of the built-in one\n", dir.string().c_str());
    return check(dir);
}

int command_picture(const fs::path& image_file, const fs::path& dir) {
    need_folder(dir);
    const ad::rgb_image source = ad::read_image(image_file);
    ad::rgb_image screen = ad::fit_to_screen(source);
    ad::darken_scroller_area(screen);
    const ad::quantised q = ad::quantise(screen);
    const ad::colour_error e = ad::measure_error(screen, q);

    // The font sheet carries the same palette: its pixels stay.
    const fs::path font = dir / ad::font_file;
    ad::report r;
    std::optional<std::vector<std::uint8_t>> font_pixels;
    {
        std::error_code error;
        if (fs::exists(font, error)) {
            const png_io::indexed_image sheet = png_io::read_indexed(font.string(), {320, 200, 1u << 20});
            if (sheet.width == 320 && sheet.height == 200) font_pixels = sheet.pixels;
        }
    }
    if (!font_pixels)
        throw std::runtime_error(font.string() +
                                 ": missing or not 320 x 200; the picture's palette goes there too");
    // The three files change together.
    const fs::path preview = dir / preview_file;
    {
        ad::folder_change change(dir, false);
        change.write(ad::picture_file, ad::sheet_writer(q.picture, q.palette6));
        change.write(ad::font_file, ad::sheet_writer(*font_pixels, q.palette6));
        change.write(preview_file, [&](std::FILE* to) { ad::write_preview(to, q.picture, q.palette6); });
        change.commit();
    }
    std::printf(
        "%s: %d colours from %s (%d x %d); colour error against the resampled image: mean %.2f %.2f %.2f, "
        "99th percentile %d %d %d (red, green, blue, 0 to 255)\n",
        (dir / ad::picture_file).string().c_str(), q.colours, image_file.string().c_str(), source.file_width,
        source.file_height, e.mean[0], e.mean[1], e.mean[2], e.p99[0], e.p99[1], e.p99[2]);
    std::printf("%s: how it will look, the scroller's band and mirror outlined\n", preview.string().c_str());
    return check(dir);
}

int command_font(const fs::path& font_file, const fs::path& dir) {
    need_folder(dir);
    std::string warning;
    const std::vector<std::uint8_t> sheet = ad::render_font_sheet(font_file, &warning);
    const std::vector<std::uint8_t> palette = palette_of(dir / ad::picture_file);
    ad::write_file(dir / ad::font_file, ad::sheet_writer(sheet, palette));
    std::printf("%s: glyphs drawn from %s\n", (dir / ad::font_file).string().c_str(),
                font_file.string().c_str());
    if (!warning.empty()) {
        ad::report r;
        r.warning(font_file, warning);
        print(r);
    }
    return check(dir);
}

int command_screen(const fs::path& file, const fs::path& dir) {
    need_folder(dir);
    ad::report r;
    std::string extension = file.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool ans = extension == ".ans", xbin = extension == ".xb";
    if (!ans && !xbin && extension != ".bin")
        throw std::runtime_error(file.string() +
                                 ": neither .ans (ANSI art), .bin (80-column cells) nor .xb (XBIN)");
    const auto bytes = ad::read_small_file(file, ad::screen_file_limit, r);
    std::vector<std::uint8_t> cells;
    if (bytes)
        cells = ans    ? ad::read_ans_screen(*bytes, file, r)
                : xbin ? ad::read_xbin_screen(*bytes, file, r)
                       : ad::read_bin_screen(*bytes, file, r);
    if (!r.ok()) return print(r);
    // Written in the form the ad already holds, so nothing else is removed.
    std::error_code error;
    const bool keeps_bin = fs::exists(dir / ad::screen_bin_file, error);
    const fs::path target = dir / (keeps_bin ? ad::screen_bin_file : ad::screen_ans_file);
    if (!keeps_bin && !ans) {
        // Tab, line feed, carriage return, end of file and escape are
        // commands in ANSI art, not characters.
        for (std::size_t i = 0; i < cells.size(); i += 2)
            if (const std::uint8_t c = cells[i]; c == 9 || c == 10 || c == 13 || c == 0x1A || c == 0x1B) {
                const std::size_t cell = i / 2;
                r.error(file,
                        "row " + std::to_string(cell / ad::screen_columns + 1) + ", column " +
                            std::to_string(cell % ad::screen_columns + 1) + " holds character " +
                            std::to_string(c) +
                            ", which ANSI art cannot carry (a control byte there); the ad's exit screen "
                            "is " +
                            ad::screen_ans_file + ": make it an " + ad::screen_bin_file +
                            " to take this one");
                return print(r);
            }
    }
    const std::vector<std::uint8_t> written = keeps_bin ? cells : ans ? *bytes : ad::write_ans_screen(cells);
    ad::write_file(target, ad::bytes_writer(written));
    print(r);  // the warnings
    std::printf("%s: the exit screen from %s\n", target.string().c_str(), file.string().c_str());
    return check(dir);
}

// The command line's command, run.
int run(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    for (std::string_view a : args) {
        if (a == "--help" || a == "-h") return platform::print_help(about());
        if (a == "--version") return platform::print_version(about());
    }
    page_options page;
    if (args.empty()) return usage_error("no command given");
    const std::string_view command = args[0];
    if (command.size() > 1 && command[0] == '-') return usage_error("unknown option " + std::string(command));
    // Only page, dos and export take options; "--" ends them.
    ad::export_options options;
    std::optional<fs::path> dos_base;
    const bool takes_options = command == "export" || command == "dos" || command == "page";
    std::vector<std::string_view> operands{command};
    bool options_over = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (!options_over && a == "--" && takes_options) {
            options_over = true;
        } else if (!options_over && a.size() > 1 && a[0] == '-') {
            if (takes_options && a == "--force") {
                options.force = page.force = true;
            } else if ((command == "page" || command == "export") &&
                       (a == "--web" || a.starts_with("--web="))) {
                if (a == "--web") {
                    if (i + 1 == args.size() || args[i + 1].empty())
                        return usage_error("--web needs a folder");
                    page.web = std::string(args[++i]);
                } else {
                    page.web = std::string(a.substr(std::string_view("--web=").size()));
                    if (page.web.empty()) return usage_error("--web needs a folder");
                }
            } else if ((command == "export" || command == "dos") &&
                       (a == "--dos-base" || a.starts_with("--dos-base="))) {
                if (a == "--dos-base") {
                    if (i + 1 == args.size()) return usage_error("--dos-base needs a FILE");
                    dos_base = fs::path(std::string(args[++i]));
                } else {
                    dos_base = fs::path(std::string(a.substr(std::string_view("--dos-base=").size())));
                }
                if (dos_base->empty()) return usage_error("--dos-base needs a FILE");
            } else if (command == "export" && a == "--picture") {
                options.picture = true;
            } else if (command == "export" && a == "--no-preview") {
                options.preview = false;
            } else {
                return usage_error("unknown option " + std::string(a));
            }
        } else {
            operands.push_back(a);
        }
    }
    args = operands;
    struct shape {
        const char* name;
        std::size_t operands;
        const char* usage;
    };
    static constexpr shape commands[] = {
        {"new", 1, "new DIR"},
        {"picture", 2, "picture IMAGE DIR"},
        {"font", 2, "font FONT DIR"},
        {"screen", 2, "screen FILE DIR"},
        {"check", 1, "check DIR|FILE"},
        {"pack", 2, "pack DIR FILE"},
        {"page", 2, "page [--web DIR] [--force] DIR|FILE OUT.html"},
        {"dos", 2, "dos [--dos-base FILE] [--force] DIR|FILE OUT.EXE"},
        {"export", 2, "export [--picture] [--no-preview] [--dos-base FILE] [--force] DIR|FILE OUTDIR"}};
    const shape* found = nullptr;
    for (const shape& s : commands)
        if (command == s.name) found = &s;
    if (!found) return usage_error("unknown command " + std::string(command));
    if (args.size() - 1 != found->operands) return usage_error(std::string("takes ") + found->usage);

    try {
        const fs::path a = std::string(args[1]);
        const fs::path b = args.size() > 2 ? fs::path(std::string(args[2])) : fs::path();
        if (command == "new") return command_new(a);
        if (command == "picture") return command_picture(a, b);
        if (command == "font") return command_font(a, b);
        if (command == "screen") return command_screen(a, b);
        if (command == "pack") return command_pack(a, b);
        if (command == "export") return command_export(a, b, options, dos_base, page.web);
        if (command == "dos")
            return command_dos(a, b, dos_base ? *dos_base : ad::default_dos_base(), options.force);
        if (command == "page") return command_page(a, b, page);
        return check_any(a);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bbs-intro-ad: %s\n", e.what());
        return 1;
    }
}

}  // namespace

// The standard descriptors a program was started without are opened on
// /dev/null first, so that no file the tool opens takes their numbers;
// standard output read-only, so that what is printed to it fails as it
// would have. What the tool could not print is an error (status 1).
int main(int argc, char** argv) {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int made = open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
            if (made >= 0 && made != fd) close(made);
        }
    int status = run(argc, argv);
    // A write that failed before (output longer than stdio's buffer) left
    // the error flag and no reason; the last one, at the close, gives it.
    const bool failed_before = std::ferror(stdout) != 0;
    const bool failed_now = std::fclose(stdout) != 0;
    if ((failed_before || failed_now) && status == 0) {
        std::fprintf(stderr, "bbs-intro-ad: cannot write the standard output: %s\n",
                     std::strerror(failed_now ? errno : EIO));
        status = 1;
    }
    return status;
}
