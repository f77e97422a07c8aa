// What this PC's console releases beside the contract's release rows
// (console_contract_test.cpp): waits and a stop that a caught signal does not cut
// short, and a folder removal that takes only what it made.
#include "console_steps.h"
#include "monotonic_clock.h"
#include "owned_folder.h"
#include "pc_console.h"
#include "simulated_console.h"
#include "test_folder.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

namespace {

const char missing_program[] = "/nonexistent/launcher";
// Rounds of each interrupted call: a signal every millisecond cuts at least one short.
const int interrupted_rounds = 5;
const int interrupted_sleep_ms = 20;

void note_signal(int)
{
}

// A caught signal, as simconsole's stop signals are (without SA_RESTART), arriving
// every millisecond: interrupted calls are retried, so no wait ends early.
TEST(console_interrupted, a_caught_signal_cuts_no_wait_short)
{
    struct sigaction caught = {}, saved;
    caught.sa_handler = note_signal;
    sigemptyset(&caught.sa_mask);
    ASSERT_EQ(sigaction(SIGALRM, &caught, &saved), 0);
    struct itimerval every_ms = {{0, 1000}, {0, 1000}}, off = {};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every_ms, nullptr), 0);
    for (int round = 0; round < interrupted_rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            simulated_console failing;
            failing.command = {missing_program};
            std::string error;
            EXPECT_FALSE(console_start(failing, console_options(), error)) << "a failed start reported as started";
            EXPECT_NE(error.find("cannot start"), std::string::npos) << error;
        }
        simulated_console console;
        std::string error;
        ASSERT_TRUE(console_start(console, console_options(), error)) << error;
        EXPECT_GT(console_exec_ns(console), 0) << "the start returned before the exec";
        pid_t launcher = console.launcher();
        console_stop(console);
        EXPECT_TRUE(reaped(launcher)) << "the stopped launcher was not reaped";
        long long before = monotonic_ns();
        sleep_ms(interrupted_sleep_ms);
        EXPECT_GE(monotonic_ns() - before, interrupted_sleep_ms * 1000000LL) << "the sleep ended early";
    }
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &saved, nullptr);
}

// The removal takes only a folder that this process made and holds, once: never
// another path, whatever it is.
TEST(console_release, removal_refuses_what_it_did_not_make)
{
    test_folder other("release");
    ASSERT_FALSE(other.path.empty());
    std::string made, error;
    unique_fd mark;
    ASSERT_TRUE(owned_folder_create("/tmp/release.XXXXXX", made, mark, error)) << error;
    for (const std::string &path : {other.path, other.path + "/", std::string("/"), std::string("")}) {
        EXPECT_FALSE(owned_folder_remove(path, mark)) << "removed " << path;
    }
    EXPECT_EQ(access(other.path.c_str(), F_OK), 0) << "a folder it did not make is gone";
    EXPECT_TRUE(owned_folder_remove(made, mark));
    EXPECT_NE(access(made.c_str(), F_OK), 0) << made << " is still there";
    EXPECT_FALSE(owned_folder_remove(made, mark)) << "removed twice";
}

}  // namespace
