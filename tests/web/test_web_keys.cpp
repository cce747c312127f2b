// What each key pressed on the page means to the machine (DOM key names).
#include <gtest/gtest.h>

#include <string>

#include "web_keys.h"

namespace {

using namespace platform;

// Feeds map_web_key a table of key presses and checks both halves of its answer, the action and
// the bytes, then sweeps the printable ASCII characters one by one. A row holds the full input of
// one call and the answer wanted, so rows can be added or moved freely. Plain and shifted keys
// become bytes, Alt chords may become page actions, and the chords tested with Ctrl or Meta are
// left to the browser.
struct key_case {
    const char* name;
    // UTF-8, so one character may take several bytes: "\xC3\xA9" is a single character and maps to
    // 0x82, while "ab" is two characters and maps to nothing.
    const char* key;  // KeyboardEvent.key
    unsigned modifiers;
    // Bytes are sent again while a key is held, but the toggles are not: a held Alt+Enter would
    // otherwise flip the screen back and forth.
    bool repeat;
    web_key_action action;
    // Empty unless the action is bytes. Extended keys take two, a 0 and then a code: F1 is 0x3B
    // and F10 is 0x3B + 9 = 0x44, but F12 is 0x86, outside that run.
    std::vector<std::uint8_t> bytes;
};

TEST(WebKeys, KeysBecomeDosBytesPageActionsOrStayTheBrowsers) {
    using enum web_key_action;
    // Alt+C is listed as "c" and as "C" because Shift changes the name the browser reports. F0,
    // F01 and F13 keep a loose reading of "F" plus digits from passing.
    const key_case cases[] = {
        {"Enter", "Enter", 0, false, bytes, {13}},
        {"Shift-Enter", "Enter", web_shift, false, bytes, {13}},
        {"Esc", "Escape", 0, false, bytes, {27}},
        {"Backspace", "Backspace", 0, false, bytes, {8}},
        {"Tab", "Tab", 0, false, bytes, {9}},
        {"Enter repeating", "Enter", 0, true, bytes, {13}},
        {"space", " ", 0, false, bytes, {' '}},
        {"a", "a", 0, false, bytes, {'a'}},
        {"Shift-A", "A", web_shift, false, bytes, {'A'}},
        {"digit", "7", 0, false, bytes, {'7'}},
        {"e acute (code page 437 has it)", "\xC3\xA9", 0, false, bytes, {0x82}},
        {"pound sign", "\xC2\xA3", web_shift, false, bytes, {0x9C}},
        {"euro sign (no byte for it)", "\xE2\x82\xAC", 0, false, none, {}},
        {"F1", "F1", 0, false, bytes, {0, 0x3B}},
        {"F5", "F5", 0, false, bytes, {0, 0x3F}},
        {"F10", "F10", 0, false, bytes, {0, 0x44}},
        {"F12", "F12", 0, false, bytes, {0, 0x86}},
        {"F11 is the browser's", "F11", 0, false, none, {}},
        {"F13 means nothing", "F13", 0, false, none, {}},
        {"F0 means nothing", "F0", 0, false, none, {}},
        {"F01 means nothing", "F01", 0, false, none, {}},
        {"Up", "ArrowUp", 0, false, bytes, {0, 0x48}},
        {"Down", "ArrowDown", 0, false, bytes, {0, 0x50}},
        {"Left", "ArrowLeft", 0, false, bytes, {0, 0x4B}},
        {"Right", "ArrowRight", 0, false, bytes, {0, 0x4D}},
        {"Home", "Home", 0, false, bytes, {0, 0x47}},
        {"End", "End", 0, false, bytes, {0, 0x4F}},
        {"Page Up", "PageUp", 0, false, bytes, {0, 0x49}},
        {"Page Down", "PageDown", 0, false, bytes, {0, 0x51}},
        {"Insert", "Insert", 0, false, bytes, {0, 0x52}},
        {"Delete", "Delete", 0, false, bytes, {0, 0x53}},
        {"Down repeating", "ArrowDown", 0, true, bytes, {0, 0x50}},
        {"Alt+Enter", "Enter", web_alt, false, toggle_fullscreen, {}},
        {"Alt+Enter repeating", "Enter", web_alt, true, none, {}},
        {"Ctrl-Alt-Enter is the browser's", "Enter", web_ctrl | web_alt, false, none, {}},
        {"Alt+C", "c", web_alt, false, toggle_look, {}},
        {"Alt+Shift+C", "C", web_alt | web_shift, false, toggle_look, {}},
        {"Alt+C repeating", "c", web_alt, true, none, {}},
        {"Ctrl-Alt-C is the browser's", "c", web_ctrl | web_alt, false, none, {}},
        {"Alt+Meta+C is the browser's", "c", web_alt | web_meta, false, none, {}},
        {"Ctrl-C is the browser's", "c", web_ctrl, false, none, {}},
        {"Ctrl-R is the browser's", "r", web_ctrl, false, none, {}},
        {"Ctrl-Tab is the browser's", "Tab", web_ctrl, false, none, {}},
        {"Alt-Left is the browser's", "ArrowLeft", web_alt, false, none, {}},
        {"Meta-W is the browser's", "w", web_meta, false, none, {}},
        {"Shift alone", "Shift", web_shift, false, none, {}},
        {"Control alone", "Control", web_ctrl, false, none, {}},
        {"Caps Lock", "CapsLock", 0, false, none, {}},
        {"a dead key", "Dead", 0, false, none, {}},
        {"an unidentified key (a phone's soft keyboard) is a key", "Unidentified", 0, false, bytes, {' '}},
        {"an IME's key while composing is a key", "Process", 0, false, bytes, {' '}},
        {"an unidentified key repeating", "Unidentified", 0, true, bytes, {' '}},
        {"Ctrl with an unidentified key is the browser's", "Unidentified", web_ctrl, false, none, {}},
        {"an empty name", "", 0, false, none, {}},
        {"two characters", "ab", 0, false, none, {}},
        {"a broken UTF-8 name", "\xC3", 0, false, none, {}},
        {"a control character", "\x01", 0, false, none, {}},
    };
    for (const key_case& c : cases) {
        const web_key_meaning m = map_web_key(c.key, c.modifiers, c.repeat);
        EXPECT_EQ(m.action, c.action) << c.name;
        // Compared for the other actions too, so a stray byte beside none or a toggle fails.
        EXPECT_EQ(m.bytes, c.bytes) << c.name;
    }
}

// Every printable character code page 437 has at 20h to 7Eh is its own
// byte when the browser names the key by it.
TEST(WebKeys, EveryPrintableAsciiCharacterIsItsByte) {
    // Stops at 0x7E, since 0x7F is a control character.
    for (int c = 0x20; c < 0x7F; ++c) {
        const std::string key(1, static_cast<char>(c));
        // Shift is held even for characters typed without it: the key name already reflects it, so
        // 'a' must stay 0x61.
        const web_key_meaning m = map_web_key(key, web_shift, false);
        ASSERT_EQ(m.action, web_key_action::bytes) << c;
        // Braces make a vector of one byte; parentheses would make c zero bytes.
        EXPECT_EQ(m.bytes, std::vector<std::uint8_t>{static_cast<std::uint8_t>(c)}) << c;
    }
}

}  // namespace
