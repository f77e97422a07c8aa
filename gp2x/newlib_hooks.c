// Newlib's hooks: what newlib leaves to the system, made of Linux's system calls
// (linux_call.h) with each constant and structure translated (translate.h).
#include "runtime.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stddef.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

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
