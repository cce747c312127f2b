#include <algorithm>
#include <array>
#include <cstring>

#include "builtin.h"
#include "dos.h"
#include "effects.h"

namespace {

constexpr int max_message = 500;
constexpr int band_top = 120;    // band row j lands on screen row band_top - wave + j
constexpr int mirror_top = 160;  // mirror row m lands on screen row mirror_top + wave + m

std::uint8_t* strip_row(std::span<std::uint8_t, strip_buffer_size> strip, int row) {
    return strip.data() + screen_width * row;
}

const std::uint8_t* strip_row(std::span<const std::uint8_t, strip_buffer_size> strip, int row) {
    return strip.data() + screen_width * row;
}

// The speed markers may push the speed anywhere; a shift or a feed wider
// than the strip, or a glyph that never ends, would leave the buffers.
std::int16_t bounded_speed(int speed) { return static_cast<std::int16_t>(std::clamp(speed, 1, 320)); }

}  // namespace

cell_origin glyph_cell_origin(std::uint8_t character) {
    if (character >= 'a' && character <= 'z') character = static_cast<std::uint8_t>(character - 'a' + 'A');
    if (character >= 'A' && character <= 'Z') {
        const int n = character - 'A';
        return {static_cast<std::int16_t>(30 * (n % 10)), static_cast<std::int16_t>(30 * (n / 10))};
    }
    if (character == '.') return {180, 60};
    if (character == ',') return {210, 60};
    return BLANK_CELL;
}

void shift_strip(std::span<std::uint8_t, strip_buffer_size> strip, int rows, int speed) {
    for (int r = 1; r <= rows; ++r) {
        std::uint8_t* row = strip_row(strip, r);
        std::memmove(row, row + speed, static_cast<std::size_t>(screen_width - speed));
    }
}

void feed_strip(std::span<std::uint8_t, strip_buffer_size> strip, int rows, int speed, int sheet_offset) {
    for (int i = 0; i < rows; ++i) {
        std::uint8_t* to = strip_row(strip, i + 1) + (screen_width - speed);
        const int from = sheet_offset + screen_width * i;
        // Only a caller outside the sheet's limits reads past its end; that
        // part feeds background.
        const int inside = std::clamp(static_cast<int>(font_sheet.size()) - from, 0, speed);
        std::memcpy(to, font_sheet.data() + from, static_cast<std::size_t>(inside));
        std::memset(to + inside, 0, static_cast<std::size_t>(speed - inside));
    }
}

void draw_band(std::span<const std::uint8_t, strip_buffer_size> strip, int rows, int wave) {
    for (int j = 1; j <= rows + 2; ++j)
        framebuffer_write(
            static_cast<std::size_t>(screen_width * (band_top - wave + j) + scroller_window_left),
            {strip_row(strip, j) + scroller_window_left, scroller_window_width});
}

void draw_mirror(std::span<const std::uint8_t, strip_buffer_size> strip, int rows, int wave) {
    std::array<std::uint8_t, scroller_window_width> row{};
    for (int m = 0; 2 * m + 1 <= rows + 2; ++m) {
        const std::uint8_t* from = strip_row(strip, rows + 1 - 2 * m) + scroller_window_left;
        for (int x = 0; x < scroller_window_width; ++x)
            row[static_cast<std::size_t>(x)] =
                from[x] == 0 ? 0 : static_cast<std::uint8_t>(from[x] - (font_ramp_first - mirror_ramp_first));
        framebuffer_write(
            static_cast<std::size_t>(screen_width * (mirror_top + wave + m) + scroller_window_left), row);
    }
}

void run_scroller(std::int16_t rows, std::int16_t width, std::int16_t speed, const char* message,
                  std::span<std::uint8_t, strip_buffer_size> buffer) {
    std::fill(buffer.begin(), buffer.end(), 0);

    // Messages hold 1 to 500 characters; anything longer is cut at 500, and an
    // empty one scrolls a blank cell.
    std::array<cell_origin, max_message> glyph_table{};
    int length = 0;
    while (message && length < max_message && message[length] != '\0') {
        glyph_table[static_cast<std::size_t>(length)] =
            glyph_cell_origin(static_cast<std::uint8_t>(message[length]));
        ++length;
    }
    if (length == 0) {
        glyph_table[0] = BLANK_CELL;
        length = 1;
    }
    auto character_at = [&](int index) -> char { return index < length && message ? message[index] : ' '; };

    while (key_waiting()) read_key();

    std::int16_t message_index = 0;
    std::int16_t wave_phase = 0;
    std::int16_t scroll_speed = bounded_speed(speed);
    while (!key_waiting()) {
        const cell_origin glyph = glyph_table[static_cast<std::size_t>(message_index)];
        for (std::int16_t glyph_column = 0; glyph_column < width;
             glyph_column = static_cast<std::int16_t>(glyph_column + scroll_speed)) {
            shift_strip(buffer, rows, scroll_speed);
            feed_strip(buffer, rows, scroll_speed, screen_width * glyph.y + glyph.x + glyph_column);
            wait_vertical_retrace();
            const int wave = wave_table[static_cast<std::size_t>(wave_phase)];
            draw_band(buffer, rows, wave);
            draw_mirror(buffer, rows, wave);
            wave_phase = static_cast<std::int16_t>((wave_phase + 1) % static_cast<int>(wave_table.size()));
        }
        message_index = static_cast<std::int16_t>(message_index + 1);
        if (message_index >= length) message_index = 0;
        const char c = character_at(message_index);
        if (c == '+') scroll_speed = bounded_speed(scroll_speed + 1);
        if (c == '-') scroll_speed = bounded_speed(scroll_speed - 1);
    }
}
