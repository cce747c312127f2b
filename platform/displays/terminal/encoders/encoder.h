// What turns refreshes into the bytes a terminal draws them from: one kind
// of output each (24-bit half-block cells, 256-colour half-block cells),
// each owning what it needs to get there from the machine's pixels (its
// scaler, what the terminal shows, the pen). The terminal display
// (terminal_display.cpp) picks one and writes what it appends.
//
// Binds: nothing of the host. Needs: machine.h, layout.h.
//  [X] 24-bit colour cells, within each pixel's slack (direct_cells.h)
//  [X] the xterm 256 colours in cells (indexed_cells.h)
//  [X] the 16 ANSI colours in half blocks of code page 437, UTF-8 or ASCII
//      (ansi_cells.h)
//  [X] the picture in the terminal's pixels: sixel (sixel_encoder.h), the
//      kitty graphics protocol (kitty_encoder.h), iTerm2's inline images
//      (iterm_encoder.h)
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "layout.h"
#include "machine.h"

namespace platform::term {

class encoder {
public:
    virtual ~encoder() = default;

    // Lays the picture out at `at` and forgets what the terminal shows: the
    // next draw clears the screen and writes the whole picture.
    virtual void reset(const layout& at) = 0;
    // The terminal was written by someone else: the colours it draws with
    // and where its cursor is are not known.
    virtual void forget_pen() = 0;
    // Appends to `out` the bytes that bring the terminal from what it shows
    // to the refresh of `pixels` through `dac`. False, with nothing
    // appended, when the refresh shows what the last draw since the reset
    // did already.
    virtual bool draw(std::span<const std::uint8_t, framebuffer_size> pixels,
                      std::span<const std::uint8_t, dac_size> dac, std::string& out) = 0;
    // What the terminal must be sent, besides leaving graphics, on every
    // way out: the pictures a pixel encoder left with it deleted.
    virtual std::string on_leaving() const { return {}; }
};

}  // namespace platform::term
