#include "signals.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace platform {

namespace {

// ---- Noted ----

// The number of the last SIGINT or SIGTERM received (0: none). Written by
// the handler, read by the machine's thread.
volatile std::sig_atomic_t interrupt_received = 0;
// What SIGINT and SIGTERM did before; written by note_interrupts.
struct sigaction noted_before_int {
}, noted_before_term{};
bool noting = false;

void on_interrupt(int number) { interrupt_received = number; }

// ---- Given back ----

give_back_hooks hooks_in_force;
// Set by SIGWINCH (and after a stop), cleared when asked.
volatile std::sig_atomic_t size_changed = 0;

// The signals that end the program, restored to what they were and raised
// again once the host is given back.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// What each signal did before (indexed by signal number); written when
// handlers are installed, read when they are removed or fire.
struct sigaction previous_actions[NSIG];
// Which signals have our handler; written when handlers are installed and removed.
bool handled[NSIG];

void on_ending_signal(int signal_number) {
    const int saved_errno = errno;
    if (hooks_in_force.give_back) hooks_in_force.give_back();
    sigaction(signal_number, &previous_actions[signal_number], nullptr);
    handled[signal_number] = false;
    // Pending until this handler returns, then delivered as it would have
    // been without us (the default ends the program, 128 + the signal).
    raise(signal_number);
    errno = saved_errno;
}

void on_stop(int) {
    const int saved_errno = errno;
    if (hooks_in_force.give_back) hooks_in_force.give_back();
    // Stop for real, then take the host again once continued.
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    struct sigaction again {};
    again.sa_handler = on_stop;
    sigemptyset(&again.sa_mask);
    again.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &again, nullptr);
    if (hooks_in_force.take_again) hooks_in_force.take_again();
    size_changed = 1;  // redraw everything, at whatever size it is now
    errno = saved_errno;
}

void on_resize(int) { size_changed = 1; }

}  // namespace

void note_interrupts() {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &noted_before_int);
    sigaction(SIGTERM, &sa, &noted_before_term);
    noting = true;
}

int interrupt_noted() { return interrupt_received; }

void stop_noting_interrupts() {
    if (!noting) return;
    sigaction(SIGINT, &noted_before_int, nullptr);
    sigaction(SIGTERM, &noted_before_term, nullptr);
    noting = false;
}

void block_interrupts_in_this_thread() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
}

void give_back_on_signals(give_back_hooks hooks) {
    hooks_in_force = hooks;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : ending_signals) {
        struct sigaction old {};
        sigaction(s, nullptr, &old);
        // A signal the program was started to ignore stays ignored.
        if (old.sa_handler == SIG_IGN && !(old.sa_flags & SA_SIGINFO)) continue;
        previous_actions[s] = old;
        action.sa_handler = on_ending_signal;
        sigaction(s, &action, nullptr);
        handled[s] = true;
    }
    for (int s : {SIGWINCH, SIGTSTP}) {
        struct sigaction old {};
        sigaction(s, nullptr, &old);
        if (s == SIGTSTP && old.sa_handler == SIG_IGN) continue;
        previous_actions[s] = old;
        action.sa_handler = s == SIGWINCH ? on_resize : on_stop;
        sigaction(s, &action, nullptr);
        handled[s] = true;
    }
}

bool size_changed_since_asked() {
    if (!size_changed) return false;
    size_changed = 0;
    return true;
}

void stop_giving_back_on_signals() {
    for (int s = 1; s < NSIG; ++s)
        if (handled[s]) {
            sigaction(s, &previous_actions[s], nullptr);
            handled[s] = false;
        }
}

}  // namespace platform
