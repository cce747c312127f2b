/*
 * Paints the exit screen into a grid of cells and then audits the result. make_exit_screen lays
 * down a blank background, the frame, three centred lines of text and the credits, with later
 * steps overwriting earlier ones. It then reads the finished grid back against positions and
 * colours spelled out a second time, and check() aborts on the first mismatch. A change to the
 * layout therefore has to be made in both halves. exit_screen_bytes flattens the accepted grid
 * into character and attribute pairs.
 */
#include "exit_screen.h"

#include <cctype>
#include <string>

#include "art.h"
#include "board.h"
#include "text_screen.h"

namespace art {

namespace {

// Items joined by pairs of bright dots; a '.' inside an item becomes a single
// dark dot.
std::vector<Cell> framed_line(const std::vector<std::string>& items) {
    // A separator takes four cells: {"AB", "1.2"} becomes 2 + 4 + 3 = 9 cells.
    std::vector<Cell> out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) {
            out.push_back({' ', A_DARK});
            out.push_back({DOT, A_WHITE});
            out.push_back({DOT, A_WHITE});
            out.push_back({' ', A_DARK});
        }
        // Two dots in a row inside an item would look like a separator to the checks below, which
        // want such pairs white, and so abort.
        for (char ch : items[i]) out.push_back({ch == '.' ? DOT : uint8_t(ch), A_DARK});
    }
    return out;
}

}  // namespace

Screen make_exit_screen() {
    Screen s;
    // Rows and columns count from 1 here and in the checks; the grid itself counts from 0.
    auto put = [&](int row, int col, uint8_t ch, uint8_t at) { s[row - 1][col - 1] = {ch, at}; };
    // Cells inside the frame start dark grey because the checks want that colour even on the
    // blanks around the text.
    for (int r = 1; r <= ROWS; ++r)
        for (int c = 1; c <= COLS; ++c)
            put(r, c, ' ', (r >= 4 && r <= 6 && c > 3 && c < 79) ? A_DARK : A_GREY);
    put(1, 3, VLINE, A_DARK);
    put(2, 3, VLINE, A_GREY);
    // Drawn dark in full first; the next lines then brighten the cells around the crossing at
    // column 3, fading from white through light grey to dark.
    for (int c = 1; c <= 78; ++c) put(3, c, HLINE, A_DARK);
    put(3, 3, CROSS, A_WHITE);
    put(3, 4, HLINE, A_WHITE);
    put(3, 2, HLINE, A_GREY);
    put(3, 5, HLINE, A_GREY);
    put(3, 79, TR, A_DARK);
    for (int r = 4; r <= 6; ++r) {
        put(r, 3, VLINE, r == 4 ? A_GREY : A_DARK);
        put(r, 79, VLINE, A_DARK);
    }
    // These two blanks carry light grey from the highlight, so the text on row 4 may not begin
    // before column 6.
    put(4, 4, ' ', A_GREY);
    put(4, 5, ' ', A_GREY);
    put(7, 3, BL, A_DARK);
    for (int c = 4; c <= 78; ++c) put(7, c, HLINE, A_DARK);
    put(7, 79, BR, A_DARK);

    std::vector<std::string> row5 = {SOFTWARE, STORAGE, HUB, OTHER_NET};
    std::vector<std::string> row6 = {PHONE1, PHONE2, "Sysop " + SYSOP, "Co " + COSYSOP};
    const std::vector<Cell> lines[3] = {framed_line(AFFILIATIONS), framed_line(row5), framed_line(row6)};
    for (int i = 0; i < 3; ++i) {
        int len = int(lines[i].size());
        // The longest length that still clears the highlight: 71 cells start at 4 + 4 / 2 = 6,
        // while 72 would start at 5.
        check(len <= 71, "framed text fits");
        // Columns 4 to 78 are 75 cells. A line of 52 starts at 4 + 23 / 2 = 15 and ends at 66; an
        // odd spare cell goes to the right.
        int start = 4 + (75 - len) / 2;  // centred between the frame lines
        check(start >= 6, "framed text clear of the highlight");
        // Text row i is screen row 4 + i, hence index 3 + i. The cells are copied with the
        // attributes framed_line gave them.
        for (int k = 0; k < len; ++k) s[3 + i][start - 1 + k] = lines[i][k];
    }
    std::string prog = "Programmed by " + CODER, art = "Art by " + ARTIST;
    // Tested before the resizes, which would otherwise cut a long name without a word.
    check(prog.size() <= 26 && art.size() <= 22, "credits fit their columns");
    // Padded so that the credit's colour covers its whole field, blanks included; the checks below
    // test the attribute in columns 14 to 39 and 40 to 61.
    prog.resize(26, ' ');
    art.resize(22, ' ');
    for (int k = 0; k < 26; ++k) put(8, 14 + k, uint8_t(prog[k]), A_WHITE);
    for (int k = 0; k < 22; ++k) put(8, 40 + k, uint8_t(art[k]), A_GREY);

    // Checks, cell by cell.
    auto at = [&](int r, int c) { return s[r - 1][c - 1]; };
    auto is = [&](int r, int c, uint8_t ch, uint8_t a) {
        check(at(r, c).ch == ch && at(r, c).at == a,
              "exit screen cell " + std::to_string(r) + "," + std::to_string(c));
    };
    for (int r = 1; r <= ROWS; ++r)
        for (int c = 1; c <= COLS; ++c) {
            Cell k = at(r, c);
            check(k.at == A_WHITE || k.at == A_DARK || k.at == A_GREY, "exit screen attributes");
            bool ok = std::isalnum(k.ch) || (k.ch >= 0x20 && k.ch < 0x7F && std::ispunct(k.ch)) ||
                      k.ch == ' ' || k.ch == VLINE || k.ch == HLINE || k.ch == CROSS || k.ch == TR ||
                      k.ch == BL || k.ch == BR || k.ch == DOT;
            check(ok, "exit screen characters");
            bool frame =
                k.ch == VLINE || k.ch == HLINE || k.ch == CROSS || k.ch == TR || k.ch == BL || k.ch == BR;
            // The frame's place in coordinates. The comparison works both ways: a gap in the frame
            // fails, and so does a line character that strays into the text.
            bool expect_frame = ((r == 1 || r == 2) && c == 3) || (r == 3 && c <= 79) ||
                                (r >= 4 && r <= 6 && (c == 3 || c == 79)) || (r == 7 && c >= 3 && c <= 79);
            check(frame == expect_frame,
                  "frame only where drawn: " + std::to_string(r) + "," + std::to_string(c));
        }
    is(1, 3, VLINE, A_DARK);
    is(2, 3, VLINE, A_GREY);
    is(3, 1, HLINE, A_DARK);
    is(3, 2, HLINE, A_GREY);
    is(3, 3, CROSS, A_WHITE);
    is(3, 4, HLINE, A_WHITE);
    is(3, 5, HLINE, A_GREY);
    for (int c = 6; c <= 78; ++c) is(3, c, HLINE, A_DARK);
    is(3, 79, TR, A_DARK);
    check(at(3, 80).ch == ' ', "row 3 column 80 blank");
    is(4, 3, VLINE, A_GREY);
    is(4, 4, ' ', A_GREY);
    is(4, 5, ' ', A_GREY);
    for (int r = 4; r <= 6; ++r) {
        if (r > 4) is(r, 3, VLINE, A_DARK);
        is(r, 79, VLINE, A_DARK);
        for (int c = 4; c <= 78; ++c) {
            Cell k = at(r, c);
            // Neighbours are looked at inside the frame only, so the test for a pair does not
            // reach the border columns.
            if (k.ch == DOT) {
                // Pairs of dots are bright separators, lone dots belong to numbers.
                bool pair = (c > 4 && at(r, c - 1).ch == DOT) || (c < 78 && at(r, c + 1).ch == DOT);
                check(k.at == (pair ? A_WHITE : A_DARK), "dot colours");
            } else if (r > 4 || c > 5) {
                check(k.at == A_DARK, "framed text is dark grey");
            }
        }
    }
    is(7, 3, BL, A_DARK);
    for (int c = 4; c <= 78; ++c) is(7, c, HLINE, A_DARK);
    is(7, 79, BR, A_DARK);
    for (int c = 14; c <= 39; ++c) check(at(8, c).at == A_WHITE, "programming credit bright");
    for (int c = 40; c <= 61; ++c) check(at(8, c).at == A_GREY, "art credit light grey");
    for (int c = 1; c <= 13; ++c) check(at(8, c).ch == ' ', "credits begin at column 14");
    // The checks up to column 13 show that nothing starts early; this one shows that neither field
    // starts late.
    check(at(8, 14).ch != ' ' && at(8, 40).ch != ' ', "credits start their fields");
    for (int c = 1; c <= COLS; ++c) check(at(9, c).ch == ' ', "row 9 blank");
    for (int c = 1; c <= COLS; ++c)
        if (c != 3) {
            check(at(1, c).ch == ' ' && at(2, c).ch == ' ', "rows 1-2 blank but the line");
        }
    return s;
}

std::vector<uint8_t> exit_screen_bytes(const Screen& s) {
    std::vector<uint8_t> bytes;
    // Nine rows of 80 cells at two bytes each make the 1440 checked below.
    for (const auto& row : s)
        for (const Cell& c : row) {
            bytes.push_back(c.ch);
            bytes.push_back(c.at);
        }
    check(bytes.size() == 1440, "exit screen is 1440 bytes");
    // The cursor goes on the row below the text, which must be free.
    check(platform::rows_in_use(bytes, ROWS) == ROWS - 1, "last row shows nothing");
    return bytes;
}

}  // namespace art
