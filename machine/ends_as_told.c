// Writes a line without its newline, then ends as its arguments say: "exit N" with
// status N, "signal N" killed by Linux's signal N, sent untranslated. The machine's rows
// on how a program ends: its output kept as it was, its status as Linux gave it.
#include "linux_call.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char unended_line[] = "ends_as_told: this line has no newline";
enum { wrong_use = 125 };

int main(int argc, char **argv)
{
    if (argc != 3 || (strcmp(argv[1], "exit") != 0 && strcmp(argv[1], "signal") != 0))
        return wrong_use;
    long number = strtol(argv[2], NULL, 10);
    if (write(1, unended_line, sizeof unended_line - 1) != (ssize_t)(sizeof unended_line - 1))
        return wrong_use;
    if (strcmp(argv[1], "signal") == 0) {
        linux_call2(linux_kill, linux_call0(linux_getpid), number);
        return wrong_use;  // the signal did not kill it
    }
    return (int)number;
}
