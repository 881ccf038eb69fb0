/*
 * Keeps the first signal that cancels a run in one atomic number and lets the run end in order.
 * The handler or request_cancel sets the number, running code polls it, and exit_by_cancel_signal
 * ends the process by that same signal. The number stays set until clear_cancel, so a further run
 * in the process would end at its first check.
 */
#include "lib/tools/Cancel.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "lib/EngineError.h"

namespace dotra {

namespace {

std::atomic<int> cancelled_by{0};

constexpr int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP};

void on_cancel_signal(int signal) {
    int expected = 0;
    // Only a change from 0 succeeds: after SIGINT, a SIGTERM finds 2 here and enters the branch.
    if (!cancelled_by.compare_exchange_strong(expected, signal)) {
        // A second signal: the user insists.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigaction(signal, &action, nullptr);
        // The signal is blocked while its handler runs, so this one acts when the handler returns.
        raise(signal);
    }
}

}  // namespace

void request_cancel(int signal) noexcept {
    int expected = 0;
    cancelled_by.compare_exchange_strong(expected, signal);
}

int cancel_signal() noexcept { return cancelled_by.load(std::memory_order_relaxed); }

void clear_cancel() noexcept { cancelled_by.store(0); }

void check_cancelled() {
    if (const int signal = cancel_signal(); signal != 0) {
        const char* name = sigabbrev_np(signal);
        engine_abort(kErrUnspecified,
                     std::string("Error: the run was interrupted by signal SIG") + (name ? name : "?"));
    }
}

void install_cancel_signals() {
    struct sigaction action {};
    action.sa_handler = on_cancel_signal;
    // Reads and waits go on after the handler: the run notices the flag at its next check.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : kCancelSignals) sigaction(signal, &action, nullptr);
}

void exit_by_cancel_signal() {
    const int signal = cancel_signal();
    if (signal == 0) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    // If it were blocked, the raised signal would stay pending and not end the process.
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);
}

}  // namespace dotra
