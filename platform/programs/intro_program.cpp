#include "intro_program.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "builtin.h"
#include "intro.h"

namespace {

// The colour table as built in (or as use_ad put it); the fade darkens
// intro_palette in place.
std::array<std::uint8_t, 768> built_in_palette = intro_palette;

void restore_built_in_state() { intro_palette = built_in_palette; }

platform::headless_program program{run_intro, restore_built_in_state, 0};

// Sizes checked by the caller.
template <std::size_t N>
void fill(std::array<std::uint8_t, N>& to, std::span<const std::uint8_t> from) {
    std::copy(from.begin(), from.end(), to.begin());
}

}  // namespace

const platform::headless_program& intro_program() {
    program.message_length = std::strlen(scroll_message.data());
    return program;
}

bool use_ad(const intro_ad& ad) {
    if (ad.palette.size() != intro_palette.size() || ad.picture.size() != intro_picture.size() ||
        ad.font.size() != font_sheet.size() || ad.screen.size() != exit_screen.size() || ad.message.empty() ||
        ad.message.size() >= scroll_message.size() || ad.board.empty() ||
        ad.board.size() >= board_name.size())
        return false;
    fill(intro_palette, ad.palette);
    built_in_palette = intro_palette;
    fill(intro_picture, ad.picture);
    fill(font_sheet, ad.font);
    fill(exit_screen, ad.screen);
    scroll_message.fill('\0');
    std::copy(ad.message.begin(), ad.message.end(), scroll_message.begin());
    board_name.fill('\0');
    std::copy(ad.board.begin(), ad.board.end(), board_name.begin());
    return true;
}

std::string board_title() { return board_name.data(); }
