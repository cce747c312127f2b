#include "ad_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <stdexcept>

#include "vga_tables.h"

namespace ad {

namespace fs = std::filesystem;

namespace {

// Lines about one kind of fault name this many places, then a count.
constexpr int places_named = 1;

std::string xy(int x, int y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

// Without printf, which the page would carry for these alone.
std::string describe_byte(std::uint8_t c) {
    if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
    return "byte " + std::to_string(static_cast<unsigned>(c));
}

// Pixels of one kind of fault: the first is named, the rest counted.
struct pixel_fault {
    int count = 0;
    int x = 0, y = 0, value = 0;
    void add(int px, int py, int v) {
        if (count++ < places_named) {
            x = px;
            y = py;
            value = v;
        }
    }
    std::string first() const {
        std::string s = "pixel " + xy(x, y) + " is entry " + std::to_string(value);
        if (count > 1) s += " (and " + std::to_string(count - 1) + " more)";
        return s;
    }
};

std::string rgb_text(const std::uint8_t* c) {
    return std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]);
}

}  // namespace

bool reserved_entry(int n) { return n == 0 || (n >= 240 && n <= 246) || (n >= 248 && n <= 254); }

std::array<std::uint8_t, 3> reserved_colour(int n) {
    if (n >= font_ramp_first && n < font_ramp_first + 7) return font_ramp[static_cast<std::size_t>(n - 248)];
    if (n >= mirror_ramp_first && n < mirror_ramp_first + 7)
        return mirror_ramp[static_cast<std::size_t>(n - 240)];
    return {0, 0, 0};
}

std::optional<cell> glyph_cell(std::uint8_t c) {
    if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') {
        const int n = c - 'A';
        return cell{(n % 10) * glyph_size, (n / 10) * glyph_size};
    }
    if (c == '.') return cell{180, 60};
    if (c == ',') return cell{210, 60};
    return std::nullopt;
}

void report::error(const fs::path& file, const std::string& what) {
    errors.push_back(file.string() + ": error: " + what);
}
void report::warning(const fs::path& file, const std::string& what) {
    warnings.push_back(file.string() + ": warning: " + what);
}
std::vector<std::string> report::lines() const {
    std::vector<std::string> all = errors;
    all.insert(all.end(), warnings.begin(), warnings.end());
    return all;
}

void check_palette(const std::vector<std::uint8_t>& stored, const fs::path& file, report& r) {
    static constexpr const char* component[3] = {"red", "green", "blue"};
    int bad_storage = 0;
    std::string first_storage;
    for (int n = 0; n < 256; ++n)
        for (int k = 0; k < 3; ++k) {
            const std::uint8_t s = stored[static_cast<std::size_t>(3 * n + k)];
            if (stored_level(static_cast<std::uint8_t>(s >> 2)) == s) continue;
            if (bad_storage++ == 0)
                first_storage = "palette entry " + std::to_string(n) + " " + component[k] + " is " +
                                std::to_string(s) + ", not a 6-bit level v stored as v * 4 + v / 16";
        }
    if (bad_storage)
        r.error(file, first_storage +
                          (bad_storage > 1 ? " (and " + std::to_string(bad_storage - 1) + " more components)"
                                           : "") +
                          "; bbs-intro-ad picture makes a picture with such a palette from any image");
    for (int n = 0; n < 256; ++n) {
        if (!reserved_entry(n)) continue;
        const std::array<std::uint8_t, 3> want = reserved_colour(n);
        std::uint8_t got[3], wanted[3];
        bool same = true;
        for (int k = 0; k < 3; ++k) {
            got[k] = static_cast<std::uint8_t>(stored[static_cast<std::size_t>(3 * n + k)] >> 2);
            wanted[k] = want[static_cast<std::size_t>(k)];
            same = same && got[k] == wanted[k];
        }
        if (same) continue;
        const char* role = n == 0 ? "black" : n >= font_ramp_first ? "the font's ramp" : "the mirror's ramp";
        r.error(file, "palette entry " + std::to_string(n) + " is " + rgb_text(got) + ", not " +
                          rgb_text(wanted) + " (" + role + ", fixed for every ad)");
    }
}

void check_picture(const std::vector<std::uint8_t>& picture, const std::vector<std::uint8_t>& palette6,
                   const fs::path& file, report& r) {
    // Entry 0 counts as black even when the palette is wrong: that is
    // reported on its own.
    auto black = [&](std::uint8_t v) {
        return v == 0 || (palette6[3u * v] == 0 && palette6[3u * v + 1] == 0 && palette6[3u * v + 2] == 0);
    };
    struct area {
        int y0, y1;
        const char* what;
    };
    // Picture row y shows on screen row y - 1 (the reveal).
    static constexpr area areas[] = {
        {103, 153,
         "the scroller's band draws there (columns 150 to 319, rows 103 to 153) and leaves it black"},
        {161, 193,
         "the scroller's mirror draws there (columns 150 to 319, rows 161 to 193) and leaves it black"},
    };
    for (const area& a : areas) {
        pixel_fault fault;
        for (int y = a.y0; y <= a.y1; ++y)
            for (int x = 150; x < sheet_width; ++x) {
                const std::uint8_t v = picture[static_cast<std::size_t>(y * sheet_width + x)];
                if (!black(v)) fault.add(x, y, v);
            }
        if (fault.count) r.error(file, fault.first() + ", not black: " + a.what);
    }
}

void check_font(const std::vector<std::uint8_t>& font, const fs::path& file, report& r) {
    pixel_fault colours, outside, low;
    for (int y = 0; y < sheet_height; ++y)
        for (int x = 0; x < sheet_width; ++x) {
            const std::uint8_t v = font[static_cast<std::size_t>(y * sheet_width + x)];
            if (v == 0) continue;
            if (v < font_ramp_first || v > font_ramp_first + 6) colours.add(x, y, v);
            if (y >= 90)
                low.add(x, y, v);
            else if (x >= 300 || (y >= 60 && x >= 240))
                outside.add(x, y, v);
        }
    if (colours.count)
        r.error(file, colours.first() + ": the glyphs use only 0 and the font's ramp 248 to 254");
    if (outside.count) r.error(file, outside.first() + ", ink outside the glyph cells");
    if (low.count)
        r.error(
            file,
            low.first() +
                ", ink in rows 90 to 199, which hold the blank cell (100, 100) and what the scroller reads "
                "past a cell, and must be empty");
    for (const char* c = glyph_characters; *c; ++c) {
        const cell at = *glyph_cell(static_cast<std::uint8_t>(*c));
        pixel_fault top;
        int ink = 0;
        for (int y = 0; y < glyph_size; ++y)
            for (int x = 0; x < glyph_size; ++x) {
                const std::uint8_t v = font[static_cast<std::size_t>((at.y + y) * sheet_width + at.x + x)];
                if (!v) continue;
                ++ink;
                if (y == 0) top.add(at.x + x, at.y, v);
            }
        const std::string name = "glyph '" + std::string(1, *c) + "' (cell at " + xy(at.x, at.y) + ")";
        if (top.count)
            r.error(file, name + ": " + top.first() +
                              ", ink in the cell's top row, which the band's top edge needs empty");
        if (!ink) r.warning(file, name + " is empty: the character scrolls as a blank");
    }
}

std::string check_message(std::string message, const fs::path& file, report& r, bool drop_line_end) {
    if (drop_line_end && !message.empty() && message.back() == '\n') {
        message.pop_back();
        if (!message.empty() && message.back() == '\r') message.pop_back();
    }
    if (message.empty()) {
        r.error(file, "is empty; the message holds 1 to 500 characters");
        return message;
    }
    if (message.size() > message_max)
        r.error(file, std::to_string(message.size()) + " characters, more than the 500 the scroller takes");
    const std::size_t nul = message.find('\0');
    if (nul != std::string::npos)
        r.error(file,
                "character " + std::to_string(nul + 1) + " is a NUL byte, which would end the message there");

    // Characters without a glyph, one line for each (space is meant blank).
    std::map<std::uint8_t, std::pair<std::size_t, int>> blank;  // first position, count
    for (std::size_t i = 0; i < message.size(); ++i) {
        const std::uint8_t c = static_cast<std::uint8_t>(message[i]);
        if (c == ' ' || c == '+' || c == '-' || c == 0 || glyph_cell(c)) continue;
        auto [it, fresh] = blank.try_emplace(c, i, 0);
        ++it->second.second;
    }
    if (!blank.empty()) {
        std::vector<std::pair<std::size_t, std::uint8_t>> by_place;
        for (const auto& [c, where] : blank) by_place.emplace_back(where.first, c);
        std::sort(by_place.begin(), by_place.end());
        std::string list;
        for (const auto& [place, c] : by_place) {
            const int times = blank[c].second;
            if (!list.empty()) list += ", ";
            list += describe_byte(c) + " at character " + std::to_string(place + 1) +
                    (times > 1 ? " (" + std::to_string(times) + " times)" : "");
        }
        r.warning(file, list + (by_place.size() > 1 ? " have" : " has") +
                            " no glyph and scroll as blank cells; the font has A to Z, full stop and comma");
    }

    // The speed markers: "+" and "-" change the speed when they become the
    // current character (the first only from the second pass on).
    int plus = 0, minus = 0;
    std::size_t first_marker = std::string::npos;
    for (std::size_t i = 0; i < message.size(); ++i)
        if (message[i] == '+' || message[i] == '-') {
            (message[i] == '+' ? plus : minus)++;
            if (first_marker == std::string::npos) first_marker = i;
        }
    if (first_marker != std::string::npos) {
        r.warning(file, "'" + std::string(1, message[first_marker]) + "' at character " +
                            std::to_string(first_marker + 1) + " changes the scroll speed (" +
                            std::to_string(plus) + " '+' and " + std::to_string(minus) +
                            " '-' in all); to write a telephone number without them use dots or spaces, "
                            "e.g. 555.0142.7731");
        if (plus != minus)
            r.error(file,
                    "the speed markers add up to " + std::string(plus > minus ? "+" : "") +
                        std::to_string(plus - minus) +
                        ", so the speed changes every time the message comes round and leaves 1 to 320");
        int speed = 2;
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t i = pass == 0 ? 1 : 0; i < message.size(); ++i) {
                if (message[i] == '+') ++speed;
                if (message[i] == '-') --speed;
                if (speed < 1 || speed > 320) {
                    r.error(file, std::string(pass == 0 ? "on the first pass" : "on the second pass") +
                                      ", at character " + std::to_string(i + 1) + " the speed becomes " +
                                      std::to_string(speed) + ", outside 1 to 320");
                    pass = 2;
                    break;
                }
            }
    }

    // The blank cells at the end carry the last words out of the 170-pixel
    // window before the message starts again.
    int speed = 2 + plus - minus;  // the speed at the end of a pass, from the second pass on
    if (message[0] == '+') --speed;
    if (message[0] == '-') ++speed;
    speed = std::clamp(speed, 1, 320);
    std::size_t end = message.size();
    int pixels = 0;
    while (end > 0 && !glyph_cell(static_cast<std::uint8_t>(message[end - 1]))) {
        --end;
        pixels += (glyph_size + speed - 1) / speed * speed;
    }
    if (end > 0 && pixels < 170)
        r.warning(file,
                  "ends with " + std::to_string(message.size() - end) +
                      (message.size() - end == 1 ? " blank cell (" : " blank cells (") +
                      std::to_string(pixels) +
                      " pixels), so its last words are still in the 170-pixel window when it starts again; "
                      "6 spaces at the end carry them out");
    return message;
}

std::string check_board(std::string board, const fs::path& file, report& r, bool drop_line_end) {
    if (drop_line_end && !board.empty() && board.back() == '\n') {
        board.pop_back();
        if (!board.empty() && board.back() == '\r') board.pop_back();
    }
    if (board.find_first_not_of(' ') == std::string::npos) {
        r.error(file, "holds no name; the board's name is one line of 1 to 35 characters");
        return board;
    }
    const std::size_t line_end = board.find_first_of("\r\n");
    if (line_end != std::string::npos) {
        r.error(file, "character " + std::to_string(line_end + 1) +
                          " ends a line; the board's name is one line of 1 to 35 characters");
        return board;
    }
    if (board.size() > board_max)
        r.error(file, std::to_string(board.size()) + " characters, more than the 35 a board's name may have");
    for (std::size_t i = 0; i < board.size(); ++i) {
        const std::uint8_t c = static_cast<std::uint8_t>(board[i]);
        if (c >= 0x20 && c < 0x7F) continue;
        r.error(file, "character " + std::to_string(i + 1) + " is " + describe_byte(c) +
                          ": the board's name is printable ASCII (space to '~'), as titles, file names "
                          "and SAUCE records take it");
        break;
    }
    if (board.front() == ' ' || board.back() == ' ')
        r.error(file, "starts or ends with a space; write the name alone");
    return board;
}

std::string board_from_message(const std::string& message) {
    std::string name = message.substr(0, message.find("  "));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    report r;
    check_board(name, "", r, false);
    return r.ok() ? name : board_fallback;
}

namespace {

// SAUCE: a 128-byte record at the end ("SAUCE00"), optionally after a
// comment block ("COMNT" and 64 bytes a line), after an end-of-file byte.
// Nothing in it is trusted further than the file's own length: a comment
// count that points at no comment block, or a record cut short, is a
// damaged file.
struct sauce_info {
    std::size_t data_end = 0;  // where the record (and its comments) begin
    bool found = false;
    int width = 0;      // the columns it gives, 0 when it gives none
    bool ice = false;   // its non-blink (iCE colour) flag, where that applies
    bool ours = false;  // written by write_ans_screen before its flag was right
    std::string problem;
    bool comments_missing = false;  // the problem is only a comment count with no block
};

// The width a record gives: binary text keeps half of it in FileType,
// character data and XBIN in TInfo1.
sauce_info find_sauce(const std::vector<std::uint8_t>& b) {
    sauce_info s;
    s.data_end = b.size();
    static constexpr char id[] = "SAUCE00";
    constexpr std::size_t id_size = sizeof id - 1, record = 128;
    if (b.size() >= record && std::equal(b.end() - record, b.end() - record + id_size, id)) {
        const std::uint8_t* rec = b.data() + b.size() - record;
        s.found = true;
        s.data_end = b.size() - record;
        const int data_type = rec[94], file_type = rec[95];
        const int tinfo1 = rec[96] | rec[97] << 8;
        if (data_type == 5)
            s.width = file_type * 2;
        else if (data_type == 1 || data_type == 6)
            s.width = tinfo1;
        // The ANSI flags belong to character data and binary text.
        s.ice = (data_type == 1 || data_type == 5) && (rec[105] & 1) != 0;
        auto field_is = [&](std::size_t at, std::size_t width, const std::string& text) {
            for (std::size_t k = 0; k < width; ++k)
                if (rec[at + k] != (k < text.size() ? static_cast<std::uint8_t>(text[k]) : ' ')) return false;
            return true;
        };
        s.ours = field_is(7, 35, "Exit screen") && field_is(82, 8, "19700101");
        if (const int comments = rec[104]) {
            const std::size_t block = 5 + 64 * static_cast<std::size_t>(comments);
            if (s.data_end >= block &&
                std::equal(b.begin() + static_cast<long>(s.data_end - block),
                           b.begin() + static_cast<long>(s.data_end - block) + 5, "COMNT"))
                s.data_end -= block;
            else {
                s.comments_missing = true;
                s.problem = "its SAUCE record counts " + std::to_string(comments) +
                            " comment lines, but no comment block (COMNT) of that length is before it: the "
                            "file is damaged";
            }
        }
        return s;
    }
    // A record cut short: its start within the last 127 bytes.
    const std::size_t from = b.size() > record ? b.size() - record + 1 : 0;
    const auto at = std::search(b.begin() + static_cast<long>(from), b.end(), id, id + id_size);
    if (at != b.end()) {
        const std::size_t offset = static_cast<std::size_t>(at - b.begin());
        s.problem = "its SAUCE record (at byte " + std::to_string(offset + 1) +
                    ") is cut short: " + std::to_string(b.size() - offset) + " of its 128 bytes";
    }
    return s;
}

// Cells whose attribute's top bit is a bright background (iCE colour): the
// exit screen's text mode shows that bit as blink, so they cannot be shown
// as drawn. One line: the first such cell, and how many more.
void check_bright_backgrounds(const std::vector<std::uint8_t>& cells, const std::string& why,
                              const fs::path& file, report& r) {
    int count = 0;
    std::size_t first = 0;
    for (std::size_t i = 1; i < cells.size(); i += 2)
        if (cells[i] & 0x80 && count++ == 0) first = i / 2;
    if (count == 0) return;
    const int row = static_cast<int>(first) / screen_columns,
              column = static_cast<int>(first) % screen_columns;
    r.error(file, "row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1) +
                      " has a bright background" +
                      (count > 1 ? " (and " + std::to_string(count - 1) + " more cells)" : "") + ", by " +
                      why +
                      "; the exit screen cannot show it: in its text mode the attribute's top bit is blink");
}

// The rule for a screen's rows, as `n` bytes of cells (`where` says which).
bool check_screen_size(std::size_t n, const std::string& where, const fs::path& file, report& r) {
    if (n == screen_bytes) return true;
    const std::size_t row = static_cast<std::size_t>(screen_columns) * 2;
    if (n % row != 0)
        r.error(file, std::to_string(n) + " bytes" + where +
                          ", not rows of 80 cells (160 bytes); the exit screen is 80 x 9 cells, 1440 bytes");
    else if (n > screen_bytes)
        r.error(file, std::to_string(n / row) + " rows of 80 cells" + where +
                          "; the exit screen has 9 (1440 bytes), rows 10 and on would be lost");
    else
        r.error(file, std::to_string(n / row) + " rows of 80 cells" + where +
                          "; the exit screen has 9 (1440 bytes)");
    return false;
}

std::string width_problem(int width, const char* what) {
    return what + std::string(" gives a width of ") + std::to_string(width) +
           " columns; the exit screen is 80 columns wide";
}

}  // namespace

std::vector<std::uint8_t> read_bin_screen(const std::vector<std::uint8_t>& bytes, const fs::path& file,
                                          report& r) {
    const sauce_info sauce = find_sauce(bytes);
    if (!sauce.problem.empty()) {
        r.error(file, sauce.problem);
        return {};
    }
    std::size_t end = sauce.data_end;
    // The end-of-file byte before the record: cells come in pairs, so an odd
    // length ending in 1Ah has one.
    if (sauce.found && end % 2 == 1 && bytes[end - 1] == 0x1A) --end;
    if (sauce.width != 0 && sauce.width != screen_columns) {
        r.error(file, width_problem(sauce.width, "its SAUCE record"));
        return {};
    }
    if (!check_screen_size(end, sauce.found ? " before its SAUCE record" : "", file, r)) return {};
    std::vector<std::uint8_t> cells(bytes.begin(), bytes.begin() + static_cast<long>(end));
    if (sauce.ice) {
        const std::size_t before = r.errors.size();
        check_bright_backgrounds(cells, "its SAUCE record's iCE colour flag", file, r);
        if (r.errors.size() != before) return {};
    }
    return cells;
}

std::vector<std::uint8_t> read_xbin_screen(const std::vector<std::uint8_t>& b, const fs::path& file,
                                           report& r) {
    const sauce_info sauce = find_sauce(b);
    auto refuse = [&](const std::string& what) {
        r.error(file, what);
        return std::vector<std::uint8_t>{};
    };
    if (!sauce.problem.empty()) return refuse(sauce.problem);
    const std::size_t n = sauce.data_end;
    constexpr std::size_t header = 11;
    static constexpr char id[] = "XBIN\x1a";
    if (n < 5 || !std::equal(b.begin(), b.begin() + 5, id))
        return refuse("not an XBIN: it does not start with \"XBIN\" and an end-of-file byte (1Ah)");
    if (n < header) return refuse("its XBIN header is cut short: " + std::to_string(n) + " of its 11 bytes");
    const int width = b[5] | b[6] << 8, height = b[7] | b[8] << 8, font_size = b[9], flags = b[10];
    constexpr int palette_flag = 1, font_flag = 2, compressed_flag = 4, non_blink_flag = 8,
                  chars_512_flag = 16;
    if (flags & 0xE0)
        return refuse("its XBIN header's flags are " + std::to_string(flags) +
                      ": bits 5 to 7 are not used by XBIN, so the file is damaged or of another kind");
    if (width != screen_columns) return refuse(width_problem(width, "its XBIN header"));
    if (height != screen_rows) {
        check_screen_size(static_cast<std::size_t>(height) * screen_columns * 2, " (its XBIN header)", file,
                          r);
        return {};
    }
    std::size_t at = header;
    auto need = [&](std::size_t count, const char* what) {
        if (n - at >= count) return true;
        r.error(file, std::string(what) + " is cut short: " + std::to_string(n - at) + " of its " +
                          std::to_string(count) + " bytes");
        return false;
    };
    if (flags & palette_flag) {
        if (!need(48, "its XBIN palette")) return {};
        // The 16 text colours as mode 3 shows them.
        const std::array<std::uint8_t, 768> dac = platform::default_dac(3);
        int differs = -1;
        for (int c = 0; c < 16 && differs < 0; ++c)
            for (int k = 0; k < 3; ++k)
                if (b[at + static_cast<std::size_t>(c * 3 + k)] !=
                    dac[static_cast<std::size_t>(
                        platform::text_palette_register[static_cast<std::size_t>(c)] * 3 + k)])
                    differs = c;
        if (differs >= 0)
            r.warning(file, "its own palette (colour " + std::to_string(differs) +
                                " differs from the VGA's) is not used: the exit screen shows in the 16 "
                                "standard text colours");
        at += 48;
    }
    if (flags & font_flag) {
        if (font_size < 1 || font_size > 32)
            return refuse("its XBIN header gives a font of " + std::to_string(font_size) +
                          " rows; XBIN fonts have 1 to 32");
        const std::size_t characters = flags & chars_512_flag ? 512 : 256;
        if (!need(characters * static_cast<std::size_t>(font_size), "its XBIN font")) return {};
        if (characters == 512)
            return refuse(
                "its XBIN has two fonts of 256 characters (the attribute's bright bit picks one); the exit "
                "screen shows the VGA's one built-in font");
        r.warning(file, "its own font (" + std::to_string(font_size) +
                            " rows) is not used: the exit screen shows in the VGA's built-in font");
        at += characters * static_cast<std::size_t>(font_size);
    }
    std::vector<std::uint8_t> cells(screen_bytes);
    if (flags & compressed_flag) {
        // Runs of 1 to 64 cells: a byte of the kind (top two bits) and the
        // count less one, then the cells, the character, the attribute, or
        // both given once for the whole run.
        std::size_t cell = 0;
        const std::size_t total = screen_bytes / 2;
        while (cell < total) {
            const std::size_t run_at = at;
            if (at >= n)
                return refuse("its compressed cells end at row " + std::to_string(cell / screen_columns + 1) +
                              ", column " + std::to_string(cell % screen_columns + 1) +
                              "; the exit screen has 9 rows of 80");
            const int kind = b[at] >> 6;
            const std::size_t count = (b[at] & 0x3F) + 1u;
            ++at;
            if (cell + count > total)
                return refuse("its compressed run at byte " + std::to_string(run_at + 1) + " of " +
                              std::to_string(count) + " cells runs past the end of row 9 (cell " +
                              std::to_string(cell + 1) + " of 720)");
            const std::size_t bytes = kind == 0 ? 2 * count : kind == 3 ? 2 : 1 + count;
            if (n - at < bytes)
                return refuse("its compressed run at byte " + std::to_string(run_at + 1) + " is cut short");
            for (std::size_t k = 0; k < count; ++k, ++cell) {
                std::uint8_t& c = cells[cell * 2];
                std::uint8_t& a = cells[cell * 2 + 1];
                switch (kind) {
                    case 0:
                        c = b[at + 2 * k];
                        a = b[at + 2 * k + 1];
                        break;
                    case 1:
                        c = b[at];
                        a = b[at + 1 + k];
                        break;
                    case 2:
                        a = b[at];
                        c = b[at + 1 + k];
                        break;
                    default:
                        c = b[at];
                        a = b[at + 1];
                }
            }
            at += bytes;
        }
    } else {
        if (!need(screen_bytes, "its cells")) return {};
        std::copy(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + screen_bytes),
                  cells.begin());
        at += screen_bytes;
    }
    // What may follow: the end-of-file byte before a SAUCE record.
    if (n - at > 1 || (n - at == 1 && b[at] != 0x1A))
        return refuse(std::to_string(n - at) + " bytes after its 80 x 9 cells (from byte " +
                      std::to_string(at + 1) + "): the file is damaged or not one screen");
    if (flags & non_blink_flag) {
        const std::size_t before = r.errors.size();
        check_bright_backgrounds(cells, "its XBIN header's non-blink (iCE colour) flag", file, r);
        if (r.errors.size() != before) return {};
    }
    return cells;
}

std::vector<std::uint8_t> read_ans_screen(const std::vector<std::uint8_t>& b, const fs::path& file,
                                          report& r) {
    sauce_info sauce = find_sauce(b);
    // The text ends at its end-of-file byte whatever a comment count says.
    if (!sauce.problem.empty() && !sauce.comments_missing) {
        r.error(file, sauce.problem);
        return {};
    }
    // The text ends at the first end-of-file byte.
    sauce.data_end = static_cast<std::size_t>(
        std::find(b.begin(), b.begin() + static_cast<long>(sauce.data_end), 0x1A) - b.begin());
    const std::size_t errors_before = r.errors.size();
    if (sauce.width > screen_columns)
        r.error(file, "the SAUCE record gives a width of " + std::to_string(sauce.width) +
                          " columns; the exit screen has 80");
    // iCE colour: blink is a bright background instead, by the record's
    // flag (not the one write_ans_screen set over blinking cells before its
    // flag was right) or ESC[?33h.
    bool ice = sauce.ice && !sauce.ours;
    std::string ice_by = "iCE colour, the SAUCE record's flag";
    bool reported_ice = false;
    constexpr int max_rows = 64;
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(screen_columns) * max_rows * 2, 0);
    for (std::size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = ' ';
        cells[i + 1] = 0x07;
    }
    int row = 0, column = 0, saved_row = 0, saved_column = 0;
    bool wrap_pending = false;
    int fg = 7, bg = 0;
    bool bold = false, blink = false;
    bool reported_rows = false;
    auto at = [&](std::size_t offset) {
        return "at byte " + std::to_string(offset + 1) + " (row " + std::to_string(row + 1) + ", column " +
               std::to_string(column + 1) + ")";
    };
    auto put = [&](std::uint8_t c, std::size_t offset) {
        if (wrap_pending) {
            ++row;
            column = 0;
            wrap_pending = false;
        }
        if (row >= screen_rows) {
            // A blank on black there is nothing lost; anything else is.
            if (!reported_rows && (c != ' ' || bg != 0)) {
                r.error(file, "text " + at(offset) + " below row 9; the exit screen has 9 rows");
                reported_rows = true;
            }
        }
        if (blink && ice && !reported_ice) {
            r.error(file, "text " + at(offset) + " has a bright background (blink under " + ice_by +
                              "); the exit screen cannot show it: in its text mode the attribute's top bit "
                              "is blink");
            reported_ice = true;
        }
        if (row < max_rows) {
            const std::size_t cell = (static_cast<std::size_t>(row) * screen_columns + column) * 2;
            cells[cell] = c;
            cells[cell + 1] = static_cast<std::uint8_t>((blink ? 0x80 : 0) | bg << 4 | (fg | (bold ? 8 : 0)));
        }
        if (column == screen_columns - 1)
            wrap_pending = true;
        else
            ++column;
    };
    std::size_t i = 0;
    while (i < sauce.data_end && r.errors.size() - errors_before < 8) {
        const std::uint8_t c = b[i];
        if (c == '\r') {
            column = 0;
            wrap_pending = false;
            ++i;
        } else if (c == '\n') {
            // A line end right after the 80th column ends that row, not the next.
            if (!wrap_pending) ++row;
            wrap_pending = false;
            column = 0;
            ++i;
        } else if (c == '\t') {
            const int next = std::min(screen_columns - 1, (column / 8 + 1) * 8);
            while (column < next) put(' ', i);
            ++i;
        } else if (c == 0x1B && i + 1 < sauce.data_end && b[i + 1] == '[') {
            const std::size_t start = i;
            std::size_t j = i + 2;
            std::string params;
            while (j < sauce.data_end && ((b[j] >= '0' && b[j] <= '9') || b[j] == ';' || b[j] == '?')) {
                params += static_cast<char>(b[j]);
                ++j;
            }
            if (j >= sauce.data_end) {
                r.error(file, "escape sequence " + at(start) + " is cut short");
                break;
            }
            const char final = static_cast<char>(b[j]);
            i = j + 1;
            std::vector<int> n;
            bool is_private = !params.empty() && params[0] == '?';
            bool numbers = true;  // every parameter digits or empty (a '?' only first)
            {
                std::size_t p = is_private ? 1 : 0;
                std::string part;
                for (; p <= params.size(); ++p) {
                    if (p == params.size() || params[p] == ';') {
                        numbers = numbers && part.find('?') == std::string::npos;
                        n.push_back(part.empty() || !numbers ? -1
                                                             : std::min(std::stoi(part.substr(0, 6)), 99999));
                        part.clear();
                    } else {
                        part += params[p];
                    }
                }
            }
            if (!numbers) {
                r.error(file, "escape sequence ESC[" + params + final + " " + at(start) +
                                  " has a parameter that is not a number");
                continue;
            }
            auto arg = [&](std::size_t k, int fallback) {
                return k < n.size() && n[k] >= 0 ? n[k] : fallback;
            };
            if (is_private) {
                if (final != 'h' && final != 'l')
                    r.error(file,
                            "escape sequence ESC[" + params + final + " " + at(start) + " is not supported");
                // ?33h turns blink into bright backgrounds (iCE colour), ?33l
                // back; other modes such as ?7h (line wrap) change nothing here.
                if (n.size() == 1 && n[0] == 33) {
                    ice = final == 'h';
                    ice_by = "iCE colour, ESC[?33h " + at(start);
                }
                continue;
            }
            switch (final) {
                case 'm':
                    for (std::size_t k = 0; k < n.size(); ++k) {
                        const int v = n[k] < 0 ? 0 : n[k];
                        if (v == 0) {
                            fg = 7;
                            bg = 0;
                            bold = blink = false;
                        } else if (v == 1) {
                            bold = true;
                        } else if (v == 5 || v == 6) {
                            blink = true;
                        } else if (v == 22) {
                            bold = false;
                        } else if (v == 25) {
                            blink = false;
                        } else if (v >= 30 && v <= 37) {
                            static constexpr int vga[8] = {0, 4, 2, 6, 1, 5, 3, 7};
                            fg = vga[v - 30];
                        } else if (v == 39) {
                            fg = 7;
                        } else if (v >= 40 && v <= 47) {
                            static constexpr int vga[8] = {0, 4, 2, 6, 1, 5, 3, 7};
                            bg = vga[v - 40];
                        } else if (v == 49) {
                            bg = 0;
                        } else if (v >= 90 && v <= 97) {
                            static constexpr int vga[8] = {0, 4, 2, 6, 1, 5, 3, 7};
                            fg = vga[v - 90] | 8;
                        } else if (v >= 100 && v <= 107) {
                            r.error(file,
                                    "SGR " + std::to_string(v) + " " + at(start) +
                                        " asks for a bright background, outside the 16 text colours (the "
                                        "attribute's top bit is blink)");
                        } else if (v == 38 || v == 48) {
                            r.error(
                                file,
                                "SGR " + std::to_string(v) + " " + at(start) +
                                    " asks for a 256-level or 24-bit colour, outside the 16 text colours");
                            break;
                        } else if (v == 7 || v == 27 || v == 4 || v == 24 || v == 3 || v == 23 || v == 2) {
                            r.error(file, "SGR " + std::to_string(v) + " " + at(start) +
                                              " is not a text-mode colour or blink");
                        } else {
                            r.error(file, "SGR " + std::to_string(v) + " " + at(start) + " is not supported");
                        }
                    }
                    break;
                case 'C': {
                    const int count = arg(0, 1);
                    for (int k = 0; k < count; ++k) {
                        if (column >= screen_columns - 1 || wrap_pending) {
                            r.error(file, "cursor forward " + at(start) + " runs past column 80");
                            break;
                        }
                        ++column;
                    }
                    break;
                }
                case 'D':
                    column = std::max(0, column - arg(0, 1));
                    wrap_pending = false;
                    break;
                case 'A':
                    row = std::max(0, row - arg(0, 1));
                    wrap_pending = false;
                    break;
                case 'B':
                    row = std::min(max_rows - 1, row + arg(0, 1));
                    wrap_pending = false;
                    break;
                case 'H':
                case 'f':
                    row = std::clamp(arg(0, 1) - 1, 0, max_rows - 1);
                    column = arg(1, 1) - 1;
                    if (column >= screen_columns) {
                        r.error(file, "cursor position " + at(start) + " is past column 80");
                        column = screen_columns - 1;
                    }
                    column = std::max(0, column);
                    wrap_pending = false;
                    break;
                case 's':
                    saved_row = row;
                    saved_column = column;
                    break;
                case 'u':
                    row = saved_row;
                    column = saved_column;
                    wrap_pending = false;
                    break;
                case 'J':
                    if (arg(0, 0) == 2) {
                        for (std::size_t k = 0; k < cells.size(); k += 2) {
                            cells[k] = ' ';
                            cells[k + 1] = 0x07;
                        }
                        row = column = 0;
                        wrap_pending = false;
                    } else {
                        r.error(file,
                                "escape sequence ESC[" + params + "J " + at(start) + " is not supported");
                    }
                    break;
                case 'K':
                    for (int k = column; k < screen_columns && row < max_rows; ++k) {
                        const std::size_t cell = (static_cast<std::size_t>(row) * screen_columns + k) * 2;
                        cells[cell] = ' ';
                        cells[cell + 1] = static_cast<std::uint8_t>(bg << 4 | 7);
                    }
                    break;
                default:
                    r.error(file,
                            "escape sequence ESC[" + params + final + " " + at(start) + " is not supported");
            }
        } else if (c == 0x1B) {
            r.error(file, "escape byte " + at(i) + " does not start a CSI sequence (ESC [)");
            ++i;
        } else {
            put(c, i);
            ++i;
        }
        if (row >= max_rows) {
            if (!reported_rows)
                r.error(file, "runs past row " + std::to_string(max_rows) + "; the exit screen has 9 rows");
            break;
        }
    }
    if (r.errors.size() != errors_before) return {};
    cells.resize(screen_bytes);
    return cells;
}

std::vector<std::uint8_t> write_ans_screen(const std::vector<std::uint8_t>& cells) {
    static constexpr int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // VGA colour -> SGR colour
    std::string out = "\x1b[0m";
    int current = 0x07;
    for (int row = 0; row < screen_rows; ++row) {
        for (int column = 0; column < screen_columns; ++column) {
            const std::size_t at = (static_cast<std::size_t>(row) * screen_columns + column) * 2;
            const int attribute = cells[at + 1];
            if (attribute != current) {
                char sgr[48];
                std::snprintf(sgr, sizeof sgr, "\x1b[0%s%s;%d;%dm", attribute & 0x08 ? ";1" : "",
                              attribute & 0x80 ? ";5" : "", 30 + ansi[attribute & 7],
                              40 + ansi[(attribute >> 4) & 7]);
                out += sgr;
                current = attribute;
            }
            out += static_cast<char>(cells[at]);
        }
        // No line end: every row is full, and the 81st character starts
        // the next row in every reader, where a line end after the 80th
        // column is a blank row in some (ansilove, ANSI.SYS) and not in
        // others.
    }
    out += "\x1b[0m";
    out += '\x1a';
    std::string sauce(128, '\0');
    auto field = [&](std::size_t at, const std::string& text, std::size_t width) {
        for (std::size_t k = 0; k < width; ++k) sauce[at + k] = k < text.size() ? text[k] : ' ';
    };
    field(0, "SAUCE00", 7);
    field(7, "Exit screen", 35);
    field(42, "", 20);
    field(62, "", 20);
    field(82, "19700101", 8);
    const std::uint32_t size = static_cast<std::uint32_t>(out.size() - 1);
    for (int k = 0; k < 4; ++k)
        sauce[90 + static_cast<std::size_t>(k)] = static_cast<char>(size >> (8 * k) & 0xFF);
    sauce[94] = 1;  // character data
    sauce[95] = 1;  // ANSI
    sauce[96] = static_cast<char>(screen_columns);
    sauce[98] = static_cast<char>(screen_rows);
    sauce[105] = 0;  // flags: blink (not iCE colour), letter spacing and pixel shape unset
    field(106, "IBM VGA", 22);
    for (std::size_t k = 113; k < 128; ++k) sauce[k] = '\0';
    out += sauce;
    return {out.begin(), out.end()};
}

std::string too_large(std::uintmax_t size, std::uintmax_t limit, bool exact) {
    return std::string(exact ? "" : "at least ") + std::to_string(size) + " bytes, more than the " +
           std::to_string(limit) + " it may hold";
}

}  // namespace ad
