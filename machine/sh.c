// The machine's /bin/sh: the console machine has no shell of its own (Debian's
// are EABI programs, which its kernel refuses), and the runtime's tests spawn
// "/bin/sh -c SCRIPT". This one runs the commands those scripts use, separated
// by ";": "kill -SIGNAL PID" (PID may be $$) and "exit [STATUS]". Anything else
// is refused with status 127, so a script it does not know fails loudly.
#include "die.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const struct {
    const char *name;
    int number;
} signal_names[] = {
    {"HUP", SIGHUP}, {"INT", SIGINT}, {"QUIT", SIGQUIT}, {"KILL", SIGKILL}, {"USR1", SIGUSR1},
    {"USR2", SIGUSR2}, {"ALRM", SIGALRM}, {"TERM", SIGTERM}, {"CHLD", SIGCHLD}, {"CONT", SIGCONT},
    {"STOP", SIGSTOP},
};
enum { not_known = 127 };

static int signal_number(const char *word)
{
    if (word[0] != '-')
        return -1;
    for (unsigned i = 0; i < sizeof signal_names / sizeof signal_names[0]; ++i)
        if (strcmp(word + 1, signal_names[i].name) == 0)
            return signal_names[i].number;
    return -1;
}

// Returns the status to exit with, or -1 to go on; a command it cannot run ends the shell.
static int run_command(char *command)
{
    char *words[4];
    int count = 0;
    for (char *word = strtok(command, " \t"); word != NULL; word = strtok(NULL, " \t")) {
        if (count == 4)
            die(not_known, "sh: too many words\n");
        words[count++] = word;
    }
    if (count == 0)
        return -1;
    if (strcmp(words[0], "exit") == 0 && count == 1)
        return 0;
    if (strcmp(words[0], "exit") == 0 && count == 2)
        return atoi(words[1]);
    if (strcmp(words[0], "kill") != 0 || count != 3 || signal_number(words[1]) <= 0)
        die(not_known, "sh: not a command this shell runs: %s\n", words[0]);
    pid_t pid = strcmp(words[2], "$$") == 0 ? getpid() : (pid_t)atoi(words[2]);
    if (pid <= 0)
        die(1, "sh: kill: refusing pid %s\n", words[2]);
    if (kill(pid, signal_number(words[1])) != 0)
        return 1;  // the signal could not be sent: the script ends with status 1
    return -1;
}

int main(int argc, char **argv)
{
    if (argc != 3 || strcmp(argv[1], "-c") != 0)
        die(2, "usage: sh -c SCRIPT\n");
    char *rest = argv[2];
    for (char *command = strsep(&rest, ";"); command != NULL; command = strsep(&rest, ";")) {
        int status = run_command(command);
        if (status >= 0)
            return status;
    }
    return 0;
}
