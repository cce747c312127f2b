// What each key and each piece of typed text means to the machine (SDL's
// key codes: its headers only).
#include <gtest/gtest.h>

#include "window_keys.h"

namespace {

using namespace platform;

// Checks the two ways keyboard input reaches the machine: map_key for key presses and map_text for
// typed text. The two divide the work: a plain letter or a keypad digit with Num Lock on gives
// nothing from map_key, because the same press also arrives as text and would otherwise count
// twice. Control keys, Ctrl letters and extended keys come from map_key, and map_text drops
// control characters. A change to one side therefore has to be weighed against the table of the
// other.
struct key_case {
    const char* name;
    SDL_Keycode key;
    // SDL has separate bits for left and right, and either counts: Ctrl-A uses the left Ctrl and
    // Ctrl-Shift-Q the right. KMOD_NUM decides the keypad: 8 is {0, 0x48} without it and left to
    // text with it.
    std::uint16_t modifiers;
    bool repeat;
    key_action action;
    // Filled only when the action is bytes; interrupt, the toggles and none leave it empty.
    std::vector<std::uint8_t> bytes;
};

TEST(WindowKeys, KeysBecomeDosBytesOrWindowActions) {
    using enum key_action;
    // A Ctrl letter becomes its place in the alphabet, so Q gives 17 with or without Shift. C is
    // the exception: Ctrl-C is an interrupt, not byte 3, and stays one with Alt added, so Ctrl has
    // to be tested before the Alt-C toggle. For other letters Alt cancels the Ctrl byte, as
    // Ctrl-Alt-A shows.
    const key_case cases[] = {
        {"Enter", SDLK_RETURN, 0, false, bytes, {13}},
        {"keypad Enter", SDLK_KP_ENTER, 0, false, bytes, {13}},
        {"Esc", SDLK_ESCAPE, 0, false, bytes, {27}},
        {"Backspace", SDLK_BACKSPACE, 0, false, bytes, {8}},
        {"Tab", SDLK_TAB, 0, false, bytes, {9}},
        {"Enter repeating", SDLK_RETURN, 0, true, bytes, {13}},
        {"Ctrl-A", SDLK_a, KMOD_LCTRL, false, bytes, {1}},
        {"Ctrl-Shift-Q", SDLK_q, KMOD_RCTRL | KMOD_LSHIFT, false, bytes, {17}},
        {"Ctrl-Z", SDLK_z, KMOD_LCTRL, false, bytes, {26}},
        {"Ctrl-C", SDLK_c, KMOD_LCTRL, false, interrupt, {}},
        {"Ctrl-Alt-C", SDLK_c, KMOD_LCTRL | KMOD_LALT, false, interrupt, {}},
        {"Alt-C", SDLK_c, KMOD_LALT, false, toggle_look, {}},
        {"AltGr-C", SDLK_c, KMOD_RALT, false, toggle_look, {}},
        {"Alt-C repeating", SDLK_c, KMOD_LALT, true, none, {}},
        {"C", SDLK_c, 0, false, none, {}},
        {"Ctrl-Break", SDLK_PAUSE, KMOD_RCTRL, false, interrupt, {}},
        {"F1", SDLK_F1, 0, false, bytes, {0, 0x3B}},
        {"F2", SDLK_F2, 0, false, bytes, {0, 0x3C}},
        {"F5", SDLK_F5, 0, false, bytes, {0, 0x3F}},
        {"F9", SDLK_F9, 0, false, bytes, {0, 0x43}},
        {"F10", SDLK_F10, 0, false, bytes, {0, 0x44}},
        {"F1 repeating", SDLK_F1, 0, true, bytes, {0, 0x3B}},
        {"F12", SDLK_F12, 0, false, bytes, {0, 0x86}},
        {"Up", SDLK_UP, 0, false, bytes, {0, 0x48}},
        {"Down", SDLK_DOWN, 0, false, bytes, {0, 0x50}},
        {"Left", SDLK_LEFT, 0, false, bytes, {0, 0x4B}},
        {"Right", SDLK_RIGHT, 0, false, bytes, {0, 0x4D}},
        {"Home", SDLK_HOME, 0, false, bytes, {0, 0x47}},
        {"End", SDLK_END, 0, false, bytes, {0, 0x4F}},
        {"Page Up", SDLK_PAGEUP, 0, false, bytes, {0, 0x49}},
        {"Page Down", SDLK_PAGEDOWN, 0, false, bytes, {0, 0x51}},
        {"Insert", SDLK_INSERT, 0, false, bytes, {0, 0x52}},
        {"Delete", SDLK_DELETE, 0, false, bytes, {0, 0x53}},
        {"keypad 7, Num Lock off", SDLK_KP_7, 0, false, bytes, {0, 0x47}},
        {"keypad 8, Num Lock off", SDLK_KP_8, 0, false, bytes, {0, 0x48}},
        {"keypad 9, Num Lock off", SDLK_KP_9, 0, false, bytes, {0, 0x49}},
        {"keypad 4, Num Lock off", SDLK_KP_4, 0, false, bytes, {0, 0x4B}},
        {"keypad 6, Num Lock off", SDLK_KP_6, 0, false, bytes, {0, 0x4D}},
        {"keypad 1, Num Lock off", SDLK_KP_1, 0, false, bytes, {0, 0x4F}},
        {"keypad 2, Num Lock off", SDLK_KP_2, 0, false, bytes, {0, 0x50}},
        {"keypad 3, Num Lock off", SDLK_KP_3, 0, false, bytes, {0, 0x51}},
        {"keypad 0, Num Lock off", SDLK_KP_0, 0, false, bytes, {0, 0x52}},
        {"keypad point, Num Lock off", SDLK_KP_PERIOD, 0, false, bytes, {0, 0x53}},
        {"keypad 5, Num Lock off", SDLK_KP_5, 0, false, none, {}},
        {"keypad 8, Num Lock on (text)", SDLK_KP_8, KMOD_NUM, false, none, {}},
        {"F11", SDLK_F11, 0, false, toggle_fullscreen, {}},
        {"F11 repeating", SDLK_F11, 0, true, none, {}},
        {"Alt+Enter", SDLK_RETURN, KMOD_LALT, false, toggle_fullscreen, {}},
        {"Alt+Enter repeating", SDLK_RETURN, KMOD_LALT, true, none, {}},
        {"a (text)", SDLK_a, 0, false, none, {}},
        {"Alt-A (text)", SDLK_a, KMOD_LALT, false, none, {}},
        {"Ctrl-Alt-A", SDLK_a, KMOD_LCTRL | KMOD_LALT, false, none, {}},
        {"Shift alone", SDLK_LSHIFT, KMOD_LSHIFT, false, none, {}},
        {"Ctrl alone", SDLK_RCTRL, KMOD_RCTRL, false, none, {}},
        {"Alt alone", SDLK_LALT, KMOD_LALT, false, none, {}},
        {"Caps Lock", SDLK_CAPSLOCK, 0, false, none, {}},
        {"Super", SDLK_LGUI, KMOD_LGUI, false, none, {}},
    };
    for (const key_case& c : cases) {
        const key_meaning m = map_key(c.key, c.modifiers, c.repeat);
        // EXPECT rather than ASSERT, so one wrong row does not hide those after it; the name tells
        // which row failed.
        EXPECT_EQ(m.action, c.action) << c.name;
        EXPECT_EQ(m.bytes, c.bytes) << c.name;
    }
}

// Characters without a usable byte are left out and the rest keep their order: x, euro, y gives
// just x and y. Broken UTF-8 costs only the broken part, so an ordinary letter after it still gets
// through.
TEST(WindowKeys, TypedTextBecomesCodePage437) {
    const struct {
        // The stray continuation byte row is written as two literals because a hex escape takes
        // every hex digit that follows, and "\x80a" would be read as one number.
        const char* utf8;
        // One byte for each character kept, not for each UTF-8 byte: the five bytes of
        // "\xC3\xA9t\xC3\xA9" become three.
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"a", {'a'}},
        {"Q", {'Q'}},
        {" ", {' '}},
        {"~", {'~'}},
        {"ab1", {'a', 'b', '1'}},
        {"\xC3\xA9", {0x82}},      // e acute
        {"\xC3\xBC", {0x81}},      // u umlaut
        {"\xC3\x9F", {0xE1}},      // sharp s
        {"\xE2\x96\x91", {0xB0}},  // light shade
        {"\xC2\xA3", {0x9C}},      // pound sign
        {"\xE2\x82\xAC", {}},      // euro: not in the code page
        {"\xF0\x9F\x98\x80", {}},  // emoji
        {"\xC2\xA0", {0xFF}},      // no-break space, the code page's last byte
        {"\xE2\x8C\x82", {0x7F}},  // house: the picture of 7Fh
        {"\xE2\x98\xBA", {}},      // smiling face: the picture of 01h, a control byte
        {"\x01", {}},              // control characters are not text
        {"\x7F", {}},
        {"\r", {}},
        {"\t", {}},
        {"\xFF", {}},  // not UTF-8
        {"\xC3", {}},  // cut short
        {"\xE2\x82", {}},
        {"\xC3x", {'x'}},  // cut short by a byte that does not continue it
        {"\x80"
         "a",
         {'a'}},           // a stray continuation byte
        {"\xC1\xA1", {}},  // an overlong form (of a)
        {"x\xE2\x82\xACy", {'x', 'y'}},
        {"\xC3\xA9t\xC3\xA9", {0x82, 't', 0x82}},
    };
    // PrintToString escapes bytes that are not printable, which keeps the message readable for the
    // malformed rows; the std::string makes it print the text without the pointer's address.
    for (const auto& c : cases)
        EXPECT_EQ(map_text(c.utf8), c.bytes) << ::testing::PrintToString(std::string(c.utf8));
}

}  // namespace
