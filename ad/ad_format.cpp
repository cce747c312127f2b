#include "ad_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "png_io.h"

namespace ad {

namespace fs = std::filesystem;

namespace {

// A 320 x 200 indexed PNG holds 64,000 pixels, a palette and a few small
// chunks; anything much longer is not one.
constexpr std::uintmax_t sheet_png_limit = 1u << 20;
// 500 characters and a line end.
constexpr std::uintmax_t message_limit = message_max + 2;

// Reads an indexed 320 x 200 PNG of 256 entries; problems go to r.
std::optional<png_io::indexed_image> read_sheet(const fs::path& file, report& r) {
    std::error_code error;
    if (!fs::exists(file, error)) {
        r.error(file, "missing (an ad holds " + std::string(picture_file) + ", " + font_file + ", " +
                          message_file + " and " + screen_bin_file + " or " + screen_ans_file + ")");
        return std::nullopt;
    }
    try {
        const png_io::header h = png_io::read_header(file.string());
        if (h.width != sheet_width || h.height != sheet_height) {
            r.error(file,
                    std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels, not 320 x 200");
            return std::nullopt;
        }
        if (h.colour_type != 3 || h.bit_depth != 8) {
            r.error(file, "not an 8-bit indexed PNG (bbs-intro-ad picture turns any image into one)");
            return std::nullopt;
        }
        png_io::limits accept{sheet_width, sheet_height, sheet_png_limit};
        png_io::indexed_image image = png_io::read_indexed(file.string(), accept);
        if (image.palette.size() != 768) {
            r.error(file, "has " + std::to_string(image.palette.size() / 3) + " palette entries, not 256");
            return std::nullopt;
        }
        return image;
    } catch (const std::exception& e) {
        // png_io's messages name the file already.
        std::string what = e.what();
        const std::string prefix = file.string() + ": ";
        if (what.rfind(prefix, 0) == 0) what = what.substr(prefix.size());
        r.error(file, what);
        return std::nullopt;
    }
}

}  // namespace

std::unique_ptr<std::FILE, file_closer> open_regular(const fs::path& file, std::string& why) {
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    const bool stated = fstat(fd, &st) == 0;
    if (!stated || !S_ISREG(st.st_mode)) {
        if (!stated)
            why = std::strerror(errno);
        else if (S_ISDIR(st.st_mode))
            why = "a folder, not a regular file";
        else if (S_ISFIFO(st.st_mode))
            why = "a FIFO, not a regular file";
        else if (S_ISSOCK(st.st_mode))
            why = "a socket, not a regular file";
        else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            why = "a device, not a regular file";
        else
            why = "not a regular file";
        close(fd);
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::unique_ptr<std::FILE, file_closer> f(fdopen(fd, "rb"));
    if (!f) {
        why = std::strerror(errno);
        close(fd);
    }
    return f;
}

std::optional<std::vector<std::uint8_t>> read_small_file(const fs::path& file, std::uintmax_t limit,
                                                         report& r) {
    std::string why;
    const auto in = open_regular(file, why);
    if (!in) {
        r.error(file, "cannot be read: " + why);
        return std::nullopt;
    }
    struct stat st {};
    fstat(fileno(in.get()), &st);
    const std::uintmax_t size = static_cast<std::uintmax_t>(st.st_size);
    if (size > limit) {
        r.error(file, too_large(size, limit));
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(size + 1);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), in.get());
    if (std::ferror(in.get()) || got > size) {
        r.error(file, std::ferror(in.get()) ? "cannot be read" : "grew while it was read");
        return std::nullopt;
    }
    bytes.resize(got);
    return bytes;
}

std::optional<ad_data> load(const fs::path& dir, report& r) {
    std::error_code error;
    if (!fs::is_directory(dir, error)) {
        r.error(dir, "not a folder");
        return std::nullopt;
    }
    const std::size_t errors_before = r.errors.size();
    ad_data ad;
    const fs::path picture_path = dir / picture_file, font_path = dir / font_file;
    const auto picture = read_sheet(picture_path, r);
    const auto font = read_sheet(font_path, r);
    if (picture) {
        check_palette(picture->palette, picture_path, r);
        ad.palette.resize(768);
        for (std::size_t i = 0; i < 768; ++i)
            ad.palette[i] = static_cast<std::uint8_t>(picture->palette[i] >> 2);
        check_picture(picture->pixels, ad.palette, picture_path, r);
        ad.picture = picture->pixels;
    }
    if (font) {
        if (picture && font->palette != picture->palette) {
            int n = 0;
            while (n < 255 && std::equal(font->palette.begin() + 3 * n, font->palette.begin() + 3 * n + 3,
                                         picture->palette.begin() + 3 * n))
                ++n;
            r.error(font_path, "palette entry " + std::to_string(n) + " differs from " + picture_file +
                                   "'s: the font sheet carries the picture's palette");
        }
        check_font(font->pixels, font_path, r);
        ad.font = font->pixels;
    }

    const fs::path message_path = dir / message_file;
    if (!fs::exists(message_path, error)) {
        r.error(message_path, "missing");
    } else if (const auto bytes = read_small_file(message_path, message_limit, r)) {
        ad.message = check_message(std::string(bytes->begin(), bytes->end()), message_path, r);
    }

    const fs::path board_path = dir / board_file;
    if (!fs::exists(board_path, error)) {
        // An ad made before the board's name was part of it.
        if (!ad.message.empty()) {
            ad.board = board_from_message(ad.message);
            const bool from_message = ad.message.starts_with(ad.board);
            r.warning(board_path, "missing; the board's name is taken to be '" + ad.board + "' (" +
                                      (from_message ? "the message's first words"
                                                    : "the message's first words make no name") +
                                      "); write it in " + board_file);
        }
    } else if (const auto bytes = read_small_file(board_path, board_max + 2, r)) {
        ad.board = check_board(std::string(bytes->begin(), bytes->end()), board_path, r);
    }

    const fs::path bin = dir / screen_bin_file, ans = dir / screen_ans_file;
    const bool has_bin = fs::exists(bin, error), has_ans = fs::exists(ans, error);
    if (has_bin && has_ans) {
        r.error(ans, std::string("and ") + screen_bin_file + " are both there; an ad has one exit screen");
    } else if (!has_bin && !has_ans) {
        r.error(bin, std::string("missing (or ") + screen_ans_file + ")");
    } else if (has_bin) {
        if (const auto bytes = read_small_file(bin, screen_file_limit, r))
            ad.screen = read_bin_screen(*bytes, bin, r);
    } else {
        if (const auto bytes = read_small_file(ans, screen_file_limit, r))
            ad.screen = read_ans_screen(*bytes, ans, r);
    }

    if (r.errors.size() != errors_before) return std::nullopt;
    return ad;
}

}  // namespace ad