// Exit screens as text-art editors save them, made byte by byte: SAUCE
// records (with comments), XBIN files raw and compressed, and 80 x 9 cells
// of every kind to put in them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ad_test {

using bytes = std::vector<std::uint8_t>;

// 80 x 9 cells: runs of one cell repeated, of one character in changing
// colours, of one colour under changing characters, and a varied rest
// (NUL, 1Ah, FFh and block characters among them), so that compressing
// them takes every kind of run. The attribute's top bit set in some cells
// when `top_bit`.
bytes sample_cells(bool top_bit);

// A SAUCE record's fields (128 bytes: "SAUCE00", title, author, group,
// date, file size, data type, file type, TInfo1 to 4, comment lines,
// flags, TInfoS).
struct sauce_fields {
    std::uint8_t data_type = 5;   // binary text
    std::uint8_t file_type = 40;  // binary text: half the width
    std::uint16_t tinfo1 = 0;     // character data, XBIN: the width
    std::uint16_t tinfo2 = 0;
    std::uint8_t comments = 0;
    std::uint8_t flags = 0;  // bit 0: non-blink (iCE colour)
    std::string title = "Board screen";
};
bytes sauce_record(const sauce_fields& f, std::uint32_t file_size);
// `art`, then (when `eof`) the end-of-file byte, `f.comments` comment lines
// and the record.
bytes with_sauce(const bytes& art, const sauce_fields& f, bool eof = true);

// A record of binary text: `file_type` half its width, flag 1 iCE colour.
sauce_fields bin_sauce(std::uint8_t file_type = 40, std::uint8_t flags = 0, std::uint8_t comments = 0);
// A record of ANSI art `width` columns wide.
sauce_fields character_sauce(std::uint16_t width, std::uint8_t flags = 0);

// An XBIN: the header, then what its flags say, then the cells.
struct xbin_fields {
    std::uint16_t width = 80, height = 9;
    std::uint8_t font_size = 16;
    std::uint8_t flags = 0;  // 1 palette, 2 font, 4 compressed, 8 non-blink, 16 512 characters
    bytes palette;           // 48 bytes when flag 1
    bytes font;              // font_size * 256 (or 512) bytes when flag 2
};
bytes xbin_file(const xbin_fields& f, const bytes& cells);
// The cells in XBIN's runs, as an editor compresses them: of both, of the
// character, of the attribute repeated, else of cells as they are.
bytes xbin_runs(const bytes& cells);
// An XBIN's fields with `flags`: the standard palette and a font of
// 16-row characters where they say so.
xbin_fields xbin(std::uint8_t flags);
// The VGA's 16 text colours, 6-bit red, green, blue.
bytes standard_palette();

// Cells ANSI art can carry as they are: control characters made dots.
bytes ansi_safe(bytes cells);
// The cells as ANSI art (write_ans_screen's), without its record.
bytes ansi_text(const bytes& cells);

}  // namespace ad_test
