// The machine's only /init: mounts /proc and /dev, makes unaligned accesses fatal,
// then serves the host on the second serial port (agent_protocol.h). It lays out the
// console as the host asks, starts the launcher with its output on pipes, writes state
// words, signals, waits and reports; and it runs the machine's rows' programs to their
// end. Every program starts by its one starter, start_program. The machine ends when the
// host ends qemu.
#include "agent_protocol.h"
#include "fifo_read.h"
#include "hex_text.h"
#include "machine_call.h"
#include "proc_stat.h"
#include "translate.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// collect_size: what one collect takes of each stream; run_output_size: what a run keeps of its output.
enum { max_words = 64, poll_ms = 1, collect_size = sizeof(char[agent_line_size]) / 4, run_output_size = collect_size };

extern char **environ;

static long serial = -1;
static long device = -1;  // the agent's end of the device FIFO
static long launcher = -1;
static int launcher_status = -1;
static long out = -1, err = -1;  // the launcher's stdout and stderr, as far as the agent reads them

static char request[agent_line_size];
static char reply[agent_line_size * 2 + 64];
static char bytes[agent_line_size];

// Console output (ttyS0), for the machine's log.
static void say(const char *text)
{
    sys_write(2, text, strlen(text));
}

static void pause_ms(long ms)
{
    long timeout[2] = {ms / 1000, ms % 1000 * 1000};
    linux_call5(linux_select, 0, 0, 0, 0, (long)timeout);
}

// The agent is /init, which must not end: it says why it stops serving and waits for qemu's end.
static void stop_serving(const char *why)
{
    say(why);
    for (;;)
        pause_ms(1000);
}

static void write_all(long fd, const char *text, size_t length)
{
    while (length > 0) {
        long wrote = sys_write(fd, text, length);
        if (wrote == -machine_eintr || wrote == -machine_eagain)
            continue;
        if (linux_failed(wrote))
            return;
        text += wrote;
        length -= wrote;
    }
}

static void send_reply(void)
{
    size_t length = strlen(reply);
    reply[length] = '\n';
    write_all(serial, reply, length + 1);
}

// The replies a request's handler writes: "ok" alone, or "error" and why a call failed.
static void reply_ok(void)
{
    snprintf(reply, sizeof reply, "%s", agent_ok);
}

static void reply_failure(const char *what, long result)
{
    snprintf(reply, sizeof reply, "%s %s: %s", agent_error, what, strerror(newlib_errno((int)-result)));
}

// The machine's clock (gettimeofday), as the stand-ins note their starts by it.
static long long microseconds(void)
{
    long now[2];
    sys_gettimeofday(now);
    return now[0] * 1000000LL + now[1];
}

static long long milliseconds(void)
{
    return microseconds() / 1000;
}

// Splits at the separator in place; "-" is an empty list.
static int split(char *text, char separator, char **words, int most)
{
    int count = 0;
    if (strcmp(text, agent_empty) == 0)
        return 0;
    while (count < most) {
        words[count++] = text;
        char *next = strchr(text, separator);
        if (next == NULL)
            break;
        *next = '\0';
        text = next + 1;
    }
    return count;
}

static void close_on_exec(long fd)
{
    sys_fcntl(fd, machine_f_setfd, machine_fd_cloexec);
}

// Up to size bytes of the file: their count, or -errno when it cannot be read.
static long read_file(const char *path, char *to, size_t size)
{
    long fd = sys_open(path, linux_o_rdonly, 0);
    if (linux_failed(fd))
        return fd;
    size_t used = 0;
    long got = 0;
    while (used < size && (got = sys_read(fd, to + used, size - used)) > 0)
        used += got;
    sys_close(fd);
    if (linux_failed(got))
        return got;
    return (long)used;
}

static void make_directory(char **words)
{
    long result = sys_mkdir(words[1], 0755);
    if (linux_failed(result) && result != -machine_eexist) {
        reply_failure("mkdir", result);
        return;
    }
    reply_ok();
}

static void make_file(char **words)
{
    long fd = sys_open(words[1], linux_o_wronly | linux_o_creat | linux_o_trunc, 0644);
    if (linux_failed(fd)) {
        reply_failure("file", fd);
        return;
    }
    sys_close(fd);
    reply_ok();
}

// Copies what from holds into to: 0, or -errno of the read or write that failed.
static long copy_bytes(long from, long to)
{
    long got;
    while ((got = sys_read(from, bytes, sizeof bytes)) > 0) {
        long wrote = sys_write(to, bytes, got);
        if (linux_failed(wrote))
            return wrote;
        if (wrote != got)
            return -machine_eio;
    }
    return got;
}

static void copy_file(char **words)
{
    long from = sys_open(words[1], linux_o_rdonly, 0);
    if (linux_failed(from)) {
        reply_failure("copy: open", from);
        return;
    }
    long to = sys_open(words[2], linux_o_wronly | linux_o_creat | linux_o_trunc, 0755);
    if (linux_failed(to)) {
        sys_close(from);
        reply_failure("copy: create", to);
        return;
    }
    long result = copy_bytes(from, to);
    sys_close(from);
    sys_close(to);
    if (linux_failed(result)) {
        reply_failure("copy", result);
        return;
    }
    reply_ok();
}

static void make_device(char **words)
{
    long made = linux_call3(linux_mknod, (long)words[1], machine_s_ififo | 0600, 0);
    if (linux_failed(made) && made != -machine_eexist) {  // a console laid out again in the same boot
        reply_failure("device: mknod", made);
        return;
    }
    if (device >= 0)
        sys_close(device);
    device = fifo_open_writer_end(words[1]);
    if (device < 0) {
        snprintf(reply, sizeof reply, "%s device: open: %s", agent_error, strerror(errno));
        return;
    }
    reply_ok();
}

// Decodes each hex word in place; 0 when one is not hex text.
static int decode_words(char **words, int count)
{
    for (int i = 0; i < count; ++i)
        if (hex_decode(words[i], words[i]) < 0)
            return 0;
    return 1;
}

// Every signal at its default, but those named in the list, which are ignored.
static void set_dispositions(char **ignored, int ignored_count)
{
    struct machine_sigaction action = {0, 0, 0, 0};
    for (int signal = 1; signal < machine_signals_end; ++signal) {
        action.handler = 0;  // SIG_DFL
        for (int i = 0; i < ignored_count; ++i)
            if (atoi(ignored[i]) == signal)
                action.handler = machine_sig_ign;
        sys_sigaction(signal, &action, NULL);  // fails harmlessly for KILL and STOP
    }
}

// How the agent starts a program, the console's launcher or a program run to its end.
struct program_start {
    const char *directory;
    char **argv, **envp;  // decoded, each ended by NULL
    char **closed, **ignored;
    int closed_count, ignored_count;
    long out_end, err_end;  // its stdout and stderr
};

// The child's side of the start; ends in the exec or in _exit. It reports through the
// pipe the machine's clock just before the exec, then why it did not start, if it did not.
static void run_child(const struct program_start *start, long report)
{
    long long clock_us = 0;
    const char *step = "the null device";
    long null_device = sys_open("/dev/null", linux_o_rdonly, 0), result = null_device;
    if (linux_failed(result))
        goto failed;
    step = "the streams";
    if (linux_failed(result = linux_call2(linux_dup2, null_device, 0)))
        goto failed;
    if (linux_failed(result = linux_call2(linux_dup2, start->out_end, 1)))
        goto failed;
    if (linux_failed(result = linux_call2(linux_dup2, start->err_end, 2)))
        goto failed;
    step = "the working directory";
    if (linux_failed(result = linux_call1(linux_chdir, (long)start->directory)))
        goto failed;
    if (null_device > 2)
        sys_close(null_device);  // the program starts with no descriptor of ours
    for (int i = 0; i < start->closed_count; ++i)
        sys_close(atoi(start->closed[i]));
    set_dispositions(start->ignored, start->ignored_count);
    unsigned long none = 0;
    linux_call3(linux_sigprocmask, machine_sig_setmask, (long)&none, 0);
    step = "the exec";
    clock_us = microseconds();  // only the report's write lies between this and the exec
    write_all(report, (const char *)&clock_us, sizeof clock_us);
    result = linux_call3(linux_execve, (long)start->argv[0], (long)start->argv, (long)start->envp);
failed:;
    char why[160];
    snprintf(why, sizeof why, "cannot start %s: %s: %s", start->argv[0], step, strerror(newlib_errno((int)-result)));
    if (clock_us == 0)
        write_all(report, (const char *)&clock_us, sizeof clock_us);
    write_all(report, why, strlen(why));
    linux_call1(linux_exit, 127);
}

// The pipes' pairs, each end close-on-exec: 0, or -errno with none left open.
static long make_pipes(long pipes[][2], int count)
{
    for (int i = 0; i < count; ++i) {
        long result = linux_call1(linux_pipe, (long)pipes[i]);
        if (linux_failed(result)) {
            while (i-- > 0) {
                sys_close(pipes[i][0]);
                sys_close(pipes[i][1]);
            }
            return result;
        }
        close_on_exec(pipes[i][0]);
        close_on_exec(pipes[i][1]);
    }
    return 0;
}

// What the child reported through the pipe before its exec closed it.
static size_t read_report(long report)
{
    size_t used = 0;
    long got;
    while ((got = sys_read(report, bytes + used, 200)) > 0 || got == -machine_eintr)
        used += got > 0 ? got : 0;
    bytes[used] = '\0';
    return used;
}

// Starts the program as start says: its pid, and the machine's clock just before its exec
// in exec_us; or 0, having written the reply that says why not. The caller closes the ends.
static long start_program(const struct program_start *start, long long *exec_us)
{
    long report[1][2];
    long made = make_pipes(report, 1);
    if (linux_failed(made)) {
        reply_failure("start: pipe", made);
        return 0;
    }
    long child = linux_call0(linux_fork);
    if (child == 0)
        run_child(start, report[0][1]);
    sys_close(report[0][1]);
    if (linux_failed(child)) {
        sys_close(report[0][0]);
        reply_failure("start: fork", child);
        return 0;
    }
    size_t reported = read_report(report[0][0]);
    sys_close(report[0][0]);
    if (reported != sizeof *exec_us) {
        int status;
        linux_call4(linux_wait4, child, (long)&status, 0, 0);
        const char *why = reported > sizeof *exec_us ? bytes + sizeof *exec_us : "the program's report was cut short";
        snprintf(reply, sizeof reply, "%s %s", agent_error, why);
        return 0;
    }
    memcpy(exec_us, bytes, sizeof *exec_us);
    return child;
}

static void start_launcher(char **words)
{
    char *closed[4], *ignored[machine_signals_end], *argv[max_words + 1], *envp[max_words + 1];
    int argc = split(words[5], ',', argv, max_words), envc = split(words[6], ',', envp, max_words);
    argv[argc] = envp[envc] = NULL;
    if (hex_decode(words[1], words[1]) < 0 || argc == 0 || !decode_words(argv, argc) || !decode_words(envp, envc)) {
        reply_failure("start", -machine_einval);
        return;
    }
    long pipes[2][2];  // out, err
    long made = make_pipes(pipes, 2);
    if (linux_failed(made)) {
        reply_failure("start: pipe", made);
        return;
    }
    struct program_start start = {words[1], argv, envp, closed, ignored, split(words[3], ',', closed, 4),
                                  split(words[4], ',', ignored, machine_signals_end), pipes[0][1], pipes[1][1]};
    long long exec_us;
    long child = start_program(&start, &exec_us);
    sys_close(pipes[0][1]);
    sys_close(pipes[1][1]);
    if (child == 0) {
        sys_close(pipes[0][0]);
        sys_close(pipes[1][0]);
        return;
    }
    launcher = child;
    if (out >= 0)
        sys_close(out);  // the last launcher's, when one ran before in this boot
    if (err >= 0)
        sys_close(err);
    out = pipes[0][0];
    err = pipes[1][0];
    if (atoi(words[2]) == 0) {
        sys_close(out);  // the launcher's stdout is now a pipe without a reader
        out = -1;
    }
    if (out >= 0)
        sys_fcntl(out, machine_f_setfl, linux_o_nonblock);
    sys_fcntl(err, machine_f_setfl, linux_o_nonblock);
    snprintf(reply, sizeof reply, "%s %ld %lld", agent_ok, launcher, exec_us);
}

static int running(void)
{
    if (launcher <= 0)
        return 0;
    int status;
    long ended = linux_call4(linux_wait4, launcher, (long)&status, machine_wnohang, 0);
    if (ended == 0)
        return 1;
    if (ended == launcher)
        launcher_status = status;
    launcher = -1;
    return 0;
}

static void write_device(char **words)
{
    long length = hex_decode(words[1], words[1]);
    if (length < 0) {
        reply_failure("write", -machine_einval);
        return;
    }
    long long clock_us = microseconds();
    long wrote = sys_write(device, words[1], length);
    if (linux_failed(wrote)) {
        reply_failure("write", wrote);
        return;
    }
    if (wrote != length) {
        reply_failure("write", -machine_eio);
        return;
    }
    snprintf(reply, sizeof reply, "%s %lld", agent_ok, clock_us);
}

static void pause_poll(void)
{
    pause_ms(poll_ms);
}

static int launcher_runs(void *unused)
{
    (void)unused;
    return running();
}

static void drain(char **words)
{
    struct fifo_wait wait = {device, sys_ioctl, machine_fionread, milliseconds, pause_poll, launcher_runs, NULL};
    int drained = fifo_wait_read(&wait, atol(words[1])) == fifo_all_read;
    snprintf(reply, sizeof reply, "%s %d", agent_ok, drained);
}

static void state(char **words)
{
    long long deadline = milliseconds() + atol(words[1]);
    int still;
    while ((still = running()) && milliseconds() < deadline)
        pause_ms(poll_ms);
    snprintf(reply, sizeof reply, "%s %d %d", agent_ok, still, launcher_status);
}

static void signal_launcher(char **words)
{
    if (launcher <= 0) {
        reply_failure("signal: no launcher runs", -machine_esrch);
        return;
    }
    long result = linux_call2(linux_kill, launcher, atoi(words[1]));
    if (linux_failed(result)) {
        reply_failure("signal", result);
        return;
    }
    reply_ok();
}

// The parent in /proc/PID/stat, or -errno when it cannot be read.
static long parent_of(const char *pid)
{
    char path[64], text[512];
    snprintf(path, sizeof path, "/proc/%s/stat", pid);
    long length = read_file(path, text, sizeof text - 1);
    if (linux_failed(length))
        return length;
    text[length] = '\0';
    char state;
    long parent;
    if (!proc_stat_state(text, &state, &parent))
        return -machine_einval;
    return parent;
}

// Adds a process of /proc to the reply when the launcher is its parent.
static void add_child(const char *name, void *start)
{
    if (launcher > 0 && atol(name) > 0 && parent_of(name) == launcher)
        snprintf(reply + strlen(reply), sizeof reply - strlen(reply), "%s%s",
                 strlen(reply) > *(size_t *)start ? "," : "", name);
}

static void children(char **words)
{
    (void)words;
    long dir = sys_open("/proc", linux_o_rdonly | linux_o_directory, 0);
    if (linux_failed(dir)) {
        reply_failure("children: /proc", dir);
        return;
    }
    snprintf(reply, sizeof reply, "%s ", agent_ok);
    size_t start = strlen(reply);
    machine_each_entry(dir, add_child, &start);
    sys_close(dir);
    if (strlen(reply) == start)
        strcat(reply, agent_empty);
}

static void read_whole(char **words)
{
    long length = read_file(words[1], bytes, sizeof bytes);
    if (linux_failed(length)) {
        reply_failure("read", length);
        return;
    }
    snprintf(reply, sizeof reply, "%s ", agent_ok);
    hex_encode(reply + strlen(reply), bytes, (size_t)length);
}

// What has arrived on the pipe, without waiting, up to size bytes into to.
static size_t available(long fd, char *to, size_t size)
{
    size_t used = 0;
    long got;
    while (fd >= 0 && used < size && (got = sys_read(fd, to + used, size - used)) > 0)
        used += got;
    return used;
}

static void collect(char **words)
{
    (void)words;
    snprintf(reply, sizeof reply, "%s ", agent_ok);
    hex_encode(reply + strlen(reply), bytes, available(out, bytes, collect_size));
    strcat(reply, " ");
    hex_encode(reply + strlen(reply), bytes, available(err, bytes, collect_size));
}

// What has arrived on the pipe, without waiting: up to limit bytes in all kept in bytes,
// then a full pipe's worth at most read and counted in dropped, so that the writer never
// waits on a full pipe, and the pipe of a writer that ended is read empty.
static void keep_or_drop(long fd, size_t *used, size_t limit, long long *dropped)
{
    static char past_limit[65536];  // Linux's pipe, 16 pages
    *used += available(fd, bytes + *used, limit - *used);
    if (*used == limit)
        *dropped += (long long)available(fd, past_limit, sizeof past_limit);
}

// Runs a program to its end in its folder with the agent's environment, its stdout and
// stderr on one pipe, as a console shows both: whether it outlived the timeout and was
// killed, its wait status, the machine's clock just before its exec and once it was
// reaped, and its output, cut after run_output_size bytes.
static void run_program(char **words)
{
    char *argv[max_words + 1];
    int argc = split(words[3], ',', argv, max_words);
    argv[argc] = NULL;
    if (argc == 0 || !decode_words(argv, argc)) {
        reply_failure("run", -machine_einval);
        return;
    }
    long pipes[1][2];
    long made = make_pipes(pipes, 1);
    if (linux_failed(made)) {
        reply_failure("run: pipe", made);
        return;
    }
    struct program_start start = {words[1], argv, environ, NULL, NULL, 0, 0, pipes[0][1], pipes[0][1]};
    long long exec_us, deadline = milliseconds() + atol(words[2]), dropped = 0;
    long child = start_program(&start, &exec_us);
    sys_close(pipes[0][1]);
    if (child == 0) {
        sys_close(pipes[0][0]);
        return;
    }
    sys_fcntl(pipes[0][0], machine_f_setfl, linux_o_nonblock);
    size_t used = 0;
    int status = 0, killed = 0;
    long ended;
    while ((ended = linux_call4(linux_wait4, child, (long)&status, machine_wnohang, 0)) == 0) {
        keep_or_drop(pipes[0][0], &used, run_output_size, &dropped);
        if (!killed && milliseconds() > deadline) {
            linux_call2(linux_kill, child, machine_sigkill);
            killed = 1;
        }
        pause_ms(poll_ms);
    }
    if (ended != child) {  // no child is left behind: killed, then reaped
        linux_call2(linux_kill, child, machine_sigkill);
        while (linux_call4(linux_wait4, child, (long)&status, 0, 0) == -machine_eintr) {
        }
    }
    long long end_us = microseconds();
    keep_or_drop(pipes[0][0], &used, run_output_size, &dropped);  // what it wrote last
    sys_close(pipes[0][0]);
    if (ended != child) {
        reply_failure("run: wait", ended);
        return;
    }
    snprintf(reply, sizeof reply, "%s %d %d %lld %lld %lld ", agent_ok, killed, status, exec_us, end_us, dropped);
    hex_encode(reply + strlen(reply), bytes, used);
}

// Runs the request's handler, which writes the reply; a request the agent cannot read gets an error.
static void serve(char *line)
{
    char *words[8];
    int count = split(line, ' ', words, 8);
    static const struct {
        const char *name;
        int arguments;
        int hex_paths;  // arguments 1..hex_paths are hex text, decoded here
        void (*run)(char **words);
    } requests[] = {
        {agent_mkdir, 1, 1, make_directory},
        {agent_file, 1, 1, make_file},
        {agent_copy, 2, 2, copy_file},
        {agent_device, 1, 1, make_device},
        {agent_start, 6, 0, start_launcher},
        {agent_write, 1, 0, write_device},
        {agent_drain, 1, 0, drain},
        {agent_state, 1, 0, state},
        {agent_signal, 1, 0, signal_launcher},
        {agent_children, 0, 0, children},
        {agent_read, 1, 1, read_whole},
        {agent_collect, 0, 0, collect},
        {agent_run, 3, 1, run_program},
    };
    for (size_t i = 0; count > 0 && i < sizeof requests / sizeof requests[0]; ++i) {
        if (strcmp(words[0], requests[i].name) != 0)
            continue;
        if (count != requests[i].arguments + 1) {
            reply_failure(words[0], -machine_einval);
            return;
        }
        for (int word = 1; word <= requests[i].hex_paths; ++word) {
            if (hex_decode(words[word], words[word]) < 0) {
                reply_failure(words[0], -machine_einval);
                return;
            }
        }
        requests[i].run(words);
        return;
    }
    snprintf(reply, sizeof reply, "%s unknown request", agent_error);
}

// Linux's termios on ARM (asm-generic/termbits.h): its ioctls, fields and the bits make_raw clears or sets.
enum {
    tcgets = 0x5401,
    tcsets = 0x5402,
    ignbrk = 0001, brkint = 0002, parmrk = 0010, istrip = 0040, inlcr = 0100, igncr = 0200, icrnl = 0400,
    ixon = 02000,
    opost = 0001,
    csize = 0060, cs8 = 0060, parenb = 0400, cbaud = 010017, b115200 = 010002,
    isig = 0001, icanon = 0002, echo_input = 0010, echonl = 0100, iexten = 0100000,
    vtime = 5, vmin = 6,
};

// struct termios: c_iflag, c_oflag, c_cflag, c_lflag, then c_line and c_cc[19] as bytes.
struct linux_termios {
    unsigned int iflag, oflag, cflag, lflag;
    unsigned char line, cc[19];
};

// The serial port raw: bytes as they come, no echo, no line editing, no translation.
static void make_raw(int fd)
{
    struct linux_termios termios;
    if (linux_failed(sys_ioctl(fd, tcgets, &termios)))
        return;
    termios.iflag &= ~(unsigned)(ignbrk | brkint | parmrk | istrip | inlcr | igncr | icrnl | ixon);
    termios.oflag &= ~(unsigned)opost;
    termios.cflag = (termios.cflag & ~(unsigned)(csize | parenb | cbaud)) | cs8 | b115200;
    termios.lflag &= ~(unsigned)(echo_input | echonl | icanon | isig | iexten);
    termios.cc[vtime] = 0;
    termios.cc[vmin] = 1;
    sys_ioctl(fd, tcsets, &termios);
}

static void boot(void)
{
    sys_mkdir("/proc", 0555);
    sys_mkdir("/dev", 0755);
    if (linux_failed(sys_mount("proc", "/proc")))
        say("agent: cannot mount /proc\n");
    if (linux_failed(sys_mount("devtmpfs", "/dev")))
        say("agent: cannot mount /dev\n");
    // An initramfs without /dev/console leaves /init without standard streams: the kernel's console then.
    if (linux_failed(sys_fcntl(2, 1, 0))) {  // F_GETFD
        long console = sys_open("/dev/console", linux_o_rdwr | linux_o_noctty, 0);
        for (long fd = 0; fd < 3 && !linux_failed(console); ++fd)
            if (fd != console)
                linux_call2(linux_dup2, console, fd);
    }
}

int main(void)
{
    boot();
    if (linux_failed(machine_trap_unaligned()))  // a row would not show that no path makes one
        stop_serving("agent: cannot make unaligned accesses fatal, so serves no row\n");
    serial = sys_open(agent_serial_port, linux_o_rdwr | linux_o_noctty, 0);
    if (linux_failed(serial))
        stop_serving("agent: cannot open the serial port\n");
    close_on_exec(serial);
    make_raw(serial);
    say("agent: serving on the serial port\n");
    snprintf(reply, sizeof reply, "%s", agent_ready);
    send_reply();
    size_t used = 0;
    for (;;) {
        long got = sys_read(serial, request + used, sizeof request - 1 - used);
        if (linux_failed(got) || got == 0) {
            pause_ms(poll_ms);
            continue;
        }
        used += got;
        char *end;
        while ((end = memchr(request, '\n', used)) != NULL) {
            *end = '\0';
            size_t line_length = end - request + 1;
            serve(request);
            send_reply();
            memmove(request, end + 1, used - line_length);
            used -= line_length;
        }
        if (used == sizeof request - 1)
            used = 0;  // a line longer than any request: dropped
    }
}
