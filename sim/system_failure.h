// A failed system call's error line: what failed, then errno's text.
#ifndef SYSTEM_FAILURE_H
#define SYSTEM_FAILURE_H

#include <errno.h>
#include <string.h>

#include <string>

inline std::string failure(const std::string &what)
{
    return what + ": " + strerror(errno);
}

#endif
