#include "export.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "ad_files.h"
#include "ad_pack.h"
#include "preview.h"
#include "release.h"

namespace ad {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view list_mark = "bbs-intro-ad export 1";
constexpr std::uintmax_t list_limit = 64u << 10;

struct listed {
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
};
using file_list = std::map<std::string, listed>;

// The list's lines after its mark: "CRC32 SIZE NAME", CRC-32 in 8 hex
// digits. nullopt when the bytes are not such a list.
std::optional<file_list> parse_list(const std::vector<std::uint8_t>& bytes) {
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    if (!std::getline(in, line) || line != list_mark) return std::nullopt;
    file_list files;
    while (std::getline(in, line)) {
        unsigned crc = 0;
        unsigned long long size = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "%8x %llu %n", &crc, &size, &used) != 2 || used <= 0 ||
            static_cast<std::size_t>(used) >= line.size())
            return std::nullopt;
        files[line.substr(static_cast<std::size_t>(used))] = {crc, size};
    }
    return files;
}

std::vector<std::uint8_t> list_bytes(const file_list& files) {
    std::string text(list_mark);
    text += '\n';
    for (const auto& [name, f] : files) {
        char head[40];
        std::snprintf(head, sizeof head, "%08" PRIx32 " %" PRIu64 " ", f.crc, f.size);
        text += head + name + '\n';
    }
    return {text.begin(), text.end()};
}

std::optional<std::vector<std::uint8_t>> read_list(const fs::path& outdir) {
    const fs::path path = outdir / export_list_file;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) return std::nullopt;
    report r;
    auto bytes = read_small_file(path, list_limit, r);
    // One that cannot be read is no list: the files it would vouch for stay.
    return bytes ? bytes : std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{});
}

}  // namespace

std::vector<std::string> release_names(const ad_data& ad, const export_options& options,
                                       const release_parts& parts) {
    std::vector<std::string> names = {dos_stem(ad.board) + ".ANS"};
    if (options.preview) names.push_back(preview_png_file);
    if (parts.dos_exe) names.push_back(dos_zip_name(ad));
    if (parts.web_files) names.push_back(web_zip_file);
    return names;
}

std::string refusal(const fs::path& outdir, const std::string& name,
                    const std::optional<std::vector<std::uint8_t>>& list) {
    const fs::path path = outdir / name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return {};
    const std::string stands = path.string() + ": exists and was not written by export";
    const std::string kept = "; it is left as it is (--force replaces it)";
    if (!S_ISREG(st.st_mode)) return path.string() + ": exists and is not a file; it is left as it is";
    const std::optional<file_list> files = list ? parse_list(*list) : std::nullopt;
    if (name == export_list_file)
        return files ? std::string()
                     : path.string() + ": exists and is not export's list of what it wrote" + kept;
    if (!files) return stands + kept;
    const auto it = files->find(name);
    if (it == files->end()) return stands + kept;
    if (static_cast<std::uint64_t>(st.st_size) != it->second.size)
        return path.string() + ": changed since export wrote it" + kept;
    report r;
    const auto bytes = read_small_file(path, it->second.size, r);
    if (!bytes || crc32(*bytes) != it->second.crc)
        return path.string() + ": changed since export wrote it" + kept;
    return {};
}

void export_release(const ad_data& ad, const fs::path& outdir, const export_options& options,
                    const release_parts& parts, report& notes, std::vector<std::string>& said) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(outdir, error)) && !fs::is_directory(outdir, error))
        throw std::runtime_error(outdir.string() + ": exists and is not a folder");
    const std::vector<std::string> names = release_names(ad, options, parts);
    // What stands in the way is found before anything is made.
    std::optional<std::vector<std::uint8_t>> list;
    if (fs::is_directory(outdir, error)) {
        list = read_list(outdir);
        // The list first: a list that is not export's vouches for nothing.
        // --force replaces files, never a folder or anything else.
        std::vector<std::string> all = {export_list_file};
        all.insert(all.end(), names.begin(), names.end());
        for (const std::string& name : all) {
            struct stat st {};
            const bool there = lstat((outdir / name).c_str(), &st) == 0;
            if (options.force && there && !S_ISREG(st.st_mode))
                throw std::runtime_error((outdir / name).string() +
                                         ": exists and is not a file; it is left as it is");
            if (options.force) continue;
            if (const std::string why = refusal(outdir, name, list); !why.empty())
                throw std::runtime_error(why);
        }
    }

    const release_time when = release_clock();
    std::vector<release_output> outputs;
    const std::string stem = dos_stem(ad.board);
    {
        std::vector<std::string> still_notes;
        release_output still{stem + ".ANS", still_ans(ad, options.picture, when, still_notes), {}};
        for (const std::string& n : still_notes) notes.warning(outdir / still.name, n);
        still.said = options.picture ? "the exit screen below the picture, as ANSI art for message bases"
                                     : "the exit screen as ANSI art for message bases";
        outputs.push_back(std::move(still));
    }
    if (options.preview) {
        const preview p = record_preview(ad);
        char line[96];
        std::snprintf(line, sizeof line, "the animated preview (%u frames, %.1f s)", p.frames,
                      static_cast<double>(p.refreshes) / 70.086);
        outputs.push_back({preview_png_file, p.png, line});
    }
    if (parts.dos_exe)
        outputs.push_back(
            {dos_zip_name(ad), dos_zip(ad, *parts.dos_exe, when),
             "the DOS download: " + dos_exe_name(ad) + ", FILE_ID.DIZ and " + dos_read_me_name(ad)});
    if (parts.web_files)
        outputs.push_back({web_zip_file, web_zip_of(*parts.web_files, when), "the web page's files zipped"});

    fs::create_directories(outdir, error);
    if (error) throw std::runtime_error("cannot make " + outdir.string() + ": " + error.message());
    file_list files;
    if (list)
        if (auto old = parse_list(*list)) files = std::move(*old);
    for (const release_output& o : outputs) {
        write_file(outdir / o.name, bytes_writer(o.bytes));
        files[o.name] = {crc32(o.bytes), o.bytes.size()};
        const std::vector<std::uint8_t> listing = list_bytes(files);
        write_file(outdir / export_list_file, bytes_writer(listing));
        said.push_back((outdir / o.name).string() + ": " + o.said + " (" + std::to_string(o.bytes.size()) +
                       " bytes)");
    }
}

}  // namespace ad
