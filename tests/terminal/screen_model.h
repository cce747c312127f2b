// A small model of a terminal screen for the tests: it applies the escape
// sequences the terminal display writes (and those tmux's capture-pane -e
// writes) to a grid of cells, so a test can read back what a real terminal
// would show in each cell as the colour of its upper and lower half.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cells.h"
#include "cp437.h"
#include "xterm_colours.h"

namespace screen_model {

// A colour as written: -1 the terminal's default, else 0xRRGGBB (direct) or
// an index (indexed); which one is told by `direct`.
struct colour {
    std::int64_t value = -1;
    bool direct = false;
    friend bool operator==(colour, colour) = default;
};

struct model_cell {
    char32_t glyph = U' ';
    colour fg;
    colour bg;
};

class screen {
public:
    screen(int columns, int rows)
        : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

    model_cell& at(int column, int row) { return cells_[static_cast<std::size_t>(row * columns_ + column)]; }
    const model_cell& at(int column, int row) const {
        return cells_[static_cast<std::size_t>(row * columns_ + column)];
    }
    int column() const { return x_; }
    int row() const { return y_; }

    // The upper and lower pixel of a cell of half blocks, as the display
    // encodes them at `depth` (direct: 0xRRGGBB, where an xterm colour 16 to
    // 255 counts as the colour xterm gives it; indexed: the index, and a
    // 24-bit colour counts as none); -2 when the cell holds something else
    // or a default colour.
    platform::term::cell pixels(int column, int row, platform::term::colour_depth depth) const {
        const model_cell& c = at(column, row);
        const bool direct = depth == platform::term::colour_depth::direct;
        auto value = [direct](colour k) {
            if (k.value < 0 || (!direct && k.direct) || (direct && !k.direct && k.value < 16))
                return 0xFFFFFFFEu;
            if (direct && !k.direct) {
                const auto rgb = platform::term::xterm256_rgb(static_cast<std::uint8_t>(k.value));
                return (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
            }
            return static_cast<std::uint32_t>(k.value);
        };
        switch (c.glyph) {
            case U'\u2580':
                return {value(c.fg), value(c.bg)};
            case U'\u2584':
                return {value(c.bg), value(c.fg)};
            case U'\u2588':
                return {value(c.fg), value(c.fg)};
            case U' ':
                return {value(c.bg), value(c.bg)};
            default:
                return {0xFFFFFFFEu, 0xFFFFFFFEu};
        }
    }

    // The text of a row, trailing spaces removed, as UTF-8.
    std::string text(int row) const {
        std::string out;
        for (int x = 0; x < columns_; ++x) platform::append_utf8(out, at(x, row).glyph);
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }

    void apply(std::string_view bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1B) {
                i = escape(bytes, i);
                continue;
            }
            if (b == '\r') {
                x_ = 0;
                ++i;
                continue;
            }
            if (b == '\n') {
                if (y_ < rows_ - 1) ++y_;
                ++i;
                continue;
            }
            if (b < 0x20) {
                ++i;
                continue;
            }
            // UTF-8
            char32_t cp = b;
            int length = 1;
            if (b >= 0xF0) {
                cp = b & 0x07;
                length = 4;
            } else if (b >= 0xE0) {
                cp = b & 0x0F;
                length = 3;
            } else if (b >= 0xC0) {
                cp = b & 0x1F;
                length = 2;
            }
            for (int k = 1; k < length && i + static_cast<std::size_t>(k) < bytes.size(); ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]) & 0x3F);
            i += static_cast<std::size_t>(length);
            put(cp);
        }
    }

private:
    void put(char32_t cp) {
        model_cell& c = at(x_, y_);
        c.glyph = cp;
        c.fg = fg_;
        c.bg = bg_;
        if (x_ < columns_ - 1) ++x_;  // autowrap off: the last column is written again
    }

    std::size_t escape(std::string_view bytes, std::size_t i) {
        if (i + 1 >= bytes.size()) return bytes.size();
        if (bytes[i + 1] != '[') return i + 2;
        std::size_t j = i + 2;
        bool private_mode = false;
        if (j < bytes.size() && bytes[j] == '?') {
            private_mode = true;
            ++j;
        }
        std::vector<int> params;
        int current = -1;
        while (j < bytes.size() &&
               ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';' || bytes[j] == ':')) {
            if (bytes[j] == ';' || bytes[j] == ':') {
                params.push_back(current);
                current = -1;
            } else {
                current = (current < 0 ? 0 : current * 10) + (bytes[j] - '0');
            }
            ++j;
        }
        params.push_back(current);
        if (j >= bytes.size()) return bytes.size();
        const char final = bytes[j];
        auto param = [&](std::size_t k, int otherwise) {
            return k < params.size() && params[k] >= 0 ? params[k] : otherwise;
        };
        if (private_mode) return j + 1;
        switch (final) {
            case 'H':
                y_ = std::min(rows_ - 1, param(0, 1) - 1);
                x_ = std::min(columns_ - 1, param(1, 1) - 1);
                break;
            case 'C':
                x_ = std::min(columns_ - 1, x_ + param(0, 1));
                break;
            case 'J':
                if (param(0, 0) == 2)
                    for (auto& c : cells_) c = {U' ', {}, bg_};
                break;
            case 'K':
                for (int x = x_; x < columns_; ++x) at(x, y_) = {U' ', {}, bg_};
                break;
            case 'm':
                sgr(params);
                break;
            default:
                break;
        }
        return j + 1;
    }

    void sgr(const std::vector<int>& p) {
        for (std::size_t k = 0; k < p.size(); ++k) {
            const int v = p[k] < 0 ? 0 : p[k];
            if (v == 0)
                fg_ = bg_ = {};
            else if (v == 39)
                fg_ = {};
            else if (v == 49)
                bg_ = {};
            else if (v >= 30 && v <= 37)
                fg_ = {v - 30, false};
            else if (v >= 40 && v <= 47)
                bg_ = {v - 40, false};
            else if (v >= 90 && v <= 97)
                fg_ = {v - 90 + 8, false};
            else if (v >= 100 && v <= 107)
                bg_ = {v - 100 + 8, false};
            else if ((v == 38 || v == 48) && k + 1 < p.size()) {
                colour c;
                if (p[k + 1] == 5 && k + 2 < p.size()) {
                    c = {p[k + 2], false};
                    k += 2;
                } else if (p[k + 1] == 2 && k + 4 < p.size()) {
                    c = {(std::int64_t{p[k + 2]} << 16) | (p[k + 3] << 8) | p[k + 4], true};
                    k += 4;
                }
                (v == 38 ? fg_ : bg_) = c;
            }
        }
    }

    int columns_;
    int rows_;
    std::vector<model_cell> cells_;
    int x_ = 0;
    int y_ = 0;
    colour fg_;
    colour bg_;
};

}  // namespace screen_model
