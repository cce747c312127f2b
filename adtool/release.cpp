/*
 * Builds what is released for a board's intro, all as bytes in memory: the ANSI still,
 * FILE_ID.DIZ, the read-me, the DOS zip and the web folder's zip. Text comes from the ad's exit
 * screen and scrolling message in code page 437, has its control bytes blanked, and is wrapped or
 * cut to a column limit. dos_zip() gathers the DOS parts under names made from one stem, so the
 * archive and the read-me agree. The still and the read-me end in a SAUCE record, added last
 * because it holds the length of the text before it.
 */
#include "release.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "ad_format.h"
#include "ansi_cells.h"
#include "ansi_colours.h"
#include "dos.h"
#include "picture_scaler.h"

namespace ad {

namespace fs = std::filesystem;

namespace {

// ANSI colour of VGA text colour c: red and blue swap places.
int ansi_of_vga(int c) { return (c & 8) | (c & 1) << 2 | (c & 2) | (c & 4) >> 2; }

// What a cell of ANSI art is drawn with: ANSI colours, blink.
struct pen {
    // Foreground 0 to 15, where 8 and up is written as bold; background 0 to 7, since put() keeps
    // only its low three bits.
    int fg = 7, bg = 0;
    bool blink = false;
    friend bool operator==(const pen&, const pen&) = default;
};

// Rows of ANSI art, each begun with the readers' default pen (light grey
// on black) and ended with it again, then CR LF.
class ansi_rows {
public:
    // Writes an escape only when the pen changes. Each one starts with a reset and then states the
    // whole pen, so nothing carries over from the pen before: foreground 12 on background 1 with
    // blink gives ESC[0;1;5;34;41m. width_ counts characters, not escape bytes, as the widest row
    // goes into the SAUCE record.
    void put(std::uint8_t character, pen p) {
        if (p != current_) {
            char sgr[32];
            std::snprintf(sgr, sizeof sgr, "\x1b[0%s%s;%d;%dm", p.fg >= 8 ? ";1" : "", p.blink ? ";5" : "",
                          30 + (p.fg & 7), 40 + (p.bg & 7));
            out_.append(sgr);
            current_ = p;
        }
        out_ += static_cast<char>(character);
        ++width_;
    }
    // The pen is reset before the line break so that a coloured background cannot run on into the
    // next line. current_ has to follow it, or the next row would wrongly skip its first escape.
    void end_row() {
        if (current_ != pen{}) out_ += "\x1b[0m";
        current_ = pen{};
        out_ += "\r\n";
        widest_ = std::max(widest_, width_);
        width_ = 0;
        ++rows_;
    }
    const pen& current() const { return current_; }
    int widest() const { return widest_; }
    int rows() const { return rows_; }
    const std::string& bytes() const { return out_; }

private:
    std::string out_;
    pen current_;
    int width_ = 0, widest_ = 0, rows_ = 0;
};

// The picture as the reveal leaves it on the screen: picture row y on
// screen row y - 1, the last screen row black.
std::array<std::uint8_t, framebuffer_size> revealed(const ad_data& ad) {
    std::array<std::uint8_t, framebuffer_size> screen{};
    // Picture row 0 is skipped, and the last screen row keeps the zeros it was made with.
    std::copy(ad.picture.begin() + sheet_width, ad.picture.end(), screen.begin());
    return screen;
}

// Draws the picture two pixels high per character cell: one half in the foreground colour, the
// other in the background. Only the foreground can be bright, so which half is dark decides
// between the upper and the lower half block. This relies on ansi_showable() leaving no cell with
// two different bright halves, as put() would darken one of them.
void put_picture(const ad_data& ad, ansi_rows& rows) {
    using namespace platform::term;
    const std::array<std::uint8_t, framebuffer_size> screen = revealed(ad);
    std::array<std::uint8_t, platform::dac_size> dac{};
    std::copy(ad.palette.begin(), ad.palette.end(), dac.begin());
    layout at;
    at.columns = screen_columns;
    at.rows = still_picture_rows;
    at.left = still_picture_left;
    at.width = still_picture_columns;
    at.height = still_picture_rows;
    at.fits = true;
    const std::vector<platform::term::cell> cells = ansi_showable(
        frame_cells(screen, dac, at, colour_depth::ansi16), {charset::cp437, bright_backgrounds::none});
    for (int y = 0; y < at.height; ++y) {
        for (int x = 0; x < at.left; ++x) rows.put(' ', pen{});
        for (int x = 0; x < at.width; ++x) {
            const platform::term::cell c = cells[static_cast<std::size_t>(y * at.width + x)];
            const int top = static_cast<int>(c.top), bottom = static_cast<int>(c.bottom);
            // A cell of one colour needs only half of the pen, so the other half is taken over
            // from the current one. After light grey on 4, for instance, a cell that is 4
            // throughout is a plain space with no escape.
            const pen now = rows.current();
            if (top == bottom && top < platform::term::ansi_dark_count)
                rows.put(' ', {now.fg, top, false});  // the background alone
            else if (top == bottom)
                rows.put(0xDB, {top, now.bg, false});  // full block
            else if (bottom < platform::term::ansi_dark_count)
                rows.put(0xDF, {top, bottom, false});  // upper half block
            else
                rows.put(0xDC, {bottom, top, false});  // lower half block (the top is dark)
        }
        rows.end_row();
    }
}

// Blank means that nothing shows: an empty character on a black background. Foreground and blink
// do not matter, so a space with attribute 07h or 8Fh is blank, while one with 17h shows as a blue
// cell and is kept.
bool blank_cell(std::uint8_t character, std::uint8_t attribute) {
    return (character == ' ' || character == 0 || character == 0xFF) && (attribute & 0x70) == 0;
}

// ANSI art's commands: these bytes cannot be characters of a cell.
bool command_byte(std::uint8_t c) { return c == 9 || c == 10 || c == 13 || c == 0x1A || c == 0x1B; }

// Works in two passes: the first measures each row up to its last visible cell, the second writes
// the rows. Blank rows at the bottom are dropped, while those between others stay as empty lines
// to keep the layout. A wholly blank screen leaves last_row at -1 and writes nothing.
void put_exit_screen(const ad_data& ad, ansi_rows& rows, std::vector<std::string>& notes) {
    int last_row = -1;
    std::array<int, screen_rows> widths{};
    for (int row = 0; row < screen_rows; ++row) {
        for (int column = 0; column < screen_columns; ++column) {
            const std::size_t at = (static_cast<std::size_t>(row) * screen_columns + column) * 2;
            // Cells are pairs of character and attribute, row by row. Columns are visited left to
            // right, so the last visible one decides the width.
            if (!blank_cell(ad.screen[at], ad.screen[at + 1])) widths[row] = column + 1;
        }
        if (widths[row] > 0) last_row = row;
    }
    std::string cut;
    for (int row = 0; row <= last_row; ++row) {
        // Collects row numbers counted from 1, such as "3, 7"; the comma later tells the note
        // whether to say "row" or "rows".
        if (widths[row] > release_columns) cut += (cut.empty() ? "" : ", ") + std::to_string(row + 1);
        const int width = std::min(widths[row], release_columns);
        for (int column = 0; column < width; ++column) {
            const std::size_t at = (static_cast<std::size_t>(row) * screen_columns + column) * 2;
            std::uint8_t c = ad.screen[at];
            const int a = ad.screen[at + 1];
            // Such a byte would move the cursor or start an escape in the reader. The blank put in
            // its place keeps the cells after it in their columns, and its colours still apply.
            if (command_byte(c)) {
                notes.push_back("row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1) +
                                " holds character " + std::to_string(c) +
                                ", which ANSI art cannot carry: it is a blank in the still");
                c = ' ';
            } else if (c == 0 || c == 0xFF) {
                c = ' ';  // blanks, as every reader shows a space
            }
            // Attribute 9Fh, for example, splits into foreground 15, background 1 and blink; in
            // ANSI order the background becomes 4.
            rows.put(c, {ansi_of_vga(a & 15), ansi_of_vga((a >> 4) & 7), (a & 0x80) != 0});
        }
        rows.end_row();
    }
    if (!cut.empty())
        notes.push_back("the exit screen's 80th column is left out of the still on row" +
                        std::string(cut.find(',') == std::string::npos ? " " : "s ") + cut +
                        " (message bases take " + std::to_string(release_columns) + " columns)");
}

std::vector<std::uint8_t> to_bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Words wrapped to lines of at most `width` columns (a longer word is cut).
std::vector<std::string> wrap(const std::string& text, std::size_t width) {
    // Runs of spaces between words collapse into one, and text with no words gives no lines. width
    // has to be above 0, or cutting a long word would not shorten it.
    std::vector<std::string> lines;
    std::string line;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        // Only trailing spaces were left.
        if (j == i) break;
        std::string word = text.substr(i, j - i);
        i = j;
        // A word that fits no line starts on a fresh one and is cut into full lines. At a width of
        // 10, a word of 23 characters gives lines of 10 and 10, and the last 3 begin a line that
        // later words may join.
        while (word.size() > width) {
            if (!line.empty()) lines.push_back(line), line.clear();
            lines.push_back(word.substr(0, width));
            word.erase(0, width);
        }
        if (word.empty()) continue;
        if (line.empty())
            line = word;
        else if (line.size() + 1 + word.size() <= width)
            line += " " + word;
        else
            lines.push_back(line), line = word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The exit screen's row as text, code page 437, without trailing blanks;
// control bytes and the blanks 0 and FFh as spaces.
std::string screen_row_text(const ad_data& ad, int row) {
    std::string text;
    for (int column = 0; column < screen_columns; ++column) {
        const std::uint8_t c = ad.screen[(static_cast<std::size_t>(row) * screen_columns + column) * 2];
        text += c < 0x20 || c == 0x7F || c == 0xFF ? ' ' : static_cast<char>(c);
    }
    // On a blank row find_last_not_of() gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Code page 437's middle dots and other separators as ASCII.
char ascii_separator(std::uint8_t c) {
    return c == 0xFA || c == 0xF9 || c == 0x07 ? '.' : static_cast<char>(c);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Keeps the order in which items were first found, which decides what FILE_ID.DIZ shows first.
void add_once(std::vector<std::string>& list, const std::string& item) {
    if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// The host (letters, digits, dots, dashes) and port at the start of `s`.
std::string host_at(const std::string& s, std::size_t from) {
    // Takes every character a host or port may hold, then drops punctuation at the end, so that
    // "my.board:23." at the end of a sentence becomes "my.board:23".
    std::size_t end = from;
    while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '.' ||
                              s[end] == '-' || s[end] == ':'))
        ++end;
    std::string host = s.substr(from, end - from);
    while (!host.empty() && (host.back() == '.' || host.back() == ':' || host.back() == '-')) host.pop_back();
    return host;
}

// Asks for a dot that is not the first character and at least one letter. The letter keeps out
// dotted telephone numbers such as 555.1234, and purely numeric addresses with them.
bool looks_like_host(const std::string& h) {
    const std::size_t dot = h.find('.');
    return dot != std::string::npos && dot > 0 && std::any_of(h.begin(), h.end(), [](char c) {
               return std::isalpha(static_cast<unsigned char>(c));
           });
}

// Adds what it finds in one line of text to `found`, so repeated calls gather contacts from many
// lines without duplicates. Separators are turned into ASCII first, so that a number or a host
// written with middle dots is still recognised.
void scan_contacts(const std::string& raw, board_contacts& found) {
    std::string line;
    for (const char c : raw) line += ascii_separator(static_cast<std::uint8_t>(c));
    // Lower case changes no lengths, so a position found in `lower` also holds in `line`, from
    // which the host is taken with its own capitals.
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Telnet: after the word "telnet" (and "://" or ":" or spaces), or a
    // dotted host with a port.
    for (std::size_t at = lower.find("telnet"); at != std::string::npos; at = lower.find("telnet", at + 1)) {
        // Steps over the 6 letters of "telnet" and then any mix of spaces, colons and slashes.
        std::size_t from = at + 6;
        while (from < line.size() && (line[from] == ' ' || line[from] == ':' || line[from] == '/')) ++from;
        const std::string host = host_at(line, from);
        if (looks_like_host(host)) add_once(found.telnets, host);
    }
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Tries only the starts of words; otherwise the tail of a host already found would be
        // added as another host.
        if (i > 0 && !std::isspace(static_cast<unsigned char>(line[i - 1]))) continue;
        const std::string host = host_at(line, i);
        const std::size_t colon = host.rfind(':');
        // The part after the last colon must be digits only, and the part before it must look like
        // a host. A time such as 20:30 fails because it has no dot.
        if (colon != std::string::npos && colon + 1 < host.size() && looks_like_host(host.substr(0, colon)) &&
            std::all_of(host.begin() + static_cast<long>(colon) + 1, host.end(), is_digit))
            add_once(found.telnets, host);
    }
    // Telephone numbers: groups of digits joined by one separator each,
    // 7 digits or more in all.
    for (std::size_t i = 0; i < line.size();) {
        // A number may not begin inside a word or in the middle of another run of digits.
        if (!is_digit(line[i]) || (i > 0 && (std::isalnum(static_cast<unsigned char>(line[i - 1]))))) {
            ++i;
            continue;
        }
        // j runs ahead while `end` stays just behind the last digit. A separator is passed only
        // when a digit follows it, so "555-1234 now" ends after the 4 with 7 digits, and two
        // separators in a row end the number.
        std::size_t j = i, digits = 0, end = i;
        while (j < line.size()) {
            if (is_digit(line[j])) {
                ++digits, ++j, end = j;
            } else if ((line[j] == '.' || line[j] == '-' || line[j] == ' ' || line[j] == '/') &&
                       j + 1 < line.size() && is_digit(line[j + 1])) {
                ++j;
            } else {
                break;
            }
        }
        // A letter right after the digits, as in 5551234abc, marks a code or a name and not a
        // telephone number.
        const bool part_of_word = end < line.size() && std::isalpha(static_cast<unsigned char>(line[end]));
        if (digits >= 7 && digits <= 15 && !part_of_word) add_once(found.phones, line.substr(i, end - i));
        // Goes on behind the whole number, so its later groups are not tried again as numbers of
        // their own.
        i = std::max(end, i + 1);
    }
}

// Text for the read-me and FILE_ID.DIZ: code page 437 bytes but controls.
std::string printable(const std::string& s) {
    // One byte in gives one byte out, so columns stay as they were.
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<std::uint8_t>(ch);
        out += c < 0x20 || c == 0x7F || c == 0xFF ? ' ' : ch;
    }
    return out;
}

// The last line gets its CR LF too.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

}  // namespace

// Keeps the first 8 ASCII letters and digits in capitals and skips the rest, which gives a name
// DOS accepts: "The Night Owl" becomes THENIGHT. A board name with none of them falls back to
// INTRO.
std::string dos_stem(std::string_view board) {
    std::string stem;
    for (const char c : board)
        if (stem.size() < 8 && std::isalnum(static_cast<unsigned char>(c)) &&
            static_cast<unsigned char>(c) < 0x80)
            stem += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return stem.empty() ? "INTRO" : stem;
}

std::string dos_exe_name(const ad_data& ad) { return dos_stem(ad.board) + ".EXE"; }
std::string dos_read_me_name(const ad_data& ad) { return dos_stem(ad.board) + ".TXT"; }
std::string dos_zip_name(const ad_data& ad) { return dos_stem(ad.board) + ".ZIP"; }

// Lays the fields out at fixed offsets in 128 bytes. Text is cut or padded with spaces to its
// width, and numbers are stored low byte first, so a file size of 1234h is written 34 12 00 00.
// Bytes not set here stay 0.
std::vector<std::uint8_t> sauce_record(const sauce_fields& f) {
    std::vector<std::uint8_t> r(128, 0);
    auto field = [&](std::size_t at, const std::string& text, std::size_t width) {
        for (std::size_t k = 0; k < width; ++k)
            r[at + k] = k < text.size() ? static_cast<std::uint8_t>(text[k]) : ' ';
    };
    field(0, "SAUCE00", 7);
    field(7, f.title, 35);
    field(42, f.author, 20);
    field(62, f.group, 20);
    field(82, f.date, 8);
    for (int k = 0; k < 4; ++k)
        r[90 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(f.file_size >> (8 * k));
    r[94] = f.data_type;
    r[95] = f.file_type;
    r[96] = static_cast<std::uint8_t>(f.tinfo1 & 0xFF), r[97] = static_cast<std::uint8_t>(f.tinfo1 >> 8);
    r[98] = static_cast<std::uint8_t>(f.tinfo2 & 0xFF), r[99] = static_cast<std::uint8_t>(f.tinfo2 >> 8);
    r[104] = 0;  // no comment lines
    r[105] = f.flags;
    // Unlike the text fields above, the font name is filled up with zeros, which are already
    // there.
    for (std::size_t k = 0; k < 22 && k < f.font.size(); ++k)
        r[106 + k] = static_cast<std::uint8_t>(f.font[k]);
    return r;
}

// Takes the fields by value, so setting the size does not touch the caller's copy. The size is
// read before anything is appended and so covers the text alone, without the 1Ah or the record.
void append_sauce(std::vector<std::uint8_t>& text, sauce_fields fields) {
    fields.file_size = static_cast<std::uint32_t>(text.size());
    // 1Ah is the DOS end-of-file character: TYPE stops there and does not show the record.
    text.push_back(0x1A);
    const std::vector<std::uint8_t> record = sauce_record(fields);
    text.insert(text.end(), record.begin(), record.end());
}

// Shortens the name to the 20 characters of the group field, at a word's end where it can. The
// search includes position 20, because a space there means the first 20 characters are whole
// words: "The Midnight Express Board" gives "The Midnight Express". A single longer word is cut at
// 20.
std::string sauce_group(std::string_view board) {
    std::string group(board);
    if (group.size() <= 20) return group;
    const std::size_t space = group.rfind(' ', 20);
    group.resize(space != std::string::npos && space > 0 ? space : 20);
    return group;
}

// Puts the picture, if wanted, above the exit screen in one run of rows, so the width and height
// in the SAUCE record cover both. `notes` receives a line for whatever the still could not carry
// from the exit screen.
std::vector<std::uint8_t> still_ans(const ad_data& ad, bool with_picture, const release_time& when,
                                    std::vector<std::string>& notes) {
    ansi_rows rows;
    if (with_picture) put_picture(ad, rows);
    put_exit_screen(ad, rows, notes);
    std::vector<std::uint8_t> out = to_bytes(rows.bytes());
    sauce_fields f;
    f.title = ad.board;
    f.group = sauce_group(ad.board);
    f.date = sauce_date(when);
    f.data_type = 1;  // character data
    f.file_type = 1;  // ANSI
    f.tinfo1 = static_cast<std::uint16_t>(rows.widest());
    f.tinfo2 = static_cast<std::uint16_t>(rows.rows());
    f.flags = 0;  // blink, not iCE colour; letter spacing and pixel shape left to the reader
    f.font = "IBM VGA";
    append_sauce(out, f);
    return out;
}

// The exit screen is read before the message, so its contacts come first in the lists. The message
// is scanned as it stands, since message_words() would take the dashes out of telephone numbers.
board_contacts find_contacts(const ad_data& ad) {
    board_contacts found;
    for (int row = 0; row < screen_rows; ++row) scan_contacts(screen_row_text(ad, row), found);
    scan_contacts(ad.message, found);
    return found;
}

// Turns the scroller's message into plain running text: markers go, each run of blanks becomes one
// space, and blanks at either end are dropped. The board's name is removed from the start only as
// a whole word, so a board called "Owl" leaves a message that begins with "Owls" alone.
std::string message_words(const ad_data& ad) {
    std::string words;
    for (const char ch : ad.message) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (ch == '+' || ch == '-') continue;  // speed markers, never shown
        const bool blank = c <= 0x20 || c == 0x7F || c == 0xFF;
        if (blank) {
            if (!words.empty() && words.back() != ' ') words += ' ';
        } else {
            words += ch;
        }
    }
    while (!words.empty() && words.back() == ' ') words.pop_back();
    // The board's name at the start is said elsewhere.
    if (words.size() >= ad.board.size() && words.compare(0, ad.board.size(), ad.board) == 0 &&
        (words.size() == ad.board.size() || words[ad.board.size()] == ' '))
        words.erase(0, std::min(words.size(), ad.board.size() + 1));
    return words;
}

// Puts the board's name and the fixed line first, the contacts last and as much of the message as
// fits between them. Contacts are therefore worked out before the message, which gets only the
// lines they leave; that count stops at 0, as an unsigned subtraction below it would wrap.
std::vector<std::uint8_t> file_id_diz(const ad_data& ad) {
    const std::size_t width = diz_columns;
    std::vector<std::string> lines = wrap(ad.board, width);
    lines.push_back("BBS intro for DOS (386, VGA)");
    const board_contacts contacts = find_contacts(ad);
    std::vector<std::string> contact_lines;
    std::string calls;
    for (const std::string& p : contacts.phones) {
        // Joins numbers into one line until the next would make it too wide. The first that does
        // not fit ends the list, even if a later one is shorter.
        const std::string more = calls.empty() ? "Call " + p : calls + " or " + p;
        if (more.size() > width) break;
        calls = more;
    }
    if (!calls.empty()) contact_lines.push_back(calls);
    if (!contacts.telnets.empty()) {
        const std::string t = "telnet " + contacts.telnets.front();
        if (t.size() <= width) contact_lines.push_back(t);
    }
    // The message's first words in the lines left.
    const std::size_t room =
        diz_lines - std::min<std::size_t>(diz_lines, lines.size() + contact_lines.size());
    std::vector<std::string> words = wrap(printable(message_words(ad)), width);
    // The message was longer than its room, so the last line kept has to end in " ...", which
    // takes 4 columns.
    if (words.size() > room) {
        words.resize(room);
        if (!words.empty()) {
            std::string& last = words.back();
            // Drops words from the end until the dots fit; at a width of 45 that means 41
            // characters or fewer. A single word with no space to break at is cut to exactly that
            // length.
            while (last.size() + 4 > width) {
                const std::size_t space = last.rfind(' ');
                last.resize(space == std::string::npos ? width - 4 : space);
            }
            last += " ...";
        }
    }
    lines.insert(lines.end(), words.begin(), words.end());
    lines.insert(lines.end(), contact_lines.begin(), contact_lines.end());
    // Takes effect only when name, fixed line and contacts alone are too many; the message has no
    // lines then, and the contacts at the end are the first to go.
    if (lines.size() > diz_lines) lines.resize(diz_lines);
    return to_bytes(join_lines(lines));
}

// Gathers the whole text as a list of lines before joining it, because the SAUCE record needs
// their number and the widest of them.
std::vector<std::uint8_t> dos_read_me(const ad_data& ad, const std::string& exe, const release_time& when) {
    const std::size_t width = release_columns;
    std::string stem = exe.substr(0, exe.find('.'));
    std::vector<std::string> lines;
    // For running text only: wrap() would drop the leading spaces of indented lines, so those are
    // pushed directly.
    auto add = [&](const std::string& text) {
        for (const std::string& l : wrap(text, width)) lines.push_back(l);
    };
    lines.push_back(ad.board);
    lines.push_back(std::string(ad.board.size(), '='));
    lines.push_back("");
    add(exe + " is the intro of " + ad.board +
        ", a bulletin board: its picture builds up, its message scrolls by on a wave above its "
        "mirror image, and any key fades it to black and leaves the board's details on the screen.");
    lines.push_back("");
    // A message that holds nothing but the board's name leaves no words, and the section is left
    // out.
    if (const std::string words = printable(message_words(ad)); !words.empty()) {
        lines.push_back("The message");
        lines.push_back("");
        // Wrapped two columns narrower to make room for the indent.
        for (const std::string& l : wrap(words, width - 2)) lines.push_back("  " + l);
        lines.push_back("");
    }
    lines.push_back("The board's details");
    lines.push_back("");
    // Finds the last row with text, so that blank rows are kept between others but not at the end.
    int last = -1;
    for (int row = 0; row < screen_rows; ++row)
        if (!screen_row_text(ad, row).empty()) last = row;
    for (int row = 0; row <= last; ++row) {
        std::string text = screen_row_text(ad, row);
        // Cut and not wrapped, as wrapping would break up details laid out in columns.
        if (text.size() > width) text.resize(width);
        lines.push_back(text);
    }
    lines.push_back("");
    lines.push_back("Running it");
    lines.push_back("");
    lines.push_back("  " + stem + "        plays the intro; any key ends it");
    lines.push_back("  " + stem + " /?     says what it needs");
    lines.push_back("");
    add("It needs a 386 or better in real mode, a VGA and about 210 KB of free conventional memory. "
        "Under EMM386, QEMM or a Windows DOS box it says that it needs real mode and ends: run it "
        "without a memory manager (HIMEM.SYS alone is fine). Without a VGA it says so and ends, the "
        "screen untouched. It opens no files. In DOSBox: dosbox " +
        exe + ".");
    lines.push_back("");
    add("Exit status: 0 when it has played, 1 when it cannot play (the machine, the memory, a damaged "
        "copy).");
    std::vector<std::uint8_t> out = to_bytes(join_lines(lines));
    std::size_t widest = 0;
    // Code page 437 has one byte per character, so a line's length in bytes is its width in
    // columns.
    for (const std::string& l : lines) widest = std::max(widest, l.size());
    sauce_fields f;
    f.title = ad.board;
    f.group = sauce_group(ad.board);
    f.date = sauce_date(when);
    f.data_type = 1;  // character data
    f.file_type = 0;  // ASCII
    f.tinfo1 = static_cast<std::uint16_t>(widest);
    f.tinfo2 = static_cast<std::uint16_t>(lines.size());
    f.font = "IBM VGA";
    append_sauce(out, f);
    return out;
}

// The same exe_name names the archive's entry and goes into the read-me, so its instructions match
// the file the user unpacks.
std::vector<std::uint8_t> dos_zip(const ad_data& ad, std::span<const std::uint8_t> exe,
                                  const release_time& when) {
    const std::string exe_name = dos_exe_name(ad);
    return write_zip({{exe_name, {exe.begin(), exe.end()}},
                      {"FILE_ID.DIZ", file_id_diz(ad)},
                      {dos_read_me_name(ad), dos_read_me(ad, exe_name, when)}},
                     when, ad.board);
}

// Packs the files directly inside the folder. Anything else there, such as a subfolder, stops the
// work with an exception instead of being left out unnoticed. Names are gathered first and the
// files read afterwards, each with `largest` as its limit.
std::vector<std::uint8_t> web_zip(const fs::path& folder, const release_time& when, std::uintmax_t largest) {
    std::error_code error;
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Does not follow links, so a symbolic link is refused even when it points to a plain
        // file.
        const fs::file_status s = it->symlink_status(error);
        // Leaves before the loop's increment can overwrite the error, which is reported below.
        if (error) break;
        const std::string name = it->path().filename().string();
        if (!fs::is_regular_file(s))
            throw std::runtime_error((folder / name).string() +
                                     ": not a plain file; the web folder's zip holds files");
        names.push_back(name);
    }
    // One check serves opening the folder, stepping through it and asking for a file's status,
    // since they share `error`.
    if (error) throw std::runtime_error(folder.string() + ": cannot be read: " + error.message());
    // A folder is listed in no fixed order; sorting makes the reading order, and so which bad file
    // is reported first, repeatable.
    std::sort(names.begin(), names.end());
    std::vector<zip_entry> entries;
    for (const std::string& name : names) {
        report r;
        // On failure the first line the reader put into the report becomes the exception's text,
        // with a general one if it left none.
        const auto bytes = read_small_file(folder / name, largest, r);
        if (!bytes)
            throw std::runtime_error(r.lines().empty() ? (folder / name).string() + ": cannot be read"
                                                       : r.lines().front());
        entries.push_back({name, *bytes});
    }
    return web_zip_of(std::move(entries), when);
}

// Sorts the entries by name, so the order in which the caller collected them does not change the
// archive. The comparison is by bytes, which puts capitals before small letters.
std::vector<std::uint8_t> web_zip_of(std::vector<zip_entry> files, const release_time& when) {
    std::sort(files.begin(), files.end(),
              [](const zip_entry& a, const zip_entry& b) { return a.name < b.name; });
    return write_zip(files, when);
}

}  // namespace ad
