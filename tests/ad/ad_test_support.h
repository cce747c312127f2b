// What the ad tests share: folders to work in, copies of the built-in ad,
// running the tools, and a photo-like picture.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"

namespace ad_test {

// A fresh, empty folder for the running test, under the build tree.
std::filesystem::path work_folder();
// A copy of the built-in ad (data/) in `dir`.
void copy_builtin(const std::filesystem::path& dir);

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file);
void write_bytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

// Runs a program with arguments (no shell), standard input from /dev/null,
// capturing both outputs; killed if it takes more than five minutes.
inline test_support::result run(const std::vector<std::string>& argv) {
    return test_support::run(argv, {}, std::chrono::minutes(5));
}

// Splits text into lines (without their ends).
std::vector<std::string> lines_of(const std::string& text);

// A photo-like picture: a sky gradient, a sun, hills and fine noise,
// `width` x `height`, written as a JPEG (quality 92) or PNG by extension.
void write_photo(const std::filesystem::path& file, int width, int height);
// A JPEG of `width` x `height` whose rows `row(y, pixels)` makes: 3 bytes
// a pixel (red, green, blue) or, for CMYK, 4 (cyan, magenta, yellow,
// black ink, 255 full) stored as Photoshop stores them (inverted, with an
// Adobe marker) or as they are, without one.
enum class jpeg_colours { rgb, cmyk_adobe, cmyk_plain };
void write_jpeg(const std::filesystem::path& file, int width, int height, jpeg_colours colours,
                const std::function<void(int, std::uint8_t*)>& row, int quality = 92);
// Its pixels, 8-bit red, green, blue.
std::vector<std::uint8_t> photo_pixels(int width, int height);

}  // namespace ad_test
