// Cancellation of a run by a signal. The programs (dotra, dotra-verify) install the handlers in their
// main; the library itself never touches signal dispositions, so a host such as a Java virtual machine
// keeps its own. A handler only sets a flag; the run checks it between elements, while it waits for an
// outside program and between pages, and then ends as a failure does: the programs it started are
// stopped, its temporary files removed, a print job cancelled, the previous output left in place.
#pragma once

namespace dotra {

// Marks the run as cancelled by signal (async-signal-safe).
void request_cancel(int signal) noexcept;

// The signal that cancelled the run, 0 when none did.
int cancel_signal() noexcept;

inline bool cancel_requested() noexcept { return cancel_signal() != 0; }

// Forgets a cancellation (for a host that starts another run, and for tests).
void clear_cancel() noexcept;

// Ends the run (engine error 1, "Error: the run was interrupted by signal <name>") when it was
// cancelled.
void check_cancelled();

// For a program's main: SIGINT, SIGTERM and SIGHUP cancel the run; a second one of them ends the
// process at once with the signal's default action.
void install_cancel_signals();

// After a cancelled run, for a program's main: ends the process with the cancelling signal's default
// action, so the caller sees how it ended (a shell reports 128 + signal). Returns when no signal
// cancelled the run.
void exit_by_cancel_signal();

}  // namespace dotra
