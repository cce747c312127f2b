// Text art drawn by ansilove (Debian's ANSI art renderer, with its own VGA
// font and colours) into a PNG, and the drawing read back: what the tests
// hold the terminal output and the ad's screen readers to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// ansilove's cells: its 80 x 25 VGA font, 8 x 16 dots.
inline constexpr int ansilove_cell_width = 8, ansilove_cell_height = 16;

struct ansilove_drawing {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    // The dot at (x, y) as 0xRRGGBB.
    std::uint32_t at(int x, int y) const;
};

// `file` drawn 80 columns wide by the ansilove at `program` (its extension
// picks ansilove's reader: .bin, .xb, otherwise ANSI), in iCE colour when
// asked; the PNG is written beside it. A failure is a test failure.
ansilove_drawing draw_with_ansilove(const std::string& program, const std::filesystem::path& file, bool ice);

}  // namespace test_support
