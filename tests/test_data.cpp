// The built-in data: the properties the effects and the exit screen's
// layout rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builtin.h"
#include "effects.h"
#include "text_screen.h"

namespace {

// The palette is a flat run of three bytes a colour, so colour n starts at byte 3n: entry(248)
// reads bytes 744 to 746. Nothing checks n, which must stay within 0 to 255.
std::array<std::uint8_t, 3> entry(int n) {
    return {intro_palette[static_cast<std::size_t>(3 * n)],
            intro_palette[static_cast<std::size_t>(3 * n + 1)],
            intro_palette[static_cast<std::size_t>(3 * n + 2)]};
}

// The exit screen, rows and columns counted from 0.
constexpr int exit_rows = 9;
// An attribute byte holds the text colour in its low four bits and the background and blink in its
// high four. These three have a zero high half, so comparing the whole byte also checks for a
// black background without blinking.
constexpr std::uint8_t bright_white = 0x0F, dark_grey = 0x08, light_grey = 0x07;
constexpr std::uint8_t small_dot = 0xFA, crossing = 0xC5;

// A cell is two bytes, the character and then its attribute, hence the + 1 in attribute_at.
// Neither function checks its range, so the row and column must already be on the exit screen.
std::uint8_t character_at(int row, int column) { return exit_screen[platform::cell_offset(row, column)]; }
std::uint8_t attribute_at(int row, int column) { return exit_screen[platform::cell_offset(row, column) + 1]; }
bool blank_at(int row, int column) {
    return platform::blank_cell(character_at(row, column), attribute_at(row, column));
}
// Has to be asked before a neighbour is read. Without it column 80 of one row would silently
// become column 0 of the next.
bool on_screen(int row, int column) {
    return row >= 0 && row < exit_rows && column >= 0 && column < text_columns;
}
std::string where(int row, int column) {  // as people count them
    return "row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1);
}

// A line-drawing character's arms: which sides of its cell its lines reach.
enum direction { up, right, down, left };
// The directions run clockwise from up, and their values index the tables below as well as the
// arms of a character. Reordering the enum means reordering all of these and the reach lists too.
constexpr std::array<direction, 4> all_directions = {up, right, down, left};
constexpr std::array<const char*, 4> direction_names = {"up", "right", "down", "left"};
// Rows count downwards, so up is -1. For left, which is 3, the steps are 0 rows and -1 columns.
constexpr std::array<int, 4> row_step = {-1, 0, 1, 0};
constexpr std::array<int, 4> column_step = {0, 1, 0, -1};
// Half a turn is two places on in the clockwise order: left is 3, and (3 + 2) % 4 gives 1, right.
direction opposite(direction d) { return all_directions[(static_cast<std::size_t>(d) + 2) % 4]; }

using arms = std::array<bool, 4>;  // by direction
// The flags in reach follow the order of direction: up, right, down, left. 0xC3, for example, has
// all but the last.
struct line_character {
    std::uint8_t code;
    arms reach;
};
// Code page 437's single-line box-drawing characters.
constexpr std::array<line_character, 11> line_characters = {{
    {0xB3, {true, false, true, false}},  // vertical
    {0xC4, {false, true, false, true}},  // horizontal
    {0xC5, {true, true, true, true}},    // crossing
    {0xDA, {false, true, true, false}},  // top left corner
    {0xBF, {false, false, true, true}},  // top right corner
    {0xC0, {true, true, false, false}},  // bottom left corner
    {0xD9, {true, false, false, true}},  // bottom right corner
    {0xC3, {true, true, true, false}},   // vertical, branching right
    {0xB4, {true, false, true, true}},   // vertical, branching left
    {0xC2, {false, true, true, true}},   // horizontal, branching down
    {0xC1, {true, true, false, true}},   // horizontal, branching up
}};
// No arms for any other character.
arms arms_of(std::uint8_t c) {
    for (const line_character& l : line_characters)
        if (l.code == c) return l.reach;
    // Empty braces set all four flags to false, so callers can ask for an arm of a letter or a
    // blank without a special case.
    return {};
}
// A character counts as a line if it has at least one arm in the table. A new frame character
// therefore needs only a new table row to be known to the tests below.
bool is_line(std::uint8_t c) {
    const arms a = arms_of(c);
    return std::find(a.begin(), a.end(), true) != a.end();
}

// One flag a cell.
struct cell_map {
    // The braces start all flags at false, which the searches below take to mean not yet visited.
    std::array<bool, exit_rows * text_columns> flags{};
    bool& operator()(int row, int column) {
        // Row by row, as on the screen, but with one flag a cell rather than two bytes. The index
        // is not checked.
        return flags[static_cast<std::size_t>(row * text_columns + column)];
    }
    bool operator()(int row, int column) const {
        return flags[static_cast<std::size_t>(row * text_columns + column)];
    }
};

// Searches in reading order. The row of -1 tells connected_lines that there is no line to start
// from.
std::pair<int, int> first_line() {
    for (int row = 0; row < exit_rows; ++row)
        for (int column = 0; column < text_columns; ++column)
            if (is_line(character_at(row, column))) return {row, column};
    return {-1, -1};
}

// Returns the first crossing in reading order. ADD_FAILURE marks the test as failed but does not
// stop it, so a position still has to be returned.
std::pair<int, int> find_crossing() {
    for (int row = 0; row < exit_rows; ++row)
        for (int column = 0; column < text_columns; ++column)
            if (character_at(row, column) == crossing) return {row, column};
    ADD_FAILURE() << "no crossing";
    return {0, 0};
}

// The number of line cells reached from `start` along arms that meet.
int connected_lines(std::pair<int, int> start) {
    if (start.first < 0) return 0;
    cell_map seen;
    std::vector<std::pair<int, int>> todo = {start};
    // Cells are marked when they are put on the list, not when they are taken off. A closed frame
    // can reach a cell from two sides, and marking late would list and count it twice.
    seen(start.first, start.second) = true;
    int count = 0;
    while (!todo.empty()) {
        // This copies the position, which must happen before pop_back destroys the element.
        const auto [row, column] = todo.back();
        todo.pop_back();
        ++count;
        const arms own = arms_of(character_at(row, column));
        for (const direction d : all_directions) {
            const int r = row + row_step[d], c = column + column_step[d];
            // The order matters: on_screen must come before the two lookups, which do not check
            // their range. Cells join only if both have an arm towards the other, so a vertical
            // line beside a horizontal one does not connect to it, having no arm on that side.
            if (!own[d] || !on_screen(r, c) || seen(r, c) || !arms_of(character_at(r, c))[opposite(d)])
                continue;
            seen(r, c) = true;
            todo.emplace_back(r, c);
        }
    }
    return count;
}

// The cells the lines shut off from the edge of the exit screen: those that
// no path from the edge through cells that are not lines reaches.
cell_map enclosed_cells() {
    // A flood fill from the edges. Whatever it can't reach, and is not itself a line, is inside. A
    // gap in the frame lets the fill in, and the whole compartment then counts as outside.
    cell_map reached;
    std::vector<std::pair<int, int>> todo;
    // All the checks are made here, range first, so the loops below may pass positions off the
    // screen or already visited.
    auto visit = [&](int row, int column) {
        if (!on_screen(row, column) || reached(row, column) || is_line(character_at(row, column))) return;
        reached(row, column) = true;
        todo.emplace_back(row, column);
    };
    // The fill starts from all four edges. Corner cells come up twice, and the second visit does
    // nothing.
    for (int row = 0; row < exit_rows; ++row) {
        visit(row, 0);
        visit(row, text_columns - 1);
    }
    for (int column = 0; column < text_columns; ++column) {
        visit(0, column);
        visit(exit_rows - 1, column);
    }
    while (!todo.empty()) {
        const auto [row, column] = todo.back();
        todo.pop_back();
        for (const direction d : all_directions) visit(row + row_step[d], column + column_step[d]);
    }
    // Blanks shut in by the lines count as inside just as text does, so tests that want text must
    // also ask blank_at.
    cell_map inside;
    for (int row = 0; row < exit_rows; ++row)
        for (int column = 0; column < text_columns; ++column)
            inside(row, column) = !reached(row, column) && !is_line(character_at(row, column));
    return inside;
}

}  // namespace

TEST(BuiltinPalette, HoldsSixBitColoursAndTheScrollersRamps) {
    // The VGA's colour registers take six bits for red, green and blue, so 63 is the brightest
    // value.
    for (std::uint8_t v : intro_palette) ASSERT_LE(v, 63);
    EXPECT_EQ(entry(0), (std::array<std::uint8_t, 3>{0, 0, 0}));
    const std::array<std::array<std::uint8_t, 3>, 7> font = {
        {{0, 7, 22}, {0, 7, 36}, {0, 8, 39}, {0, 9, 49}, {0, 9, 54}, {0, 10, 60}, {0, 10, 61}}};
    const std::array<std::array<std::uint8_t, 3>, 7> mirror = {
        {{0, 0, 0}, {0, 1, 7}, {0, 2, 14}, {0, 4, 23}, {0, 6, 29}, {0, 8, 39}, {0, 10, 49}}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(entry(248 + i), font[static_cast<std::size_t>(i)]) << 248 + i;
        EXPECT_EQ(entry(240 + i), mirror[static_cast<std::size_t>(i)]) << 240 + i;
        // The mirror draws font colour p as p - 8: a darker shade of the same ramp.
        const auto lit = entry(248 + i);
        const auto dark = entry(248 + i - 8);
        // Only the third byte, blue, is compared, as it carries most of the ramp. For i = 6 that
        // is 49 against 61.
        EXPECT_LE(dark[2], lit[2]);
    }
}

TEST(BuiltinPicture, LeavesTheScrollersAreasBlack) {
    for (int x = 0; x < 320; ++x) ASSERT_EQ(intro_picture[static_cast<std::size_t>(x)], 0) << "row 0";
    // Both ends of the row range are included, and the columns run from 150 to the right edge. The
    // picture has 320 bytes a row, one a pixel.
    for (int y = 103; y <= 193; ++y)
        for (int x = 150; x < 320; ++x)
            ASSERT_EQ(intro_picture[static_cast<std::size_t>(320 * y + x)], 0) << x << "," << y;
    // The top of the lettering along the bottom, which the lowest mirror covers.
    int lettering = 0;
    for (int y = 194; y <= 195; ++y)
        for (int x = 150; x < 320; ++x)
            if (intro_picture[static_cast<std::size_t>(320 * y + x)] != 0) {
                ++lettering;
                EXPECT_TRUE(x >= 158 && x <= 317) << x << "," << y;
            }
    // An exact count over the two rows, so changing the top of the lettering means changing this
    // number.
    EXPECT_EQ(lettering, 49);
    // And it is a picture: most of the rest is not black, and it uses many colours.
    int lit = 0;
    std::array<bool, 256> used{};
    for (int y = 1; y < 200; ++y)
        for (int x = 0; x < 150; ++x) {
            const std::uint8_t p = intro_picture[static_cast<std::size_t>(320 * y + x)];
            lit += p != 0;
            used[p] = true;
        }
    // The left part, without row 0, has 199 * 150 = 29850 pixels, and more than 14925 of them must
    // be lit.
    EXPECT_GT(lit, 199 * 150 / 2);
    EXPECT_GT(std::count(used.begin(), used.end(), true), 32);
}

TEST(BuiltinFont, CellsHoldShadedGlyphsBelowAnEmptyTopRow) {
    for (std::size_t i = 0; i < font_sheet.size(); ++i) {
        const std::uint8_t p = font_sheet[i];
        // Colour 0 or one of the seven font colours that the palette test checks, 248 to 254.
        ASSERT_TRUE(p == 0 || (p >= 248 && p <= 254)) << i;
        if (i >= 320 * 90) {
            ASSERT_EQ(p, 0) << "row " << i / 320;
        }
    }
    for (int c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ.,")) {
        const cell_origin o = glyph_cell_origin(static_cast<std::uint8_t>(c));
        int pixels = 0;
        // Both start at the far end of their range. A letter with no pixels in its upper or lower
        // third keeps a start value, and the comparison of the two then fails.
        int top = 255, bottom = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) {
                const std::uint8_t p = font_sheet[static_cast<std::size_t>(320 * (o.y + y) + o.x + x)];
                if (y == 0) {
                    ASSERT_EQ(p, 0) << static_cast<char>(c) << " top row";
                }
                if (p) {
                    ++pixels;
                    // Keeps the lowest colour of rows 1 to 9, and the next line the highest of
                    // rows 21 to 29. The colours rise down the glyph, so the first must be below
                    // the second.
                    if (y < 10) top = std::min<int>(top, p);
                    if (y > 20) bottom = std::max<int>(bottom, p);
                }
            }
        EXPECT_GT(pixels, c == '.' || c == ',' ? 8 : 80) << static_cast<char>(c);
        // Shaded top to bottom along the ramp.
        if (c != '.' && c != ',') {
            EXPECT_LT(top, bottom) << static_cast<char>(c);
        }
    }
    // The blank cell and everything right of the sheet's last glyph are empty.
    for (int y = 60; y < 90; ++y)
        for (int x = 240; x < 320; ++x) ASSERT_EQ(font_sheet[static_cast<std::size_t>(320 * y + x)], 0);
}

TEST(BuiltinWaveTable, FollowsTheSineAndNeverJumps) {
    for (int k = 0; k < 320; ++k) {
        // One period is about 159.6 entries, so the table holds just over two. For k = 3 the sine
        // term is about 1.18, and 11.18 is cut to 11.
        ASSERT_EQ(wave_table[static_cast<std::size_t>(k)],
                  static_cast<int>(std::floor(10.0 + 10.0 * std::sin(0.03937 * k))))
            << k;
        // Rounding down gives 20 only where the sine is exactly 1. At k = 40, next to the crest,
        // the sum is about 19.9999, which gives 19.
        ASSERT_LE(wave_table[static_cast<std::size_t>(k)], 19);
        // The index wraps, so the step from the last entry, 9, back to the first, 10, is checked
        // as well.
        const int next = wave_table[static_cast<std::size_t>((k + 1) % 320)];
        ASSERT_LE(std::abs(next - wave_table[static_cast<std::size_t>(k)]), 1) << k;
    }
    const std::array<int, 8> first = {10, 10, 10, 11, 11, 11, 12, 12};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(wave_table[static_cast<std::size_t>(k)], first[static_cast<std::size_t>(k)]);
    EXPECT_EQ(wave_table[40], 19);
    // The first crest is 23 entries long and the second 22, because the period is not a whole
    // number of entries.
    for (int k = 29; k <= 51; ++k) EXPECT_EQ(wave_table[static_cast<std::size_t>(k)], 19) << k;
    for (int k = 189; k <= 210; ++k) EXPECT_EQ(wave_table[static_cast<std::size_t>(k)], 19) << k;
    for (int k = 109; k <= 131; ++k) EXPECT_EQ(wave_table[static_cast<std::size_t>(k)], 0) << k;
    for (int k = 268; k <= 290; ++k) EXPECT_EQ(wave_table[static_cast<std::size_t>(k)], 0) << k;
    EXPECT_EQ(wave_table[316], 8);
    EXPECT_EQ(wave_table[317], 9);
    EXPECT_EQ(wave_table[318], 9);
    EXPECT_EQ(wave_table[319], 9);
}

TEST(BuiltinExitScreen, FillsNineRowsAndLeavesTheLastBlankForTheCursor) {
    // Two bytes a cell: 9 * 80 * 2 = 1440.
    EXPECT_EQ(exit_screen.size(), static_cast<std::size_t>(exit_rows * text_columns * 2));
    // Row 8 holds the credits; the cursor goes below the blank row 9.
    EXPECT_EQ(platform::rows_in_use(exit_screen, exit_rows), exit_rows - 1);
}

TEST(BuiltinExitScreen, ShowsPrintableCharactersInTheDesignsThreeColours) {
    for (int row = 0; row < exit_rows; ++row)
        for (int column = 0; column < text_columns; ++column) {
            // Adds the cell's position to failures reported in the rest of this pass, which would
            // otherwise show only the values.
            SCOPED_TRACE(where(row, column));
            const std::uint8_t c = character_at(row, column);
            const std::uint8_t a = attribute_at(row, column);
            // No control codes (nor their pictures) and no FFh, a blank
            // that is not a space.
            EXPECT_TRUE((c >= 0x20 && c < 0x7F) || (c >= 0x80 && c < 0xFF)) << int{c};
            // Beyond ASCII only the frame's lines and the small dot.
            if (c >= 0x80) {
                EXPECT_TRUE(is_line(c) || c == small_dot) << int{c};
            }
            // Black background, no blink, blank cells included.
            EXPECT_TRUE(a == bright_white || a == dark_grey || a == light_grey) << int{a};
        }
}

TEST(BuiltinExitScreen, FrameLinesMeetNeighboursThatReachBack) {
    int lines = 0;
    int crossings = 0;
    for (int row = 0; row < exit_rows; ++row)
        for (int column = 0; column < text_columns; ++column) {
            const arms own = arms_of(character_at(row, column));
            for (const direction d : all_directions) {
                if (!own[d]) continue;
                SCOPED_TRACE(where(row, column) + " arm " + direction_names[d]);
                const int r = row + row_step[d], c = column + column_step[d];
                if (!on_screen(r, c)) {
                    // A line may run off the top and the sides of the text
                    // screen, not into the rows below the exit screen.
                    EXPECT_NE(d, down);
                    continue;
                }
                EXPECT_TRUE(arms_of(character_at(r, c))[opposite(d)]) << int{character_at(r, c)};
            }
            lines += is_line(character_at(row, column));
            crossings += character_at(row, column) == crossing;
        }
    EXPECT_GT(lines, 0);
    EXPECT_EQ(crossings, 1);
    // All of it one figure.
    EXPECT_EQ(connected_lines(first_line()), lines);
}

TEST(BuiltinExitScreen, FrameClosesAroundThreeLinesOfTextWithOnlyTheCreditsBelow) {
    const cell_map inside = enclosed_cells();
    std::vector<int> framed_rows;
    std::vector<int> rows_outside;
    for (int row = 0; row < exit_rows; ++row) {
        bool framed = false, text_inside = false, text_outside = false;
        for (int column = 0; column < text_columns; ++column) {
            framed |= inside(row, column);
            // Text is whatever is neither blank nor a line, so the frame itself is counted on
            // neither side.
            const bool text = !blank_at(row, column) && !is_line(character_at(row, column));
            text_inside |= text && inside(row, column);
            text_outside |= text && !inside(row, column);
        }
        if (framed) {
            EXPECT_TRUE(text_inside) << "framed row " << row + 1 << " is empty";
            framed_rows.push_back(row);
        }
        if (text_outside) rows_outside.push_back(row);
    }
    // This has to stop the test on failure, since front and back may not be called on an empty
    // vector.
    ASSERT_EQ(framed_rows.size(), 3u);
    // The rows were added in rising order, so three rows with a difference of 2 are neighbours: 2,
    // 3, 4 passes, while 2, 3, 5 gives 3.
    EXPECT_EQ(framed_rows.back() - framed_rows.front(), 2) << "one block of rows";
    ASSERT_EQ(rows_outside.size(), 1u) << "text outside the frame on one row only";
    // The row straight after the last framed one holds the frame's bottom line, so the credits
    // must start at least two rows further down.
    EXPECT_GT(rows_outside.front(), framed_rows.back() + 1) << "the credits come below the frame";
}

TEST(BuiltinExitScreen, FramedItemsAreDarkGreyApartByBrightPairsOfDots) {
    const cell_map inside = enclosed_cells();
    for (int row = 0; row < exit_rows; ++row) {
        int pairs = 0;
        bool framed = false;
        for (int column = 0; column < text_columns; ++column) {
            if (!inside(row, column)) continue;
            framed = true;
            if (blank_at(row, column)) continue;
            SCOPED_TRACE(where(row, column));
            const std::uint8_t c = character_at(row, column);
            const bool dot_before = column > 0 && character_at(row, column - 1) == small_dot;
            const bool dot_after = column + 1 < text_columns && character_at(row, column + 1) == small_dot;
            // A dot belongs to a pair if there is another beside it. Pairs separate items and are
            // bright, while a lone dot is judged as part of a number.
            if (c == small_dot && (dot_before || dot_after)) {
                EXPECT_FALSE(dot_before && dot_after) << "dots come in pairs";
                EXPECT_EQ(attribute_at(row, column), bright_white);
                // Only the left dot of a pair has a dot after it, so the pair adds one, not two.
                pairs += dot_after;
            } else {
                // Single dots belong to numbers, dark grey like their digits.
                if (c == small_dot) {
                    // Reading both neighbours stays within the row, because an enclosed cell is
                    // never on the edge: the fill starts there.
                    EXPECT_TRUE(std::isdigit(character_at(row, column - 1)) &&
                                std::isdigit(character_at(row, column + 1)));
                }
                EXPECT_EQ(attribute_at(row, column), dark_grey);
            }
        }
        if (framed) {
            EXPECT_GE(pairs, 1) << "row " << row + 1 << " lists items";
        }
    }
}

TEST(BuiltinExitScreen, FrameIsDarkGreyButForAHighlightAroundTheCrossing) {
    const auto [crossing_row, crossing_column] = find_crossing();
    EXPECT_EQ(attribute_at(crossing_row, crossing_column), bright_white);
    for (int row = 0; row < exit_rows; ++row)
        for (int column = 0; column < text_columns; ++column) {
            if (!is_line(character_at(row, column)) || attribute_at(row, column) == dark_grey) continue;
            // The larger of the two distances, so the highlight may fill a square of five by five
            // cells. Two rows down and one column across gives 2 and may be lit, three columns
            // across may not.
            const int distance = std::max(std::abs(row - crossing_row), std::abs(column - crossing_column));
            EXPECT_LE(distance, 2) << where(row, column) << " lit away from the crossing";
        }
    // The lines next to it on all four sides are lit.
    for (const direction d : all_directions)
        EXPECT_NE(attribute_at(crossing_row + row_step[d], crossing_column + column_step[d]), dark_grey)
            << direction_names[d];
}

TEST(BuiltinExitScreen, CreditsAreABrightCreditThenALightGreyOne) {
    const int row = platform::rows_in_use(exit_screen, exit_rows) - 1;
    // Start values from beyond both ends of the row: if it is blank they stay as they are, and the
    // check that first is not after last stops the test.
    int first = text_columns, last = -1;
    for (int column = 0; column < text_columns; ++column)
        if (!blank_at(row, column)) {
            first = std::min(first, column);
            last = column;
        }
    ASSERT_LE(first, last);
    // Bright white up to where light grey takes over; each starts with text.
    int column = first;
    while (column <= last && attribute_at(row, column) == bright_white) ++column;
    EXPECT_GT(column, first) << "a bright credit first";
    // If the whole row were bright, column would now be last + 1, with no second credit to look
    // at.
    ASSERT_LE(column, last) << "a light grey credit after it";
    // The blanks between the credits must therefore be bright white, as the first light grey cell
    // has to hold text.
    EXPECT_FALSE(blank_at(row, column)) << where(row, column);
    for (; column <= last; ++column) EXPECT_EQ(attribute_at(row, column), light_grey) << where(row, column);
}

TEST(BuiltinMessage, HoldsItsItemsInOrder) {
    // The string ends at the first zero byte, so the size checked next is the length of the text
    // and not of the array.
    const std::string message(scroll_message.data());
    ASSERT_EQ(message.size(), 241u);
    EXPECT_EQ(scroll_message[241], '\0');
    EXPECT_EQ(message.find_first_of("+-"), std::string::npos) << "no speed markers";
    const std::size_t name_end = message.find("     ");
    ASSERT_NE(name_end, std::string::npos);
    EXPECT_GT(name_end, 0u);
    // find gives the first run of five blanks, so a sixth blank here would mean a longer gap than
    // the five expected.
    EXPECT_NE(message[name_end + 5], ' ');
    // Each search starts where the item before it ended, so items that are all present but in
    // another order fail. Finding ", Co ... " at 50, for example, moves the start to 59.
    std::size_t at = name_end;
    for (const char* item : {", Sysop ... ", ", Co ... ", ", Programming by ", " ...Art by ", " ..."}) {
        const std::size_t found = message.find(item, at);
        ASSERT_NE(found, std::string::npos) << item;
        at = found + std::strlen(item);
    }
    // After the last item only the 13 closing blanks may follow, so that item ends at 241 - 13 =
    // 228.
    EXPECT_EQ(message.substr(at), std::string(13, ' '));
    EXPECT_EQ(message.size() - at, 13u);
}
