// A piece of a test that changes its process for good (its namespaces, its root,
// its mounts) runs in a child process of its own, reaped before the test goes on:
// the test's own process never has to return from where the piece went.
#ifndef CHILD_PROCESS_H
#define CHILD_PROCESS_H

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

// Everything fd delivers up to its end; a caught signal does not cut it short.
inline std::string read_to_end(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t count; (count = read(fd, buffer, sizeof buffer)) != 0;) {
        if (count > 0)
            text.append(buffer, count);
        else if (errno != EINTR)
            break;
    }
    return text;
}

// Waits for child to end; its wait status, or -1 when it cannot be reaped.
inline int reap(pid_t child)
{
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    return ended == child ? status : -1;
}

// Runs body in a child and returns the text it returns, or why the child did not
// run or end. The child's standard output is flushed before it ends.
inline std::string in_child_process(const std::function<std::string()> &body)
{
    int report[2];
    if (pipe(report) != 0)
        return std::string("cannot make a pipe for the child: ") + strerror(errno);
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return std::string("cannot fork the child: ") + strerror(errno);
    }
    if (child == 0) {
        close(report[0]);
        std::string text = body();
        fflush(nullptr);
        ssize_t written = write(report[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    close(report[1]);
    std::string text = read_to_end(report[0]);
    close(report[0]);
    int status = reap(child);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        text += " (the child did not end well: status " + std::to_string(status) + ")";
    return text;
}

#endif
