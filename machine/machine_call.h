// What the machine's own programs (its init, agent and stand-in) pass to Linux's
// calls beyond the runtime's: Linux's ARM values, untranslated. Their calls, marked
// "machine:", are in gp2x/linux_call.h's one table; its open flags in translate.h.
#ifndef MACHINE_CALL_H
#define MACHINE_CALL_H

#include "linux_call.h"
#include "translate.h"

#include <string.h>

// Linux's ARM values.
enum {
    machine_f_setfd = 2,
    machine_f_setfl = 4,
    machine_fd_cloexec = 1,
    machine_s_ififo = 010000,
    machine_wnohang = 1,
    machine_sig_setmask = 2,
    machine_fionread = 0x541b,
    machine_eexist = 17,
    machine_sig_ign = 1,
    machine_signals_end = 32,  // the old sigaction's signals: 1 to 31
};

// The old struct sigaction (arch/arm/include/uapi/asm/signal.h), its mask one word.
struct machine_sigaction {
    long handler;
    unsigned long mask, flags, restorer;
};

// Calls visit with each name in the open folder; returns getdents' last result: 0 at
// the end, or Linux's error. An entry is d_ino, d_off, d_reclen, then the name.
static inline long machine_each_entry(long folder, void (*visit)(const char *name, void *context), void *context)
{
    enum { reclen_at = 8, name_at = 10 };
    char buffer[1024];
    long got;
    while ((got = linux_call3(linux_getdents, folder, (long)buffer, sizeof buffer)) > 0) {
        for (long at = 0; at < got;) {
            unsigned short length;
            memcpy(&length, buffer + at + reclen_at, sizeof length);
            visit(buffer + at + name_at, context);
            at += length;
        }
    }
    return got;
}

// Unaligned accesses by programs die of SIGBUS (4, "signal"): the kernel neither fixes
// them up nor lets them pass, so no row takes a path with one, which the console's ARM920T
// would read as a rotated word. Needs /proc. Returns 0, or Linux's error.
static inline long machine_trap_unaligned(void)
{
    static const char path[] = "/proc/cpu/alignment", signal_them[] = "4\n";
    long fd = linux_call3(linux_open, (long)path, linux_o_wronly, 0);
    if (linux_failed(fd))
        return fd;
    long written = linux_call3(linux_write, fd, (long)signal_them, sizeof signal_them - 1);
    linux_call1(linux_close, fd);
    return linux_failed(written) ? written : 0;
}

#endif
