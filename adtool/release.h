// The files of an ad's release (`bbs-intro-ad export`): what a sysop
// uploads to message bases, file areas and a web site, made from a checked
// ad in memory. No file is read or written here but the web folder's, which
// web_zip reads; the command (export.h) writes them.
//
//  [X] the still: the exit screen as ANSI art for message bases, 16 colours
//      and blink (no iCE colour), rows of at most 79 columns each ended by
//      CR LF, optionally below a half-block rendering of the picture, and a
//      SAUCE record titled with the board's name
//  [X] the DOS download: the program named after the board in 8.3, a
//      FILE_ID.DIZ and a code page 437 read-me with CR LF and SAUCE, zipped
//  [X] the web folder's files zipped, flat
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ad_format.h"
#include "zip_writer.h"

namespace ad {

// The widest line the release's text files hold: a line of 80 characters
// makes many terminals and readers wrap (and ANSI.SYS leave a blank row).
inline constexpr int release_columns = 79;

// The DOS program's name without ".EXE": the board name's letters and
// digits in upper case, the first 8, or "INTRO" where it has none.
std::string dos_stem(std::string_view board);

// A SAUCE record (128 bytes, "SAUCE00"); text fields are padded with spaces,
// the date is "CCYYMMDD". `file_size`: the bytes before the end-of-file byte
// that comes before the record.
struct sauce_fields {
    std::string title, author, group, date;
    std::uint32_t file_size = 0;
    std::uint8_t data_type = 1, file_type = 0;
    std::uint16_t tinfo1 = 0, tinfo2 = 0;
    std::uint8_t flags = 0;
    std::string font;  // TInfoS, at most 22 characters
};
std::vector<std::uint8_t> sauce_record(const sauce_fields& fields);
// Appends the end-of-file byte and the record (its file size filled in).
void append_sauce(std::vector<std::uint8_t>& text, sauce_fields fields);

// The board's name as a SAUCE record's group (20 characters): cut at the
// last space that keeps it whole words where it is longer.
std::string sauce_group(std::string_view board);

// The still: the picture in half blocks first when `with_picture`
// (still_picture_columns x still_picture_rows cells, 4:3, centred on 80
// columns), then the exit screen's 9 rows (as the intro leaves them on the
// text screen) without their trailing blanks and the blank rows after the
// last. The exit screen's cells that cannot be written so (its 80th column
// where it shows something, the bytes ANSI art takes as commands: tab, line
// feed, carriage return, 1Ah, escape) are named in `notes`, one a line, and
// left blank. SAUCE: ANSI character data, its width and lines, blink
// (not iCE colour), the IBM VGA font, titled with the board's name.
inline constexpr int still_picture_columns = 72, still_picture_rows = 27;
inline constexpr int still_picture_left = 4;
std::vector<std::uint8_t> still_ans(const ad_data& ad, bool with_picture, const release_time& when,
                                    std::vector<std::string>& notes);

// What a caller dials or connects to, from the exit screen and the message:
// telephone numbers (7 or more digits, with dots, dashes, spaces or the
// middle dot between groups) and telnet addresses ("telnet HOST[:PORT]",
// "telnet://HOST", "HOST:PORT"), in the order found, each once, as ASCII.
struct board_contacts {
    std::vector<std::string> phones, telnets;
};
board_contacts find_contacts(const ad_data& ad);

// The message as prose: the speed markers taken out, runs of blanks and
// control characters made one space, the board's name at its start dropped.
std::string message_words(const ad_data& ad);

// FILE_ID.DIZ: at most 10 lines of at most 45 columns, CR LF, code page 437:
// the board's name, what the file is, the message's first words, and a
// line to call or connect where the ad gives one.
inline constexpr int diz_columns = 45, diz_lines = 10;
std::vector<std::uint8_t> file_id_diz(const ad_data& ad);

// The read-me of the DOS download, `exe` the program's file name: code page
// 437, CR LF, lines of at most 79 columns, a SAUCE record (ASCII text, its
// width and lines) titled with the board's name.
std::vector<std::uint8_t> dos_read_me(const ad_data& ad, const std::string& exe, const release_time& when);

// The DOS download's file names: STEM.EXE, FILE_ID.DIZ, STEM.TXT.
std::string dos_exe_name(const ad_data& ad);
std::string dos_read_me_name(const ad_data& ad);
std::string dos_zip_name(const ad_data& ad);

// The DOS download: the program (`exe`, the DOS program of this ad) under
// dos_exe_name, FILE_ID.DIZ and the read-me, zipped, the board's name as
// the zip's comment.
std::vector<std::uint8_t> dos_zip(const ad_data& ad, std::span<const std::uint8_t> exe,
                                  const release_time& when);

// The web page's files zipped flat, by name in byte order.
std::vector<std::uint8_t> web_zip_of(std::vector<zip_entry> files, const release_time& when);

// Every regular file directly in `folder` (the web page's), by name in
// name order, zipped; a folder or anything else in it is an error
// (std::runtime_error naming it), as is a file larger than `largest`.
std::vector<std::uint8_t> web_zip(const std::filesystem::path& folder, const release_time& when,
                                  std::uintmax_t largest = 64u << 20);

}  // namespace ad
