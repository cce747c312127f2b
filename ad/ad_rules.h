// The ad's rules (docs/ad-format.md): what every part of an ad must be, and
// the checks that report each problem in one line. Data in memory only, no
// file and no image format: the folder reader (ad_format.h), the packed ad
// (ad_pack.h) and the page's reader, which has no PNG library, share them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ad {

inline constexpr int sheet_width = 320, sheet_height = 200;
inline constexpr std::size_t sheet_bytes = 64000;
inline constexpr int screen_columns = 80, screen_rows = 9;
inline constexpr std::size_t screen_bytes = 1440;
inline constexpr std::size_t message_max = 500;
inline constexpr int glyph_size = 30;

// The reserved palette entries: 0 black, the mirror's ramp 240 to 246 and
// the font's ramp 248 to 254, 6-bit red, green, blue.
inline constexpr std::array<std::array<std::uint8_t, 3>, 7> font_ramp = {
    {{0, 7, 22}, {0, 7, 36}, {0, 8, 39}, {0, 9, 49}, {0, 9, 54}, {0, 10, 60}, {0, 10, 61}}};
inline constexpr std::array<std::array<std::uint8_t, 3>, 7> mirror_ramp = {
    {{0, 0, 0}, {0, 1, 7}, {0, 2, 14}, {0, 4, 23}, {0, 6, 29}, {0, 8, 39}, {0, 10, 49}}};
inline constexpr int font_ramp_first = 248, mirror_ramp_first = 240;
// Whether a palette entry is fixed by the format (0, 240-246, 248-254).
bool reserved_entry(int n);
// The 6-bit value of entry n if it is reserved.
std::array<std::uint8_t, 3> reserved_colour(int n);

// How a 6-bit level v is kept in an 8-bit PNG palette, and read back.
inline std::uint8_t stored_level(std::uint8_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

// The file names inside an ad folder.
inline constexpr const char* picture_file = "picture.png";
inline constexpr const char* font_file = "font.png";
inline constexpr const char* message_file = "message.txt";
inline constexpr const char* screen_bin_file = "exit_screen.bin";
inline constexpr const char* screen_ans_file = "exit_screen.ans";
inline constexpr const char* board_file = "board.txt";

// The board's name (board.txt): one line of 1 to 35 printable ASCII
// characters (a SAUCE record's title field holds 35), as the window, the
// page and the records made of the ad are titled.
inline constexpr std::size_t board_max = 35;
// The name of an ad without board.txt: the message's first words, up to
// the first two spaces in a row (where a message names its board), if they
// make a name by the rules above; else this.
inline constexpr const char* board_fallback = "BBS intro";
std::string board_from_message(const std::string& message);

// The characters with a glyph and their cells (the scroller's lookup).
struct cell {
    int x, y;
};
// The cell of an upper-case letter, full stop or comma; nullopt otherwise.
std::optional<cell> glyph_cell(std::uint8_t character);
inline constexpr const char* glyph_characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ.,";

// Problems, each one line: "FILE: error: WHAT" or "FILE: warning: WHAT".
struct report {
    std::vector<std::string> errors, warnings;
    void error(const std::filesystem::path& file, const std::string& what);
    void warning(const std::filesystem::path& file, const std::string& what);
    bool ok() const { return errors.empty(); }
    // Errors first, then warnings, one a line.
    std::vector<std::string> lines() const;
};

struct ad_data {
    std::vector<std::uint8_t> palette;  // 768 bytes, 6-bit levels
    std::vector<std::uint8_t> picture;  // 64000 palette indices
    std::vector<std::uint8_t> font;     // 64000 palette indices
    std::vector<std::uint8_t> screen;   // 1440 bytes: character, attribute
    std::string message;                // 1 to 500 bytes, no NUL
    std::string board;                  // 1 to 35 printable ASCII characters
};

// The checks on data in memory (the folder reader, ad_format.h, and the
// packed ad's, ad_pack.h, run them all). `file` names the
// file in the lines.
void check_palette(const std::vector<std::uint8_t>& stored, const std::filesystem::path& file, report& r);
void check_picture(const std::vector<std::uint8_t>& picture, const std::vector<std::uint8_t>& palette6,
                   const std::filesystem::path& file, report& r);
void check_font(const std::vector<std::uint8_t>& font, const std::filesystem::path& file, report& r);
// Drops one trailing line end ("\n" or "\r\n") before checking, unless
// `drop_line_end` is false (text that was checked before, kept as it is).
std::string check_message(std::string message, const std::filesystem::path& file, report& r,
                          bool drop_line_end = true);
// The board's name, as check_message drops a line end.
std::string check_board(std::string board, const std::filesystem::path& file, report& r,
                        bool drop_line_end = true);

// The exit screen, 80 x 9 cells of character and attribute, from what text
// art editors save (docs/ad-format.md). Each may end in a SAUCE record
// (with comments, after an end-of-file byte), which is taken off: its width
// must be 80, and its iCE colour flag makes the attribute's top bit a bright
// background, which the screen cannot show. A damaged file is one error.
// A raw .bin is 80-column rows; an .ans is code page 437 text with SGR
// colours, blink, cursor movement and line ends; an XBIN (.xb) is its
// header, palette and font (not used: a warning), and the cells, raw or
// compressed.
std::vector<std::uint8_t> read_bin_screen(const std::vector<std::uint8_t>& bytes,
                                          const std::filesystem::path& file, report& r);
std::vector<std::uint8_t> read_ans_screen(const std::vector<std::uint8_t>& bytes,
                                          const std::filesystem::path& file, report& r);
std::vector<std::uint8_t> read_xbin_screen(const std::vector<std::uint8_t>& bytes,
                                           const std::filesystem::path& file, report& r);
// The most an exit screen's file may hold: the cells, a font of 512
// characters, a SAUCE record with all its comments.
inline constexpr std::uintmax_t screen_file_limit = 64u << 10;
// The 80 x 9 cells as ANSI art (with a SAUCE record) that reads back as
// the same cells.
std::vector<std::uint8_t> write_ans_screen(const std::vector<std::uint8_t>& cells);

// The line about a file too large to be read, unread: "N bytes, more
// than the LIMIT it may hold" (or "at least N bytes" when `exact` is false:
// a transfer stopped once it passed the limit).
std::string too_large(std::uintmax_t size, std::uintmax_t limit, bool exact = true);

}  // namespace ad
