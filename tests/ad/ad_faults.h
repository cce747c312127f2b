// Broken ads, one fault each, for every test that reads ads: the copy of
// the built-in ad a case changes, and the one error line it must give.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "png_io.h"

namespace ad_test {

struct fault {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::vector<std::string> error;  // the one error line holds each of these
    int warnings = 0;                // warnings that come with it
};
void PrintTo(const fault& f, std::ostream* out);

// Every fault, each applied to a copy of the built-in ad (copy_builtin).
const std::vector<fault>& faults();

// Edits of one of the ad's PNG sheets, through its pixels or palette.
void edit_sheet(const std::filesystem::path& file, const std::function<void(png_io::indexed_image&)>& edit);
void set_pixel(const std::filesystem::path& file, int x, int y, std::uint8_t v);
void write_text(const std::filesystem::path& file, const std::string& text);
// The built-in exit screen as ANSI art, `before` and `after` around it.
void ans_screen(const std::filesystem::path& dir, const std::string& before, const std::string& after);
// A PNG whose header says width x height, and nothing after it.
void png_header_only(const std::filesystem::path& file, std::uint32_t width, std::uint32_t height);

}  // namespace ad_test
