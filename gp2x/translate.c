// Newlib's constants and Linux's differ; these are the only places where one
// becomes the other. Linux's numbers are those of its ARM port.
#include "translate.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>

#define COUNT(table) (sizeof table / sizeof table[0])

struct pair {
    int linux_value;
    int newlib_value;
};

// Open flags beyond the access mode, which both number 0, 1, 2.
static const struct pair open_flags[] = {
    {linux_o_creat, O_CREAT}, {linux_o_excl, O_EXCL}, {linux_o_noctty, O_NOCTTY}, {linux_o_trunc, O_TRUNC},
    {linux_o_append, O_APPEND}, {linux_o_nonblock, O_NONBLOCK}, {linux_o_sync, O_SYNC},
};
// Linux has no text mode: the O_BINARY that fopen's "b" adds means nothing there. (This
// newlib defines no O_TEXT for ARM, so "t" adds no flag.)
static const int meaningless_open_flags = O_BINARY;

// Signals by name; newlib's SIGEMT and SIGLOST have no Linux signal, Linux's
// SIGSTKFLT (16), SIGPWR (30) and real-time signals no newlib one.
static const struct pair signals[] = {
    {1, SIGHUP}, {2, SIGINT}, {3, SIGQUIT}, {4, SIGILL}, {5, SIGTRAP}, {6, SIGABRT},
    {7, SIGBUS}, {8, SIGFPE}, {9, SIGKILL}, {10, SIGUSR1}, {11, SIGSEGV}, {12, SIGUSR2},
    {13, SIGPIPE}, {14, SIGALRM}, {15, SIGTERM}, {17, SIGCHLD}, {18, SIGCONT}, {19, SIGSTOP},
    {20, SIGTSTP}, {21, SIGTTIN}, {22, SIGTTOU}, {23, SIGURG}, {24, SIGXCPU}, {25, SIGXFSZ},
    {26, SIGVTALRM}, {27, SIGPROF}, {28, SIGWINCH}, {29, SIGIO}, {31, SIGSYS},
};

// Error numbers 1 to 34 are the same on both (Unix's first ones); the others by
// name, those that newlib names without its Linux extensions.
static const int first_shared_errors = 34;
static const struct pair errors[] = {
    {35, EDEADLK}, {36, ENAMETOOLONG}, {37, ENOLCK}, {38, ENOSYS}, {39, ENOTEMPTY}, {40, ELOOP},
    {42, ENOMSG}, {43, EIDRM},
    {60, ENOSTR}, {61, ENODATA}, {62, ETIME}, {63, ENOSR}, {67, ENOLINK}, {71, EPROTO},
    {72, EMULTIHOP}, {74, EBADMSG}, {75, EOVERFLOW}, {84, EILSEQ}, {88, ENOTSOCK}, {89, EDESTADDRREQ},
    {90, EMSGSIZE}, {91, EPROTOTYPE}, {92, ENOPROTOOPT}, {93, EPROTONOSUPPORT}, {95, EOPNOTSUPP}, {96, EPFNOSUPPORT},
    {97, EAFNOSUPPORT}, {98, EADDRINUSE}, {99, EADDRNOTAVAIL}, {100, ENETDOWN}, {101, ENETUNREACH}, {102, ENETRESET},
    {103, ECONNABORTED}, {104, ECONNRESET}, {105, ENOBUFS}, {106, EISCONN}, {107, ENOTCONN}, {109, ETOOMANYREFS},
    {110, ETIMEDOUT}, {111, ECONNREFUSED}, {112, EHOSTDOWN}, {113, EHOSTUNREACH}, {114, EALREADY}, {115, EINPROGRESS},
    {116, ESTALE}, {122, EDQUOT}, {125, ECANCELED}, {130, EOWNERDEAD}, {131, ENOTRECOVERABLE},
};

static int to_newlib(const struct pair *table, unsigned count, int linux_value, int missing)
{
    for (unsigned i = 0; i < count; ++i) {
        if (table[i].linux_value == linux_value)
            return table[i].newlib_value;
    }
    return missing;
}

static int to_linux(const struct pair *table, unsigned count, int newlib_value, int missing)
{
    for (unsigned i = 0; i < count; ++i) {
        if (table[i].newlib_value == newlib_value)
            return table[i].linux_value;
    }
    return missing;
}

int linux_open_flags(int flags)
{
    int result = flags & O_ACCMODE;
    flags &= ~(O_ACCMODE | meaningless_open_flags);
    for (unsigned i = 0; i < COUNT(open_flags); ++i) {
        if (flags & open_flags[i].newlib_value) {
            result |= open_flags[i].linux_value;
            flags &= ~open_flags[i].newlib_value;
        }
    }
    return flags == 0 ? result : -1;
}

int newlib_open_flags(int flags)
{
    int result = flags & O_ACCMODE;
    for (unsigned i = 0; i < COUNT(open_flags); ++i) {
        if (flags & open_flags[i].linux_value)
            result |= open_flags[i].newlib_value;
    }
    return result;
}

int linux_unnamed_open_flags(int linux_flags)
{
    int named = O_ACCMODE;  // 0, 1, 2 on both
    for (unsigned i = 0; i < COUNT(open_flags); ++i)
        named |= open_flags[i].linux_value;
    return linux_flags & ~named;
}

int linux_signal(int signal)
{
    return to_linux(signals, COUNT(signals), signal, 0);
}

int newlib_signal(int signal)
{
    return to_newlib(signals, COUNT(signals), signal, 0);
}

unsigned long linux_signal_set(const sigset_t *set)
{
    unsigned long result = 0;
    for (unsigned i = 0; i < COUNT(signals); ++i) {
        if (sigismember(set, signals[i].newlib_value))
            result |= 1UL << (signals[i].linux_value - 1);
    }
    return result;
}

unsigned long linux_unnamed_signals(unsigned long set)
{
    for (unsigned i = 0; i < COUNT(signals); ++i)
        set &= ~(1UL << (signals[i].linux_value - 1));
    return set;
}

sigset_t newlib_signal_set(unsigned long set)
{
    sigset_t result;
    sigemptyset(&result);
    for (unsigned i = 0; i < COUNT(signals); ++i) {
        if (set & (1UL << (signals[i].linux_value - 1)))
            sigaddset(&result, signals[i].newlib_value);
    }
    return result;
}

int newlib_errno(int error)
{
    if (error >= 1 && error <= first_shared_errors)
        return error;
    return to_newlib(errors, COUNT(errors), error, EIO);  // EIO: one that newlib cannot name
}

// A Linux signal that newlib cannot name (SIGSTKFLT, SIGPWR, a real-time one)
// becomes this plus its Linux number in a wait status: above every newlib
// signal and below 0x7f, so it still reads as a kill or stop, by no named signal.
static const int unnamed_signal_base = NSIG;
_Static_assert(NSIG + 64 < 0x7f, "Linux's 64 signals fit below 0x7f after newlib's");

static int wait_signal(int linux_number)
{
    int signal = newlib_signal(linux_number);
    return signal != 0 ? signal : unnamed_signal_base + linux_number;
}

// Both lay the status out alike (exit code << 8; signal, 0x80 for a core;
// signal << 8 | 0x7f when stopped: kernel/exit.c): only the signal numbers differ.
int newlib_wait_status(int status)
{
    int low = status & 0x7f;
    if (low == 0)
        return status;
    if (low == 0x7f)
        return (status & ~0xff00) | (wait_signal((status >> 8) & 0xff) << 8);
    return (status & ~0x7f) | wait_signal(low);
}
