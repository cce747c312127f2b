// The way to the terminal: the bytes that go out, the key bytes that come
// in, the terminal's size, the screen it shows (the alternate screen for
// graphics, the main one for text) and giving it back as it was found on
// every way out. The terminal display (terminal_display.cpp) plays through
// one; tty_link.h is the one for a local terminal device.
//
// Binds: the escape sequences of the alternate screen, the cursor and
// autowrap. Needs: nothing.
//  [X] a terminal device (tty_link.h): termios, its window size, signals
//  [X] a socket or pipe without termios (stream_link.h): its size asked of
//      the terminal, given back by escape sequences alone
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace platform::term {

// Entering and leaving graphics: the alternate screen, the cursor hidden and
// autowrap off, and back. CAN first ends any sequence a signal cut short.
inline constexpr std::string_view enter_graphics = "\x1b[?1049h\x1b[?25l\x1b[?7l";
inline constexpr std::string_view leave_graphics = "\x18\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
inline constexpr std::string_view leave_text = "\x18\x1b[0m\x1b[?25h";

// Whether the terminal takes more output now, or has key bytes waiting.
enum class link_state { ready, not_yet, gone };

class terminal_link {
public:
    virtual ~terminal_link() = default;

    // Takes the terminal for playing (keys unechoed, as typed) and from then
    // on gives it back on every way out; false, with the terminal as it was,
    // when it cannot be taken.
    virtual bool take() = 0;
    // Gives the terminal back as it was found, waiting as long as it takes
    // the last bytes, and stops giving it back on signals.
    virtual void give_back() = 0;

    // The terminal's size in cells; false when it cannot tell.
    virtual bool size(int& columns, int& rows) = 0;
    // The size may have changed since the last call (or the program was
    // stopped and continued: the picture is laid out and drawn again).
    virtual bool size_changed() = 0;
    // The program was stopped and continued since the last call.
    virtual bool continued() = 0;

    // The terminal holds a setting the probe changed (its sixel colour
    // registers raised): `set_back` puts it back on every way out (the end,
    // the text screen, signals, a stop), `set_again` changes it again on
    // continuing after a stop. Both end with CSI c: the terminal's answers
    // are read up to its answer to that (a quarter of a second at most)
    // before its modes are given back, so the shell reads none of them as
    // typed. At most 128 bytes each.
    virtual void restore_on_way_out(std::string_view set_back, std::string_view set_again) = 0;

    // Bytes that go out with leaving graphics, on every way out (after CAN,
    // before the screen is left): the encoder's on_leaving. At most 240.
    virtual void also_on_leaving(std::string_view bytes) = 0;

    // Puts up the alternate screen for graphics, or goes back to the main
    // screen for text; the way out leaves the one that is up.
    virtual void show_graphics(bool on) = 0;
    virtual bool showing_graphics() const = 0;

    // Writes every byte, waiting as long as the terminal takes; false once
    // the terminal is gone.
    virtual bool write_all(std::string_view bytes) = 0;
    // Whether the terminal takes more output now, without waiting.
    virtual link_state output_ready() = 0;
    // The monotonic time (pacer.h) before which the terminal is sure not to
    // take more (a link's byte budget spent); 0 when that is not known.
    virtual std::int64_t not_ready_until_ns() const { return 0; }
    // Whether key bytes are waiting, without waiting.
    virtual link_state input_ready() = 0;
    // Reads key bytes into `into`, waiting up to `timeout_ms` (-1: as long
    // as it takes): how many came, 0 when none came in time, -1 when the
    // terminal is gone.
    virtual int read(std::span<std::uint8_t> into, int timeout_ms) = 0;
};

}  // namespace platform::term
