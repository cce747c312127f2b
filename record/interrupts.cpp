/*
 * Records SIGINT or SIGTERM in a flag and writes a byte to a pipe, so code can either poll the
 * flag or wait on the descriptor. Nothing here empties the pipe or clears the flag, so an
 * interrupt stays noted.
 */
#include "interrupts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace record {

namespace {

volatile std::sig_atomic_t received = 0;
int wake[2] = {-1, -1};

void on_interrupt(int number) {
    // write() may change errno under the code that was interrupted.
    const int saved_errno = errno;
    received = number;
    // Non-blocking: a full pipe is readable already.
    [[maybe_unused]] const ssize_t n = write(wake[1], "!", 1);
    errno = saved_errno;
}

}  // namespace

void note_interrupts() {
    if (wake[0] >= 0) return;
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
    for (int number : {SIGINT, SIGTERM}) {
        struct sigaction before {};
        sigaction(number, nullptr, &before);
        if (before.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, nullptr);
    }
}

int interrupt_fd() { return wake[0]; }

void stop_if_interrupted() {
    if (received) throw interrupted{received};
}

}  // namespace record
