/*
 * Translates code page 437 bytes to Unicode and back through one 256-entry table, and encodes and
 * decodes UTF-8. The first request for a byte's UTF-8 form builds a second table from the first
 * with append_utf8; later requests read it. The way back searches the first table. decode_utf8
 * uses neither table: it reads one character from the front of a span and says how many bytes it
 * took, so a caller can step through a buffer.
 */
#include "cp437.h"

#include <array>

namespace platform {

namespace {

// The position of an entry is its byte, so the order must not change. Entries 20h to 7Eh equal
// their own index, which unicode_to_cp437 relies on to skip the search.
constexpr char32_t cp437_table[256] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022', U'\u25D8',
    U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C', U'\u25BA', U'\u25C4',
    U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8', U'\u2191', U'\u2193', U'\u2192',
    U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC', U' ',      U'!',      U'"',      U'#',
    U'$',      U'%',      U'&',      U'\'',     U'(',      U')',      U'*',      U'+',      U',',
    U'-',      U'.',      U'/',      U'0',      U'1',      U'2',      U'3',      U'4',      U'5',
    U'6',      U'7',      U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',
    U'?',      U'@',      U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',      U'P',
    U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',      U'X',      U'Y',
    U'Z',      U'[',      U'\\',     U']',      U'^',      U'_',      U'`',      U'a',      U'b',
    U'c',      U'd',      U'e',      U'f',      U'g',      U'h',      U'i',      U'j',      U'k',
    U'l',      U'm',      U'n',      U'o',      U'p',      U'q',      U'r',      U's',      U't',
    U'u',      U'v',      U'w',      U'x',      U'y',      U'z',      U'{',      U'|',      U'}',
    U'~',      U'\u2302', U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5',
    U'\u00E7', U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9', U'\u00FF',
    U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192', U'\u00E1', U'\u00ED',
    U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA', U'\u00BF', U'\u2310', U'\u00AC',
    U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB', U'\u2591', U'\u2592', U'\u2593', U'\u2502',
    U'\u2524', U'\u2561', U'\u2562', U'\u2556', U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D',
    U'\u255C', U'\u255B', U'\u2510', U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C',
    U'\u255E', U'\u255F', U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C',
    U'\u2567', U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580', U'\u03B1',
    U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4', U'\u03A6', U'\u0398',
    U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229', U'\u2261', U'\u00B1', U'\u2265',
    U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248', U'\u00B0', U'\u2219', U'\u00B7', U'\u221A',
    U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

// The characters are not null-terminated; length tells how many of the four are used.
struct utf8_table {
    std::array<std::array<char, 4>, 256> bytes{};
    std::array<std::uint8_t, 256> length{};
};

utf8_table make_utf8_table() {
    utf8_table t;
    for (int c = 0; c < 256; ++c) {
        std::string s;
        append_utf8(s, cp437_table[c]);
        // The highest code point in the table is U+266B, which takes three bytes, so four always
        // suffice.
        for (std::size_t i = 0; i < s.size(); ++i) t.bytes[c][i] = s[i];
        t.length[c] = static_cast<std::uint8_t>(s.size());
    }
    return t;
}

}  // namespace

char32_t cp437_to_unicode(std::uint8_t c) { return cp437_table[c]; }

std::string_view cp437_to_utf8(std::uint8_t c) {
    // Built once, on the first call, and kept until the process ends, so the returned views do not
    // dangle.
    static const utf8_table table = make_utf8_table();
    return {table.bytes[c].data(), table.length[c]};
}

// Starting the search at 7Fh leaves the pictures of bytes 0 to 31 out: U+263A gives nothing
// although byte 1 shows it, while U+2302 gives 7Fh.
std::optional<std::uint8_t> unicode_to_cp437(char32_t code_point) {
    // Control characters have no picture to look up: they are bytes below 20h.
    if (code_point >= 0x20 && code_point < 0x7F) return static_cast<std::uint8_t>(code_point);
    for (int c = 0x7F; c <= 0xFF; ++c)
        if (cp437_table[c] == code_point) return static_cast<std::uint8_t>(c);
    return std::nullopt;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // The lead byte takes the top four bits and each following byte six more: U+2588 becomes
        // E2h 96h 88h.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

utf8_character decode_utf8(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {utf8_status::incomplete, 0, 0};
    const std::uint8_t lead = bytes[0];
    if (lead < 0x80) return {utf8_status::valid, lead, 1};
    // C0h and C1h only start overlong forms; F8h and up nothing at all.
    const std::size_t length = lead >= 0xC2 && lead < 0xE0   ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF8 ? 4
                                                             : 0;
    // Taking one byte here lets a caller move past the bad lead and try again at the next byte.
    if (length == 0) return {utf8_status::invalid, 0, 1};
    // The mask drops the length marker from the lead byte: 7Fh >> 2 keeps five bits, >> 3 four and
    // >> 4 three.
    char32_t code_point = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        // The bytes before k have already been checked, so E2h 96h alone is incomplete, but E2h
        // 41h is invalid at once.
        if (k >= bytes.size()) return {utf8_status::incomplete, 0, 0};
        // The byte that broke the sequence is not taken: after E2h 41h the next call can still
        // read the 41h as 'A'.
        if ((bytes[k] & 0xC0) != 0x80) return {utf8_status::invalid, 0, 1};
        code_point = (code_point << 6) | (bytes[k] & 0x3F);
    }
    return {utf8_status::valid, code_point, length};
}

}  // namespace platform
