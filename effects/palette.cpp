#include <algorithm>

#include "dos.h"
#include "effects.h"

void set_palette_range(std::span<const std::uint8_t> palette, std::int16_t first, std::int16_t count) {
    dac_write_index(static_cast<std::uint8_t>(first & 0xFF));
    const std::size_t start = 3 * static_cast<std::size_t>(std::max<std::int16_t>(first, 0));
    for (int k = 0; k < 3 * count; ++k) dac_write_data(palette[start + static_cast<std::size_t>(k)]);
}

void fade_palette_out(std::span<std::uint8_t> palette, std::int16_t steps, std::int16_t first,
                      std::int16_t count) {
    const auto range = palette.subspan(3 * static_cast<std::size_t>(std::max<std::int16_t>(first, 0)),
                                       3 * static_cast<std::size_t>(std::max<std::int16_t>(count, 0)));
    for (int step = 0; step < steps; ++step) {
        for (std::uint8_t& component : range)
            if (component != 0) --component;
        wait_vertical_retrace();
        set_palette_range(palette, first, count);
    }
}
