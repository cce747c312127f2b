// A terminal that draws pixels, for the tests: what its screen shows after a
// stream of bytes, pixel by pixel. Sixel images (DEC's DCS ... q ... ST,
// each with registers of its own, as xterm keeps them by default) drawn at
// the cursor's cell; the cursor moved by CSI row ; column H; CSI 2J clears;
// other CSI sequences are passed over. Anything else it cannot read is
// noted in `error`.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test_pixels {

// A colour as sixel gives it: red, green, blue in whole percent; -1: never drawn.
struct percent_colour {
    int r = -1, g = -1, b = -1;
    friend bool operator==(const percent_colour&, const percent_colour&) = default;
};

struct painted_box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // [x0, x1] x [y0, y1]
    bool empty() const { return x1 < x0; }
    void add(int x, int y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
};

class sixel_screen {
public:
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
                std::size_t j = i + 2;
                while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e)) ++j;
                if (j >= bytes.size()) return fail("a CSI sequence cut short");
                csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
                i = j + 1;
            } else if (bytes[i + 1] == 'P') {
                const std::size_t end = bytes.find("\x1b\\", i);
                if (end == std::string_view::npos) return fail("a DCS string without its end");
                sixel(bytes.substr(i + 2, end - i - 2));
                i = end + 2;
            } else {
                return fail("an escape sequence it does not know");
            }
        }
    }

    percent_colour at(int x, int y) const {
        return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
    }
    int width() const { return width_; }
    int height() const { return height_; }
    // The box of the pixels painted since the last call, and the images.
    painted_box take_painted() {
        painted_box p = painted_;
        painted_ = {};
        return p;
    }
    int images = 0;
    int most_registers_in_an_image = 0;
    std::string error;

private:
    void fail(const std::string& what) {
        if (error.empty()) error = what;
    }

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
        if (!any && n.size() == 1) n.clear();
        return n;
    }

    void csi(std::string_view parameters, char final) {
        if (final == 'H') {
            const std::vector<int> n = numbers(parameters);
            row_ = n.size() > 0 && n[0] > 0 ? n[0] - 1 : 0;
            column_ = n.size() > 1 && n[1] > 0 ? n[1] - 1 : 0;
        } else if (final == 'J' && parameters == "2") {
            std::fill(pixels_.begin(), pixels_.end(), percent_colour{});
        }
    }

    void sixel(std::string_view body) {
        const std::size_t q = body.find('q');
        if (q == std::string_view::npos) return fail("a DCS string that is no sixel");
        const std::vector<int> p = numbers(body.substr(0, q));
        if (p.size() < 2 || p[1] != 1) return fail("a sixel image that is not transparent (P2 = 1)");
        ++images;
        std::array<percent_colour, 1024> registers{};
        std::array<bool, 1024> defined{};
        int defined_count = 0;
        const int origin_x = column_ * cw_, origin_y = row_ * ch_;
        int x = 0, y = 0, current = -1;
        std::size_t i = q + 1;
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
                if (r.size() < 2 || r[0] != 1 || r[1] != 1) return fail("raster attributes of another aspect than 1:1");
            } else if (c == '#') {
                ++i;
                const std::vector<int> n = number_run(i);
                if (n.empty() || n[0] < 0 || n[0] >= 1024) return fail("a colour register out of range");
                if (n.size() == 1) {
                    if (!defined[static_cast<std::size_t>(n[0])]) return fail("a register used before it is defined");
                    current = n[0];
                } else {
                    if (n.size() != 5 || n[1] != 2 || n[2] > 100 || n[3] > 100 || n[4] > 100)
                        return fail("a register defined other than in RGB percent");
                    if (!defined[static_cast<std::size_t>(n[0])]) ++defined_count;
                    defined[static_cast<std::size_t>(n[0])] = true;
                    registers[static_cast<std::size_t>(n[0])] = {n[2], n[3], n[4]};
                    current = n[0];
                }
            } else if (c == '!') {
                ++i;
                const std::vector<int> n = number_run(i);
                if (n.size() != 1 || i >= body.size() || body[i] < '?' || body[i] > '~')
                    return fail("a repeat without its count or sixel");
                paint(body[i] - '?', n[0], x, y, origin_x, origin_y, current, registers);
                x += n[0];
                ++i;
            } else if (c >= '?' && c <= '~') {
                paint(c - '?', 1, x, y, origin_x, origin_y, current, registers);
                ++x;
                ++i;
            } else if (c == '$') {
                x = 0;
                ++i;
            } else if (c == '-') {
                x = 0;
                y += 6;
                ++i;
            } else {
                return fail("a byte sixel does not know");
            }
        }
        most_registers_in_an_image = std::max(most_registers_in_an_image, defined_count);
    }

    void paint(int bits, int count, int x, int y, int origin_x, int origin_y, int current,
               const std::array<percent_colour, 1024>& registers) {
        if (bits == 0) return;
        if (current < 0) return fail("a sixel drawn before a register is chosen");
        for (int k = 0; k < 6; ++k) {
            if (!(bits & (1 << k))) continue;
            for (int n = 0; n < count; ++n) {
                const int px = origin_x + x + n, py = origin_y + y + k;
                if (px >= width_ || py >= height_) return fail("a pixel beyond the screen");
                pixels_[static_cast<std::size_t>(py) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(px)] =
                    registers[static_cast<std::size_t>(current)];
                painted_.add(px, py);
            }
        }
    }

    int columns_, rows_, cw_, ch_;
    int width_, height_;
    std::vector<percent_colour> pixels_;
    int row_ = 0, column_ = 0;
    painted_box painted_;
};

}  // namespace test_pixels
