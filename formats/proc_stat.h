// /proc/PID/stat read as Linux writes it: the pid, the name in parentheses (which
// may itself hold spaces and parentheses, so its end is the last ')'), the state
// letter, then the parent's pid. C and C++ read it with this.
#ifndef PROC_STAT_H
#define PROC_STAT_H

#include <stdio.h>
#include <string.h>

// Reads the state letter and the parent's pid from the file's text; 0 when it cannot.
static inline int proc_stat_state(const char *text, char *state, long *parent)
{
    const char *name_end = strrchr(text, ')');
    return name_end != NULL && sscanf(name_end + 1, " %c %ld", state, parent) == 2;
}

#endif
