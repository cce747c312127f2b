#include "web_page.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "ad_files.h"
#include "ad_format.h"
#include "ad_pack.h"
#include "text_screen.h"

namespace ad {

namespace fs = std::filesystem;

namespace {

// The element the prebuilt page holds for the ad, empty, and what this
// tool fills it in as (its mark: a page this tool wrote).
constexpr std::string_view ad_element =
    "<script id=\"packed-ad\" type=\"application/octet-stream\"></script>";
constexpr std::string_view written_element =
    "<script id=\"packed-ad\" type=\"application/octet-stream\" data-written-by=\"bbs-intro-ad\">";
// The most a page is read: the prebuilt one is some 200 KB.
constexpr std::uintmax_t page_limit = 16u << 20;

std::string base64(std::span<const std::uint8_t> b) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((b.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < b.size(); i += 3) {
        const std::uint32_t n = static_cast<std::uint32_t>(b[i]) << 16 |
                                (i + 1 < b.size() ? static_cast<std::uint32_t>(b[i + 1]) << 8 : 0u) |
                                (i + 2 < b.size() ? static_cast<std::uint32_t>(b[i + 2]) : 0u);
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < b.size() ? digits[n >> 6 & 63] : '=';
        out += i + 2 < b.size() ? digits[n & 63] : '=';
    }
    return out;
}

// Text for HTML: the board's name is printable ASCII, the details UTF-8;
// the markup characters as references, line ends as they are.
std::string html_text(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Replaces the text between each `open` and the next `close` after it
// with `text`; answers how many it replaced.
int replace_between(std::string& page, std::string_view open, std::string_view close,
                    const std::string& text) {
    int count = 0;
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
        const std::size_t from = at + open.size(), to = page.find(close, from);
        if (to == std::string::npos) break;
        page.replace(from, to - from, text);
        at = from + text.size() + close.size();
        ++count;
    }
    return count;
}

std::optional<std::vector<std::uint8_t>> read_page(const fs::path& file, std::string& why) {
    report r;
    auto bytes = read_small_file(file, page_limit, r);
    if (!bytes) {
        // The report's line without its kind: the caller's line is one error.
        why = r.errors.empty() ? file.string() + ": cannot be read" : r.errors.front();
        if (const std::size_t at = why.find(": error: "); at != std::string::npos) why.erase(at, 7);
    }
    return bytes;
}

// Whether `file` is a single page this tool wrote.
bool written_here(const fs::path& file) {
    std::string why;
    const auto bytes = read_page(file, why);
    if (!bytes) return false;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return text.find(written_element) != std::string_view::npos;
}

bool page_file(const std::string& name) {
    return name == web_ad_file || std::any_of(std::begin(web_page_files), std::end(web_page_files),
                                              [&](const char* f) { return name == f; });
}

}  // namespace

fs::path prebuilt_page(const fs::path& given) {
    if (!given.empty()) return given;
    // Where the package put it beside this program (a package installs under
    // /usr, make install under its PREFIX), else where this build installs it.
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const fs::path beside = (program.parent_path() / BBS_INTRO_WEB_FROM_BIN).lexically_normal();
        if (fs::is_directory(beside, error)) return beside;
    }
    return BBS_INTRO_WEB_DIR;
}

std::vector<std::uint8_t> single_page_with(const std::vector<std::uint8_t>& prebuilt, const ad_data& ad,
                                           const fs::path& from) {
    std::string page(prebuilt.begin(), prebuilt.end());
    const std::size_t at = page.find(ad_element);
    if (at == std::string::npos || page.find(ad_element, at + 1) != std::string::npos)
        throw std::runtime_error(
            from.string() +
            ": not the prebuilt single page (it holds no place for an ad); make web builds it");
    const std::vector<std::uint8_t> packed = pack(ad);
    const std::string filled = std::string(written_element) + base64(packed) + "</script>";
    page.replace(at, ad_element.size(), filled);
    // Titled with the board's name and showing its details where it cannot
    // play, before its script runs (and with JavaScript off).
    std::string head = page.substr(0, at), tail = page.substr(at);
    replace_between(head, "<title>", "</title>", html_text(ad.board));
    replace_between(head, "<canvas id=\"view\" aria-label=\"", "\"", "The " + html_text(ad.board) + " intro");
    const platform::text_screen screen{
        .cells = ad.screen, .rows = screen_rows, .cursor_column = 1, .cursor_row = 1, .dac = {}};
    std::string details = platform::plain_rows(screen);
    while (!details.empty() && details.back() == '\n') details.pop_back();
    replace_between(head, "<pre class=\"details\">", "</pre>", html_text(details));
    page = head + tail;
    return {page.begin(), page.end()};
}

void write_single_page(const fs::path& prebuilt, const ad_data& ad, const fs::path& out, bool force) {
    const fs::path from = prebuilt / single_page_file;
    std::string why;
    const auto bytes = read_page(from, why);
    if (!bytes) throw std::runtime_error(why + " (the prebuilt page; --web names its folder)");
    const std::vector<std::uint8_t> page = single_page_with(*bytes, ad, from);
    std::error_code error;
    if (!force && fs::exists(fs::symlink_status(out, error)) && !written_here(out))
        throw std::runtime_error(
            out.string() +
            ": exists and is not a page bbs-intro-ad wrote; it is left as it is (--force replaces it)");
    write_file(out, bytes_writer(page));
}

std::vector<zip_entry> web_folder_files(const fs::path& prebuilt, const ad_data& ad) {
    std::vector<zip_entry> files;
    for (const char* name : web_page_files) {
        std::string why;
        auto bytes = read_page(prebuilt / name, why);
        if (!bytes) throw std::runtime_error(why + " (the prebuilt page; --web names its folder)");
        files.push_back({name, std::move(*bytes)});
    }
    files.push_back({web_ad_file, pack(ad)});
    return files;
}

bool check_web_folder(const fs::path& out, bool force) {
    std::error_code error;
    bool fresh = true;
    if (fs::exists(fs::symlink_status(out, error))) {
        if (!fs::is_directory(out, error))
            throw std::runtime_error(out.string() + ": exists and is not a folder");
        for (const fs::directory_entry& entry : fs::directory_iterator(out, error)) {
            fresh = false;
            if (!force && !(entry.is_regular_file(error) && page_file(entry.path().filename().string())))
                throw std::runtime_error(out.string() + ": holds " + entry.path().filename().string() +
                                         ", which is not the page's; the folder is left as it is (--force "
                                         "writes the page's files into it)");
        }
        if (error) throw std::runtime_error(out.string() + ": cannot be read: " + error.message());
    }
    return fresh;
}

void write_web_folder(const std::vector<zip_entry>& files, const fs::path& out, bool force) {
    folder_change change(out, check_web_folder(out, force));
    for (const zip_entry& f : files) change.write(f.name, bytes_writer(f.bytes));
    change.commit();
}

void write_web_folder(const fs::path& prebuilt, const ad_data& ad, const fs::path& out, bool force) {
    // The prebuilt page's files, read whole before anything is written.
    write_web_folder(web_folder_files(prebuilt, ad), out, force);
}

}  // namespace ad
