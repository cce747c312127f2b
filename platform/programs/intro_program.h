// The intro as the headless display plays it (scripted_run.h): its entry
// point, its built-in state put back before each run, its message's length.
// And the ad it plays: the built-in one, or another put in its place before
// the intro starts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "scripted_run.h"

const platform::headless_program& intro_program();

// An ad's data, checked (ad_format.h): the palette's 768 6-bit levels, the
// picture's and the font sheet's 64,000 entries, the exit screen's 1,440
// bytes, the message (1 to 500 bytes) and the board's name (1 to 35).
struct intro_ad {
    std::span<const std::uint8_t> palette, picture, font, screen;
    std::string_view message, board;
};
// Puts the ad in the built-in arrays (builtin.h), the state a run starts
// from (the palette the fade darkens) included, as the DOS program unpacks
// its data before it starts. False, and nothing changed, for sizes other
// than the above.
bool use_ad(const intro_ad& ad);
// The name of the board whose ad is in place.
std::string board_title();
