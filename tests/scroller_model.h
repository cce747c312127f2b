// A model of the wave scroller's rule, for tests that hold its frames to
// it: the strip is the last 320 columns fed so far, the band shows it at the
// wave's height and the mirror every second row of it, darkened, upside
// down. Parameterised by the sheet, the wave and the glyph lookup, so it
// serves the built-in data and any ad.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace scroller_model {

struct scroll_case {
    std::string message;
    int rows = 30;
    int width = 30;
    int speed = 2;
};

// What the model expects frame by frame.
struct model_frame {
    int wave;
    std::vector<std::vector<std::uint8_t>> strip;  // rows + 3 strip rows of 320 columns
    int message_index;
};

template <class CellOf>
std::vector<model_frame> model(const scroll_case& c, std::size_t frames,
                               std::span<const std::uint8_t, 64000> sheet,
                               std::span<const std::uint8_t, 320> wave, CellOf cell_of) {
    std::vector<std::vector<std::uint8_t>> columns;  // every fed column, glyph rows 0..rows-1
    std::vector<model_frame> out;
    const std::string& m = c.message;
    int speed = std::clamp(c.speed, 1, 320);
    int index = 0;
    int phase = 0;
    while (out.size() < frames) {
        const auto cell = cell_of(static_cast<std::uint8_t>(m[static_cast<std::size_t>(index)]));
        for (int column = 0; column < c.width && out.size() < frames; column += speed) {
            for (int k = 0; k < speed; ++k) {
                std::vector<std::uint8_t> fed(static_cast<std::size_t>(c.rows));
                for (int i = 0; i < c.rows; ++i)
                    fed[static_cast<std::size_t>(i)] =
                        sheet[static_cast<std::size_t>(320 * (cell.y + i) + cell.x + column + k)];
                columns.push_back(fed);
            }
            model_frame f{wave[static_cast<std::size_t>(phase)], {}, index};
            f.strip.assign(static_cast<std::size_t>(c.rows + 3), std::vector<std::uint8_t>(320, 0));
            for (int x = 0; x < 320; ++x) {
                const long from = static_cast<long>(columns.size()) - 320 + x;
                if (from < 0) continue;
                for (int i = 0; i < c.rows; ++i)
                    f.strip[static_cast<std::size_t>(i + 1)][static_cast<std::size_t>(x)] =
                        columns[static_cast<std::size_t>(from)][static_cast<std::size_t>(i)];
            }
            out.push_back(std::move(f));
            phase = (phase + 1) % 320;
        }
        index = (index + 1) % static_cast<int>(m.size());
        if (m[static_cast<std::size_t>(index)] == '+') speed = std::min(speed + 1, 320);
        if (m[static_cast<std::size_t>(index)] == '-') speed = std::max(speed - 1, 1);
    }
    return out;
}

// The scroller's window (columns 150 to 319, rows 100 to 199) as the model
// says frame f shows it.
inline std::vector<std::uint8_t> expected_window(const scroll_case& c, const model_frame& f) {
    std::vector<std::uint8_t> screen(64000, 0);
    for (int j = 1; j <= c.rows + 2; ++j)
        for (int x = 150; x < 320; ++x)
            screen[static_cast<std::size_t>(320 * (120 - f.wave + j) + x)] =
                f.strip[static_cast<std::size_t>(j)][static_cast<std::size_t>(x)];
    for (int m = 0; 2 * m + 1 <= c.rows + 2; ++m)
        for (int x = 150; x < 320; ++x) {
            const std::uint8_t p =
                f.strip[static_cast<std::size_t>(c.rows + 1 - 2 * m)][static_cast<std::size_t>(x)];
            screen[static_cast<std::size_t>(320 * (160 + f.wave + m) + x)] =
                p ? static_cast<std::uint8_t>(p - 8) : 0;
        }
    return screen;
}

}  // namespace scroller_model
