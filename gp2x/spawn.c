// posix_spawn: fork, set up the child, exec; a child that fails before its
// exec reports the error on a close-on-exec pipe and ends, and the spawn fails.
#include "runtime.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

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
        int caught = runtime_signal_caught(signal);
        // A signal that Linux does not have has no disposition to reset.
        int asked = (flags & POSIX_SPAWN_SETSIGDEF) && sigismember(&attributes->default_signals, signal) &&
                    linux_signal(signal) != 0;
        if ((caught || asked) && reset_to_default(signal) < 0)
            return errno;
    }
    if (flags & POSIX_SPAWN_SETSIGMASK) {
        if (sigprocmask(SIG_SETMASK, &attributes->mask, NULL) < 0)
            return errno;
    } else if (runtime_set_mask(SIG_SETMASK, &parent_mask, NULL) < 0) {
        return errno;
    }
    execve(path, argv, envp);
    return errno;
}

// The child's side: closes the reading end, sets itself up and execs, or
// reports why it could not on the writing end and ends.
static void start_child(const int report[2], const char *path, const posix_spawnattr_t *attributes,
                        char *const argv[], char *const envp[], unsigned long parent_mask)
{
    close(report[0]);
    int error = spawn_child(path, attributes != NULL ? *attributes : NULL, argv, envp, parent_mask);
    write(report[1], &error, sizeof error);
    _exit(127);
}

// The error the child reported before its exec, or 0 when its exec closed the pipe.
// Closes the writing end first, so that the read ends with the child's copy.
static int child_error(int report[2])
{
    close(report[1]);
    report[1] = -1;
    int error = 0;
    ssize_t got;
    do
        got = read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    return got == sizeof error ? error : 0;
}

int posix_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *file_actions,
                const posix_spawnattr_t *attributes, char *const argv[], char *const envp[])
{
    if (file_actions != NULL)
        return ENOSYS;  // no file actions here
    int report[2];
    if (pipe(report) < 0)
        return errno;
    int error = 0;
    // Blocked across the fork, so that no handler of the parent's runs in the child.
    const unsigned long all_signals = ~0UL;  // the kernel keeps SIGKILL and SIGSTOP deliverable
    unsigned long parent_mask;
    if (fcntl(report[1], F_SETFD, FD_CLOEXEC) < 0 || runtime_set_mask(SIG_SETMASK, &all_signals, &parent_mask) < 0) {
        error = errno;
        goto done;
    }
    pid_t child = fork();
    if (child == 0)
        start_child(report, path, attributes, argv, envp, parent_mask);
    error = child < 0 ? errno : 0;
    runtime_set_mask(SIG_SETMASK, &parent_mask, NULL);  // cannot fail: it was read back from the kernel
    if (child > 0)
        error = child_error(report);
    if (child > 0 && error != 0) {
        while (waitpid(child, NULL, 0) < 0 && errno == EINTR) {
        }
    }
    if (error == 0 && pid != NULL)
        *pid = child;
done:
    close(report[0]);
    if (report[1] >= 0)
        close(report[1]);
    return error;
}
