// The device's FIFO from its writer's side: opening the writer's end, and waiting
// until the reader has read every word written to it (FIONREAD, asked of the
// writer's end, counts no byte left). C and C++ alike, for this PC's console
// (pc_console.cpp), the machine's agent, the console's benchmark program and the
// driver's tests, each asking with its own ioctl, its system's FIONREAD, its clock and its pause.
#ifndef FIFO_READ_H
#define FIFO_READ_H

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

// The writer's end: read-write, so that the open never waits for a reader and the FIFO
// keeps its words while the writer holds it; non-blocking, so that no write waits on a
// full FIFO; closed on exec, so that the launcher never holds it. A descriptor, or -1 and errno.
static inline int fifo_open_writer_end(const char *path)
{
    int fd = open(path, O_RDWR | O_NONBLOCK);
    if (fd < 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) == 0)
        return fd;
    int cause = errno;
    close(fd);
    errno = cause;
    return -1;
}

// An ioctl: 0 when it answered.
typedef long fifo_ioctl(long fd, long request, void *argument);

enum fifo_state {
    fifo_unasked = -1,  // the ioctl failed
    fifo_words_left = 0,
    fifo_all_read = 1,
};

static inline enum fifo_state fifo_read_state(long fd, fifo_ioctl *ask, long fionread)
{
    int unread = 0;
    if (ask(fd, fionread, &unread) != 0)
        return fifo_unasked;
    return unread == 0 ? fifo_all_read : fifo_words_left;
}

// What a wait for the reader asks with: the writer's end and its system's ioctl, the
// waiter's clock and its pause between two asks, and whether the reader still runs
// (0 once it has ended; no reader_runs: the reader is not watched).
struct fifo_wait {
    long fd;
    fifo_ioctl *ask;
    long fionread;
    long long (*now_ms)(void);
    void (*pause)(void);
    int (*reader_runs)(void *reader);
    void *reader;
};

// Asks until the reader has read every word, has ended, or the deadline has passed,
// asked once more then; a failed ioctl ends the wait. The last answer.
static inline enum fifo_state fifo_wait_read(const struct fifo_wait *wait, long timeout_ms)
{
    long long deadline = wait->now_ms() + timeout_ms;
    for (;;) {
        int passed = wait->now_ms() >= deadline;
        int runs = !wait->reader_runs || wait->reader_runs(wait->reader);  // first: an ended reader reads no more
        enum fifo_state state = fifo_read_state(wait->fd, wait->ask, wait->fionread);
        if (state != fifo_words_left || !runs || passed)
            return state;
        wait->pause();
    }
}

#endif
