/*
 * Holds two hand-drawn pixel alphabets with lookup, measuring and, for the foot's caption,
 * drawing. foot_width and draw_foot step by the same glyph widths and gaps, so a caller can
 * measure a caption before choosing its x. draw_foot works word by word, writing the letters first
 * and then a rule above them whose pattern depends on where the capitals and digits fell. A
 * character missing from a table aborts the program, and neither table has a space, which the
 * measuring and drawing code handles itself.
 */
#include "lettering.h"

#include <utility>

namespace art {

namespace {

// Full capitals are 6 rows (194..199 at the foot), small capitals and
// figures 5 rows (195..199).
const std::vector<TinyGlyph>& tiny_font() {
    // The number after the character is 1 for glyphs of six rows and 0 for those of five. Rows
    // within a glyph must be equally long, because the width is read from the first. The figures
    // 6, 8 and 9 are absent, so text that needs them needs new entries first.
    static const std::vector<TinyGlyph> g = {
        {'C', 1, {".###", "#...", "#...", "#...", "#...", ".###"}},
        {'L', 1, {"#...", "#...", "#...", "#...", "#...", "####"}},
        {'T', 1, {"#####", "..#..", "..#..", "..#..", "..#..", "..#.."}},
        {'U', 1, {"#..#", "#..#", "#..#", "#..#", "#..#", ".##."}},
        {'H', 1, {"#..#", "#..#", "####", "#..#", "#..#", "#..#"}},
        {'B', 1, {"###.", "#..#", "###.", "#..#", "#..#", "###."}},
        {'r', 0, {"###.", "#..#", "###.", "#.#.", "#..#"}},
        {'d', 0, {"###.", "#..#", "#..#", "#..#", "###."}},
        {'N', 1, {"#..#", "##.#", "##.#", "#.##", "#.##", "#..#"}},
        {'a', 0, {".##.", "#..#", "####", "#..#", "#..#"}},
        {'w', 0, {"#...#", "#...#", "#.#.#", "#.#.#", ".#.#."}},
        {'l', 0, {"#..", "#..", "#..", "#..", "###"}},
        {'h', 0, {"#..#", "#..#", "####", "#..#", "#..#"}},
        {'e', 0, {"###", "#..", "##.", "#..", "###"}},
        {'i', 0, {"#", "#", "#", "#", "#"}},
        {'g', 0, {".###", "#...", "#.##", "#..#", ".###"}},
        {'t', 0, {"###", ".#.", ".#.", ".#.", ".#."}},
        {'o', 0, {".##.", "#..#", "#..#", "#..#", ".##."}},
        {'u', 0, {"#..#", "#..#", "#..#", "#..#", ".##."}},
        {'s', 0, {".###", "#...", ".##.", "...#", "###."}},
        {'n', 0, {"#..#", "##.#", "#.##", "#..#", "#..#"}},
        {'b', 0, {"###.", "#..#", "###.", "#..#", "###."}},
        {'c', 0, {".###", "#...", "#...", "#...", ".###"}},
        {'0', 0, {".##.", "#..#", "#..#", "#..#", ".##."}},
        {'1', 0, {".#", "##", ".#", ".#", ".#"}},
        {'2', 0, {"##.", "..#", ".#.", "#..", "###"}},
        {'3', 0, {"##.", "..#", ".#.", "..#", "##."}},
        {'4', 0, {"#.#", "#.#", "###", "..#", "..#"}},
        {'5', 0, {"###", "#..", "##.", "..#", "##."}},
        {'7', 0, {"###", "..#", ".#.", ".#.", ".#."}},
        {'.', 0, {".", ".", ".", ".", "#"}},
        {'*', 0, {"..", "..", "##", "..", ".."}},
    };
    return g;
}

// Four rows, for the foot's caption: what is left when the mirror has taken
// the ornament above must read on its own.
const std::vector<FootGlyph>& foot_font() {
    // Holds fewer characters than the table above, so a changed caption may need new glyphs. Equal
    // row lengths matter here too: draw_foot reads each row up to the width of the first.
    static const std::vector<FootGlyph> g = {
        {'C', {".##", "#..", "#..", ".##"}}, {'a', {".#.", "#.#", "###", "#.#"}},
        {'l', {"#..", "#..", "#..", "###"}}, {'U', {"#..#", "#..#", "#..#", ".##."}},
        {'s', {".##", "#..", "..#", "##."}}, {'N', {"#..#", "##.#", "#.##", "#..#"}},
        {'o', {".#.", "#.#", "#.#", ".#."}}, {'w', {"#...#", "#...#", "#.#.#", ".#.#."}},
        {'0', {"###", "#.#", "#.#", "###"}}, {'1', {".#", "##", ".#", ".#"}},
        {'2', {"##.", "..#", ".#.", "###"}}, {'3', {"###", ".##", "..#", "###"}},
        {'4', {"#.#", "#.#", "###", "..#"}}, {'5', {"###", "##.", "..#", "##."}},
        {'7', {"###", "..#", ".#.", ".#."}}, {'.', {".", ".", ".", "#"}},
    };
    return g;
}

// The reference points into the static table and stays valid for the rest of the run.
const FootGlyph& foot(char ch) {
    for (const FootGlyph& g : foot_font())
        if (g.ch == ch) return g;
    fail(std::string("no foot glyph for '") + ch + "'");
}

// Blank columns for a space; the usual gap of one column is added on top, making a step of 4.
constexpr int FOOT_SPACE = 3;

}  // namespace

int foot_width(const std::string& s) {
    int w = 0;
    // Each character brings one column of gap, and the last gap is taken off again: "Call" is 4 *
    // (3 + 1) - 1 = 15. An empty string gives -1.
    for (char ch : s) w += (ch == ' ' ? FOOT_SPACE : int(std::string(foot(ch).rows[0]).size())) + 1;
    return w - 1;
}

// Writes straight into a picture W pixels wide, without bounds checks, so the caller must make
// sure the text fits from x. Returns how many blank pixels the rule filled, letters not included.
int draw_foot(std::vector<uint8_t>& px, int x, const std::string& s, int (*shade)(int row)) {
    auto put = [&](int at_x, int at_y) { px[size_t(at_y) * W + at_x] = uint8_t(shade(at_y)); };
    int ornament = 0;
    auto ornate = [&](int at_x, int at_y) {
        // Tested before the pixel is written. The rule passes over some columns twice, and this
        // counts them once, provided shade gives a value other than 0 for that row.
        if (px[size_t(at_y) * W + at_x] == 0) ++ornament;
        put(at_x, at_y);
    };
    // Each word: its columns, and where its capitals and stops are.
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ') {
            x += FOOT_SPACE + 1;
            ++i;
            continue;
        }
        const int first = x;
        std::vector<std::pair<int, int>> capitals;
        bool number = false;
        for (; i < s.size() && s[i] != ' '; ++i) {
            const FootGlyph& g = foot(s[i]);
            const int gw = int(std::string(g.rows[0]).size());
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < gw; ++c)
                    if (g.rows[size_t(r)][c] == '#') put(x + c, FOOT_LETTERS + r);
            // First and last column of the capital, both inclusive, kept until the word's full
            // width is known.
            if (s[i] >= 'A' && s[i] <= 'Z') capitals.emplace_back(x, x + gw - 1);
            number = number || (s[i] >= '0' && s[i] <= '9');
            x += gw + 1;
        }
        // x already stands one gap past the last glyph: "No" at 10 covers 10 to 13 and 15 to 17
        // and leaves x at 19, so last is 17.
        const int last = x - 2;
        // A dotted rule, solid over each capital and over the number's ends;
        // row 195 stays black between the rule and the letters.
        for (int c = first; c <= last; c += 2) ornate(c, FOOT_TOP);
        for (auto [from, to] : capitals)
            for (int c = from; c <= to; ++c) ornate(c, FOOT_TOP);
        // One digit anywhere marks the word as a number. Filling the second column makes the
        // rule's first three solid; the last but one may already hold a dot, which is then not
        // counted again.
        if (number) {
            ornate(first + 1, FOOT_TOP);
            ornate(last - 1, FOOT_TOP);
        }
    }
    return ornament;
}

// Searches from the start of the table and does not return for an unknown character, a space
// included.
const TinyGlyph& tiny(char ch) {
    for (const TinyGlyph& g : tiny_font())
        if (g.ch == ch) return g;
    fail(std::string("no small glyph for '") + ch + "'");
}

int tiny_width(const std::string& s) {
    int w = 0;
    // Measured like foot_width, with a space 3 wide plus its gap: "The" is 5 + 4 + 3 and three
    // gaps, less the last one, so 14.
    for (char ch : s) w += (ch == ' ' ? 3 : int(std::string(tiny(ch).rows[0]).size())) + 1;
    return w - 1;
}

}  // namespace art
