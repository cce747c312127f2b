// What a terminal reached over a socket says of itself, asked with escape
// sequences: whether it takes UTF-8, its size, and what kind it is. No I/O:
// the door writes probe_query() and feeds what comes back to answer_reader.
//
// Binds: the cursor position report (CSI 6n), xterm's text area size (CSI
// 18t), primary device attributes (CSI c) and CTerm's answer to it; for
// pixels xterm's XTSMGRAPHICS (CSI ? Pi ; Pa ; Pv S), the text area and the
// cell in pixels (CSI 14t, CSI 16t) and the kitty graphics query (APC G).
// Needs: nothing.
//  [X] UTF-8 or a single-byte code page, from where U+2580 left the cursor
//  [X] the size: CSI 18t's answer, else where CSI 999;999H left the cursor;
//      each number 1..1000, else not taken
//  [X] device attributes: VT100-style (CSI ? ... c: xterm, xterm.js, VTE,
//      ...) or SyncTERM's CTerm (CSI = 67;84;101;114;109;major;minor c);
//      the last answer, as terminals answer in order; CTerm's own
//      attributes (CSI < 0 ; ... c), where 4 is sixel
//  [X] the bytes that are no answer are keys, in order, a key typed during
//      the wait is not lost; an answer or key split across feeds is held
//      (at most longest_held bytes, then passed on as keys)
//  [X] pixels: sixel (4 among the device attributes), its colour registers
//      (now and the most the terminal allows) and its largest picture
//      (XTSMGRAPHICS), kitty graphics (its query's answer, OK or an
//      error), the text area and the cell in pixels; each answer taken
//      only from a sequence of its own form
//  [ ] a key that looks like an answer is taken as one: xterm's Shift+F3
//      is CSI 1;2R, a cursor report
//  [ ] the probe leaves U+2580 (or three characters) at the start of the
//      line and the cursor in the bottom right corner: the door clears the
//      screen after it
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::term {

// CR, U+2580 in UTF-8 (E2 96 80) and CSI 6n: the column the terminal
// reports is 2 where it took the three bytes as one character (UTF-8), 4
// where it took them as three (a single-byte code page). Then CSI 999;999H
// CSI 6n (the size as the cursor's furthest place), CSI 18t (the text
// area's size), CSI 14t and CSI 16t (the text area and a cell in pixels),
// CSI < c (CTerm's own attributes: SyncTERM tells its sixel there, not in
// its device attributes) and CSI c last: its answer means all the answers
// are in. No byte FFh (telnet's IAC).
std::string_view probe_query();

// The questions of a terminal's pixels, for a terminal the program plays
// on: XTSMGRAPHICS's colour registers now and at most and its sixel
// picture's size, whether each picture's colour registers are its own
// (DECRQM of mode 1070), the kitty graphics query (a 1 x 1 picture sent direct,
// only queried: nothing is kept or shown), the text area and a cell in
// pixels, and CSI c last (every terminal answers it: its answer means all
// the answers are in). Then CR and erase to the end of the line, for a
// terminal that printed what it did not know.
std::string_view pixel_query();
// Asks the terminal to set its sixel colour registers to `count`
// (XTSMGRAPHICS set: xterm answers with the count now), then CSI c; the
// answer is read as pixel_query's.
std::string raise_registers_query(int count);

// What a terminal said of its pixels.
struct pixel_answers {
    bool sixel = false;                        // 4 among the device attributes
    std::vector<int> attributes;               // the device attributes' numbers after the first
    std::optional<int> colour_registers;       // XTSMGRAPHICS: the sixel colour registers now
    std::optional<int> most_colour_registers;  // XTSMGRAPHICS: the most it allows
    // The registers once raised (raise_registers_query's answer); the
    // player raises them while it plays and sets them back to
    // colour_registers on every way out.
    std::optional<int> raised_colour_registers{};
    std::optional<std::pair<int, int>>
        sixel_area;             // XTSMGRAPHICS: a sixel picture's size now, width x height
    std::optional<bool> kitty;  // the kitty graphics query: OK, or an error
    std::optional<std::pair<int, int>> text_pixels;  // CSI 14t: the text area, width x height
    std::optional<std::pair<int, int>> cell_pixels;  // CSI 16t: a cell, width x height
    // DECRQM of mode 1070 (a sixel picture's colour registers its own): 1
    // set, 2 reset, 3 and 4 for good, 0 not known.
    std::optional<int> private_registers{};
    friend bool operator==(const pixel_answers&, const pixel_answers&) = default;
};

struct terminal_answers {
    std::optional<bool> utf8;                 // the first cursor report: column 2 true, 4 false
    std::optional<std::pair<int, int>> size;  // columns, rows
    bool device_attributes = false;           // an answer to CSI c came
    bool xterm_like = false;                  // it was CSI ? ... c
    // SyncTERM's (and fTelnet's) CTerm: CSI = 67;84;101;114;109;pN... c,
    // "CTerm" in decimal, then its CVS revision with the dots as ';'
    // ("1;332" for 1.332; a fork may add parameters after it).
    bool cterm = false;
    int cterm_version = 0;  // major * 1000 + minor: 1332 for 1.332
    // CTerm's own attributes (CSI < 0 ; Ps... c) have 4, pixel operations
    // (sixel): pixels.sixel is set then too.
    bool cterm_pixels = false;
    pixel_answers pixels;
};

class answer_reader {
public:
    // The most bytes held for a sequence not yet finished.
    static constexpr std::size_t longest_held = 64;
    // The most held of an APC string (the kitty graphics answer, with its
    // error's text).
    static constexpr std::size_t longest_apc = 160;

    // Takes the answers out of `bytes`; appends the other bytes to `keys`.
    void feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& keys);
    // Nothing more came: what is held (a lone Escape, a sequence cut
    // short) is appended to `keys`.
    void flush(std::vector<std::uint8_t>& keys);
    // The device attributes answer came.
    bool complete() const { return answers_.device_attributes; }
    const terminal_answers& answers() const { return answers_; }

private:
    enum class state { ground, escape, csi, apc, apc_escape };
    void step(std::uint8_t byte, std::vector<std::uint8_t>& keys);
    bool take_answer();  // whether held_, a whole CSI sequence, was one
    bool take_apc();     // whether held_, a whole APC string, was one
    void release(std::vector<std::uint8_t>& keys);

    state state_ = state::ground;
    std::vector<std::uint8_t> held_;
    terminal_answers answers_;
    int cursor_reports_ = 0;
    int register_reports_ = 0;  // XTSMGRAPHICS answers of colour registers
    std::optional<std::pair<int, int>> reported_size_, text_area_;
};

}  // namespace platform::term
