// The signal dispositions the launcher's hand-offs (cpu_speed and the menu) start with:
// as the launcher found them. Ignored dispositions survive exec; handlers do not.
#ifndef START_DISPOSITIONS_H
#define START_DISPOSITIONS_H

#include <signal.h>

// Signals that were ignored when the launcher started.
extern sigset_t ignored_at_start;
// Signals ignored now but not at start: what a hand-off must put back to default.
// Never SIGKILL or SIGSTOP, which cannot be ignored.
extern sigset_t signals_to_reset;

// First thing at start: records ignored_at_start.
void record_ignored_at_start();
// Once every disposition of the launcher's own and its library's is set: records signals_to_reset.
void record_signals_to_reset();
// Puts each signal of signals_to_reset back to default: one call each, no scan.
void reset_recorded_signals();

#endif
