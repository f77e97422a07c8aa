// Linux's system calls in the old ARM form, as Linux 2.4 takes them: the
// number in the instruction (swi 0x900000+N), arguments in r0-r5, the result
// in r0, an error as -errno. One function per argument count; the numbers are
// the table below and nowhere else.
#ifndef LINUX_CALL_H
#define LINUX_CALL_H

// The system calls of the console's programs: the number in Linux's ARM table,
// who makes it, and why. "launcher:" marks the calls the launcher may make;
// gp2x/check.sh reads those lines and refuses any other call in the binary.
// "machine:" marks the calls that only the console machine's own programs make
// (machine/: its init, agent, stand-in and shell). Every one is in Linux 2.4
// (all date from 2.2 or before; the calls that 2.6 added, such as exit_group,
// clock_gettime or set_tls, are not used).
enum linux_call_number {
    linux_exit = 1,            // launcher: ends the process (_exit, exit)
    linux_fork = 2,            // launcher: posix_spawn's child for cpu_speed
    linux_read = 3,            // launcher: the device's state word; posix_spawn's error report
    linux_write = 4,           // launcher: the launcher's lines; posix_spawn's error report
    linux_open = 5,            // launcher: /dev/GPIO, /dev/null for closed standard streams
    linux_close = 6,           // launcher: the device, posix_spawn's pipe
    linux_execve = 11,         // launcher: cpu_speed, the menu
    linux_chdir = 12,          // launcher: into the menu's folder before the hand-back
    linux_mknod = 14,          // machine: the device FIFO
    linux_lseek = 19,          // launcher: newlib's stdio, which may seek a stream it flushes
    linux_getpid = 20,         // launcher: raise, as SDL's fatal-signal handler uses it
    linux_mount = 21,          // machine: /proc and /dev at boot
    linux_kill = 37,           // launcher: raise
    linux_mkdir = 39,          // machine: the console's folders
    linux_pipe = 42,           // launcher: posix_spawn's error report from child to parent
    linux_brk = 45,            // launcher: newlib's malloc
    linux_ioctl = 54,          // launcher: isatty (TCGETS), newlib's choice of line buffering
    linux_fcntl = 55,          // launcher: close-on-exec, the closed-stream check
    linux_dup2 = 63,           // machine: the launcher's standard streams
    linux_getppid = 64,        // machine: the stand-in's record
    linux_sigaction = 67,      // launcher: the start dispositions, SDL's handlers, SIGPIPE ignored
    linux_gettimeofday = 78,   // launcher: SDL's ticks
    linux_readlink = 85,       // machine: the stand-in's open descriptors
    linux_setitimer = 104,     // launcher: SDL's timer (SIGALRM), when a program starts it
    linux_fstat = 108,         // launcher: newlib's stdio: a stream's buffer size and kind
    linux_wait4 = 114,         // launcher: waitpid: cpu_speed's end (Linux on ARM has no waitpid call)
    linux_sigreturn = 119,     // launcher: every handler's return, by the runtime's restorer, not code Linux 2.4 writes on the stack
    linux_sigprocmask = 126,   // launcher: posix_spawn's signal mask, when asked
    linux_getdents = 141,      // machine: /proc's processes, /proc/self/fd
    linux_select = 142,        // launcher: SDL_Delay (_newselect)
    linux_getcwd = 183,        // machine: the stand-in's record
};

#define LINUX_CALL_BASE 0x900000
#define LINUX_CALL_ALWAYS_INLINE static inline __attribute__((always_inline))

LINUX_CALL_ALWAYS_INLINE long linux_call0(enum linux_call_number n)
{
    register long r0 __asm__("r0");
    __asm__ volatile("swi %1" : "=r"(r0) : "i"(LINUX_CALL_BASE + n) : "memory");
    return r0;
}

LINUX_CALL_ALWAYS_INLINE long linux_call1(enum linux_call_number n, long a)
{
    register long r0 __asm__("r0") = a;
    __asm__ volatile("swi %1" : "+r"(r0) : "i"(LINUX_CALL_BASE + n) : "memory");
    return r0;
}

LINUX_CALL_ALWAYS_INLINE long linux_call2(enum linux_call_number n, long a, long b)
{
    register long r0 __asm__("r0") = a;
    register long r1 __asm__("r1") = b;
    __asm__ volatile("swi %2" : "+r"(r0) : "r"(r1), "i"(LINUX_CALL_BASE + n) : "memory");
    return r0;
}

LINUX_CALL_ALWAYS_INLINE long linux_call3(enum linux_call_number n, long a, long b, long c)
{
    register long r0 __asm__("r0") = a;
    register long r1 __asm__("r1") = b;
    register long r2 __asm__("r2") = c;
    __asm__ volatile("swi %3" : "+r"(r0) : "r"(r1), "r"(r2), "i"(LINUX_CALL_BASE + n) : "memory");
    return r0;
}

LINUX_CALL_ALWAYS_INLINE long linux_call4(enum linux_call_number n, long a, long b, long c, long d)
{
    register long r0 __asm__("r0") = a;
    register long r1 __asm__("r1") = b;
    register long r2 __asm__("r2") = c;
    register long r3 __asm__("r3") = d;
    __asm__ volatile("swi %4" : "+r"(r0) : "r"(r1), "r"(r2), "r"(r3), "i"(LINUX_CALL_BASE + n) : "memory");
    return r0;
}

LINUX_CALL_ALWAYS_INLINE long linux_call5(enum linux_call_number n, long a, long b, long c, long d, long e)
{
    register long r0 __asm__("r0") = a;
    register long r1 __asm__("r1") = b;
    register long r2 __asm__("r2") = c;
    register long r3 __asm__("r3") = d;
    register long r4 __asm__("r4") = e;
    __asm__ volatile("swi %5" : "+r"(r0) : "r"(r1), "r"(r2), "r"(r3), "r"(r4), "i"(LINUX_CALL_BASE + n)
                     : "memory");
    return r0;
}

// A result in -4095..-1 is an error number; anything else is a value.
LINUX_CALL_ALWAYS_INLINE int linux_failed(long result)
{
    return (unsigned long)result > -4096UL;
}

#endif
