// What a key pressed in the window means to the machine: keyboard bytes as
// DOS delivered them, or an action of the window itself.
//
// Binds: SDL2 key codes (headers only) to DOS keyboard bytes. Needs:
// SDL_keycode.h, scan_codes.h and cp437.h.
//  [X] typed text in code page 437 (characters outside it are dropped)
//  [X] Enter 13, Esc 27, Backspace 8, Tab 9, Ctrl with a letter 1 to 26
//  [X] arrows, F1 to F10 and F12, Home, End, Page Up, Page Down, Insert, Delete as 0
//      then the scan code (keypad ones too)
//  [X] Alt+Enter and F11: full screen; Alt+C: the look; Ctrl-C and
//      Ctrl-Break: interrupt
//  [X] a modifier alone, or any other key, queues nothing
//  [ ] Shift, Ctrl and Alt variants of the extended keys (they send the plain code)
//  [ ] Alt with a letter (it types the letter; Alt+C is the window's)
#pragma once

#include <SDL2/SDL_keycode.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

enum class key_action {
    none,               // nothing for the machine (the key types text, or means nothing)
    bytes,              // queue `bytes`
    toggle_fullscreen,  // the window's own keys
    toggle_look,        // sharp pixels or the monitor's look
    interrupt,          // Ctrl-C, Ctrl-Break: the program ends at once
};

struct key_meaning {
    key_action action = key_action::none;
    std::vector<std::uint8_t> bytes;
};

// A key going down. `repeat` is set for the keyboard's auto-repeat, which
// repeats bytes (as the BIOS did) but not the window's own actions.
key_meaning map_key(SDL_Keycode key, std::uint16_t modifiers, bool repeat);

// Text the window's input produced (UTF-8): one byte a character that code
// page 437 can show at 20h to FFh; control characters and anything else are
// dropped.
std::vector<std::uint8_t> map_text(std::string_view utf8);

}  // namespace platform
