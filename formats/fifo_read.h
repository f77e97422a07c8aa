// When the reader of the device's FIFO has read every word written to it: FIONREAD,
// asked of the writer's descriptor, counts no byte left. C and C++ alike, for this
// PC's console (pc_console.cpp), the machine's agent and the console's benchmark
// program, each asking with its own ioctl and its system's FIONREAD. Their waits stay
// their own: each has its own clock and sleep, and only the consoles' two watch the launcher end.
#ifndef FIFO_READ_H
#define FIFO_READ_H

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

#endif
