// The simulated console leaves nothing behind, whichever way it ends: a start
// that fails before the fork or after it, a console that ends while its launcher
// polls, one moved to another owner. After each: no folder, descriptor or child.
#include "leftovers.h"
#include "monotonic_clock.h"
#include "owned_folder.h"
#include "pc_console.h"
#include "simulated_console.h"
#include "test_folder.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>

namespace {

const int timeout_ms = 10000;
// Enough free descriptors for the console's folder and FIFO (three at a time, then one
// held) with room to spare, too few for the launcher's /dev/null and three pipes (seven).
const int descriptors_left_for_start = 6;
const char missing_program[] = "/nonexistent/launcher";
// Rounds of each interrupted call: a signal every millisecond cuts at least one short.
const int interrupted_rounds = 5;
const int interrupted_sleep_ms = 20;

// True when pid (-1: any child) is no child of ours, running or a zombie: it was reaped.
bool reaped(pid_t pid)
{
    return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// Lowers the soft descriptor limit until only count more descriptors can be opened.
bool leave_free_descriptors(int count)
{
    std::set<int> open = open_descriptors();
    int limit = 0;
    for (int free_seen = 0; free_seen < count; ++limit) {
        if (open.count(limit) == 0)
            ++free_seen;
    }
    struct rlimit lowered;
    if (getrlimit(RLIMIT_NOFILE, &lowered) != 0)
        return false;
    lowered.rlim_cur = limit;
    return setrlimit(RLIMIT_NOFILE, &lowered) == 0;
}

void start_ready(simulated_console &console)
{
    std::string error;
    ASSERT_TRUE(console_start(console, console_options(), error)) << error;
    ASSERT_TRUE(console_wait_records(console, 1, timeout_ms)) << "cpu_speed never ran";
    ASSERT_EQ(folders_owned_by(getpid(), console_folder_pattern()).size(), 1u) << "no folder while the console runs";
}

void start_fails_before_the_fork()
{
    simulated_console console;
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(leave_free_descriptors(descriptors_left_for_start)) << "cannot lower the descriptor limit";
    std::string error;
    bool started = console_start(console, console_options(), error);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0) << "cannot restore the descriptor limit";
    EXPECT_FALSE(started) << "the start had descriptors enough";
    EXPECT_NE(error.find("cannot open the launcher's streams"), std::string::npos) << error;
    EXPECT_EQ(folders_owned_by(getpid(), console_folder_pattern()), std::vector<std::string>{})
        << "left before the console's end";
}

void start_fails_after_the_fork()
{
    simulated_console console;
    console.command = {missing_program};
    std::string error;
    EXPECT_FALSE(console_start(console, console_options(), error));
    EXPECT_NE(error.find(std::string("cannot start ") + missing_program), std::string::npos) << error;
    EXPECT_EQ(folders_owned_by(getpid(), console_folder_pattern()), std::vector<std::string>{})
        << "left before the console's end";
}

void console_ends_while_its_launcher_polls()
{
    simulated_console console;
    ASSERT_NO_FATAL_FAILURE(start_ready(console));
    EXPECT_TRUE(console_poll_launcher(console)) << "the launcher ended by itself";
}

// The new owner holds all; the old one nothing. A console that takes another's
// releases its own first.
void console_moves_to_another_owner()
{
    simulated_console first, second;
    ASSERT_NO_FATAL_FAILURE(start_ready(first));
    pid_t first_launcher = first.launcher();
    simulated_console taken(std::move(first));
    EXPECT_EQ(first.launcher(), -1);
    EXPECT_EQ(console_device(first), -1);
    EXPECT_EQ(first.root(), "");
    EXPECT_EQ(taken.launcher(), first_launcher);
    EXPECT_TRUE(console_poll_launcher(taken)) << "the move ended the launcher";
    std::string error;
    ASSERT_TRUE(console_start(second, console_options(), error)) << error;
    pid_t second_launcher = second.launcher();
    second = std::move(taken);
    EXPECT_TRUE(reaped(second_launcher)) << "the replaced launcher was not reaped";
    EXPECT_TRUE(console_poll_launcher(second)) << "the taken launcher ended";
    EXPECT_EQ(folders_owned_by(getpid(), console_folder_pattern()).size(), 1u);
}

TEST(console_release, nothing_is_left_whichever_way_a_console_ends)
{
    struct release_case {
        const char *name;
        void (*use)();
    };
    const release_case cases[] = {
        {"a start that fails before the fork", start_fails_before_the_fork},
        {"a start that fails after the fork", start_fails_after_the_fork},
        {"a console that ends while its launcher polls", console_ends_while_its_launcher_polls},
        {"a console moved to another owner", console_moves_to_another_owner},
    };
    for (const release_case &each : cases) {
        SCOPED_TRACE(each.name);
        std::set<int> before = open_descriptors();
        ASSERT_EQ(folders_owned_by(getpid(), console_folder_pattern()), std::vector<std::string>{})
            << "a folder was left before";
        each.use();
        EXPECT_EQ(folders_owned_by(getpid(), console_folder_pattern()), std::vector<std::string>{});
        EXPECT_EQ(open_descriptors(), before);
        EXPECT_TRUE(reaped(-1)) << "a child of the test is left, running or a zombie";
    }
}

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
