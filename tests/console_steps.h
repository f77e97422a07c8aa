// What the suites of the simulated console share: how long a step may take, the steps
// that start a console and tell whether a process was reaped, and a table row's test name.
#ifndef CONSOLE_STEPS_H
#define CONSOLE_STEPS_H

#include "leftovers.h"
#include "simulated_console.h"

#include <ctype.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

// How long a start, a drain or an end may take before a test gives up on it.
const int timeout_ms = 10000;

// True when pid (-1: any child) is no child of ours, running or a zombie: it was reaped.
inline bool reaped(pid_t pid)
{
    return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// A console whose launcher has run cpu_speed: its device open, its loop polling, its
// folder in place.
inline void start_ready(simulated_console &console)
{
    std::string error;
    ASSERT_TRUE(console_start(console, console_options(), error)) << error;
    ASSERT_GT(console.launcher(), 0) << "started, but no launcher";
    ASSERT_TRUE(console_wait_records(console, 1, timeout_ms)) << "cpu_speed never ran";
    std::vector<std::string> folders = folders_owned_by(getpid(), console_folder_pattern());
    ASSERT_NE(std::find(folders.begin(), folders.end(), console.root()), folders.end())
        << "no folder while the console runs";
}

// A row of a table runs as a test of its own, named after the row in the letters,
// digits and underscores that test names allow; a failure names its row.
template <typename row>
std::string row_name(const testing::TestParamInfo<row> &info)
{
    std::string name;
    for (const char *c = info.param.name; *c != '\0'; ++c) {
        if (isalnum(static_cast<unsigned char>(*c)))
            name += *c;
        else if (*c != '\'' && !name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

#endif
