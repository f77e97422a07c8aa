// Writes a line without its newline, then ends as its arguments say: "exit N" with
// status N, "signal N" killed by Linux's signal N, sent untranslated, "spill N" with
// status 0 after N bytes more of 'x', more than a run keeps. The machine's rows on how a
// program ends: its output kept as it was, or cut where it is too long, its status as
// Linux gave it.
#include "linux_call.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char unended_line[] = "ends_as_told: this line has no newline";
enum { wrong_use = 125 };

int main(int argc, char **argv)
{
    if (argc != 3 || (strcmp(argv[1], "exit") != 0 && strcmp(argv[1], "signal") != 0 && strcmp(argv[1], "spill") != 0))
        return wrong_use;
    long number = strtol(argv[2], NULL, 10);
    if (write(1, unended_line, sizeof unended_line - 1) != (ssize_t)(sizeof unended_line - 1))
        return wrong_use;
    if (strcmp(argv[1], "spill") == 0) {
        static char spill[4096];
        memset(spill, 'x', sizeof spill);
        for (long left = number, part; left > 0; left -= part) {
            part = left < (long)sizeof spill ? left : (long)sizeof spill;
            if (write(1, spill, part) != part)
                return wrong_use;
        }
        return 0;
    }
    if (strcmp(argv[1], "signal") == 0) {
        linux_call2(linux_kill, linux_call0(linux_getpid), number);
        return wrong_use;  // the signal did not kill it
    }
    return (int)number;
}
