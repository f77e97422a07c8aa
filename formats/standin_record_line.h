// The line a stand-in (cpu_speed or the menu) appends to the file named by
// $CONSOLE_RECORD, one per start: the stand-ins write it (sim/standin.cpp on this PC,
// machine/standin.c in the console machine) and the console reads it (standin_record.h).
// C and C++ alike. Tab-separated, ended by a newline:
//   pid ppid started_ns cwd argc argv... envc env... fdc (fd target)... ignoredc signal...
#ifndef STANDIN_RECORD_LINE_H
#define STANDIN_RECORD_LINE_H

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#define STANDIN_RECORD_VARIABLE "CONSOLE_RECORD"
#define STANDIN_RECORD_SEPARATOR '\t'

// One start's fields, in the line's order.
struct standin_record_fields {
    long long pid, ppid;
    long long started_ns;
    const char *cwd;
    int argc;
    const char *const *argv;
    int envc;
    const char *const *env;
    int fdc;
    const int *fds;                  // ascending
    const char *const *fd_targets;   // what each names
    int ignoredc;
    const int *ignored_signals;      // ascending
};

// Appends length bytes of text to the line being written.
typedef void standin_record_put(void *line, const char *text, size_t length);

static inline void standin_record_put_field(standin_record_put *put, void *line, int first, const char *text)
{
    static const char separator[] = {STANDIN_RECORD_SEPARATOR, '\0'};
    if (!first)
        put(line, separator, 1);
    put(line, text, strlen(text));
}

static inline void standin_record_put_number(standin_record_put *put, void *line, int first, long long number)
{
    char text[24];
    snprintf(text, sizeof text, "%lld", number);
    standin_record_put_field(put, line, first, text);
}

static inline void standin_record_put_texts(standin_record_put *put, void *line, int count, const char *const *texts)
{
    standin_record_put_number(put, line, 0, count);
    for (int i = 0; i < count; ++i)
        standin_record_put_field(put, line, 0, texts[i]);
}

// Writes the whole line, its newline included, through put.
static inline void standin_record_write(const struct standin_record_fields *record, standin_record_put *put, void *line)
{
    standin_record_put_number(put, line, 1, record->pid);
    standin_record_put_number(put, line, 0, record->ppid);
    standin_record_put_number(put, line, 0, record->started_ns);
    standin_record_put_field(put, line, 0, record->cwd);
    standin_record_put_texts(put, line, record->argc, record->argv);
    standin_record_put_texts(put, line, record->envc, record->env);
    standin_record_put_number(put, line, 0, record->fdc);
    for (int i = 0; i < record->fdc; ++i) {
        standin_record_put_number(put, line, 0, record->fds[i]);
        standin_record_put_field(put, line, 0, record->fd_targets[i]);
    }
    standin_record_put_number(put, line, 0, record->ignoredc);
    for (int i = 0; i < record->ignoredc; ++i)
        standin_record_put_number(put, line, 0, record->ignored_signals[i]);
    put(line, "\n", 1);
}

#endif
