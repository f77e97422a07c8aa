// What newlib leaves to the system, and the POSIX calls the launcher and SDL
// need that it lacks, made of Linux's system calls (linux_call.h) with each
// constant and structure translated (translate.h).
#include "linux_call.h"
#include "translate.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

// The result as a value, or -1 with errno set: the C library's convention.
static long checked(long result)
{
    if (linux_failed(result)) {
        errno = newlib_errno((int)-result);
        return -1;
    }
    return result;
}

static long refused(int error)
{
    errno = error;
    return -1;
}

// Newlib's hooks.

void _exit(int status)
{
    for (;;)
        linux_call1(linux_exit, status);
}

int _read(int fd, void *buffer, size_t count)
{
    return checked(linux_call3(linux_read, fd, (long)buffer, (long)count));
}

int _write(int fd, const void *buffer, size_t count)
{
    return checked(linux_call3(linux_write, fd, (long)buffer, (long)count));
}

int _open(const char *path, int flags, int mode)
{
    int linux_flags = linux_open_flags(flags);
    if (linux_flags < 0)
        return refused(EINVAL);
    return checked(linux_call3(linux_open, (long)path, linux_flags, mode));
}

int _close(int fd)
{
    return checked(linux_call1(linux_close, fd));
}

off_t _lseek(int fd, off_t offset, int whence)
{
    return checked(linux_call3(linux_lseek, fd, offset, whence));  // SEEK_* are 0, 1, 2 on both
}

// Linux's struct stat on ARM (arch/arm/include/uapi/asm/stat.h; 2.4's alike): every field 32 bits
// or less, laid out alike in both ARM ABIs; little-endian, st_dev's low half is its first short.
struct linux_stat {
    unsigned short st_dev, pad1;
    unsigned long st_ino;
    unsigned short st_mode, st_nlink, st_uid, st_gid;
    unsigned short st_rdev, pad2;
    unsigned long st_size, st_blksize, st_blocks;
    unsigned long st_atime_, st_atime_ns, st_mtime_, st_mtime_ns, st_ctime_, st_ctime_ns;
    unsigned long unused4, unused5;
};

int _fstat(int fd, struct stat *out)
{
    struct linux_stat in;
    if (checked(linux_call2(linux_fstat, fd, (long)&in)) < 0)
        return -1;
    memset(out, 0, sizeof *out);
    out->st_dev = in.st_dev;
    out->st_ino = in.st_ino;
    out->st_mode = in.st_mode;  // file types and permission bits are Unix's on both
    out->st_nlink = in.st_nlink;
    out->st_uid = in.st_uid;
    out->st_gid = in.st_gid;
    out->st_rdev = in.st_rdev;
    out->st_size = in.st_size;
    out->st_blksize = in.st_blksize;
    out->st_blocks = in.st_blocks;
    out->st_atime = in.st_atime_;
    out->st_mtime = in.st_mtime_;
    out->st_ctime = in.st_ctime_;
    return 0;
}

int _isatty(int fd)
{
    const long terminal_attributes = 0x5401;  // TCGETS: succeeds on a terminal alone
    unsigned char termios[64];
    if (checked(linux_call3(linux_ioctl, fd, terminal_attributes, (long)termios)) < 0)
        return 0;
    return 1;
}

void *_sbrk(ptrdiff_t increment)
{
    static unsigned long current;
    if (current == 0)
        current = linux_call1(linux_brk, 0);
    unsigned long wanted = current + increment;
    if ((unsigned long)linux_call1(linux_brk, wanted) != wanted) {
        errno = ENOMEM;
        return (void *)-1;
    }
    unsigned long previous = current;
    current = wanted;
    return (void *)previous;
}

int _getpid(void)
{
    return linux_call0(linux_getpid);
}

int _kill(int pid, int signal)
{
    int linux_number = linux_signal(signal);
    if (signal != 0 && linux_number == 0)
        return refused(EINVAL);
    return checked(linux_call2(linux_kill, pid, linux_number));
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

static struct linux_timeval linux_timeval(const struct timeval *in)
{
    return (struct linux_timeval){.seconds = (long)in->tv_sec, .microseconds = (long)in->tv_usec};
}

static struct timeval newlib_timeval(struct linux_timeval in)
{
    return (struct timeval){.tv_sec = in.seconds, .tv_usec = in.microseconds};
}

int _gettimeofday(struct timeval *now, void *zone)
{
    struct linux_timeval linux_now;
    // Both kernels take a null time, for a caller that wants the zone alone.
    if (checked(linux_call2(linux_gettimeofday, now != NULL ? (long)&linux_now : 0, (long)zone)) < 0)
        return -1;
    if (now != NULL)
        *now = newlib_timeval(linux_now);
    return 0;
}

int _fork(void)
{
    return checked(linux_call0(linux_fork));
}

int _execve(const char *path, char *const argv[], char *const envp[])
{
    return checked(linux_call3(linux_execve, (long)path, (long)argv, (long)envp));
}

int _wait(int *status)
{
    return waitpid(-1, status, 0);
}

int fcntl(int fd, int command, ...)
{
    va_list arguments;
    va_start(arguments, command);
    int argument = va_arg(arguments, int);  // every command used here takes an int, or nothing
    va_end(arguments);
    switch (command) {
    case F_DUPFD:
    case F_GETFD:
    case F_SETFD:  // FD_CLOEXEC is 1 on both
        return checked(linux_call3(linux_fcntl, fd, command, argument));
    case F_GETFL: {
        long flags = checked(linux_call3(linux_fcntl, fd, command, 0));
        return flags < 0 ? -1 : newlib_open_flags(flags);
    }
    case F_SETFL: {
        int linux_flags = linux_open_flags(argument);
        if (linux_flags < 0)
            return refused(EINVAL);
        // The flags newlib cannot name stay as they are: its caller could not have kept them.
        long current = checked(linux_call3(linux_fcntl, fd, F_GETFL, 0));
        if (current < 0)
            return -1;
        return checked(linux_call3(linux_fcntl, fd, command, linux_flags | linux_unnamed_open_flags(current)));
    }
    }
    return refused(EINVAL);  // the other commands are numbered differently and unused
}

// POSIX calls that newlib lacks.

pid_t waitpid(pid_t pid, int *status, int options)
{
    int linux_status;
    long child = checked(linux_call4(linux_wait4, pid, (long)&linux_status, options, 0));  // WNOHANG, WUNTRACED: 1, 2 on both
    if (child > 0 && status != NULL)
        *status = newlib_wait_status(linux_status);
    return child;
}

int chdir(const char *path)
{
    return checked(linux_call1(linux_chdir, (long)path));
}

int pipe(int fds[2])
{
    return checked(linux_call1(linux_pipe, (long)fds));
}

int execl(const char *path, const char *argument, ...)
{
    va_list arguments;
    int count = 1;
    va_start(arguments, argument);
    while (va_arg(arguments, const char *) != NULL)
        ++count;
    va_end(arguments);
    const char *argv[count + 1];
    argv[0] = argument;
    va_start(arguments, argument);
    for (int i = 1; i <= count; ++i)
        argv[i] = va_arg(arguments, const char *);
    va_end(arguments);
    return execve(path, (char *const *)argv, environ);
}

int setitimer(int which, const struct itimerval *value, struct itimerval *old)
{
    struct linux_itimerval linux_value, linux_old;
    if (value != NULL)
        linux_value = (struct linux_itimerval){linux_timeval(&value->it_interval), linux_timeval(&value->it_value)};
    if (checked(linux_call3(linux_setitimer, which, value != NULL ? (long)&linux_value : 0, (long)&linux_old)) < 0)
        return -1;
    if (old != NULL) {
        old->it_interval = newlib_timeval(linux_old.interval);
        old->it_value = newlib_timeval(linux_old.value);
    }
    return 0;
}

// The sets are bit arrays of 32-bit words on both (__kernel_fd_set, include/uapi/linux/posix_types.h),
// but newlib's hold FD_SETSIZE descriptors and the kernel writes as many as the count asks.
int select(int count, fd_set *readable, fd_set *writable, fd_set *failed, struct timeval *timeout)
{
    if (count < 0 || count > FD_SETSIZE)
        return refused(EINVAL);
    struct linux_timeval linux_timeout;
    if (timeout != NULL)
        linux_timeout = linux_timeval(timeout);
    long ready = checked(linux_call5(linux_select, count, (long)readable, (long)writable, (long)failed,
                                     timeout != NULL ? (long)&linux_timeout : 0));
    if (timeout != NULL)
        *timeout = newlib_timeval(linux_timeout);  // Linux leaves the time not slept, also on EINTR
    return ready;
}

// SIG_BLOCK, SIG_UNBLOCK, SIG_SETMASK: newlib numbers them 1, 2, 0; Linux 0, 1, 2.
static const int linux_how[] = {[SIG_BLOCK] = 0, [SIG_UNBLOCK] = 1, [SIG_SETMASK] = 2};

// Sets the mask in Linux's old one-word form (old_sigset_t, arch/arm/include/uapi/asm/signal.h).
static long set_linux_mask(int how, const unsigned long *set, unsigned long *old)
{
    return checked(linux_call3(linux_sigprocmask, linux_how[how], (long)set, (long)old));
}

int sigprocmask(int how, const sigset_t *set, sigset_t *old)
{
    if (how < 0 || how >= (int)(sizeof linux_how / sizeof linux_how[0]))
        return refused(EINVAL);
    unsigned long linux_set = set != NULL ? linux_signal_set(set) : 0, linux_old;
    // A whole mask from newlib keeps the signals it cannot name as they are.
    if (how == SIG_SETMASK && set != NULL) {
        if (set_linux_mask(SIG_BLOCK, NULL, &linux_old) < 0)
            return -1;
        linux_set |= linux_unnamed_signals(linux_old);
    }
    if (set_linux_mask(how, set != NULL ? &linux_set : NULL, &linux_old) < 0)
        return -1;
    if (old != NULL)
        *old = newlib_signal_set(linux_old);
    return 0;
}

// Signals: the kernel calls deliver with Linux's number, which calls the
// program's handler with newlib's.

// The old sigaction, its mask one word (struct sigaction, arch/arm/include/uapi/asm/signal.h).
struct linux_sigaction {
    void (*handler)(int);
    unsigned long mask;
    unsigned long flags;
    void (*restorer)(void);
};

static const unsigned long known_action_flags = SA_NOCLDSTOP | SA_RESTART;  // Linux's values too
static _sig_func_ptr handlers[NSIG];

static void deliver(int linux_number)
{
    int signal = newlib_signal(linux_number);
    if (signal > 0 && signal < NSIG && handlers[signal] != SIG_DFL && handlers[signal] != SIG_IGN)
        handlers[signal](signal);
}

int sigaction(int signal, const struct sigaction *action, struct sigaction *old)
{
    int linux_number = signal > 0 && signal < NSIG ? linux_signal(signal) : 0;
    if (linux_number == 0 || (action != NULL && (action->sa_flags & ~known_action_flags) != 0))
        return refused(EINVAL);
    struct linux_sigaction linux_action, linux_old;
    if (action != NULL) {
        int handled = action->sa_handler != SIG_DFL && action->sa_handler != SIG_IGN;
        linux_action.handler = handled ? deliver : action->sa_handler;
        linux_action.mask = linux_signal_set(&action->sa_mask);
        linux_action.flags = action->sa_flags;
        linux_action.restorer = NULL;  // no SA_RESTORER: the kernel returns from the handler itself
    }
    _sig_func_ptr previous = handlers[signal];
    if (action != NULL)
        handlers[signal] = action->sa_handler;
    if (checked(linux_call3(linux_sigaction, linux_number, action != NULL ? (long)&linux_action : 0,
                            (long)&linux_old)) < 0) {
        handlers[signal] = previous;
        return -1;
    }
    if (old != NULL) {
        old->sa_handler = linux_old.handler == deliver ? previous : linux_old.handler;
        old->sa_mask = newlib_signal_set(linux_old.mask);
        old->sa_flags = linux_old.flags & known_action_flags;
    }
    return 0;
}

_sig_func_ptr signal(int signal, _sig_func_ptr handler)
{
    struct sigaction action, old;
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(signal, &action, &old) < 0)
        return SIG_ERR;
    return old.sa_handler;
}

int raise(int signal)
{
    return kill(getpid(), signal);
}

// posix_spawn: fork, set up the child, exec; a child that fails before its
// exec reports the error on a close-on-exec pipe and ends, and the spawn fails.

struct __posix_spawnattr {
    short flags;
    sigset_t default_signals;
    sigset_t mask;
};

static const short spawn_flags_known = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;

int posix_spawnattr_init(posix_spawnattr_t *attributes)
{
    *attributes = calloc(1, sizeof **attributes);
    return *attributes != NULL ? 0 : ENOMEM;
}

int posix_spawnattr_destroy(posix_spawnattr_t *attributes)
{
    free(*attributes);
    *attributes = NULL;
    return 0;
}

int posix_spawnattr_setflags(posix_spawnattr_t *attributes, short flags)
{
    if (flags & ~spawn_flags_known)
        return EINVAL;
    (*attributes)->flags = flags;
    return 0;
}

int posix_spawnattr_setsigdefault(posix_spawnattr_t *attributes, const sigset_t *signals)
{
    (*attributes)->default_signals = *signals;
    return 0;
}

int posix_spawnattr_setsigmask(posix_spawnattr_t *attributes, const sigset_t *mask)
{
    (*attributes)->mask = *mask;
    return 0;
}

static int reset_to_default(int signal)
{
    struct sigaction action;
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    return sigaction(signal, &action, NULL);
}

// In the child, every signal blocked: the dispositions, then the mask, then the
// exec. Returns the error that stopped it.
static int spawn_child(const char *path, const struct __posix_spawnattr *attributes,
                       char *const argv[], char *const envp[], unsigned long parent_mask)
{
    short flags = attributes != NULL ? attributes->flags : 0;
    for (int signal = 1; signal < NSIG; ++signal) {
        // The parent's handlers must not run here: each goes back to default, as the exec would do.
        int caught = handlers[signal] != SIG_DFL && handlers[signal] != SIG_IGN;
        // A signal that Linux does not have has no disposition to reset.
        int asked = (flags & POSIX_SPAWN_SETSIGDEF) && sigismember(&attributes->default_signals, signal) &&
                    linux_signal(signal) != 0;
        if ((caught || asked) && reset_to_default(signal) < 0)
            return errno;
    }
    if (flags & POSIX_SPAWN_SETSIGMASK) {
        if (sigprocmask(SIG_SETMASK, &attributes->mask, NULL) < 0)
            return errno;
    } else if (set_linux_mask(SIG_SETMASK, &parent_mask, NULL) < 0) {
        return errno;
    }
    execve(path, argv, envp);
    return errno;
}

int posix_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *file_actions,
                const posix_spawnattr_t *attributes, char *const argv[], char *const envp[])
{
    if (file_actions != NULL)
        return ENOSYS;  // no file actions here
    int report[2];
    if (pipe(report) < 0)
        return errno;
    if (fcntl(report[1], F_SETFD, FD_CLOEXEC) < 0) {
        int error = errno;
        close(report[0]);
        close(report[1]);
        return error;
    }
    // Blocked across the fork, so that no handler of the parent's runs in the child.
    const unsigned long all_signals = ~0UL;  // the kernel keeps SIGKILL and SIGSTOP deliverable
    unsigned long parent_mask;
    if (set_linux_mask(SIG_SETMASK, &all_signals, &parent_mask) < 0) {
        int error = errno;
        close(report[0]);
        close(report[1]);
        return error;
    }
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        int error = spawn_child(path, attributes != NULL ? *attributes : NULL, argv, envp, parent_mask);
        write(report[1], &error, sizeof error);
        _exit(127);
    }
    int fork_error = errno;
    set_linux_mask(SIG_SETMASK, &parent_mask, NULL);  // cannot fail: it was read back from the kernel
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return fork_error;
    }
    close(report[1]);
    int error = 0;
    ssize_t got;
    do
        got = read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == sizeof error) {
        while (waitpid(child, NULL, 0) < 0 && errno == EINTR) {
        }
        return error;
    }
    if (pid != NULL)
        *pid = child;
    return 0;
}
