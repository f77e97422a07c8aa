// The machine's own programs (its agent and stand-in) make a few system calls
// that the launcher never makes: their numbers, in Linux's ARM table and the
// old call form, beside the runtime's (gp2x/linux_call.h), whose table stays
// the launcher's alone. Constants are Linux's ARM values, passed untranslated.
#ifndef MACHINE_CALL_H
#define MACHINE_CALL_H

#include "linux_call.h"

#include <string.h>

enum machine_call_number {
    machine_mknod = 14,     // the device FIFO
    machine_mount = 21,     // /proc and /dev at boot
    machine_mkdir = 39,     // the console's folders
    machine_dup2 = 63,      // the launcher's standard streams
    machine_getppid = 64,   // the stand-in's record
    machine_readlink = 85,  // the stand-in's open descriptors
    machine_getdents = 141, // /proc's processes, /proc/self/fd
    machine_reboot = 88,    // the machine's end
    machine_getcwd = 183,   // the stand-in's record
};

#define MACHINE_CALL(count, number, ...) linux_call##count((enum linux_call_number)(number), ##__VA_ARGS__)

// Linux's ARM values.
enum {
    machine_o_rdonly = 0,
    machine_o_wronly = 01,
    machine_o_rdwr = 02,
    machine_o_creat = 0100,
    machine_o_noctty = 0400,
    machine_o_trunc = 01000,
    machine_o_append = 02000,
    machine_o_nonblock = 04000,
    machine_o_directory = 040000,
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
    while ((got = MACHINE_CALL(3, machine_getdents, folder, (long)buffer, sizeof buffer)) > 0) {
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
    long fd = linux_call3(linux_open, (long)path, machine_o_wronly, 0);
    if (linux_failed(fd))
        return fd;
    long written = linux_call3(linux_write, fd, (long)signal_them, sizeof signal_them - 1);
    linux_call1(linux_close, fd);
    return linux_failed(written) ? written : 0;
}

#endif
