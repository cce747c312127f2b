// Display selection of the headless build: the intro plays on virtual time
// with a key pressed once the whole message has gone by, and leaves its exit
// screen on the console.
#include "headless.h"

namespace platform {

std::unique_ptr<display> open_display(machine_options&) {
    auto shown_on = std::make_unique<headless_display>();
    // The scroller looks at the keyboard once before the first glyph and once
    // after each; the 243rd look comes after all 241 characters.
    shown_on->press_at_poll(243, {' '});
    return shown_on;
}

}  // namespace platform
