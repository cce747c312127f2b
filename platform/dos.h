// The DOS/VGA machine as the intro sees it.
//
// Everything the intro does to the display, the keyboard and the console goes
// through these operations; nothing above this header knows which display
// (headless, window, terminal, ...) shows the emulated machine.
//
// Video memory is the one place that differs from a flat memory map: it is
// read through framebuffer() and written through framebuffer_write(), the bus
// the machine times (an ISA card took about 5 MB/s, and a display that
// presents every refresh shows writes arrive at that pace).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// BIOS video modes.
inline constexpr int video_mode_text = 0x03;      // 80 x 25 colour text
inline constexpr int video_mode_graphics = 0x13;  // 320 x 200, 256 colours

inline constexpr int screen_width = 320;
inline constexpr int screen_height = 200;
inline constexpr std::size_t framebuffer_size = 64000;
inline constexpr int text_columns = 80;
inline constexpr int text_rows = 25;

// INT 10h AH=00h. Mode 13h: framebuffer all 0. Mode 3: text cells blank
// (space, attribute 07h), cursor top left. Both load the adapter's default
// colour table. On the emulated machine a request for the mode already in
// force changes nothing; the DOS program asks the BIOS every time, which
// clears the screen then too.
void set_video_mode(int mode);

// The mode 13h framebuffer at A000:0000, pixel (x, y) at 320 * y + x.
std::span<const std::uint8_t, framebuffer_size> framebuffer();

// A block store into video memory at `offset` (clipped to the 64000 bytes);
// shows at once.
void framebuffer_write(std::size_t offset, std::span<const std::uint8_t> bytes);

// Port 3C8h: the colour table's 8-bit write index.
void dac_write_index(std::uint8_t index);

// Port 3C9h: one 6-bit component at the write index, red, green, blue in
// turn; after blue the index moves to the next entry.
void dac_write_data(std::uint8_t value);

// Port 3DAh bit 3: returns once the display is in vertical retrace, at once
// if it already is. Mode 13h refreshes at 70.086 Hz.
void wait_vertical_retrace();

// The text screen at B800:0000: 80 cells a row, each a code page 437
// character byte then an attribute byte. Writes show at once.
std::span<std::uint8_t> text_cells();

// INT 10h AH=02h, with the column and row counted from 1.
void set_cursor(int column, int row);

// INT 16h AH=01h (AH=11h where the BIOS has the enhanced keyboard's calls):
// true while a keystroke is waiting; removes nothing.
bool key_waiting();

// INT 16h AH=00h (AH=10h likewise): removes one byte from the keyboard
// queue, waiting if it is empty. An extended key is queued as 0 and then its
// scan code. Keys come from the keyboard alone, whatever standard input is.
std::uint8_t read_key();

// A message for the user; each newline reaches the console as CR LF. The
// DOS program writes it to standard error, which stays on the screen when
// standard output is redirected.
void print_text(std::string_view text);

// INT 21h AH=4Ch.
[[noreturn]] void exit_program(int status);
