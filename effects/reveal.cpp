#include "dos.h"
#include "effects.h"

// Step i stretches picture row i over every screen row above the rows already
// in place, so the picture grows up from the bottom; row 0 is never shown.
void reveal_picture(std::span<const std::uint8_t, 64000> picture) {
    for (int i = screen_height - 1; i >= 1; --i) {
        const auto row = picture.subspan(static_cast<std::size_t>(screen_width * i), screen_width);
        for (int j = 0; j < i; ++j) framebuffer_write(static_cast<std::size_t>(screen_width * j), row);
    }
}
