/*
 * Turns SDL keyboard input into the bytes a DOS program expects to read. Key presses go through
 * map_key, which picks an action and, for keys with a fixed code, the bytes to deliver. Typed
 * characters go through map_text, which decodes UTF-8 and looks each code point up in a reverse
 * code page 437 table. The two paths share no mutable state; their lookup tables are built on
 * first use and stay constant.
 */
#include "window_keys.h"

#include <map>

#include "cp437.h"

namespace platform {

namespace {

// Scan codes of the keys DOS reports as 0 and then the scan code.
std::uint8_t extended_scan_code(SDL_Keycode key) {
    switch (key) {
        case SDLK_F1:
            return 0x3B;
        case SDLK_F2:
            return 0x3C;
        case SDLK_F3:
            return 0x3D;
        case SDLK_F4:
            return 0x3E;
        case SDLK_F5:
            return 0x3F;
        case SDLK_F6:
            return 0x40;
        case SDLK_F7:
            return 0x41;
        case SDLK_F8:
            return 0x42;
        case SDLK_F9:
            return 0x43;
        case SDLK_F10:
            return 0x44;
        case SDLK_F12:
            return 0x86;
        case SDLK_HOME:
            return 0x47;
        case SDLK_UP:
            return 0x48;
        case SDLK_PAGEUP:
            return 0x49;
        case SDLK_LEFT:
            return 0x4B;
        case SDLK_RIGHT:
            return 0x4D;
        case SDLK_END:
            return 0x4F;
        case SDLK_DOWN:
            return 0x50;
        case SDLK_PAGEDOWN:
            return 0x51;
        case SDLK_INSERT:
            return 0x52;
        case SDLK_DELETE:
            return 0x53;
        // Zero marks a key without an extended code; map_key tests the result for truth, so no
        // real entry may be 0.
        default:
            return 0;
    }
}

// Code page 437 byte of each code point it shows at 20h to FFh.
const std::map<char32_t, std::uint8_t>& cp437_bytes() {
    static const std::map<char32_t, std::uint8_t> table = [] {
        std::map<char32_t, std::uint8_t> t;
        // The counter is an int because a std::uint8_t would wrap after 0xFF and never end the
        // loop.
        for (int c = 0x20; c <= 0xFF; ++c)
            t.emplace(cp437_to_unicode(static_cast<std::uint8_t>(c)), static_cast<std::uint8_t>(c));
        return t;
    }();
    return table;
}

}  // namespace

key_meaning map_key(SDL_Keycode key, std::uint16_t modifiers, bool repeat) {
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    const bool alt = (modifiers & KMOD_ALT) != 0;
    const bool enter = key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_RETURN2;

    // Tested before plain Enter, or Alt+Enter would be delivered as byte 13. Auto-repeat yields no
    // action, so holding the key doesn't flip the mode back and forth.
    if (key == SDLK_F11 || (alt && enter))
        return {repeat ? key_action::none : key_action::toggle_fullscreen, {}};
    // Must precede the Ctrl+letter rule, which would turn Ctrl+C into byte 3.
    if (ctrl && (key == SDLK_c || key == SDLK_PAUSE || key == SDLK_CANCEL))
        return {key_action::interrupt, {}};
    if (enter) return {key_action::bytes, {13}};
    if (key == SDLK_ESCAPE) return {key_action::bytes, {27}};
    if (key == SDLK_BACKSPACE) return {key_action::bytes, {8}};
    if (key == SDLK_TAB) return {key_action::bytes, {9}};
    // Letter keycodes are contiguous, so Ctrl+A gives 1 and Ctrl+Z gives 26.
    if (ctrl && !alt && key >= SDLK_a && key <= SDLK_z)
        return {key_action::bytes, {static_cast<std::uint8_t>(key - SDLK_a + 1)}};
    if (const std::uint8_t scan = extended_scan_code(key)) return {key_action::bytes, {0, scan}};
    // Keypad arrows and the like arrive with Num Lock off.
    switch (key) {
        case SDLK_KP_7:
        case SDLK_KP_8:
        case SDLK_KP_9:
        case SDLK_KP_4:
        case SDLK_KP_6:
        case SDLK_KP_1:
        case SDLK_KP_2:
        case SDLK_KP_3:
        case SDLK_KP_0:
        case SDLK_KP_PERIOD:
            if (modifiers & KMOD_NUM) break;  // typed as text
            {
                static const std::map<SDL_Keycode, std::uint8_t> pad = {
                    {SDLK_KP_7, 0x47}, {SDLK_KP_8, 0x48},     {SDLK_KP_9, 0x49}, {SDLK_KP_4, 0x4B},
                    {SDLK_KP_6, 0x4D}, {SDLK_KP_1, 0x4F},     {SDLK_KP_2, 0x50}, {SDLK_KP_3, 0x51},
                    {SDLK_KP_0, 0x52}, {SDLK_KP_PERIOD, 0x53}};
                // at() throws for a missing key, so every case label above needs an entry in pad.
                return {key_action::bytes, {0, pad.at(key)}};
            }
        default:
            break;
    }
    return {};
}

std::vector<std::uint8_t> map_text(std::string_view utf8) {
    std::vector<std::uint8_t> out;
    const auto& table = cp437_bytes();
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        int length = lead < 0x80         ? 1
                     : (lead >> 5) == 6  ? 2
                     : (lead >> 4) == 14 ? 3
                     : (lead >> 3) == 30 ? 4
                                         : 0;
        // Also catches a sequence cut off by the end of the input, keeping the reads below in
        // bounds.
        if (length == 0 || i + static_cast<std::size_t>(length) > utf8.size()) {
            ++i;  // a stray byte: skip it
            continue;
        }
        // The mask strips the length marker: for C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29
        // gives E9.
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) valid = false;
            code = (code << 6) | (next & 0x3F);
        }
        // After a bad continuation byte only the lead is skipped, so a valid character right
        // behind it is still decoded.
        i += valid ? static_cast<std::size_t>(length) : 1;
        if (!valid) continue;
        // Code points absent from the table are dropped without a substitute.
        if (const auto it = table.find(code); it != table.end()) out.push_back(it->second);
    }
    return out;
}

}  // namespace platform
