// The POSIX calls that the launcher and SDL need and newlib lacks, made of Linux's
// system calls (linux_call.h) with each constant and structure translated (translate.h).
#include "runtime.h"

#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/select.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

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

long runtime_set_mask(int how, const unsigned long *set, unsigned long *old)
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
        if (runtime_set_mask(SIG_BLOCK, NULL, &linux_old) < 0)
            return -1;
        linux_set |= linux_unnamed_signals(linux_old);
    }
    if (runtime_set_mask(how, set != NULL ? &linux_set : NULL, &linux_old) < 0)
        return -1;
    if (old != NULL)
        *old = newlib_signal_set(linux_old);
    return 0;
}
