// Runs a shell command line for the tests of the tools, as a person would.
#ifndef SHELL_COMMAND_H
#define SHELL_COMMAND_H

#include <stdio.h>
#include <sys/wait.h>

#include <string>

struct command_result {
    int status = -1;     // the exit status, -1 when it did not exit
    std::string output;  // standard output and standard error together
};

// The command runs without input; -1 as status when it cannot start.
inline command_result run_command(const std::string &command)
{
    command_result result;
    FILE *pipe = popen((command + " </dev/null 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    for (size_t count; (count = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, count);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

#endif
