// Links into a copy of the intro whose heap refuses the one block the intro
// asks for, and that tells afterwards, on standard error, how often the
// display mode was switched.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "effects/effects.h"
#include "platform/headless.h"

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (size == strip_buffer_size) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace platform {

std::unique_ptr<display> open_display(machine_options& options) {
    options.console = console_kind::plain;
    std::atexit([] { std::fprintf(stderr, "mode sets: %d\n", the_machine().mode_sets()); });
    return std::make_unique<headless_display>();
}

}  // namespace platform
