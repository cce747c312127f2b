// The picture: the scene with the logo, the tagline and the caption on the
// palette, the scroller's panel of dark sea left black.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "art.h"

namespace art {

// 320x200 palette indices; aborts unless the scroller's areas are black and
// its palette entries unused. With a preview directory it also writes the
// scene as painted (scene_rgb.png) there.
std::vector<uint8_t> make_picture(const Palette& pal, const std::string& logo_font,
                                  const std::filesystem::path& preview);

}  // namespace art
