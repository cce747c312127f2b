// Reading a release's files back, as the tests check them: SAUCE records,
// ANSI art's lines, zip archives (every header, CRC-32 and file inflated)
// and PNG chunks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace release_test {

using bytes = std::vector<std::uint8_t>;

// A SAUCE record read field by field; `found` false when the file does not
// end in one. `eof_at`: where the end-of-file byte before it is, else -1.
struct sauce {
    bool found = false;
    std::string title, author, group, date, font;
    std::uint32_t file_size = 0;
    int data_type = 0, file_type = 0, tinfo1 = 0, tinfo2 = 0, comments = 0, flags = 0;
    long eof_at = -1;
};
sauce read_sauce(const bytes& file);
// A SAUCE text field without its padding spaces.
std::string trimmed(const std::string& field);

// The text before a file's end-of-file byte, split at CR LF: `lines` the
// lines, `bare` how many CR or LF bytes stand alone, `unended` whether the
// text does not end in CR LF.
struct text_lines {
    std::vector<std::string> lines;
    int bare = 0;
    bool unended = false;
};
text_lines split_crlf(const bytes& file);
// How many columns a line of ANSI art fills: its characters, its
// ESC[...m sequences not counted; -1 for any other escape sequence.
int ansi_columns(const std::string& line);

// A zip archive read from its end record and central directory, every
// local header matched to it and every file inflated and checked against
// its CRC-32 and size. `problem` says what is wrong, empty when nothing.
struct zip_file {
    std::string name;
    int method = 0;
    std::uint16_t dos_time = 0, dos_date = 0;
    bytes data;
};
struct zip_archive {
    std::vector<zip_file> files;
    std::string comment;
    std::string problem;
};
zip_archive read_zip(const bytes& archive);

// The chunks of a PNG: type and data, each CRC-32 checked (`problem` says
// the first that fails).
struct png_chunk {
    std::string type;
    bytes data;
};
struct png_file {
    std::vector<png_chunk> chunks;
    std::string problem;
};
png_file read_png_chunks(const bytes& file);
// The length of a zlib stream once inflated, -1 where it is not one whole.
long inflated_size(const bytes& zlib_stream);
std::uint32_t be32(const bytes& b, std::size_t at);
std::uint16_t be16(const bytes& b, std::size_t at);

}  // namespace release_test
