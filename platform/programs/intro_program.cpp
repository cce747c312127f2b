#include "intro_program.h"

#include <array>
#include <cstring>

#include "builtin.h"
#include "intro.h"

namespace {

// The colour table as built in; the fade darkens intro_palette in place.
const std::array<std::uint8_t, 768> built_in_palette = intro_palette;

void restore_built_in_state() { intro_palette = built_in_palette; }

}  // namespace

const platform::headless_program& intro_program() {
    static const platform::headless_program program{run_intro, restore_built_in_state,
                                                    std::strlen(scroll_message.data())};
    return program;
}
