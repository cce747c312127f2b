#include "terminal_keys.h"

#include <optional>
#include <span>

#include "cp437.h"
#include "scan_codes.h"

namespace platform::term {

namespace {

// CSI sequences are short; anything longer is not a key and goes.
constexpr std::size_t longest_sequence = 32;

// An application program command longer than this is not an answer.
constexpr std::size_t longest_command = 256;

// Whether "ESC [ params final" is a terminal's answer to a question (asked
// before the picture went up, come after the wait for it) rather than a
// key: device attributes (ESC [ ? ... c, ESC [ > ... c, ESC [ = ... c,
// CTerm's own ESC [ < ... c),
// window and cell sizes (ESC [ ... t), the sixel graphics attributes
// (ESC [ ? ... S) and a mode's report (ESC [ ? ... $ y). No key is sent so.
bool is_terminal_answer(std::span<const std::uint8_t> params, std::uint8_t final) {
    const std::uint8_t marker = params.empty() ? 0 : params.front();
    const bool is_private = marker == '?' || marker == '>' || marker == '=' || marker == '<';
    const bool dollar = !params.empty() && params.back() == '$';
    return (final == 'c' && is_private) || final == 't' || (final == 'S' && marker == '?') ||
           (final == 'y' && dollar);
}

// The scan code of "ESC [ n ~".
int tilde_key(int n) {
    switch (n) {
        case 1:
        case 7:
            return scan::home;
        case 2:
            return scan::insert;
        case 3:
            return scan::del;
        case 4:
        case 8:
            return scan::end;
        case 5:
            return scan::page_up;
        case 6:
            return scan::page_down;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return scan::f1 + (n - 11);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return scan::f1 + 5 + (n - 17);
        case 23:
            return scan::f11;
        case 24:
            return scan::f12;
        default:
            return -1;
    }
}

// The scan code of "ESC [ x" or "ESC O x" ending in a letter.
int letter_key(std::uint8_t final) {
    switch (final) {
        case 'A':
            return scan::up;
        case 'B':
            return scan::down;
        case 'C':
            return scan::right;
        case 'D':
            return scan::left;
        case 'E':
            return scan::centre;
        case 'H':
            return scan::home;
        case 'F':
            return scan::end;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return scan::f1 + (final - 'P');
        case 'Z':
            return scan::back_tab;
        default:
            return -1;
    }
}

// The code page 437 byte DOS queues for a typed character: one from 80h up,
// else '?'. Below 80h a character comes as one byte, never in a longer form
// (an overlong form is no character), and 7Fh would arrive as Ctrl+Backspace.
std::uint8_t typed_byte(char32_t code_point) {
    const std::optional<std::uint8_t> byte = unicode_to_cp437(code_point);
    return byte && *byte >= 0x80 ? *byte : static_cast<std::uint8_t>('?');
}

void plain(std::uint8_t byte, std::vector<std::uint8_t>& out) { out.push_back(byte == 0x7F ? 8 : byte); }

// A key without a name here still arrives, as 0 and scan code 0, so that a
// key the terminal reported is never lost between key_waiting and read_key.
void extended(int code, std::vector<std::uint8_t>& out) {
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(code < 0 ? 0 : code));
}

}  // namespace

void key_decoder::feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    decode(out, false);
}

void key_decoder::flush(std::vector<std::uint8_t>& out) { decode(out, true); }

void key_decoder::decode(std::vector<std::uint8_t>& out, bool final_call) {
    std::size_t i = 0;
    const std::size_t n = held_.size();
    while (i < n) {
        const std::uint8_t b = held_[i];
        if (b == 0x1B) {
            if (i + 1 >= n) {
                if (!final_call) break;
                plain(b, out);
                ++i;
                continue;
            }
            const std::uint8_t kind = held_[i + 1];
            if (kind == 'O') {
                if (i + 2 >= n) {
                    if (!final_call) break;
                    plain(0x1B, out);  // Escape, then O on its own
                    i += 1;
                    continue;
                }
                extended(letter_key(held_[i + 2]), out);
                i += 3;
                continue;
            }
            if (kind == '[') {
                // The Linux console's F1 to F5: ESC [ [ A to E.
                if (i + 2 < n && held_[i + 2] == '[') {
                    if (i + 3 >= n) {
                        if (!final_call) break;
                        plain(0x1B, out);
                        i += 1;
                        continue;
                    }
                    const std::uint8_t f = held_[i + 3];
                    if (f >= 'A' && f <= 'E') extended(scan::f1 + (f - 'A'), out);
                    i += 4;
                    continue;
                }
                std::size_t j = i + 2;
                int first = -1;  // the first parameter
                bool in_first = true;
                while (j < n && held_[j] >= 0x20 && held_[j] <= 0x3F) {
                    const std::uint8_t p = held_[j];
                    if (in_first && p >= '0' && p <= '9')
                        first = (first < 0 ? 0 : first * 10) + (p - '0');
                    else
                        in_first = false;
                    if (first > 1000) first = 1000;
                    ++j;
                }
                if (j >= n) {
                    if (!final_call && j - i < longest_sequence) break;
                    // Unfinished for good: Escape stands alone and the rest are keys.
                    plain(0x1B, out);
                    i += 1;
                    continue;
                }
                const std::uint8_t final = held_[j];
                if (is_terminal_answer(std::span(held_).subspan(i + 2, j - i - 2), final)) {
                    i = j + 1;  // the terminal answering a question, late: no key
                    continue;
                }
                if (final == '~')
                    extended(tilde_key(first), out);
                else if (final >= 0x40 && final <= 0x7E)
                    extended(letter_key(final), out);
                else
                    extended(-1, out);
                i = j + 1;
                continue;
            }
            if (kind == '_') {
                // An application program command: the kitty graphics answer
                // (ESC _ G ... ESC \), which is no key.
                std::size_t end = i + 2;
                while (end < n && end - i < longest_command && held_[end] != 0x07 &&
                       !(held_[end] == 0x1B && end + 1 < n && held_[end + 1] == '\\'))
                    ++end;
                if (end < n && end - i < longest_command) {
                    i = end + (held_[end] == 0x07 ? 1 : 2);
                    continue;
                }
                if (!final_call && end - i < longest_command) break;
                plain(0x1B, out);  // not one after all: Escape, then the keys
                i += 1;
                continue;
            }
            if (kind == 0x1B) {
                plain(0x1B, out);
                i += 1;
                continue;
            }
            // Escape followed by a key (Alt and a key on most terminals).
            plain(0x1B, out);
            i += 1;
            continue;
        }
        if (b >= 0x80) {
            const utf8_character c = decode_utf8(std::span(held_).subspan(i));
            if (c.status == utf8_status::incomplete) {
                if (!final_call) break;
                out.push_back('?');  // cut short: what is held is that one character
                i = n;
                continue;
            }
            // Invalid (a stray byte, a lead byte not continued): '?' for that
            // one byte, and what follows is read again.
            out.push_back(c.status == utf8_status::valid ? typed_byte(c.code_point)
                                                         : static_cast<std::uint8_t>('?'));
            i += c.length;
            continue;
        }
        plain(b, out);
        ++i;
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace platform::term
