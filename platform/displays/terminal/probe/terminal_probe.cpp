/*
 * Builds the question strings sent to a terminal and sorts the bytes that come back into answers
 * and typed keys. A byte-at-a-time state machine holds a sequence from its ESC to its end; a whole
 * one goes to take_answer or take_apc, and what they refuse is released as keys in the order it
 * came. Cursor and register reports are told apart only by counting, so the order of the questions
 * matters, and as the counters are not set back, each round of questions needs a new
 * answer_reader.
 */
#include "terminal_probe.h"

#include <string>

namespace platform::term {

namespace {

constexpr std::uint8_t esc = 0x1b;
// Just above the 999 that probe_query sends the cursor to, so a cursor that really reaches row or
// column 999 still counts as a size.
constexpr int largest_size = 1000;
// Longer numbers are no answer's.
constexpr std::size_t longest_number = 6;

bool sane(int n) { return n >= 1 && n <= largest_size; }
// Pixel sizes and register counts beyond this are no answer's.
constexpr int largest_pixels = 65535;

// A CSI sequence's parts: the private marker (<, =, > or ?; 0 for none),
// its numbers (an empty one as -1), its final byte; nullopt where it has
// intermediate bytes, ':' or a number too long for an answer.
struct csi_sequence {
    std::uint8_t marker = 0;
    std::vector<int> numbers;
    std::uint8_t final = 0;
    bool dollar = false;  // DECRQM's answer: '$' before the final 'y'
};

// Needs at least ESC, [ and a final byte, or the subtraction below wraps; step calls take_answer
// only once those are held. ESC [ ? 1 ; 0 ; 256 S gives marker '?', numbers 1, 0, 256 and final
// 'S'.
std::optional<csi_sequence> parse_csi(std::span<const std::uint8_t> held) {
    csi_sequence seq;
    seq.final = held.back();
    auto body = held.subspan(2, held.size() - 3);  // between ESC [ and the final byte
    if (!body.empty() && body.front() >= '<' && body.front() <= '?') {
        seq.marker = body.front();
        body = body.subspan(1);
    }
    if (seq.final == 'y' && !body.empty() && body.back() == '$') {
        seq.dollar = true;
        body = body.first(body.size() - 1);
    }
    // No body means no numbers at all, while a lone ';' gives two of -1.
    if (body.empty()) return seq;
    int value = -1;
    std::size_t digits = 0;
    for (std::uint8_t b : body) {
        if (b >= '0' && b <= '9') {
            // Six digits keep the value at 999999 or less, so the multiplication below cannot
            // overflow an int.
            if (++digits > longest_number) return std::nullopt;
            value = (value < 0 ? 0 : value * 10) + (b - '0');
        } else if (b == ';') {
            seq.numbers.push_back(value);
            value = -1;
            digits = 0;
        } else {
            return std::nullopt;
        }
    }
    seq.numbers.push_back(value);
    return seq;
}

}  // namespace

std::string_view probe_query() {
    return "\r\xE2\x96\x80\x1b[6n"
           "\x1b[999;999H\x1b[6n"
           "\x1b[18t\x1b[14t\x1b[16t"
           "\x1b[<c"
           "\x1b[c";
}

// The registers now are asked before the most allowed: both answers have the same form, and
// take_answer knows them by which came first.
std::string_view pixel_query() {
    return "\x1b[?1;1;0S\x1b[?1;4;0S\x1b[?2;1;0S\x1b[?1070$p"
           "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
           "\x1b[14t\x1b[16t"
           "\x1b[c"
           "\r\x1b[K";
}

// For a new answer_reader the answer is the first register report, so the count lands in
// colour_registers.
std::string raise_registers_query(int count) { return "\x1b[?1;3;" + std::to_string(count) + "S\x1b[c"; }

void answer_reader::feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& keys) {
    for (std::uint8_t b : bytes) step(b, keys);
}

void answer_reader::flush(std::vector<std::uint8_t>& keys) { release(keys); }

void answer_reader::release(std::vector<std::uint8_t>& keys) {
    keys.insert(keys.end(), held_.begin(), held_.end());
    held_.clear();
    state_ = state::ground;
}

// Each state returns once it has dealt with b. A break means b does not fit the sequence: the tail
// releases what is held, which puts the state back to ground, and reads b again from there. After
// ESC ESC the first is a key and the second begins a new sequence.
void answer_reader::step(std::uint8_t b, std::vector<std::uint8_t>& keys) {
    switch (state_) {
        case state::ground:
            if (b == esc) {
                held_.push_back(b);
                state_ = state::escape;
            } else {
                keys.push_back(b);
            }
            return;
        case state::escape:
            if (b == '[') {
                held_.push_back(b);
                state_ = state::csi;
                return;
            }
            if (b == '_') {
                held_.push_back(b);
                state_ = state::apc;
                return;
            }
            break;  // ESC and a key: both keys
        case state::apc:
            if (b == esc) {
                held_.push_back(b);
                state_ = state::apc_escape;
                return;
            }
            if (b >= 0x20 && b <= 0x7e) {
                held_.push_back(b);
                // Once the string is given up, the state is ground again and the rest of it
                // arrives as ordinary keys.
                if (held_.size() >= longest_apc) release(keys);
                return;
            }
            break;  // a control byte cuts the string short
        case state::apc_escape:
            if (b == '\\') {
                held_.push_back(b);
                if (take_apc()) {
                    held_.clear();
                    state_ = state::ground;
                } else {
                    release(keys);
                }
                return;
            }
            // The ESC begins what follows: the string before it is keys.
            held_.pop_back();
            release(keys);
            // The state is ground again, so this ESC opens a new sequence and b is read as its
            // second byte.
            step(esc, keys);
            step(b, keys);
            return;
        case state::csi:
            if (b >= 0x20 && b <= 0x3f) {  // parameters and intermediates
                held_.push_back(b);
                if (held_.size() >= longest_held) release(keys);
                return;
            }
            if (b >= 0x40 && b <= 0x7e) {
                held_.push_back(b);
                // An arrow key such as ESC [ A gets here too: its final byte is no answer's, so
                // all three bytes go on as keys.
                if (take_answer()) {
                    held_.clear();
                    state_ = state::ground;
                } else {
                    release(keys);
                }
                return;
            }
            break;  // a control byte cuts the sequence short
    }
    release(keys);
    step(b, keys);
}

// The final byte picks the form. Each return of false comes before any change to the answers or
// counters. A sequence of the right form with a value out of range is still taken, but sets
// nothing: CSI 8;0;0t is neither a size nor typing.
bool answer_reader::take_answer() {
    auto seq = parse_csi(held_);
    if (!seq) return false;
    const auto& n = seq->numbers;
    auto all_given = [&] {
        for (int v : n)
            if (v < 0) return false;
        return true;
    };
    switch (seq->final) {
        case 'R':  // CSI row ; column R
            if (seq->marker != 0 || n.size() != 2 || !all_given()) return false;
            ++cursor_reports_;
            // The first report follows the block character, the second the move to the far corner;
            // later ones are taken and ignored. Rows come first in a report, columns in the pair:
            // 40;132 becomes 132 x 40.
            if (cursor_reports_ == 1) {
                if (n[1] == 2) answers_.utf8 = true;
                if (n[1] == 4) answers_.utf8 = false;
            } else if (cursor_reports_ == 2 && sane(n[0]) && sane(n[1])) {
                reported_size_ = std::pair{n[1], n[0]};
            }
            break;
        case 't':  // CSI 8 ; rows ; columns t, CSI 4 (6) ; height ; width t
            if (seq->marker != 0 || n.size() != 3 || !all_given()) return false;
            if (n[0] == 8) {
                if (sane(n[1]) && sane(n[2])) text_area_ = std::pair{n[2], n[1]};
            } else if (n[0] == 4 || n[0] == 6) {
                if (n[1] >= 1 && n[2] >= 1 && n[1] <= largest_pixels && n[2] <= largest_pixels)
                    (n[0] == 4 ? answers_.pixels.text_pixels : answers_.pixels.cell_pixels) =
                        std::pair{n[2], n[1]};
            } else {
                return false;
            }
            break;
        case 'y':  // CSI ? 1070 ; Ps $ y: DECRQM of the private colour registers
            if (!seq->dollar || seq->marker != '?' || n.size() != 2 || n[0] != 1070 || !all_given() ||
                n[1] > 4)
                return false;
            answers_.pixels.private_registers = n[1];
            break;
        case 'S': {  // CSI ? Pi ; Ps ; Pv... S: XTSMGRAPHICS
            if (seq->marker != '?' || n.size() < 2 || !all_given()) return false;
            const bool ok = n[1] == 0;
            if (n[0] == 1 && (n.size() == 3 || !ok)) {
                // A failure is counted too, so that when the first question is refused the second
                // answer still goes to most_colour_registers.
                ++register_reports_;
                if (ok && n[2] >= 1 && n[2] <= largest_pixels)
                    (register_reports_ == 1 ? answers_.pixels.colour_registers
                                            : answers_.pixels.most_colour_registers) = n[2];
            } else if (n[0] == 2 && (n.size() == 4 || !ok)) {
                if (ok && n[2] >= 1 && n[3] >= 1 && n[2] <= largest_pixels && n[3] <= largest_pixels &&
                    !answers_.pixels.sixel_area)
                    answers_.pixels.sixel_area = std::pair{n[2], n[3]};
            } else {
                return false;
            }
            break;
        }
        case 'c':
            if (seq->marker == '<') {
                // CTerm's own attributes (CSI < 0 ; Ps... c): 4 is its
                // pixel operations, sixel among them. Not the device
                // attributes that end the answers: those come after.
                if (n.empty() || n[0] != 0) return false;
                for (std::size_t i = 1; i < n.size(); ++i)
                    if (n[i] == 4) answers_.cterm_pixels = answers_.pixels.sixel = true;
                break;
            }
            answers_.device_attributes = true;
            if (seq->marker == '?') {
                answers_.xterm_like = true;
                answers_.pixels.attributes.clear();
                for (std::size_t i = 1; i < n.size(); ++i)
                    if (n[i] >= 0) answers_.pixels.attributes.push_back(n[i]);
                answers_.pixels.sixel = false;
                for (std::size_t i = 1; i < n.size(); ++i)
                    if (n[i] == 4) answers_.pixels.sixel = true;
            }
            // A CSI ? ... c answer has just set sixel from its own numbers alone; this restores
            // what CTerm's attributes said earlier.
            if (answers_.cterm_pixels) answers_.pixels.sixel = true;
            if (seq->marker == '=' && n.size() >= 5 && n[0] == 67 && n[1] == 84 && n[2] == 101 &&
                n[3] == 114 && n[4] == 109) {
                answers_.cterm = true;
                const int major = n.size() > 5 && n[5] > 0 ? n[5] : 0;
                const int minor = n.size() > 6 && n[6] > 0 ? n[6] : 0;
                // The cap keeps a large minor from running into the major: 1;332 gives 1332,
                // 1;1500 gives 1999.
                answers_.cterm_version = major * 1000 + (minor < 1000 ? minor : 999);
            }
            break;
        default:
            return false;
    }
    // Worked out after each answer taken, so the text area's size wins whichever of the two came
    // first.
    answers_.size = text_area_ ? text_area_ : reported_size_;
    return true;
}

bool answer_reader::take_apc() {
    // ESC _ G keys ; payload ESC \ : the kitty graphics answer to the
    // query's id 31 (i=31), the payload OK or an error.
    const std::string text(held_.begin() + 2, held_.end() - 2);
    if (!text.starts_with("G")) return false;
    const std::size_t semicolon = text.find(';');
    if (semicolon == std::string::npos) return false;
    const std::string keys = text.substr(1, semicolon - 1);
    const std::string payload = text.substr(semicolon + 1);
    bool ours = false;
    std::size_t at = 0;
    // Whole keys are compared, so i=310 does not match. With "i=31,s=1" the first turn sees "i=31"
    // and moves to 5; after the last key, at is one past the size and the loop ends.
    while (at <= keys.size()) {
        std::size_t comma = keys.find(',', at);
        if (comma == std::string::npos) comma = keys.size();
        if (keys.substr(at, comma - at) == "i=31") ours = true;
        at = comma + 1;
    }
    if (!ours || payload.empty()) return false;
    // An error makes this false, which differs from the empty value of a terminal that did not
    // answer.
    answers_.pixels.kitty = payload == "OK";
    return true;
}

}  // namespace platform::term
