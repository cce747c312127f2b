// The link to the terminal of standard input and output (a console, an SSH
// session, a terminal window): the terminal device's modes, its window size,
// and the signals on which it is given back.
//
// Binds: POSIX termios, ioctl (TIOCGWINSZ, FIONREAD), poll, fcntl, read and
// write on standard input and output. Needs: terminal_link.h, and pacer.h and
// signals.h of host_services (the monotonic clock, the signal hooks).
//  [X] keys one byte at a time, unechoed, as typed (Enter as CR, no flow
//      control); Ctrl-C and Ctrl-Z still signal; output left as it is
//  [X] the terminal given back on every way out: the end, SIGINT, SIGTERM,
//      SIGHUP, SIGQUIT, a crash (then the signal goes on); Ctrl-Z gives it
//      back and stops, and on continuing takes it again, on the screen it
//      left
//  [X] a terminal that takes no more output (a stalled link) does not hold
//      up an ending signal: the way out writes what it can within a
//      deadline, then throws away what the terminal has not taken
//  [X] a terminal that is gone (hung up, EIO) is told apart from one that
//      is only slow
//  [X] a setting the probe changed (xterm's sixel colour registers) put
//      back on every way out, a stop included, and changed again on
//      continuing; the terminal's answers to that read before its modes are
//      given back (a quarter of a second at most), so the shell reads none
//      of them as typed
//  [ ] the key that ended the intro is read with those answers when a
//      setting is put back: the shell does not get it then
//  [ ] a slow link's own buffers (sshd's, the network's) are out of sight:
//      only the local terminal device pushes back
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "terminal_link.h"

namespace platform::term {

// The link, or nullptr when standard input and output are not both a
// terminal, or the terminal's modes cannot be read. One at a time: the
// signals it gives the terminal back on are the process's. `typed`: key
// bytes read already (tty_probe.h), read first.
std::unique_ptr<terminal_link> open_tty_link(std::vector<std::uint8_t> typed = {});

}  // namespace platform::term
