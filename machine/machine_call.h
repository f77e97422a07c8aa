// What the machine's own programs (its agent and stand-in) pass to Linux's calls beyond the runtime's: Linux's ARM values,
// untranslated, and the calls themselves as sys_* functions that return the kernel's
// result, a value or -errno (Linux's number), as the kernel's nolibc does. Their
// calls, marked "machine:", are in gp2x/linux_call.h's one table; its open flags in
// translate.h.
#ifndef MACHINE_CALL_H
#define MACHINE_CALL_H

#include "linux_call.h"
#include "translate.h"

#include <stddef.h>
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
    machine_esrch = 3,
    machine_eintr = 4,
    machine_eio = 5,
    machine_eagain = 11,
    machine_eexist = 17,
    machine_einval = 22,
    machine_sig_ign = 1,
    machine_sigkill = 9,
    machine_signals_end = 32,  // the old sigaction's signals: 1 to 31
};

// The old struct sigaction (arch/arm/include/uapi/asm/signal.h), its mask one word.
struct machine_sigaction {
    long handler;
    unsigned long mask, flags, restorer;
};

// The calls, each a value or -errno.
static inline long sys_open(const char *path, long flags, long mode)
{
    return linux_call3(linux_open, (long)path, flags, mode);
}

static inline long sys_close(long fd)
{
    return linux_call1(linux_close, fd);
}

static inline long sys_read(long fd, void *to, size_t size)
{
    return linux_call3(linux_read, fd, (long)to, (long)size);
}

static inline long sys_write(long fd, const void *from, size_t size)
{
    return linux_call3(linux_write, fd, (long)from, (long)size);
}

static inline long sys_mkdir(const char *path, long mode)
{
    return linux_call2(linux_mkdir, (long)path, mode);
}

// A file system of the kind, its source named as the kind, mounted with no flags.
static inline long sys_mount(const char *kind, const char *folder)
{
    return linux_call5(linux_mount, (long)kind, (long)folder, (long)kind, 0, 0);
}

static inline long sys_fcntl(long fd, long command, long argument)
{
    return linux_call3(linux_fcntl, fd, command, argument);
}

static inline long sys_ioctl(long fd, long request, void *argument)
{
    return linux_call3(linux_ioctl, fd, request, (long)argument);
}

static inline long sys_sigaction(long signal, const struct machine_sigaction *action, struct machine_sigaction *old)
{
    return linux_call3(linux_sigaction, signal, (long)action, (long)old);
}

// Seconds and microseconds, Linux's struct timeval on ARM.
static inline long sys_gettimeofday(long now[2])
{
    return linux_call2(linux_gettimeofday, (long)now, 0);
}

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
    long fd = sys_open(path, linux_o_wronly, 0);
    if (linux_failed(fd))
        return fd;
    long written = sys_write(fd, signal_them, sizeof signal_them - 1);
    sys_close(fd);
    if (linux_failed(written))
        return written;
    return 0;
}

#endif
