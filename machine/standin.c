// Stands in for cpu_speed and gp2xmenu in the machine: records how it was started
// as one line appended to the file $CONSOLE_RECORD, in the format the console
// reads (sim/standin_record.h): tab-separated
//   pid ppid started_ns cwd argc argv... envc env... fdc (fd target)... ignoredc signal...
#include "machine_call.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { line_size = 16384, path_size = 256, max_descriptors = 64 };
static const char record_variable[] = "CONSOLE_RECORD";

static char line[line_size];
static size_t used;

static void add_text(const char *text)
{
    size_t length = strlen(text);
    if (used + length + 2 < sizeof line) {
        memcpy(line + used, text, length);
        used += length;
    }
}

static void add_field(const char *text)
{
    if (used > 0)
        add_text("\t");
    add_text(text);
}

static void add_number(long long number)
{
    char text[24];
    snprintf(text, sizeof text, "%lld", number);
    add_field(text);
}

static void add_words(int count, char **words)
{
    add_number(count);
    for (int i = 0; i < count; ++i)
        add_field(words[i]);
}

static int fds[max_descriptors], fd_count;

static void add_fd(const char *name, void *listing)
{
    int fd = atoi(name);
    if (name[0] != '.' && fd != *(long *)listing && fd_count < max_descriptors)
        fds[fd_count++] = fd;
}

// Every open descriptor but the listing's own, ascending, and what it names.
static void add_descriptors(void)
{
    long dir = sys_open("/proc/self/fd", linux_o_rdonly | linux_o_directory, 0);
    if (!linux_failed(dir)) {  // none listed then: the console's check of the record says so
        machine_each_entry(dir, add_fd, &dir);
        sys_close(dir);
    }
    int count = fd_count;
    for (int i = 1; i < count; ++i)  // insertion sort: a handful
        for (int j = i; j > 0 && fds[j - 1] > fds[j]; --j) {
            int swap = fds[j];
            fds[j] = fds[j - 1];
            fds[j - 1] = swap;
        }
    add_number(count);
    for (int i = 0; i < count; ++i) {
        char link[path_size], target[path_size] = "";
        snprintf(link, sizeof link, "/proc/self/fd/%d", fds[i]);
        long length = linux_call3(linux_readlink, (long)link, (long)target, sizeof target - 1);
        if (!linux_failed(length))
            target[length] = '\0';
        add_number(fds[i]);
        add_field(target);
    }
}

static void add_ignored_signals(void)
{
    struct machine_sigaction action;
    int signals[machine_signals_end], count = 0;
    for (int signal = 1; signal < machine_signals_end; ++signal) {
        if (!linux_failed(sys_sigaction(signal, NULL, &action)) && action.handler == machine_sig_ign)
            signals[count++] = signal;
    }
    add_number(count);
    for (int i = 0; i < count; ++i)
        add_number(signals[i]);
}

int main(int argc, char **argv, char **envp)
{
    long now[2];
    sys_gettimeofday(now);  // first: the start as close to the exec as can be
    add_number(linux_call0(linux_getpid));
    add_number(linux_call0(linux_getppid));
    add_number(now[0] * 1000000000LL + now[1] * 1000LL);
    char cwd[path_size] = "";
    if (linux_failed(linux_call2(linux_getcwd, (long)cwd, sizeof cwd)))
        cwd[0] = '\0';
    add_field(cwd);
    add_words(argc, argv);
    int envc = 0;
    while (envp[envc] != NULL)
        ++envc;
    add_words(envc, envp);
    add_descriptors();
    add_ignored_signals();
    add_text("\n");

    const char *path = getenv(record_variable);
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
