// Code page 437, the PC's character set, to and from Unicode, and the one
// UTF-8 decoder of the displays (typed text arrives as UTF-8 on every host).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The Unicode code point code page 437 shows for a character byte (the
// pictures of bytes 0 to 31 and 127 included; byte 0 shows as a space).
char32_t cp437_to_unicode(std::uint8_t c);
// The same as UTF-8 (one to three bytes).
std::string_view cp437_to_utf8(std::uint8_t c);
void append_utf8(std::string& out, char32_t code_point);

// The byte at 20h to FFh that shows `code_point`, if there is one.
std::optional<std::uint8_t> unicode_to_cp437(char32_t code_point);

// The first UTF-8 character of some bytes. Invalid: a stray continuation
// byte, a lead byte that starts no shortest form, or a lead byte cut short by
// one that does not continue it; it takes one byte. Incomplete: the bytes end
// before the character does (more may come); it takes none.
enum class utf8_status { valid, invalid, incomplete };
struct utf8_character {
    utf8_status status;
    char32_t code_point;  // when valid
    std::size_t length;   // bytes taken: 1 to 4, or 0 when incomplete
};
utf8_character decode_utf8(std::span<const std::uint8_t> bytes);

}  // namespace platform
