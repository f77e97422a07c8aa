// What only this PC's backend has, beside console_backend.h's contract: the time of
// the launcher's exec, and the console's files and mounts, which tests of the set-up
// lay out and enter in a child of their own.
#ifndef PC_CONSOLE_H
#define PC_CONSOLE_H

#include "simulated_console.h"
#include "system_failure.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

// CLOCK_MONOTONIC in the launcher's child just before its exec; 0 for no state. The
// benchmark's start-up runs from it to cpu_speed's record, and only this PC's backend stamps it.
long long pc_exec_ns(const backend_state *state);
inline long long console_exec_ns(const simulated_console &console)
{
    return pc_exec_ns(console_backend_state(console));
}
// Lays out in root the files that a start lays out: layout, the console's files
// (console_layout), and the PC's staging; false with why. Tests of the set-up start from it.
bool console_lay_out(const std::string &root, const std::vector<layout_step> &layout, std::string &error);
// Moves the calling process into the console laid out in root: a private mount namespace
// with the console's /dev and /usr. The launcher's child calls it; so do tests of the set-up.
bool console_enter(const std::string &root, const console_options &options, std::string &error);

inline bool create_file(const std::string &path, std::string &error)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = failure("cannot create " + path);
        return false;
    }
    close(fd);
    return true;
}

#endif
