// A failed check shown with what the console can tell beside it (in the machine, its
// kernel and the end of its console output, while it runs), and what the console's
// operations met, which they return to no one, told on standard error as the test goes on.
#ifndef CONSOLE_FAILURE_WATCH_H
#define CONSOLE_FAILURE_WATCH_H

#include "simulated_console.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <utility>

class console_failure_listener : public testing::EmptyTestEventListener {
public:
    explicit console_failure_listener(simulated_console &console) : console(console) {}
    void tell_reports()
    {
        for (const std::string &report : std::exchange(console.reports, {}))
            fprintf(stderr, "%s\n", report.c_str());
    }

private:
    simulated_console &console;

    void OnTestPartResult(const testing::TestPartResult &result) override
    {
        tell_reports();
        std::string shown = result.failed() ? console_failure_details(console) : "";
        if (!shown.empty())
            fprintf(stderr, "%s\n", shown.c_str());
    }
};

// Listens to the running test for one console while it lives; it ends before its console,
// whose owner stops it first, so that what the stop met is told too.
class console_failure_watch {
public:
    explicit console_failure_watch(simulated_console &console) : listener(new console_failure_listener(console))
    {
        testing::UnitTest::GetInstance()->listeners().Append(listener);
    }
    console_failure_watch(const console_failure_watch &) = delete;
    console_failure_watch &operator=(const console_failure_watch &) = delete;
    ~console_failure_watch()
    {
        listener->tell_reports();
        delete testing::UnitTest::GetInstance()->listeners().Release(listener);  // gtest gives it back to delete
    }

private:
    console_failure_listener *listener;
};

#endif
