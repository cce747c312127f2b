// A terminal that draws pixels, for the tests: what its screen shows after a
// stream of bytes, pixel by pixel. Sixel images (DEC's DCS ... q ... ST,
// each with registers of its own, as xterm keeps them by default) drawn at
// the cursor's cell, or with registers shared among them after CSI ? 1070 l
// (xterm's); the cursor moved by CSI row ; column H; CSI 2J clears;
// other CSI sequences are passed over. Anything else it cannot read is
// noted in `error`.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace test_pixels {

// A colour as sixel gives it: red, green, blue in whole percent; -1: never drawn.
struct percent_colour {
    // -1 lies outside the 0 to 100 that sixel() accepts, so an undrawn pixel cannot compare equal
    // to a drawn one, black included.
    int r = -1, g = -1, b = -1;
    friend bool operator==(const percent_colour&, const percent_colour&) = default;
};

// Both ends are inclusive. The box starts inside out, so the first add() sets all four sides:
// add(5, 7) gives [5, 5] x [7, 7]. add() moves both axes together, which is why empty() need only
// look at x.
struct painted_box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // [x0, x1] x [y0, y1]
    bool empty() const { return x1 < x0; }
    void add(int x, int y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
};

// feed() cuts the stream into sequences: csi() moves the cursor or clears, sixel() decodes an
// image and paint() writes its pixels. Cursor, registers and pixels last from one feed() to the
// next, but a sequence must be whole within one call. After the first error nothing more is read.
class sixel_screen {
public:
    // The pixel count is taken from width_ and height_, which must therefore stay declared before
    // pixels_: members are initialised in the order of declaration.
    sixel_screen(int columns, int rows, int cell_width, int cell_height)
        : columns_(columns),
          rows_(rows),
          cw_(cell_width),
          ch_(cell_height),
          width_(columns * cell_width),
          height_(rows * cell_height),
          pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) {}

    // Reads `bytes`; what each image painted is added to painted().
    void feed(std::string_view bytes) {
        std::size_t i = 0;
        while (i < bytes.size() && error.empty()) {
            if (bytes[i] != '\x1b') {
                ++i;  // text: none is expected, and it draws no pixel
                continue;
            }
            if (i + 1 >= bytes.size()) return fail("an escape at the end");
            if (bytes[i + 1] == '[') {
                // The first byte in 0x40 to 0x7e is the final one; what stands before it is
                // parameters. ESC [ 3 ; 5 H reaches csi() as "3;5" and 'H'.
                std::size_t j = i + 2;
                while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e)) ++j;
                if (j >= bytes.size()) return fail("a CSI sequence cut short");
                csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
                i = j + 1;
            } else if (bytes[i + 1] == 'P') {
                // The body handed on leaves out both the two bytes that open the string and the
                // two that end it.
                const std::size_t end = bytes.find("\x1b\\", i);
                if (end == std::string_view::npos) return fail("a DCS string without its end");
                sixel(bytes.substr(i + 2, end - i - 2));
                i = end + 2;
            } else {
                return fail("an escape sequence it does not know");
            }
        }
    }

    // Pixels lie row after row. The caller must keep x in [0, width()) and y in [0, height()), as
    // the index is not checked.
    percent_colour at(int x, int y) const {
        return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                       static_cast<std::size_t>(x)];
    }
    int width() const { return width_; }
    int height() const { return height_; }
    // The box of the pixels painted since the last call, and the images.
    painted_box take_painted() {
        painted_box p = painted_;
        // A fresh box is the inside-out one, so a second call with no painting between answers an
        // empty box.
        painted_ = {};
        return p;
    }
    // Counted once the header is accepted, so an image that fails later in its body is included.
    // take_painted() does not reset it.
    int images = 0;
    // Counts registers newly defined during one image. With shared registers, one defined by an
    // earlier image is not counted again when it is redefined.
    int most_registers_in_an_image = 0;
    std::string error;

private:
    // Keeps the first message, the one nearest the cause. Returning void lets callers leave with
    // `return fail(...)`.
    void fail(const std::string& what) {
        if (error.empty()) error = what;
    }

    // Splits at ';' with an empty place read as 0: "1;;3" gives {1, 0, 3}. Other characters are
    // skipped, so "?25" gives {25}.
    static std::vector<int> numbers(std::string_view text) {
        std::vector<int> n{0};
        bool any = false;
        for (const char c : text) {
            if (c == ';') {
                n.push_back(0);
            } else if (c >= '0' && c <= '9') {
                n.back() = n.back() * 10 + (c - '0');
                any = true;
            }
        }
        // No digit and no ';' gives an empty list, which lets callers tell a number left out from
        // a 0 written out.
        if (!any && n.size() == 1) n.clear();
        return n;
    }

    void csi(std::string_view parameters, char final) {
        if (final == 'H') {
            const std::vector<int> n = numbers(parameters);
            // The sequence counts from 1 and the cursor here from 0; a missing or zero number
            // means the first. "3;5" gives row 2, column 4, and no parameters at all give the top
            // left cell.
            row_ = n.size() > 0 && n[0] > 0 ? n[0] - 1 : 0;
            column_ = n.size() > 1 && n[1] > 0 ? n[1] - 1 : 0;
        } else if (final == 'J' && parameters == "2") {
            // Only the pixels go: the cursor, the shared registers and the box of painted pixels
            // stay as they were.
            std::fill(pixels_.begin(), pixels_.end(), percent_colour{});
        } else if (parameters == "?1070") {
            // Each picture's registers its own (h), or shared among them (l).
            shared_ = final == 'l';
        }
    }

    // Reads the parameters before 'q', then walks the data byte by byte. x and y run in pixels
    // from the image's own corner; each branch moves `i` past what it has read, or fails.
    void sixel(std::string_view body) {
        const std::size_t q = body.find('q');
        if (q == std::string_view::npos) return fail("a DCS string that is no sixel");
        const std::vector<int> p = numbers(body.substr(0, q));
        // With P2 = 1 a zero bit leaves the pixel beneath it alone, and that is the one way
        // paint() works.
        if (p.size() < 2 || p[1] != 1) return fail("a sixel image that is not transparent (P2 = 1)");
        ++images;
        // Made anew for each image, so without sharing an image must define every register it
        // uses, even if the image before it defined the same ones.
        std::array<percent_colour, 1024> own{};
        std::array<bool, 1024> own_defined{};
        // References, not copies: in shared mode the definitions below are written to the members
        // and outlast this image.
        std::array<percent_colour, 1024>& registers = shared_ ? shared_registers_ : own;
        std::array<bool, 1024>& defined = shared_ ? shared_defined_ : own_defined;
        int defined_count = 0;
        // With cells 10 pixels wide, cursor column 4 puts the left edge at pixel 40.
        const int origin_x = column_ * cw_, origin_y = row_ * ch_;
        // -1 means that no register is chosen yet; paint() refuses to draw then.
        int x = 0, y = 0, current = -1;
        std::size_t i = q + 1;
        // Takes the digits and ';' from `at` on and leaves `at` on the first byte after them. The
        // calls below pass `i` itself, so they also advance the main loop.
        auto number_run = [&](std::size_t& at) {
            std::size_t from = at;
            while (at < body.size() && ((body[at] >= '0' && body[at] <= '9') || body[at] == ';')) ++at;
            return numbers(body.substr(from, at - from));
        };
        while (i < body.size() && error.empty()) {
            const char c = body[i];
            if (c == '"') {
                ++i;
                const std::vector<int> r = number_run(i);
                // Only the aspect is checked. A width and height given after it are accepted but
                // do not bound what is drawn.
                if (r.size() < 2 || r[0] != 1 || r[1] != 1)
                    return fail("raster attributes of another aspect than 1:1");
            } else if (c == '#') {
                ++i;
                const std::vector<int> n = number_run(i);
                if (n.empty() || n[0] < 0 || n[0] >= 1024) return fail("a colour register out of range");
                // A lone number chooses a register, more numbers define it and choose it as well:
                // "#5;2;100;0;0" makes register 5 full red and current, and a later "#5" returns
                // to it.
                if (n.size() == 1) {
                    if (!defined[static_cast<std::size_t>(n[0])])
                        return fail("a register used before it is defined");
                    current = n[0];
                } else {
                    if (n.size() != 5 || n[1] != 2 || n[2] > 100 || n[3] > 100 || n[4] > 100)
                        return fail("a register defined other than in RGB percent");
                    // Checked before the flag is set, so defining a register twice in one image
                    // counts once.
                    if (!defined[static_cast<std::size_t>(n[0])]) ++defined_count;
                    defined[static_cast<std::size_t>(n[0])] = true;
                    registers[static_cast<std::size_t>(n[0])] = {n[2], n[3], n[4]};
                    current = n[0];
                }
            } else if (c == '!') {
                ++i;
                const std::vector<int> n = number_run(i);
                // The count must be a single number with a sixel byte right behind it: "!12~" is
                // twelve full columns. The bounds test comes before body[i] is read, since the run
                // may end the body.
                if (n.size() != 1 || i >= body.size() || body[i] < '?' || body[i] > '~')
                    return fail("a repeat without its count or sixel");
                // Sixel bytes start at '?', 63, so '~', 126, gives 63: all six bits. paint() gets
                // x by value, and the step to the right is made here.
                paint(body[i] - '?', n[0], x, y, origin_x, origin_y, current, registers);
                x += n[0];
                ++i;
            } else if (c >= '?' && c <= '~') {
                paint(c - '?', 1, x, y, origin_x, origin_y, current, registers);
                ++x;
                ++i;
            } else if (c == '$') {
                // Back to the left edge of the same band, so that another colour can be laid over
                // it.
                x = 0;
                ++i;
            } else if (c == '-') {
                x = 0;
                // One sixel column is six pixels high, so the next band starts six lower.
                y += 6;
                ++i;
            } else {
                // Line breaks and spaces end up here too; the data must hold none.
                return fail("a byte sixel does not know");
            }
        }
        // Also reached when paint() has failed, since that ends the loop rather than this method.
        most_registers_in_an_image = std::max(most_registers_in_an_image, defined_count);
    }

    // Bit 0 is the top pixel of the column: 'A' is 65 - 63 = 2, bit 1 alone, and paints only the
    // second pixel down.
    void paint(int bits, int count, int x, int y, int origin_x, int origin_y, int current,
               const std::array<percent_colour, 1024>& registers) {
        // Blank columns return before the checks below, so they may come before a register is
        // chosen or run past the screen's edge.
        if (bits == 0) return;
        if (current < 0) return fail("a sixel drawn before a register is chosen");
        for (int k = 0; k < 6; ++k) {
            if (!(bits & (1 << k))) continue;
            for (int n = 0; n < count; ++n) {
                const int px = origin_x + x + n, py = origin_y + y + k;
                // Checked for each set bit only, so a last band may hang over the bottom as long
                // as its lower bits are zero. Pixels drawn before the failing one stay.
                if (px >= width_ || py >= height_) return fail("a pixel beyond the screen");
                pixels_[static_cast<std::size_t>(py) * static_cast<std::size_t>(width_) +
                        static_cast<std::size_t>(px)] = registers[static_cast<std::size_t>(current)];
                painted_.add(px, py);
            }
        }
    }

    int columns_, rows_, cw_, ch_;
    int width_, height_;
    std::vector<percent_colour> pixels_;
    // In cells from 0. Drawing an image does not move it, so the next one lands on the same cell
    // unless a CSI H comes between.
    int row_ = 0, column_ = 0;
    painted_box painted_;
    bool shared_ = false;
    // Neither clearing the screen nor switching sharing off empties these; switching it on again
    // finds the earlier definitions.
    std::array<percent_colour, 1024> shared_registers_{};
    std::array<bool, 1024> shared_defined_{};
};

}  // namespace test_pixels

namespace test_pixels {

// A terminal of the kitty graphics protocol, for the tests: the pictures it
// holds (their pixels, 8-bit red, green, blue) and where each is placed, from
// the APC G commands in a stream of bytes; `inflate` undoes o=z. Every
// command must be quiet (q=2) and chunks hold at most 4096 bytes.
class kitty_screen {
public:
    using inflater = std::vector<std::uint8_t> (*)(const std::vector<std::uint8_t>&, std::size_t size);
    // Called only for pictures sent with o=z, and told the unpacked size to expect, width x height
    // x 3.
    explicit kitty_screen(inflater inflate) : inflate_(inflate) {}

    // `rgb` holds width x height x 3 bytes, row by row; finish() checks this before storing. An
    // image has one placement: placing it again moves it.
    struct image {
        int width = 0, height = 0;
        std::vector<std::uint8_t> rgb;
        bool placed = false;
        int column = 0, row = 0, columns = 0, rows = 0;  // the placement, cells from 0
    };

    // Only cursor moves and graphics commands have an effect. Each sequence must be whole within
    // one call, while the chunks of one picture may be spread over several.
    void feed(std::string_view bytes) {
        std::size_t i = 0;
        while (i < bytes.size() && error.empty()) {
            if (bytes[i] != '\x1b') {
                ++i;
                continue;
            }
            if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
                std::size_t j = i + 2;
                while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e)) ++j;
                if (j >= bytes.size()) return fail("a CSI sequence cut short");
                if (bytes[j] == 'H') {
                    // A copy, because sscanf needs a terminating zero and a string_view has none.
                    const std::string p(bytes.substr(i + 2, j - i - 2));
                    // sscanf leaves alone what it does not find, so these are the defaults: "5"
                    // gives row 4, column 0, and an empty parameter the top left cell.
                    int r = 1, c = 1;
                    std::sscanf(p.c_str(), "%d;%d", &r, &c);
                    row_ = r - 1;
                    column_ = c - 1;
                }
                i = j + 1;
            } else if (i + 1 < bytes.size() && bytes[i + 1] == '_') {
                const std::size_t end = bytes.find("\x1b\\", i);
                if (end == std::string_view::npos) return fail("an APC string without its end");
                command(bytes.substr(i + 2, end - i - 2));
                i = end + 2;
            } else {
                return fail("an escape sequence it does not know");
            }
        }
    }

    std::map<std::uint32_t, image> images;
    // Counts APC strings starting with G, so a picture sent in three chunks adds three.
    std::size_t commands = 0;
    std::string error;

private:
    void fail(const std::string& what) {
        if (error.empty()) error = what;
    }

    // Gathers six bits a character and puts out a byte whenever eight are there: "TWFu" gives 77,
    // 97, 110. It stops at '=' and drops bits left over, so "TQ==" gives 77 alone. `ok` is only
    // ever set to false; the caller starts it as true.
    static std::vector<std::uint8_t> from_base64(std::string_view text, bool& ok) {
        std::vector<std::uint8_t> out;
        std::uint32_t v = 0;
        int bits = 0;
        for (const char c : text) {
            int d;
            if (c >= 'A' && c <= 'Z')
                d = c - 'A';
            else if (c >= 'a' && c <= 'z')
                d = c - 'a' + 26;
            else if (c >= '0' && c <= '9')
                d = c - '0' + 52;
            else if (c == '+')
                d = 62;
            else if (c == '/')
                d = 63;
            else if (c == '=')
                break;
            else {
                ok = false;
                return out;
            }
            // Used bits are not masked off. They move up and out of the unsigned value, and the
            // cast below keeps only the low eight.
            v = (v << 6) | static_cast<std::uint32_t>(d);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out.push_back(static_cast<std::uint8_t>(v >> bits));
            }
        }
        return out;
    }

    // Splits one command into keys and payload. A command complete in itself goes straight to
    // finish(); a chunked one keeps its keys in pending_ and gathers data_ until the chunk with
    // m=0.
    void command(std::string_view body) {
        if (body.empty() || body[0] != 'G') return fail("an APC string that is no graphics command");
        ++commands;
        const std::size_t semicolon = body.find(';');
        // The length is one less than the semicolon's position because the G is left out:
        // "Gm=1;AAAA" has its semicolon at 4 and gives "m=1".
        const std::string_view control =
            body.substr(1, semicolon == std::string_view::npos ? body.npos : semicolon - 1);
        const std::string_view payload =
            semicolon == std::string_view::npos ? std::string_view{} : body.substr(semicolon + 1);
        // The limit is on the base64 text of a single chunk, not on the joined or decoded data.
        if (payload.size() > 4096) return fail("a chunk of more than 4096 bytes");
        std::map<std::string, std::string> keys;
        std::size_t at = 0;
        while (at < control.size()) {
            std::size_t comma = control.find(',', at);
            if (comma == std::string_view::npos) comma = control.size();
            const std::string_view pair = control.substr(at, comma - at);
            const std::size_t eq = pair.find('=');
            if (eq == std::string_view::npos) return fail("a key without a value");
            // A key given twice keeps its last value.
            keys[std::string(pair.substr(0, eq))] = std::string(pair.substr(eq + 1));
            at = comma + 1;
        }
        // Tested before q, since later chunks carry no q of their own and take the first one's
        // keys.
        if (continuing_) {
            // A chunk after the first: m alone.
            if (keys.size() != 1 || !keys.count("m")) return fail("a later chunk with keys besides m");
            data_ += payload;
            // Any other value of m leaves the picture open for more chunks.
            if (keys["m"] == "0") finish();
            return;
        }
        if (keys["q"] != "2") return fail("a command that is not quiet (q=2)");
        // number() and finish() read their keys from here, so it must be set before finish() is
        // called.
        pending_ = keys;
        data_ = std::string(payload);
        if (keys.count("m") && keys["m"] == "1") {
            continuing_ = true;
            return;
        }
        finish();
    }

    // `otherwise` stands in for a key that is absent. One that is present but no number reads as
    // 0, as atoi has it.
    int number(const std::string& key, int otherwise = 0) {
        return pending_.count(key) ? std::atoi(pending_[key].c_str()) : otherwise;
    }

    // Carries out the command held in pending_ and data_. The chunk state is dropped first, so
    // that every way out leaves it closed.
    void finish() {
        continuing_ = false;
        const std::string action = pending_.count("a") ? pending_["a"] : "t";
        const auto id = static_cast<std::uint32_t>(number("i"));
        bool ok = true;
        // Decoded only after joining, so a chunk may end in the middle of a group of four
        // characters.
        std::vector<std::uint8_t> data = from_base64(data_, ok);
        if (!ok) return fail("a payload that is no base64");
        if (action == "t" || action == "f") {
            // An absent f counts as 32, which fails: f=24 has to be written out.
            if (number("f", 32) != 24) return fail("pixels other than 24-bit RGB");
            // The size of the pixels sent: the whole picture for "t", only the edited rectangle
            // for "f".
            const int w = number("s"), h = number("v");
            const std::size_t size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3;
            if (pending_.count("o")) {
                if (pending_["o"] != "z") return fail("a compression other than zlib");
                data = inflate_(data, size);
            }
            // The copies below rely on this size. A 2 x 3 picture must come to exactly 18 bytes.
            if (data.size() != size) return fail("a payload of the wrong size");
            if (action == "t") {
                // An id already held is replaced whole, and its placement is lost until the next
                // "p".
                images[id] = image{.width = w,
                                   .height = h,
                                   .rgb = data,
                                   .placed = false,
                                   .column = 0,
                                   .row = 0,
                                   .columns = 0,
                                   .rows = 0};
                return;
            }
            if (!images.count(id)) return fail("a frame for a picture it does not hold");
            // Here r is the number of the frame; in a placement the same key counts rows.
            if (number("r") != 1) return fail("a frame other than the first edited");
            image& im = images[id];
            const int x0 = number("x"), y0 = number("y");
            // Keeps every row copied below inside the picture's own bytes.
            if (x0 < 0 || y0 < 0 || x0 + w > im.width || y0 + h > im.height)
                return fail("a frame edit beyond the picture");
            // Row by row, as the rectangle may be narrower than the picture. In a picture 4 wide,
            // an edit at x 1, y 2 starts at byte (2 * 4 + 1) * 3 = 27.
            for (int y = 0; y < h; ++y)
                std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(y * w * 3), w * 3,
                            im.rgb.begin() + static_cast<std::ptrdiff_t>(((y0 + y) * im.width + x0) * 3));
        } else if (action == "p") {
            if (!images.count(id)) return fail("a placement of a picture it does not hold");
            image& im = images[id];
            im.placed = true;
            // The place comes from the last cursor move, so that move must come before this
            // command in the stream.
            im.column = column_;
            im.row = row_;
            im.columns = number("c");
            im.rows = number("r");
        } else if (action == "d") {
            if (pending_["d"] == "I")
                images.erase(id);
            else
                return fail("a deletion other than by id with its data");
        } else {
            fail("an action it does not know: " + action);
        }
    }

    inflater inflate_;
    bool continuing_ = false;
    // Keys of the command being gathered, taken from its first chunk.
    std::map<std::string, std::string> pending_;
    std::string data_;
    int row_ = 0, column_ = 0;
};

}  // namespace test_pixels

namespace test_pixels {

// A terminal of iTerm2's inline images, for the tests: its screen's pixels
// (8-bit red, green, blue; 0 where nothing was drawn) after a stream of
// bytes. An image (OSC 1337 ; File=inline=1;size=N;width=Wpx;height=Hpx;
// preserveAspectRatio=0 : base64 BEL) is drawn 1:1 from the cursor's cell;
// its size must be its PNG's, as `decode` (PNG to pixels) finds it.
class iterm_screen {
public:
    using decoder = std::vector<std::uint8_t> (*)(const std::vector<std::uint8_t>& png, int& width,
                                                  int& height);
    // The bytes of rgb_ start at zero, which is how an undrawn pixel reads; drawn black looks the
    // same.
    iterm_screen(int columns, int rows, int cell_width, int cell_height, decoder decode)
        : cw_(cell_width),
          ch_(cell_height),
          width_(columns * cell_width),
          height_(rows * cell_height),
          rgb_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3),
          decode_(decode) {}

    // Only CSI H and OSC strings have an effect; text and other CSI sequences are passed over. The
    // first error stops this call and all later ones.
    void feed(std::string_view bytes) {
        std::size_t i = 0;
        while (i < bytes.size() && error.empty()) {
            if (bytes[i] != '\x1b') {
                ++i;
                continue;
            }
            if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
                std::size_t j = i + 2;
                while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e)) ++j;
                if (j >= bytes.size()) return fail("a CSI sequence cut short");
                if (bytes[j] == 'H') {
                    const std::string p(bytes.substr(i + 2, j - i - 2));
                    int r = 1, c = 1;
                    std::sscanf(p.c_str(), "%d;%d", &r, &c);
                    row_ = r - 1;
                    column_ = c - 1;
                }
                i = j + 1;
            } else if (i + 1 < bytes.size() && bytes[i + 1] == ']') {
                const std::size_t end = bytes.find('\a', i);
                if (end == std::string_view::npos) return fail("an OSC string without its BEL");
                image(bytes.substr(i + 2, end - i - 2));
                i = end + 1;
            } else {
                return fail("an escape sequence it does not know");
            }
        }
    }

    // Points at three bytes, red, green and blue, inside the screen's own buffer. They change with
    // later drawing and last no longer than the screen. x and y must lie on it.
    const std::uint8_t* at(int x, int y) const {
        return rgb_.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                              static_cast<std::size_t>(x)) *
                                 3;
    }
    // Counted after the data has been decoded and its size agreed, but before the place on the
    // screen is checked.
    int images = 0;
    std::string error;

private:
    void fail(const std::string& what) {
        if (error.empty()) error = what;
    }

    // Checks the arguments, decodes base64 and then PNG, compares the sizes told with those found,
    // and copies the pixels in only when all agree, so a refused image leaves the screen
    // untouched.
    void image(std::string_view body) {
        const std::string_view lead = "1337;File=";
        if (body.substr(0, lead.size()) != lead) return fail("an OSC string that is no inline image");
        // The first colon ends the arguments; base64 has none of its own.
        const std::size_t colon = body.find(':');
        if (colon == std::string_view::npos) return fail("an inline image without its data");
        std::map<std::string, std::string> keys;
        std::string_view args = body.substr(lead.size(), colon - lead.size());
        while (!args.empty()) {
            // find() answers npos for the last argument, and min() turns that into the length
            // left. The same cap below keeps remove_prefix() within the view.
            const std::size_t semicolon = std::min(args.find(';'), args.size());
            const std::string_view pair = args.substr(0, semicolon);
            const std::size_t eq = pair.find('=');
            if (eq == std::string_view::npos) return fail("an argument without a value");
            keys[std::string(pair.substr(0, eq))] = std::string(pair.substr(eq + 1));
            args.remove_prefix(std::min(args.size(), semicolon + 1));
        }
        // A missing key reads as an empty string here and so fails like a wrong one.
        if (keys["inline"] != "1" || keys["preserveAspectRatio"] != "0")
            return fail("an image not inline, or kept to its aspect");
        std::vector<std::uint8_t> png;
        std::uint32_t v = 0;
        int bits = 0;
        for (const char c : body.substr(colon + 1)) {
            int d = -1;
            if (c >= 'A' && c <= 'Z')
                d = c - 'A';
            else if (c >= 'a' && c <= 'z')
                d = c - 'a' + 26;
            else if (c >= '0' && c <= '9')
                d = c - '0' + 52;
            else if (c == '+')
                d = 62;
            else if (c == '/')
                d = 63;
            else if (c == '=')
                break;
            else
                return fail("data that is no base64");
            v = (v << 6) | static_cast<std::uint32_t>(d);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                png.push_back(static_cast<std::uint8_t>(v >> bits));
            }
        }
        // The size is that of the decoded bytes, not of the base64 text, and is compared as text:
        // "077" does not match 77.
        if (std::to_string(png.size()) != keys["size"]) return fail("a size that is not the data's");
        int w = 0, h = 0;
        const std::vector<std::uint8_t> rgb = decode_(png, w, h);
        if (rgb.empty()) return fail("data that is no PNG");
        // The unit is part of the comparison: a picture 20 wide needs "20px", and a bare "20",
        // which would count cells, fails.
        if (keys["width"] != std::to_string(w) + "px" || keys["height"] != std::to_string(h) + "px")
            return fail("an image drawn at another size than its own");
        ++images;
        const int x0 = column_ * cw_, y0 = row_ * ch_;
        if (x0 + w > width_ || y0 + h > height_) return fail("an image beyond the screen");
        // With cells 10 wide, a picture 25 wide is refused even where it fits on the screen.
        if (w % cw_ != 0 || h % ch_ != 0) return fail("an image of part of a cell");
        // Source rows are w pixels apart and screen rows width_, so each row is copied by itself.
        // On a screen 80 wide, x0 = 10 and y0 = 2 start at byte (2 * 80 + 10) * 3 = 510.
        for (int y = 0; y < h; ++y)
            std::copy_n(rgb.begin() + static_cast<std::ptrdiff_t>(y * w * 3), w * 3,
                        rgb_.begin() + static_cast<std::ptrdiff_t>(((y0 + y) * width_ + x0) * 3));
    }

    int cw_, ch_, width_, height_;
    std::vector<std::uint8_t> rgb_;
    decoder decode_;
    // The cell of the next image's top left corner, from 0. It stays put after drawing.
    int row_ = 0, column_ = 0;
};

}  // namespace test_pixels
