// A TrueType or OpenType font as an ad's glyph sheet, drawn the way the
// built-in one is (art/font_sheet.cpp): capitals 25 rows tall on a
// baseline at cell row 27, a pixel bolder, the widest squeezed to 27
// columns, centred on their ink; soft edges in entry 248 and the body on the
// ramp 249 to 254 from the top of the capitals down.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ad {

// The 320 x 200 sheet; throws std::runtime_error naming the font file when
// it is not a regular file, FreeType cannot read it or it lacks a glyph for
// one of the characters. `warning` (when given) gets a line when the font
// has no Latin letters (a symbol font, whose character map gives pictures
// for A to Z), else stays as it is.
std::vector<std::uint8_t> render_font_sheet(const std::filesystem::path& font,
                                            std::string* warning = nullptr);

}  // namespace ad
