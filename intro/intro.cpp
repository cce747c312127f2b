/*
 * Plays the intro in one straight pass: picture reveal, scroller and palette fade in graphics
 * mode, then the exit screen in text mode.
 */
#include "intro.h"

#include <algorithm>
#include <memory>
#include <new>

#include "builtin.h"
#include "dos.h"
#include "effects.h"

int run_intro() {
    // The scroller's strip is the one heap block; without it nothing starts.
    std::unique_ptr<std::uint8_t[]> strip_buffer(new (std::nothrow) std::uint8_t[strip_buffer_size]);
    // The nothrow new gives null on failure, tested before the mode switch so the message prints
    // on the screen the program started with.
    if (!strip_buffer) {
        print_text("\nUnable to allocate memory\n");
        exit_program(1);
    }

    set_video_mode(video_mode_graphics);
    set_palette_range(intro_palette, 0, 256);
    reveal_picture(intro_picture);
    run_scroller(30, 30, 2, scroll_message.data(),
                 std::span<std::uint8_t, strip_buffer_size>(strip_buffer.get(), strip_buffer_size));
    fade_palette_out(intro_palette, 64, 0, 256);

    set_video_mode(video_mode_text);
    std::copy(exit_screen.begin(), exit_screen.end(), text_cells().begin());
    set_cursor(1, 10);

    strip_buffer.reset();
    return 0;
}
