// Between newlib's constants and structures and Linux's.
#ifndef TRANSLATE_H
#define TRANSLATE_H

#include <signal.h>

#ifdef __cplusplus
extern "C" {
#endif

// Linux's open flags on ARM, as its open call takes them: the one list, which
// translate.c's table and the console machine's programs use.
enum linux_open_flag {
    linux_o_rdonly = 0,
    linux_o_wronly = 01,
    linux_o_rdwr = 02,
    linux_o_creat = 0100,
    linux_o_excl = 0200,
    linux_o_noctty = 0400,
    linux_o_trunc = 01000,
    linux_o_append = 02000,
    linux_o_nonblock = 04000,
    linux_o_sync = 010000,
    linux_o_directory = 040000,
};

// Linux's flags for open, or -1 when a flag has no Linux counterpart here.
int linux_open_flags(int flags);
int newlib_open_flags(int flags);
// The Linux flags that newlib cannot name (FASYNC, O_DIRECT, O_LARGEFILE, ...).
int linux_unnamed_open_flags(int linux_flags);
// 0 when the other side has no such signal.
int linux_signal(int signal);
int newlib_signal(int signal);
// Linux's old 32-bit set: signal n is bit n-1.
unsigned long linux_signal_set(const sigset_t *set);
sigset_t newlib_signal_set(unsigned long set);
// The signals of a Linux set that newlib cannot name (SIGSTKFLT, SIGPWR, 32).
unsigned long linux_unnamed_signals(unsigned long set);
int newlib_errno(int error);
int newlib_wait_status(int status);

#ifdef __cplusplus
}
#endif

#endif
