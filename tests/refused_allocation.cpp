// A copy of the intro whose heap refuses the one block the intro asks for,
// played headless with a plain console on standard output; it tells
// afterwards, on standard error, how often the display mode was switched.
#include <cstdio>
#include <new>

#include "console.h"
#include "effects.h"
#include "headless.h"
#include "intro.h"

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (size == strip_buffer_size) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

int main() {
    platform::machine& m =
        platform::install_machine(std::make_unique<platform::headless_display>(), {},
                                  platform::open_stdout_console(platform::console_style::plain));
    int status = 0;
    try {
        status = run_intro();
    } catch (const platform::program_exit& e) {
        status = e.status;
    }
    m.finish();
    std::fprintf(stderr, "mode sets: %d\n", m.mode_sets());
    return status;
}
