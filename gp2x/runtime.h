// What the runtime's files share (newlib_hooks.c, posix.c, signals.c, spawn.c):
// the C library's convention for results, Linux's time structures, the one-word
// signal mask, and which signals have a handler of the program's. No program's.
#ifndef RUNTIME_H
#define RUNTIME_H

#include "linux_call.h"
#include "translate.h"

#include <errno.h>
#include <sys/time.h>

// The result as a value, or -1 with errno set: the C library's convention.
static inline long checked(long result)
{
    if (linux_failed(result)) {
        errno = newlib_errno((int)-result);
        return -1;
    }
    return result;
}

static inline long refused(int error)
{
    errno = error;
    return -1;
}

// Linux's struct timeval on 32-bit ARM: two longs (__kernel_old_timeval, include/uapi/linux/time_types.h).
// Newlib's has a 64-bit time_t: 16 bytes, tv_usec at 8. Every call converts both ways.
struct linux_timeval {
    long seconds, microseconds;
};

// Linux's struct itimerval: two of them (__kernel_old_itimerval, include/uapi/linux/time_types.h).
struct linux_itimerval {
    struct linux_timeval interval, value;
};

static inline struct linux_timeval linux_timeval(const struct timeval *in)
{
    return (struct linux_timeval){.seconds = (long)in->tv_sec, .microseconds = (long)in->tv_usec};
}

static inline struct timeval newlib_timeval(struct linux_timeval in)
{
    return (struct timeval){.tv_sec = in.seconds, .tv_usec = in.microseconds};
}

// Sets the mask in Linux's old one-word form (old_sigset_t, arch/arm/include/uapi/asm/signal.h);
// how is newlib's SIG_BLOCK, SIG_UNBLOCK or SIG_SETMASK.
long runtime_set_mask(int how, const unsigned long *set, unsigned long *old);
// Whether the program set a handler of its own for newlib's signal (neither SIG_DFL nor SIG_IGN).
int runtime_signal_caught(int signal);

#endif
