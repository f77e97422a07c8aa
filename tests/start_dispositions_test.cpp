// The signals the hand-offs put back to default: ignored now but not at start,
// never SIGKILL or SIGSTOP. Each row is one signal, all set up in one process.
#include "start_dispositions.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>

#include <vector>

namespace {

enum disposition { by_default, ignored, handled };

struct signal_case {
    const char *name;
    int signal;
    disposition at_start;
    disposition now;
    bool reset;
};

void handler(int)
{
}

void set_disposition(int signal, disposition wanted)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = wanted == ignored ? SIG_IGN : wanted == handled ? handler : SIG_DFL;
    sigaction(signal, &action, nullptr);  // refused for SIGKILL and SIGSTOP, as the kernel must
}

// An emulator may refuse even to read SIGKILL's and SIGSTOP's: theirs is the default.
disposition disposition_of(int signal)
{
    struct sigaction action;
    if (sigaction(signal, nullptr, &action) != 0)
        return by_default;
    return action.sa_handler == SIG_IGN ? ignored : action.sa_handler == SIG_DFL ? by_default : handled;
}

// The test process's own dispositions, put back whatever a case did.
class start_dispositions : public ::testing::Test {
protected:
    struct sigaction saved[NSIG];
    void SetUp() override
    {
        for (int signal = 1; signal < NSIG; ++signal)
            sigaction(signal, nullptr, &saved[signal]);
    }
    void TearDown() override
    {
        for (int signal = 1; signal < NSIG; ++signal)
            sigaction(signal, &saved[signal], nullptr);
    }
};

TEST_F(start_dispositions, reset_are_those_ignored_now_but_not_at_start)
{
    const signal_case cases[] = {
        {"ignored since start (SIGALRM)", SIGALRM, ignored, ignored, false},
        {"ignored by the launcher (SIGPIPE)", SIGPIPE, by_default, ignored, true},
        {"handled at start, ignored now (SIGHUP)", SIGHUP, handled, ignored, true},
        {"a real-time signal ignored now", SIGRTMIN + 2, by_default, ignored, true},
        {"handled now: exec resets it", SIGUSR2, by_default, handled, false},
        {"ignored at start, default now", SIGUSR1, ignored, by_default, false},
        {"default throughout", SIGCHLD, by_default, by_default, false},
        {"SIGKILL, asked to be ignored", SIGKILL, ignored, ignored, false},
        {"SIGSTOP, asked to be ignored", SIGSTOP, ignored, ignored, false},
    };
    for (const signal_case &each : cases)
        set_disposition(each.signal, each.at_start);
    record_ignored_at_start();
    for (const signal_case &each : cases)
        set_disposition(each.signal, each.now);
    record_signals_to_reset();

    sigset_t expected;
    sigemptyset(&expected);
    for (const signal_case &each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(sigismember(&signals_to_reset, each.signal) == 1, each.reset);
        if (each.reset)
            sigaddset(&expected, each.signal);
    }
    for (int signal = 1; signal < NSIG; ++signal)
        EXPECT_EQ(sigismember(&signals_to_reset, signal), sigismember(&expected, signal)) << "signal " << signal;

    reset_recorded_signals();
    for (const signal_case &each : cases) {
        SCOPED_TRACE(each.name);
        bool unignorable = each.signal == SIGKILL || each.signal == SIGSTOP;
        EXPECT_EQ(disposition_of(each.signal), each.reset || unignorable ? by_default : each.now);
    }
}

// Starting again from other surroundings forgets what the last start recorded.
TEST_F(start_dispositions, each_record_replaces_the_last)
{
    set_disposition(SIGPIPE, by_default);
    record_ignored_at_start();
    set_disposition(SIGPIPE, ignored);
    record_signals_to_reset();
    ASSERT_EQ(sigismember(&signals_to_reset, SIGPIPE), 1);

    record_ignored_at_start();  // SIGPIPE ignored at this start
    record_signals_to_reset();
    EXPECT_EQ(sigismember(&ignored_at_start, SIGPIPE), 1);
    EXPECT_EQ(sigismember(&signals_to_reset, SIGPIPE), 0);
}

}  // namespace
