// SIGINT and SIGTERM while recording: the handler notes the signal and makes
// a pipe readable, so that every wait of the recorder (ffmpeg's pipe, ffmpeg
// ending, the frame writers catching up) can be cut short at once rather than
// only when the wait ends by itself.
#pragma once

namespace record {

// Installs the handlers (once). A signal the recorder was started to ignore
// stays ignored.
void note_interrupts();
// Readable once a signal has come; -1 before note_interrupts.
int interrupt_fd();

// Thrown where a wait sees that a signal came.
struct interrupted {
    int signal;
};
// Throws `interrupted` when a signal has come.
void stop_if_interrupted();

}  // namespace record
