#include "web_keys.h"

#include <array>
#include <optional>
#include <span>
#include <utility>

#include "cp437.h"
#include "scan_codes.h"

namespace platform {

namespace {

// The keys DOS reports as 0 and then the scan code, by their DOM names.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 10> named_extended{{
    {"Home", scan::home},
    {"ArrowUp", scan::up},
    {"PageUp", scan::page_up},
    {"ArrowLeft", scan::left},
    {"ArrowRight", scan::right},
    {"End", scan::end},
    {"ArrowDown", scan::down},
    {"PageDown", scan::page_down},
    {"Insert", scan::insert},
    {"Delete", scan::del},
}};

// F1 to F10 and F12 ("F11" is the browser's); 0 for any other name.
std::uint8_t function_key_scan(std::string_view key) {
    if (key.size() < 2 || key.size() > 3 || key[0] != 'F') return 0;
    int n = 0;
    for (const char c : key.substr(1)) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    if (key[1] == '0' || n == 11) return 0;
    return scan::function_key(n);
}

// A key name that is one printed character, as its code page 437 byte.
std::optional<std::uint8_t> printed_character(std::string_view key) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
    const utf8_character c = decode_utf8(bytes);
    if (c.status != utf8_status::valid || c.length != key.size()) return std::nullopt;
    return unicode_to_cp437(c.code_point);
}

}  // namespace

web_key_meaning map_web_key(std::string_view key, unsigned modifiers, bool repeat) {
    const bool ctrl = (modifiers & web_ctrl) != 0;
    const bool alt = (modifiers & web_alt) != 0;
    const bool meta = (modifiers & web_meta) != 0;

    if (alt && !ctrl && !meta && key == "Enter")
        return {repeat ? web_key_action::none : web_key_action::toggle_fullscreen, {}};
    if (alt && !ctrl && !meta && (key == "c" || key == "C"))
        return {repeat ? web_key_action::none : web_key_action::toggle_look, {}};
    if (ctrl || alt || meta) return {};
    if (key == "Enter") return {web_key_action::bytes, {13}};
    if (key == "Escape") return {web_key_action::bytes, {27}};
    if (key == "Backspace") return {web_key_action::bytes, {8}};
    if (key == "Tab") return {web_key_action::bytes, {9}};
    // An IME's key while it composes, or a phone keyboard's that the browser
    // cannot name: a key was pressed, its character unknown. A space, as a
    // tap on the picture.
    if (key == "Process" || key == "Unidentified") return {web_key_action::bytes, {' '}};
    for (const auto& [name, scan_code] : named_extended)
        if (key == name) return {web_key_action::bytes, {0, scan_code}};
    if (const std::uint8_t scan_code = function_key_scan(key)) return {web_key_action::bytes, {0, scan_code}};
    if (const auto byte = printed_character(key)) return {web_key_action::bytes, {*byte}};
    return {};
}

}  // namespace platform
