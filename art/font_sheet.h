// The scroller's font sheet: 30x30 cells of shaded capitals, full stop and
// comma, ten to a row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace art {

// 320x200 palette indices on the scroller's font ramp; aborts unless every
// glyph stays inside its cell below an empty top row.
std::vector<uint8_t> make_font_sheet(const std::string& font_file);

}  // namespace art
