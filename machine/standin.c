// Stands in for cpu_speed and gp2xmenu in the machine: records how it was started
// as one line appended to the file $CONSOLE_RECORD, in the format of
// formats/standin_record_line.h, which the console reads.
#include "machine_call.h"
#include "standin_record_line.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { line_size = 16384, path_size = 256, max_descriptors = 64 };

static char line[line_size];
static size_t used;

// A text that no longer fits is left out whole.
static void add_text(void *to, const char *text, size_t length)
{
    (void)to;
    if (used + length + 2 < sizeof line) {
        memcpy(line + used, text, length);
        used += length;
    }
}

static int fds[max_descriptors], fd_count;
static char targets[max_descriptors][path_size];
static const char *target_texts[max_descriptors];
static int signals[machine_signals_end], signal_count;

static void add_fd(const char *name, void *listing)
{
    int fd = atoi(name);
    if (name[0] != '.' && fd != *(long *)listing && fd_count < max_descriptors)
        fds[fd_count++] = fd;
}

// Every open descriptor but the listing's own, ascending, and what it names.
static void list_descriptors(void)
{
    long dir = sys_open("/proc/self/fd", linux_o_rdonly | linux_o_directory, 0);
    if (!linux_failed(dir)) {  // none listed then: the console's check of the record says so
        machine_each_entry(dir, add_fd, &dir);
        sys_close(dir);
    }
    for (int i = 1; i < fd_count; ++i)  // insertion sort: a handful
        for (int j = i; j > 0 && fds[j - 1] > fds[j]; --j) {
            int swap = fds[j];
            fds[j] = fds[j - 1];
            fds[j - 1] = swap;
        }
    for (int i = 0; i < fd_count; ++i) {
        char link[path_size];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fds[i]);
        long length = linux_call3(linux_readlink, (long)link, (long)targets[i], path_size - 1);
        if (!linux_failed(length))
            targets[i][length] = '\0';
        target_texts[i] = targets[i];
    }
}

static void list_ignored_signals(void)
{
    struct machine_sigaction action;
    for (int signal = 1; signal < machine_signals_end; ++signal) {
        if (!linux_failed(sys_sigaction(signal, NULL, &action)) && action.handler == machine_sig_ign)
            signals[signal_count++] = signal;
    }
}

int main(int argc, char **argv, char **envp)
{
    long now[2];
    sys_gettimeofday(now);  // first: the start as close to the exec as can be
    struct standin_record_fields record = {0};
    record.pid = linux_call0(linux_getpid);
    record.ppid = linux_call0(linux_getppid);
    record.started_ns = now[0] * 1000000000LL + now[1] * 1000LL;
    char cwd[path_size] = "";
    if (linux_failed(linux_call2(linux_getcwd, (long)cwd, sizeof cwd)))
        cwd[0] = '\0';
    record.cwd = cwd;
    record.argc = argc;
    record.argv = (const char *const *)argv;
    while (envp[record.envc] != NULL)
        ++record.envc;
    record.env = (const char *const *)envp;
    list_descriptors();
    record.fdc = fd_count;
    record.fds = fds;
    record.fd_targets = target_texts;
    list_ignored_signals();
    record.ignoredc = signal_count;
    record.ignored_signals = signals;
    standin_record_write(&record, add_text, NULL);

    const char *path = getenv(STANDIN_RECORD_VARIABLE);
    if (path == NULL)
        return 2;
    // Never created here: the console made it before any stand-in could start.
    long fd = sys_open(path, linux_o_wronly | linux_o_append, 0);
    if (linux_failed(fd))
        return 2;
    long wrote = sys_write(fd, line, used);
    sys_close(fd);
    if (wrote != (long)used)
        return 2;
    return 0;
}
