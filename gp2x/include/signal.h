// Newlib's signal.h and what Linux's sigaction has beyond it (gp2x/posix.c translates).
#include_next <signal.h>

#ifndef GP2X_SIGNAL_H
#define GP2X_SIGNAL_H
#define SA_RESTART 0x10000000  // restart a system call that a handler interrupted
#endif
