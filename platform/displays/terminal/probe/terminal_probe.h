// What a terminal reached over a socket says of itself, asked with escape
// sequences: whether it takes UTF-8, its size, and what kind it is. No I/O:
// the door writes probe_query() and feeds what comes back to answer_reader.
//
// Binds: the cursor position report (CSI 6n), xterm's text area size (CSI
// 18t), primary device attributes (CSI c) and CTerm's answer to it. Needs:
// nothing.
//  [X] UTF-8 or a single-byte code page, from where U+2580 left the cursor
//  [X] the size: CSI 18t's answer, else where CSI 999;999H left the cursor;
//      each number 1..1000, else not taken
//  [X] device attributes: VT100-style (CSI ? ... c: xterm, xterm.js, VTE,
//      ...) or SyncTERM's CTerm (CSI = 67;84;101;114;109;major;minor c);
//      the last answer, as terminals answer in order
//  [X] the bytes that are no answer are keys, in order, a key typed during
//      the wait is not lost; an answer or key split across feeds is held
//      (at most longest_held bytes, then passed on as keys)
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
#include <string_view>
#include <utility>
#include <vector>

namespace platform::term {

// CR, U+2580 in UTF-8 (E2 96 80) and CSI 6n: the column the terminal
// reports is 2 where it took the three bytes as one character (UTF-8), 4
// where it took them as three (a single-byte code page). Then CSI 999;999H
// CSI 6n (the size as the cursor's furthest place), CSI 18t (the text
// area's size) and CSI c last: its answer means all the answers are in. No
// byte FFh (telnet's IAC).
std::string_view probe_query();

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
};

class answer_reader {
public:
    // The most bytes held for a sequence not yet finished.
    static constexpr std::size_t longest_held = 32;

    // Takes the answers out of `bytes`; appends the other bytes to `keys`.
    void feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& keys);
    // Nothing more came: what is held (a lone Escape, a sequence cut
    // short) is appended to `keys`.
    void flush(std::vector<std::uint8_t>& keys);
    // The device attributes answer came.
    bool complete() const { return answers_.device_attributes; }
    const terminal_answers& answers() const { return answers_; }

private:
    enum class state { ground, escape, csi };
    void step(std::uint8_t byte, std::vector<std::uint8_t>& keys);
    bool take_answer();  // whether held_, a whole CSI sequence, was one
    void release(std::vector<std::uint8_t>& keys);

    state state_ = state::ground;
    std::vector<std::uint8_t> held_;
    terminal_answers answers_;
    int cursor_reports_ = 0;
    std::optional<std::pair<int, int>> reported_size_, text_area_;
};

}  // namespace platform::term
