// Sending a signal to one process of this host: the one way the tests, the benchmark and
// this PC's console signal a process.
#ifndef PROCESS_SIGNAL_H
#define PROCESS_SIGNAL_H

#include <errno.h>
#include <signal.h>
#include <sys/types.h>

// Sends signal to pid; false with errno. Refuses a pid of 0 or below, which would reach
// a process group or every process the caller may signal.
inline bool signal_process(pid_t pid, int signal)
{
    if (pid <= 0) {
        errno = EINVAL;
        return false;
    }
    return kill(pid, signal) == 0;
}

#endif
