// The runtime layer's translations, through the kernel (or the emulator), not
// through its own tables: each row does something whose outcome shows whether
// newlib's constant reached Linux as Linux's and came back as newlib's.
// Runs in an empty folder of its own (run-in-folder.sh). Prints each failure; exits 1 on any.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "linux_call.h"
#include "proc_stat.h"

// Runs groups of checks one after another, each a function that makes system calls through
// newlib's interface and tests the outcome with EXPECT, which counts misses in failures. Where
// newlib has no name for a value, linux_call2 and linux_call3 put Linux's own number to the
// kernel, so the two views can be compared. Children made by fork or posix_spawn show signals and
// wait statuses from outside. The groups share the working folder, the signal actions and the list
// of children, so each relies on its predecessors having put back defaults and reaped what they
// started.
extern char **environ;
static int failures;

// The condition is evaluated once and often does the work itself, so && also decides which calls
// happen: after a failed part the later ones, even a close, are skipped. A failure is counted and
// the run goes on. The errno printed is whatever the last failing call left.
#define EXPECT(row, condition)                                                            \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            printf("FAILED %s: %s (errno %d)\n", row, #condition, errno);                 \
            ++failures;                                                                   \
        }                                                                                 \
    } while (0)

// Opens the file afresh, so it can be asked while another descriptor is still writing. A failed
// open or fstat gives -1, which no row expects as a size.
static long file_size(const char *path)
{
    int fd = open(path, O_RDONLY);
    struct stat status;
    long size = fd >= 0 && fstat(fd, &status) == 0 ? (long)status.st_size : -1;
    close(fd);
    return size;
}

// The rows build on one file, "f": the first needs a folder without it, the later ones need what
// the earlier wrote, and errors() needs it left behind as a regular file.
static void open_flags(void)
{
    EXPECT("O_CREAT|O_EXCL makes a file", close(open("f", O_WRONLY | O_CREAT | O_EXCL, 0600)) == 0);
    EXPECT("O_CREAT|O_EXCL refuses an existing one", open("f", O_WRONLY | O_CREAT | O_EXCL, 0600) < 0 && errno == EEXIST);
    int fd = open("f", O_WRONLY);
    EXPECT("O_WRONLY writes", write(fd, "ab", 2) == 2);
    close(fd);
    fd = open("f", O_WRONLY | O_APPEND);
    // The new descriptor starts at offset 0 of a file holding "ab". Were O_APPEND lost, "c" would
    // overwrite the "a" and the size would stay 2, not become 3.
    EXPECT("O_APPEND writes at the end", write(fd, "c", 1) == 1 && file_size("f") == 3);
    EXPECT("F_GETFL gives O_APPEND back", (fcntl(fd, F_GETFL) & (O_APPEND | O_ACCMODE)) == (O_APPEND | O_WRONLY));
    close(fd);
    close(open("f", O_WRONLY | O_TRUNC));
    EXPECT("O_TRUNC empties", file_size("f") == 0);
    fd = open("f", O_RDONLY | O_NONBLOCK);
    // O_RDONLY is 0, so comparing the masked value with O_NONBLOCK alone also proves that no write
    // mode came back.
    EXPECT("F_GETFL gives O_NONBLOCK|O_RDONLY back", (fcntl(fd, F_GETFL) & (O_NONBLOCK | O_ACCMODE)) == O_NONBLOCK);
    EXPECT("F_SETFL clears O_NONBLOCK", fcntl(fd, F_SETFL, 0) == 0 && (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0);
    EXPECT("FD_CLOEXEC set and read back", fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 && fcntl(fd, F_GETFD) == FD_CLOEXEC);
    close(fd);
    // linux_open_flags gives -1 when a bit remains that its table does not list, and O_CLOEXEC is
    // not listed. The row wants that seen as EINVAL, not a file opened with the flag silently
    // dropped.
    EXPECT("a flag Linux 2.4 lacks is refused", open("f", O_RDONLY | O_CLOEXEC) < 0 && errno == EINVAL);
    // fopen's "b" adds newlib's O_BINARY, as SDL's SDL_RWFromFile and SDL_LoadBMP ask.
    FILE *file = fopen("f", "wb");
    EXPECT("fopen \"wb\" (O_BINARY) writes", file != NULL && fputs("ab", file) >= 0 && fclose(file) == 0);
    char text[4] = "";
    file = fopen("f", "rb");
    // Four bytes are asked for and two expected, so an extra byte in the file would show in the
    // count.
    EXPECT("fopen \"rb\" (O_BINARY) reads it back", file != NULL && fread(text, 1, sizeof text, file) == 2 &&
                                                       memcmp(text, "ab", 2) == 0 && fclose(file) == 0);
    int ends[2];
    EXPECT("pipe", pipe(ends) == 0);
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    char byte;
    // The write end is still open here, so the empty pipe is not at end of file: if O_NONBLOCK had
    // been lost, this read would wait forever rather than fail.
    EXPECT("O_NONBLOCK set by F_SETFL: an empty pipe reads EAGAIN", read(ends[0], &byte, 1) < 0 && errno == EAGAIN);
    close(ends[0]);
    close(ends[1]);
}

static void errors(void)
{
    char long_name[300];
    // 299 letters, more than the 255 bytes Linux allows in one file name.
    memset(long_name, 'n', sizeof long_name - 1);
    long_name[sizeof long_name - 1] = '\0';
    EXPECT("ENOENT", open("missing", O_RDONLY) < 0 && errno == ENOENT);
    EXPECT("ENAMETOOLONG (Linux 36, newlib 91)", open(long_name, O_RDONLY) < 0 && errno == ENAMETOOLONG);
    EXPECT("ENOTDIR", open("f/x", O_RDONLY) < 0 && errno == ENOTDIR);
    EXPECT("ENOTDIR from chdir", chdir("f") < 0 && errno == ENOTDIR);
    EXPECT("EBADF", close(999) < 0 && errno == EBADF);
    // True only while this process has no child at all, so errors() must run before anything
    // leaves one unreaped.
    EXPECT("ECHILD", waitpid(-1, NULL, 0) < 0 && errno == ECHILD);
    // "." is a directory, which the kernel will not execute. An exec that succeeded would replace
    // the test and end it.
    EXPECT("EACCES", execl(".", ".", (char *)NULL) < 0 && errno == EACCES);
    // Signal 0 sends nothing and only asks whether the process exists. linux_signal gives 0 for
    // it, the same answer as for a signal it cannot translate, so kill has to tell the two apart.
    EXPECT("EINVAL", kill(getpid(), 0) == 0 && sigaction(SIGKILL, &(struct sigaction){.sa_handler = SIG_IGN}, NULL) < 0 && errno == EINVAL);
}

// Volatile because the handler changes it behind the compiler's back. It holds the number as the
// handler got it, so a Linux number that was not turned back shows here.
static volatile int received;
static void note(int signal) { received = signal; }

static void signals(void)
{
    // Numbers on which newlib and Linux disagree, and some on which they agree.
    const int table[] = {SIGUSR1, SIGUSR2, SIGCHLD, SIGCONT, SIGURG, SIGIO, SIGSYS, SIGBUS, SIGWINCH, SIGALRM, SIGHUP};
    for (unsigned i = 0; i < sizeof table / sizeof table[0]; ++i) {
        char row[48];
        snprintf(row, sizeof row, "signal %d raised reaches its handler as %d", table[i], table[i]);
        struct sigaction action = {.sa_handler = note, .sa_flags = SA_RESTART};
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGTERM);
        received = 0;
        // The signal is not blocked, so it is delivered before raise returns and received can be
        // read at once.
        EXPECT(row, sigaction(table[i], &action, NULL) == 0 && raise(table[i]) == 0 && received == table[i]);
        struct sigaction back;
        // The flags are compared whole, so a bit added on the way to the kernel and not removed on
        // the way back fails the row. SIGTERM is in the mask so that there is a set to translate
        // in both directions.
        EXPECT(row, sigaction(table[i], NULL, &back) == 0 && back.sa_handler == note && back.sa_flags == SA_RESTART &&
                        back.sa_mask == action.sa_mask);
        // A forked child inherits signal actions: with note still in place, the SIGUSR1 in
        // wait_status would not kill its child.
        signal(table[i], SIG_DFL);
    }
    // signal returns the action it replaces, so the second call both reads SIG_IGN back and
    // restores the default.
    EXPECT("SIG_IGN read back", signal(SIGUSR2, SIG_IGN) == SIG_DFL && signal(SIGUSR2, SIG_DFL) == SIG_IGN);
    EXPECT("newlib's SIGEMT has no Linux signal", sigaction(SIGEMT, NULL, &(struct sigaction){0}) < 0 && errno == EINVAL);

    sigset_t blocked, back;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGCHLD);
    signal(SIGUSR1, note);
    received = 0;
    // Linux keeps signal n in bit n - 1, so SIGUSR1 (10) and SIGCHLD (17) become 0x200 | 0x10000 =
    // 0x10200 in linux_signal_set. The raised signal stays pending until the unblocking below,
    // which delivers it before returning.
    EXPECT("a blocked set holds the signal", sigprocmask(SIG_BLOCK, &blocked, NULL) == 0 && raise(SIGUSR1) == 0 && received == 0);
    EXPECT("the set read back", sigprocmask(SIG_SETMASK, NULL, &back) == 0 && back == blocked);
    EXPECT("unblocked, it arrives", sigprocmask(SIG_UNBLOCK, &blocked, NULL) == 0 && received == SIGUSR1);
    signal(SIGUSR1, SIG_DFL);
}

// Runs child in a fork and returns its wait status. A child function that returns ends in exit
// code 99, so a signal that failed to kill cannot pass for a kill. If waitpid fails, the status
// stays -1, which reads as neither an exit nor a kill. _exit keeps the child from flushing its
// copy of the parent's output.
static int child_status(void (*child)(void), int options)
{
    pid_t pid = fork();
    if (pid == 0) {
        child();
        _exit(99);
    }
    int status = -1;
    waitpid(pid, &status, options);
    return status;
}
static void exit_3(void) { _exit(3); }
static void killed_by_usr1(void) { raise(SIGUSR1); }
static void killed_by_term(void) { raise(SIGTERM); }
static void stopped(void) { raise(SIGSTOP); }

static void wait_status(void)
{
    int status = child_status(exit_3, 0);
    EXPECT("exit 3", WIFEXITED(status) && WEXITSTATUS(status) == 3);
    status = child_status(killed_by_usr1, 0);
    EXPECT("killed by SIGUSR1 (Linux 10, newlib 30)", WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1);
    status = child_status(killed_by_term, 0);
    EXPECT("killed by SIGTERM", WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    // Forked here rather than through child_status because the pid is needed again, to kill the
    // stopped child.
    pid_t pid = fork();
    if (pid == 0) {
        stopped();
        _exit(0);
    }
    // Without WUNTRACED the wait would not return for a child that is only stopped. Linux reports
    // 0x137f (19 << 8 | 0x7f), which newlib_wait_status turns into 0x117f, signal 17.
    EXPECT("stopped by SIGSTOP (Linux 19, newlib 17)", waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status) &&
                                                          WSTOPSIG(status) == SIGSTOP);
    // A failed fork gives -1, and a kill of -1 would reach every process.
    EXPECT("then killed", pid > 0 && kill(pid, SIGKILL) == 0 && waitpid(pid, &status, 0) == pid &&
                              WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // Linux signals that newlib cannot name: still a kill, by no signal newlib names.
    static const struct {
        const char *row;
        int linux_number;
    } unnamed[] = {{"killed by SIGSTKFLT (Linux 16)", 16}, {"killed by SIGPWR (Linux 30)", 30}};
    for (unsigned i = 0; i < sizeof unnamed / sizeof unnamed[0]; ++i) {
        pid = fork();
        if (pid == 0) {
            // Straight to the kernel, since newlib's kill has no number that means 16 or 30. The
            // _exit after it is reached only if the signal did not kill.
            linux_call2(linux_kill, linux_call0(linux_getpid), unnamed[i].linux_number);
            _exit(0);
        }
        status = -1;
        // wait_signal gives NSIG plus the Linux number here, which is above newlib's signals yet
        // below 0x7f, so the status still reads as a kill.
        EXPECT(unnamed[i].row, waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && !WIFEXITED(status) &&
                                   WTERMSIG(status) >= NSIG);
    }
}

// Returns posix_spawn's error number, which it gives as its result rather than in errno. The child
// is reaped, and status written, only when that is 0. The set in defaults counts only if flags
// holds POSIX_SPAWN_SETSIGDEF.
static int spawn_shell(const char *script, short flags, const sigset_t *defaults, int *status)
{
    char *const argv[] = {"/bin/sh", "-c", (char *)script, NULL};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, flags);
    posix_spawnattr_setsigdefault(&attributes, defaults);
    pid_t pid;
    int error = posix_spawn(&pid, argv[0], NULL, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error == 0)
        waitpid(pid, status, 0);
    return error;
}

static void spawn(void)
{
    // The shell reaches exit 0 only if SIGUSR1 is ignored, so its status tells which action it
    // inherited. An ignored signal stays ignored across an exec.
    const char *kill_self = "kill -USR1 $$; exit 0";
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    signal(SIGUSR1, SIG_IGN);
    int status = -1;
    EXPECT("an ignored signal stays ignored", spawn_shell(kill_self, 0, &usr1, &status) == 0 && WIFEXITED(status) &&
                                                  WEXITSTATUS(status) == 0);
    EXPECT("POSIX_SPAWN_SETSIGDEF sets it to default",
           spawn_shell(kill_self, POSIX_SPAWN_SETSIGDEF, &usr1, &status) == 0 && WIFSIGNALED(status) &&
               WTERMSIG(status) == SIGUSR1);
    signal(SIGUSR1, SIG_DFL);
    sigset_t all;
    sigfillset(&all);
    EXPECT("a default that cannot be set (SIGKILL) fails the spawn", spawn_shell("exit 0", POSIX_SPAWN_SETSIGDEF, &all, &status) == EINVAL);
    // With WNOHANG a child still running would give 0 and an unreaped one its pid. Only ECHILD
    // means that the failed spawn left nothing behind.
    EXPECT("and leaves no child", waitpid(-1, NULL, WNOHANG) < 0 && errno == ECHILD);
    char *const argv[] = {"missing", NULL};
    pid_t pid;
    EXPECT("a program that is not there fails the spawn", posix_spawn(&pid, "./missing", NULL, NULL, argv, environ) == ENOENT);
    EXPECT("and leaves no child", waitpid(-1, NULL, WNOHANG) < 0 && errno == ECHILD);
}

// While spawns run, a sender signals every child of this process with SIGWINCH
// (ignored by default); a parent's handler that runs in a spawned child marks it.
// The spawned file is no program, so each exec fails, and only after the kernel
// has copied long arguments: a wide window before the child's exec is done.
static pid_t test_pid;
// Pipes, read at [0] and written at [1], because the events happen in other processes. Each byte
// stands for one event.
static int child_marks[2], sender_hits[2];
static void mark_if_child(int signal)
{
    (void)signal;
    // A child's copy of test_pid still holds the parent's id, so the comparison tells a child from
    // the parent.
    if (getpid() != test_pid)
        write(child_marks[1], "c", 1);
}

// True while the process runs: its stat can be read and it is no zombie.
static int still_running(long pid)
{
    // A process that is gone has no stat to open or read, and that counts as not running.
    char path[64], text[512];
    snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    int fd = open(path, O_RDONLY);
    ssize_t got = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
    close(fd);
    if (got <= 0)
        return 0;
    text[got] = '\0';
    char state;
    long parent;
    return proc_stat_state(text, &state, &parent) && state != 'Z' && state != 'X';
}

// A hit is a signal that reached a child still running after it: not yet a zombie
// whose spawn had already ended, which any kill reaches.
static void send_to_children(void)
{
    char path[64], list[512];
    snprintf(path, sizeof path, "/proc/%d/task/%d/children", (int)test_pid, (int)test_pid);
    for (;;) {
        int fd = open(path, O_RDONLY);
        ssize_t got = fd >= 0 ? read(fd, list, sizeof list - 1) : -1;
        close(fd);
        // Ending with 1 lets the parent tell a list that could not be read from a sender that
        // worked until it was killed.
        if (got < 0)
            _exit(1);
        list[got] = '\0';
        char *next = list, *end;
        // For "812 815 " strtol yields 812, then 815, then finds no digits and leaves end at next,
        // which stops the loop. An empty list stops it at once.
        for (long child; child = strtol(next, &end, 10), end != next; next = end) {
            // The sender is itself a child of the test and appears in the list. It skips its own
            // id, or it would run the inherited handler and leave a mark.
            if (child != getpid() && kill((pid_t)child, SIGWINCH) == 0 && still_running(child))
                write(sender_hits[1], "h", 1);
        }
    }
}

// Empties the pipe and returns how many bytes it held. The descriptor must be non-blocking: the
// write ends stay open, so a blocking read would hang once the pipe was empty.
static int bytes_waiting(int fd)
{
    char buffer[256];
    int total = 0;
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        total += got;
    return total;
}

static void spawn_signals(void)
{
    // Set before the handler is installed and the sender forked, as both use it.
    test_pid = getpid();
    EXPECT("pipes for the marks", pipe(child_marks) == 0 && pipe(sender_hits) == 0);
    fcntl(child_marks[0], F_SETFL, O_NONBLOCK);
    // The write ends are non-blocking too: a full pipe then loses a byte instead of stopping a
    // handler or the sender.
    fcntl(child_marks[1], F_SETFL, O_NONBLOCK);
    fcntl(sender_hits[0], F_SETFL, O_NONBLOCK);
    fcntl(sender_hits[1], F_SETFL, O_NONBLOCK);
    signal(SIGWINCH, mark_if_child);
    pid_t sender = fork();
    if (sender == 0)
        send_to_children();
    sigset_t defaults, mask_before, mask_after;
    // SIGKILL and SIGSTOP come out because their action cannot be set and would fail the spawn.
    // SIGWINCH comes out so that the attributes do not themselves take the parent's handler away
    // from the child.
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    sigdelset(&defaults, SIGWINCH);
    sigemptyset(&mask_before);
    // A mask that is not empty, so that a spawn that left the mask cleared or filled would show in
    // the comparison afterwards.
    sigaddset(&mask_before, SIGUSR2);
    sigprocmask(SIG_SETMASK, &mask_before, NULL);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Mode 0700 gets the exec past the permission check, so it fails on the contents, with
    // ENOEXEC. The file must be closed before the spawns, as Linux refuses to execute one open for
    // writing. The sender was forked earlier and holds no copy of this descriptor.
    int fd = open("not-a-program", O_WRONLY | O_CREAT | O_EXCL, 0700);
    EXPECT("a file that is no program", fd >= 0 && write(fd, "text\n", 5) == 5 && close(fd) == 0);
    static char long_argument[100000];  // under Linux's 128 KiB per argument
    memset(long_argument, 'a', sizeof long_argument - 1);
    char *const argv[] = {long_argument, long_argument, long_argument, long_argument, long_argument,
                          long_argument, long_argument, long_argument, NULL};
    int hits = 0, marks = 0, refused_right = 1;
    for (int spawns = 0; spawns < 50; ++spawns) {
        pid_t pid;
        // &= keeps the 0 of any spawn that gave another result. Both pipes are drained after each
        // spawn, so they do not fill up.
        refused_right &= posix_spawn(&pid, "./not-a-program", NULL, &attributes, argv, environ) == ENOEXEC;
        hits += bytes_waiting(sender_hits[0]);
        marks += bytes_waiting(child_marks[0]);
    }
    int sender_status = -1;
    if (sender > 0 && kill(sender, SIGKILL) == 0)  // never a kill of -1 after a failed fork
        waitpid(sender, &sender_status, 0);
    EXPECT("the sender read this process's children from /proc (it ends only when killed)",
           WIFSIGNALED(sender_status) && WTERMSIG(sender_status) == SIGKILL);
    // Drained again once the sender is dead, for marks written after the loop's last look.
    marks += bytes_waiting(child_marks[0]);
    posix_spawnattr_destroy(&attributes);
    EXPECT("every spawn of it fails with ENOEXEC", refused_right);
    EXPECT("the parent's mask is as before the spawns", sigprocmask(SIG_SETMASK, NULL, &mask_after) == 0 &&
                                                           mask_after == mask_before);
    printf("spawn signals: the sender reached spawned children %d times\n", hits);
    // Without a hit the next row would prove nothing: no handler runs in a child that no signal
    // reached.
    EXPECT("the sender reached spawned children", hits > 0);
    EXPECT("no handler of the parent's ran in a spawned child", marks == 0);
    sigemptyset(&mask_before);
    sigprocmask(SIG_SETMASK, &mask_before, NULL);
    signal(SIGWINCH, SIG_DFL);
    for (int i = 0; i < 2; ++i) {
        close(child_marks[i]);
        close(sender_hits[i]);
    }
}

// The microsecond part may be negative and still comes out right: from 10.9 s to 11.2 s is 1 *
// 1000 + (200000 - 900000) / 1000 = 300.
static long milliseconds_since(const struct timeval *start)
{
    struct timeval now;
    gettimeofday(&now, NULL);
    return (long)(now.tv_sec - start->tv_sec) * 1000 + (now.tv_usec - start->tv_usec) / 1000;
}

static volatile int alarms;
static void count_alarm(int signal) { (void)signal; ++alarms; }

static void time_structures(void)
{
    struct timeval start, timeout = {.tv_sec = 0, .tv_usec = 300000};
    gettimeofday(&start, NULL);
    EXPECT("select with nothing to watch waits its 300 ms", select(0, NULL, NULL, NULL, &timeout) == 0 &&
                                                                milliseconds_since(&start) >= 290);
    // Linux's select writes the time left back into the timeout, so it must be filled in again
    // before each further use.
    EXPECT("and leaves no time unslept", timeout.tv_sec == 0 && timeout.tv_usec == 0);

    int ends[2];
    EXPECT("pipe", pipe(ends) == 0 && write(ends[1], "x", 1) == 1);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(ends[0], &readable);
    timeout = (struct timeval){.tv_sec = 5, .tv_usec = 0};
    EXPECT("select sees a ready pipe at once", select(ends[0] + 1, &readable, NULL, NULL, &timeout) == 1 &&
                                                   FD_ISSET(ends[0], &readable));
    // A kernel that counts in ticks may give back all 5 s.
    long long left = (long long)timeout.tv_sec * 1000000 + timeout.tv_usec;
    // The microseconds must stay below a million as well: a total in range could still be split
    // wrongly between the two fields.
    EXPECT("and gives back the time not slept", left > 4000000 && left <= 5000000 && timeout.tv_usec < 1000000);
    struct {
        fd_set sets[4];  // room for what a kernel would write past one set
    } wide = {0};
    // A zero timeout makes the call return at once even if the count were accepted.
    timeout = (struct timeval){0};
    EXPECT("a count above FD_SETSIZE is refused", select(FD_SETSIZE + 1, &wide.sets[0], NULL, NULL, &timeout) < 0 &&
                                                      errno == EINVAL);
    close(ends[0]);
    close(ends[1]);

    signal(SIGALRM, count_alarm);
    const struct itimerval every_10_ms = {.it_interval = {0, 10000}, .it_value = {0, 10000}}, off = {{0, 0}, {0, 0}};
    struct itimerval back;
    alarms = 0;
    EXPECT("a 10 ms interval timer is taken", setitimer(ITIMER_REAL, &every_10_ms, NULL) == 0);
    gettimeofday(&start, NULL);
    // Each SIGALRM interrupts the select, so a pass normally takes about 10 ms. The 100 ms timeout
    // and the 3 s limit end the loop if the timer never fires.
    while (alarms < 5 && milliseconds_since(&start) < 3000) {
        timeout = (struct timeval){.tv_sec = 0, .tv_usec = 100000};
        select(0, NULL, NULL, NULL, &timeout);
    }
    EXPECT("and delivers SIGALRM again and again", alarms >= 5);
    EXPECT("its interval read back when stopped", setitimer(ITIMER_REAL, &off, &back) == 0 &&
                                                      back.it_interval.tv_sec == 0 && back.it_interval.tv_usec == 10000 &&
                                                      back.it_value.tv_sec == 0 && back.it_value.tv_usec <= 10000);
    // Only after the timer is off: by default SIGALRM would kill the test.
    signal(SIGALRM, SIG_DFL);
}

// What newlib cannot name must come through a round trip unchanged, and a null
// pointer the kernel accepts must not be written through.
enum { linux_f_getfl = 3, linux_f_setfl = 4, linux_fasync = 020000, linux_o_nonblock = 04000 };
enum { linux_sig_block = 0, linux_sig_unblock = 1 };
// Signal n is bit n - 1: 0x8000 for 16, 0x20000000 for 30 and 0x200 for 10.
static const unsigned long linux_stkflt_and_pwr = 1UL << (16 - 1) | 1UL << (30 - 1), linux_usr1 = 1UL << (10 - 1);

// Run in a child, so that a write through the null pointer kills only that child and shows in its
// status.
static void time_zone_alone(void)
{
    struct timezone zone;
    _exit(gettimeofday(NULL, &zone) == 0 ? 0 : 1);
}

static void unnamed_values(void)
{
    int status = child_status(time_zone_alone, 0);
    EXPECT("gettimeofday(NULL, &zone) writes no time", WIFEXITED(status) && WEXITSTATUS(status) == 0);

    int ends[2];
    EXPECT("pipe", pipe(ends) == 0);
    long linux_flags = linux_call3(linux_fcntl, ends[0], linux_f_getfl, 0);
    EXPECT("FASYNC set in Linux's words", linux_call3(linux_fcntl, ends[0], linux_f_setfl, linux_flags | linux_fasync) == 0);
    // newlib_open_flags drops FASYNC, which is not in its table, so the flag survives only if the
    // bits found by linux_unnamed_open_flags are added back when setting.
    EXPECT("F_GETFL, O_NONBLOCK added, F_SETFL", fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK) == 0);
    linux_flags = linux_call3(linux_fcntl, ends[0], linux_f_getfl, 0);
    EXPECT("keeps FASYNC, which newlib cannot name", (linux_flags & (linux_fasync | linux_o_nonblock)) == (linux_fasync | linux_o_nonblock));
    close(ends[0]);
    close(ends[1]);

    unsigned long unnamed = linux_stkflt_and_pwr, linux_mask = 0;
    EXPECT("SIGSTKFLT and SIGPWR blocked in Linux's words", linux_call3(linux_sigprocmask, linux_sig_block, (long)&unnamed, 0) == 0);
    sigset_t mask;
    // A sigset_t has no place for the two signals, yet SIG_SETMASK replaces the whole mask, so
    // this is where they could be lost.
    EXPECT("the mask read, SIGUSR1 added, and set", sigprocmask(SIG_SETMASK, NULL, &mask) == 0 && sigaddset(&mask, SIGUSR1) == 0 &&
                                                        sigprocmask(SIG_SETMASK, &mask, NULL) == 0);
    // A null set changes nothing and only has the kernel write out its present mask.
    linux_call3(linux_sigprocmask, linux_sig_block, 0, (long)&linux_mask);
    EXPECT("keeps SIGSTKFLT and SIGPWR blocked", (linux_mask & (linux_stkflt_and_pwr | linux_usr1)) == (linux_stkflt_and_pwr | linux_usr1));
    unnamed |= linux_usr1;
    linux_call3(linux_sigprocmask, linux_sig_unblock, (long)&unnamed, 0);
}

static void video_driver(void)
{
    unsetenv("SDL_VIDEODRIVER");
    EXPECT("an unset SDL_VIDEODRIVER reads as the dummy driver", strcmp(getenv("SDL_VIDEODRIVER"), "dummy") == 0);
    // The 16 characters compared include the "=", so a longer name that starts the same does not
    // match.
    for (char **entry = environ; *entry != NULL; ++entry)
        EXPECT("and the environment does not gain it", strncmp(*entry, "SDL_VIDEODRIVER=", 16) != 0);
    setenv("SDL_VIDEODRIVER", "unavailable", 1);
    EXPECT("a set one reads as set", strcmp(getenv("SDL_VIDEODRIVER"), "unavailable") == 0);
    EXPECT("other names read as they are", getenv("NOT_SET_HERE") == NULL);
}

// The order matters: errors() uses the file that open_flags() leaves, and it and spawn() need
// every earlier child reaped.
int main(void)
{
    video_driver();
    open_flags();
    errors();
    signals();
    wait_status();
    spawn();
    spawn_signals();
    time_structures();
    unnamed_values();
    printf(failures ? "%d translation checks failed\n" : "all translation checks passed\n", failures);
    return failures != 0;
}
