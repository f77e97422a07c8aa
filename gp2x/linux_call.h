// Linux's system calls in the old ARM form, as Linux 2.4 takes them: the
// number in the instruction (swi 0x900000+N), arguments in r0-r5, the result
// in r0, an error as -errno. One function per argument count; the numbers are
// the table below and nowhere else (tools/linux-2.4-calls.txt lists them for the check).
#ifndef LINUX_CALL_H
#define LINUX_CALL_H

enum linux_call_number {
    linux_exit = 1,
    linux_fork = 2,
    linux_read = 3,
    linux_write = 4,
    linux_open = 5,
    linux_close = 6,
    linux_execve = 11,
    linux_chdir = 12,
    linux_lseek = 19,
    linux_getpid = 20,
    linux_kill = 37,
    linux_pipe = 42,
    linux_brk = 45,
    linux_ioctl = 54,
    linux_fcntl = 55,
    linux_sigaction = 67,
    linux_gettimeofday = 78,
    linux_setitimer = 104,
    linux_fstat = 108,
    linux_wait4 = 114,
    linux_sigprocmask = 126,
    linux_select = 142,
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
