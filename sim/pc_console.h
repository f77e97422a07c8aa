// What only this PC's backend has, beside console_backend.h's contract: the time of
// the launcher's exec, our end of its device, and the console's mounts, which tests
// of the set-up enter in a child of their own.
#ifndef PC_CONSOLE_H
#define PC_CONSOLE_H

#include "simulated_console.h"
#include "system_failure.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

// CLOCK_MONOTONIC in the launcher's child just before its exec; 0 before a start.
long long console_exec_ns(const simulated_console &console);
// Our end of the FIFO behind /dev/GPIO; -1 when the console holds none.
int console_device(const simulated_console &console);
// Lays out in root the files that a start with options lays out: the console's files and
// the PC's staging; false with why. Tests of the set-up start from it.
bool console_lay_out(const std::string &root, const console_options &options, std::string &error);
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
