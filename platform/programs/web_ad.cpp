// The page's ad: a packed ad file (ad_pack.h) the page's script fetched from
// its own folder or found inside the page, read and checked here by the
// rules and in the lines of `bbs-intro-ad check` before it takes the
// built-in ad's place. The script writes the bytes into web_ad_space() and
// calls web_use_ad; what it shows comes from here as plain text.
#include <emscripten.h>

#include <array>
#include <cstdint>
#include <exception>
#include <string>

#include "ad_pack.h"
#include "intro_program.h"
#include "text_screen.h"

namespace {

// The largest packed ad there can be: the script never writes more.
std::array<std::uint8_t, ad::packed_max_bytes> space;
// What the last web_use_ad answers: its report's lines, and the board's
// name and details (the exit screen's rows) of the ad it put in place.
std::string lines, board, details;
// The ad's name in the lines (UTF-8, NUL-terminated), written by the script.
std::array<char, 256> name;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE std::uint8_t* web_ad_space() { return space.data(); }
EMSCRIPTEN_KEEPALIVE int web_ad_space_size() { return static_cast<int>(space.size()); }
EMSCRIPTEN_KEEPALIVE char* web_ad_name() { return name.data(); }

// Reads the packed ad of `length` bytes in web_ad_space(), named by
// web_ad_name() in the lines, out of a file of `size` bytes (`exact` 0: at least that many,
// a transfer stopped once it passed the limit). 1 when it is now the ad
// the intro plays (warnings may be in web_ad_lines), 0 when it is refused
// and the built-in ad stays.
EMSCRIPTEN_KEEPALIVE int web_use_ad(int length, double size, int exact) {
    lines.clear();
    name.back() = '\0';
    const std::string file = name.data();
    ad::report r;
    try {
        if (length < 0 || static_cast<std::size_t>(length) > space.size() || size < length ||
            size > static_cast<double>(space.size())) {
            r.error(file, ad::too_large(static_cast<std::uintmax_t>(size > 0 ? size : 0), space.size(),
                                        exact != 0));
        } else if (const auto ad =
                       ad::unpack(std::span(space.data(), static_cast<std::size_t>(length)), file, r)) {
            if (!use_ad({.palette = ad->palette,
                         .picture = ad->picture,
                         .font = ad->font,
                         .screen = ad->screen,
                         .message = ad->message,
                         .board = ad->board})) {
                r.error(file, "the ad's parts do not fit the intro");
            } else {
                board = ad->board;
                const platform::text_screen screen{.cells = ad->screen,
                                                   .rows = ad::screen_rows,
                                                   .cursor_column = 1,
                                                   .cursor_row = 1,
                                                   .dac = {}};
                details = platform::plain_rows(screen);
            }
        }
    } catch (const std::exception& e) {
        r.error(file, std::string("cannot be read: ") + e.what());
    }
    for (const std::string& line : r.lines()) lines += line + "\n";
    return r.ok() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* web_ad_lines() { return lines.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* web_ad_board() { return board.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* web_ad_details() { return details.c_str(); }
}
