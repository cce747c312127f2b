// Signals, for the displays that face the host. Two ways to take them:
//
// Noted: SIGINT and SIGTERM only set a flag; the machine's thread looks at it
// at every refresh and key poll and ends the program through exit_program
// (the window display: its threads are stopped and joined on the way out).
//
// Given back: the signals that end a program (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT and the crashes) first run a hook that gives the host back what the
// display took (async-signal-safe), then go on as they would have without
// us; Ctrl-Z runs the hook, stops, and runs a second hook on continuing; a
// window-size change sets a flag (the terminal display).
//
// Binds: sigaction, raise, pthread_sigmask.
//  [X] a signal the program was started to ignore stays ignored
//  [X] the handlers found are restored when the display lets go
#pragma once

namespace platform {

// ---- Noted ----

// Installs the noting handlers for SIGINT and SIGTERM.
void note_interrupts();
// The last of SIGINT and SIGTERM that came (0: none).
int interrupt_noted();
// Puts back what SIGINT and SIGTERM did before note_interrupts.
void stop_noting_interrupts();
// SIGINT and SIGTERM go to another thread than the calling one (so they cut
// short the machine thread's sleeps, not a helper thread's).
void block_interrupts_in_this_thread();

// ---- Given back ----

struct give_back_hooks {
    void (*give_back)() = nullptr;   // before an ending signal goes on, and before a stop
    void (*take_again)() = nullptr;  // after a stop, once continued
};
void give_back_on_signals(give_back_hooks hooks);
// A SIGWINCH came since the last call (also true once after a stop).
bool size_changed_since_asked();
// Puts back every handler give_back_on_signals installed.
void stop_giving_back_on_signals();

}  // namespace platform
