#include "window_keys.h"

#include <span>

#include "cp437.h"
#include "scan_codes.h"

namespace platform {

namespace {

// Scan codes of the keys DOS reports as 0 and then the scan code (F11 is the
// window's own key); 0 for any other key.
std::uint8_t extended_scan_code(SDL_Keycode key) {
    switch (key) {
        case SDLK_F1:
        case SDLK_F2:
        case SDLK_F3:
        case SDLK_F4:
        case SDLK_F5:
        case SDLK_F6:
        case SDLK_F7:
        case SDLK_F8:
        case SDLK_F9:
        case SDLK_F10:
            return scan::function_key(static_cast<int>(key - SDLK_F1) + 1);
        case SDLK_F12:
            return scan::f12;
        case SDLK_HOME:
            return scan::home;
        case SDLK_UP:
            return scan::up;
        case SDLK_PAGEUP:
            return scan::page_up;
        case SDLK_LEFT:
            return scan::left;
        case SDLK_RIGHT:
            return scan::right;
        case SDLK_END:
            return scan::end;
        case SDLK_DOWN:
            return scan::down;
        case SDLK_PAGEDOWN:
            return scan::page_down;
        case SDLK_INSERT:
            return scan::insert;
        case SDLK_DELETE:
            return scan::del;
        default:
            return 0;
    }
}

// The keypad's keys with Num Lock off, as the keys they stand for; 0 for any
// other key.
std::uint8_t keypad_scan_code(SDL_Keycode key) {
    switch (key) {
        case SDLK_KP_7:
            return scan::home;
        case SDLK_KP_8:
            return scan::up;
        case SDLK_KP_9:
            return scan::page_up;
        case SDLK_KP_4:
            return scan::left;
        case SDLK_KP_6:
            return scan::right;
        case SDLK_KP_1:
            return scan::end;
        case SDLK_KP_2:
            return scan::down;
        case SDLK_KP_3:
            return scan::page_down;
        case SDLK_KP_0:
            return scan::insert;
        case SDLK_KP_PERIOD:
            return scan::del;
        default:
            return 0;
    }
}

}  // namespace

key_meaning map_key(SDL_Keycode key, std::uint16_t modifiers, bool repeat) {
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    const bool alt = (modifiers & KMOD_ALT) != 0;
    const bool enter = key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_RETURN2;

    if (key == SDLK_F11 || (alt && enter))
        return {repeat ? key_action::none : key_action::toggle_fullscreen, {}};
    if (ctrl && (key == SDLK_c || key == SDLK_PAUSE || key == SDLK_CANCEL))
        return {key_action::interrupt, {}};
    if (alt && key == SDLK_c) return {repeat ? key_action::none : key_action::toggle_look, {}};
    if (enter) return {key_action::bytes, {13}};
    if (key == SDLK_ESCAPE) return {key_action::bytes, {27}};
    if (key == SDLK_BACKSPACE) return {key_action::bytes, {8}};
    if (key == SDLK_TAB) return {key_action::bytes, {9}};
    if (ctrl && !alt && key >= SDLK_a && key <= SDLK_z)
        return {key_action::bytes, {static_cast<std::uint8_t>(key - SDLK_a + 1)}};
    if (const std::uint8_t scan = extended_scan_code(key)) return {key_action::bytes, {0, scan}};
    // Keypad arrows and the like arrive with Num Lock off; with it on they type text.
    if (const std::uint8_t scan = keypad_scan_code(key); scan && !(modifiers & KMOD_NUM))
        return {key_action::bytes, {0, scan}};
    return {};
}

std::vector<std::uint8_t> map_text(std::string_view utf8) {
    std::vector<std::uint8_t> out;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(utf8.data()),
                                              utf8.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const utf8_character c = decode_utf8(bytes.subspan(at));
        if (c.status != utf8_status::valid) {
            ++at;  // a stray byte, or a character cut short: skip a byte
            continue;
        }
        at += c.length;
        // Characters code page 437 has no byte for at 20h to FFh are dropped
        // (control characters among them: typed text has none).
        if (const auto byte = unicode_to_cp437(c.code_point)) out.push_back(*byte);
    }
    return out;
}

}  // namespace platform
