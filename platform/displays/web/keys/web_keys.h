// What a key pressed on the page means to the machine: keyboard bytes as DOS
// delivered them, the page's own full-screen key, or nothing (the browser
// keeps the key).
//
// Binds: DOM KeyboardEvent key names (UTF-8) to DOS keyboard bytes. Needs:
// scan_codes.h and cp437.h.
//  [X] a printed character (a key name of one character) in code page 437;
//      characters it has no byte for are the browser's
//  [X] Enter 13, Escape 27, Backspace 8, Tab 9
//  [X] arrows, F1 to F10 and F12, Home, End, Page Up, Page Down, Insert,
//      Delete as 0 then the scan code (the keypad's with Num Lock off too:
//      the browser names them so)
//  [X] "Process" (an IME composing) and "Unidentified" (a phone's soft
//      keyboard, keyCode 229) are a key whose character is unknown: a space
//  [X] Alt+Enter toggles full screen, Alt+C the monitor's look, as in the
//      window (neither is a key to the intro)
//  [X] any other Ctrl, Alt or Meta combination, and every other key, is the
//      browser's: nothing is queued and the page does not stop it
//  [ ] F11 stays the browser's own full screen
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

// KeyboardEvent's modifier state, as the page passes it.
inline constexpr unsigned web_shift = 1, web_ctrl = 2, web_alt = 4, web_meta = 8;

enum class web_key_action {
    none,               // the browser's key: the page lets it through
    bytes,              // queue `bytes`; the page stops the browser's default
    toggle_fullscreen,  // the page's own keys
    toggle_look,        // sharp pixels or the monitor's look
};

struct web_key_meaning {
    web_key_action action = web_key_action::none;
    std::vector<std::uint8_t> bytes;
};

// A key going down: `key` is KeyboardEvent.key, `modifiers` web_shift and
// the rest. Auto-repeat repeats bytes as the BIOS did (`repeat` only keeps
// full screen from toggling again).
web_key_meaning map_web_key(std::string_view key, unsigned modifiers, bool repeat);

}  // namespace platform
