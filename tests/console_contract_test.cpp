// The contract of the simulated console's backends (sim/console_backend.h): a row per
// obligation of an operation, checked through the console's API, which calls each
// operation once. Built once with this PC's backend and, in the console's build, once
// with the console machine's: every backend passes the same rows.
#include "console_backend.h"
#include "console_failure_watch.h"
#include "console_steps.h"
#include "exit_sequence.h"
#include "leftovers.h"
#include "monotonic_clock.h"
#include "simulated_console.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Compared whole with the argv that the first record holds, so a changed program name, argument or
// argument order fails the row.
const std::vector<std::string> cpu_speed_argv = {"./cpu_speed", "1", "0", "40"};
// Compared exactly, not searched for: one more line printed by the launcher fails the rows that
// check out_text.
const std::string init_line = "SDL_SYS_JoystickInit\n";  // the launcher's stdout, flushed when it hands over
const std::vector<std::string> menu_argv = {"gp2xmenu"};
const char missing_program[] = "/nonexistent/launcher";

// The exit sequence: the launcher hands over to the menu, which records its start and ends.
void hand_over_to_the_menu(simulated_console &console)
{
    // One bit per button: the first button held, then nothing held, then the second held. The zero
    // word releases the first button, so the two are never down together. Each step is a write of
    // its own, and the next one follows only after the launcher has sampled it.
    const std::vector<std::vector<uint32_t>> steps = {{1u << exit_first_button}, {0}, {1u << exit_second_button}};
    for (const std::vector<uint32_t> &words : steps)
        ASSERT_TRUE(console_write_sampled(console, words, timeout_ms)) << "the launcher stopped reading";
    // Records count from the console's start: cpu_speed's is the first, the menu's the second.
    // This needs start_ready to have run before.
    ASSERT_TRUE(console_wait_records(console, 2, timeout_ms)) << "the menu never ran";
}

// The launcher ended by a signal that nobody catches.
void end_by_kill(simulated_console &console)
{
    // SIGKILL cannot be caught or ignored, so the end does not depend on any handler in the
    // launcher.
    ASSERT_TRUE(console_signal_launcher(console, SIGKILL)) << strerror(errno);
    // Sending a signal does not wait for its effect. Callers read console.status or expect a
    // refusal right after this, which holds only once the end has been recorded.
    ASSERT_TRUE(console_wait_exit(console, timeout_ms)) << "the killed launcher still runs";
}

// backend_start

void start_runs_the_launcher_which_runs_the_laid_out_cpu_speed(simulated_console &console)
{
    ASSERT_NO_FATAL_FAILURE(start_ready(console));
    // A record proves that cpu_speed ran, not that the launcher outlived it, hence the separate
    // poll.
    EXPECT_TRUE(console_poll_launcher(console)) << "the launcher ended by itself";
    std::vector<console_record> records;
    std::string error;
    ASSERT_TRUE(console_read_records(console, records, error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].argv, cpu_speed_argv);
    EXPECT_EQ(records[0].cwd, console.work_directory) << "cpu_speed ran elsewhere than the work directory";
}

// The launcher passes its descriptors on to cpu_speed, whose record lists them: beside
// the standard streams, only those this test held before the start (whoever ran it
// may have left it some) may be there, never one that the backend opened. A launcher
// on a system of its own inherits none of this test's, so there only the standard streams.
void start_gives_the_launcher_no_descriptor_of_the_backend(simulated_console &console)
{
    std::set<int> held = console_backend.files_in_host_folder ? open_descriptors() : std::set<int>();
    ASSERT_NO_FATAL_FAILURE(start_ready(console));
    std::vector<console_record> records;
    std::string error;
    ASSERT_TRUE(console_read_records(console, records, error)) << error;
    ASSERT_EQ(records.size(), 1u);
    for (const auto &descriptor : records[0].descriptors) {
        if (descriptor.first <= 2)
            continue;
        EXPECT_EQ(held.count(descriptor.first), 1u)
            << "descriptor " << descriptor.first << " (" << descriptor.second << ") reached cpu_speed";
    }
}

// The checks after the start are EXPECTs, so one run shows everything a failed start got wrong:
// its result, its reason, its launcher and its folder.
void start_that_fails_says_why_and_holds_nothing(simulated_console &console)
{
    console.command = {missing_program};
    std::string error;
    EXPECT_FALSE(console_start(console, console_options(), error)) << "a missing launcher started";
    EXPECT_NE(error, "") << "a failed start without a reason";
    EXPECT_EQ(console.launcher(), -1);
    EXPECT_EQ(console.root(), "") << "a failed start kept its folder";
}

// backend_poll

void poll_follows_the_menu_and_records_its_end(simulated_console &console)
{
    ASSERT_NO_FATAL_FAILURE(start_ready(console));
    pid_t launcher = console.launcher();
    ASSERT_NO_FATAL_FAILURE(hand_over_to_the_menu(console));
    std::vector<console_record> records;
    std::string error;
    ASSERT_TRUE(console_read_records(console, records, error)) << error;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].argv, menu_argv);
    EXPECT_EQ(records[1].pid, launcher) << "the menu did not replace the launcher";
    ASSERT_TRUE(console_wait_exit(console, timeout_ms)) << "the menu never ended";
    EXPECT_FALSE(console_poll_launcher(console)) << "an ended menu polled as running";
    EXPECT_EQ(console.launcher(), -1) << "the ended menu is still the console's";
    EXPECT_TRUE(WIFEXITED(console.status) && WEXITSTATUS(console.status) == 0) << "status " << console.status;
    EXPECT_EQ(console.out_text, init_line) << "what it wrote last was not collected";
}

// backend_signal

void signal_reaches_the_launcher(simulated_console &console)
{
    ASSERT_NO_FATAL_FAILURE(start_ready(console));
    ASSERT_NO_FATAL_FAILURE(end_by_kill(console));
    EXPECT_TRUE(WIFSIGNALED(console.status) && WTERMSIG(console.status) == SIGKILL) << "status " << console.status;
}

// The launcher's end is already recorded when the second signal is sent, so the refusal must come
// from the console's knowledge that nothing runs.
void signal_is_refused_once_no_launcher_runs(simulated_console &console)
{
    ASSERT_NO_FATAL_FAILURE(start_ready(console));
    ASSERT_NO_FATAL_FAILURE(end_by_kill(console));
    // Cleared first, so that a value left by an earlier call cannot pass for the reason of this
    // refusal.
    errno = 0;
    EXPECT_FALSE(console_signal_launcher(console, SIGTERM)) << "a signal to an ended launcher was sent";
    EXPECT_NE(errno, 0) << "refused without errno";
}

// backend_write, backend_wait_drained

void write_reaches_the_launcher_which_reads_it_all(simulated_console &console)
{
    ASSERT_NO_FATAL_FAILURE(start_ready(console));
    // Bit 3 alone, the value 8: the device gets 8, 0, 8, 0, a button pressed and released twice.
    const uint32_t word = 1u << 3;
    EXPECT_TRUE(console_write_words(console, {word, 0, word, 0})) << "not all written";
    EXPECT_TRUE(console_wait_drained(console, timeout_ms)) << "the launcher did not read every word";
    // With no words to write, the call is used for its wait alone: it shows that the launcher goes
    // on reading after the last word.
    EXPECT_TRUE(console_write_sampled(console, {}, timeout_ms)) << "it stopped reading";
    EXPECT_TRUE(console_poll_launcher(console)) << "the words ended the launcher";
}

// Uses a bare signal instead of end_by_kill, which would wait for the exit. The end is thus still
// unrecorded when the word is written, and console_wait_drained has to discover it by itself.
void drained_is_false_once_the_launcher_ended_with_bytes_left(simulated_console &console)
{
    ASSERT_NO_FATAL_FAILURE(start_ready(console));
    ASSERT_TRUE(console_signal_launcher(console, SIGKILL)) << strerror(errno);  // it reads nothing after
    EXPECT_TRUE(console_write_word(console, 0)) << "a write to the device with nobody reading it yet failed";
    // The word stays unread for good. The wait must neither take the dead launcher for one that
    // has read everything nor leave its end unrecorded, which the next two checks look at.
    EXPECT_FALSE(console_wait_drained(console, timeout_ms)) << "drained by a launcher that was killed";
    EXPECT_EQ(console.launcher(), -1) << "its end was not recorded";
    EXPECT_TRUE(WIFSIGNALED(console.status)) << "status " << console.status;
}

// backend_collect

void collect_appends_what_the_launcher_wrote(simulated_console &console)
{
    // Put into out_text before anything is collected: a collect that assigned instead of appending
    // would lose it.
    const std::string before = "before\n";
    ASSERT_NO_FATAL_FAILURE(start_ready(console));
    console.out_text = before;
    ASSERT_NO_FATAL_FAILURE(hand_over_to_the_menu(console));
    // The menu's record does not say that the launcher's output has arrived, so collecting is
    // repeated until it has.
    EXPECT_TRUE(wait_until(timeout_ms, 1, [&] {
        console_collect(console);
        return console.out_text.size() >= before.size() + init_line.size();
    })) << "nothing collected";
    EXPECT_EQ(console.out_text, before + init_line);
    EXPECT_EQ(console.err_text, "") << "the launcher wrote to stderr";
}

// backend_read_record

void records_hold_each_start_until_the_release(simulated_console &console)
{
    ASSERT_NO_FATAL_FAILURE(start_ready(console));
    std::vector<console_record> records;
    std::string error;
    ASSERT_TRUE(console_read_records(console, records, error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_GT(records[0].pid, 0);
    console_stop(console);
    // Reading a released console succeeds with no records instead of failing. The vector still
    // holds the record of the first read, so a size of 0 also shows that a read replaces old
    // contents.
    EXPECT_TRUE(console_read_records(console, records, error)) << error;
    EXPECT_EQ(records.size(), 0u) << "a released console still has records";
}

// backend_children

void children_are_listed_where_the_launcher_runs(simulated_console &console)
{
    ASSERT_NO_FATAL_FAILURE(start_ready(console));
    // Its loop polls once cpu_speed was waited for, which then is no child, not even a zombie.
    ASSERT_TRUE(console_write_sampled(console, {}, timeout_ms)) << "the launcher stopped reading";
    EXPECT_EQ(console_children(console), std::vector<pid_t>{});
}

// backend_stop

void stop_ends_the_launcher_and_releases_the_console(simulated_console &console)
{
    ASSERT_NO_FATAL_FAILURE(start_ready(console));
    // The test body stops the console once more after this check, so a stop must also be harmless
    // on a console that is already released.
    console_stop(console);
    EXPECT_EQ(console.launcher(), -1);
    EXPECT_EQ(console.root(), "");
    // Questions to a released console get plain answers, not running and no children, so an owner
    // may ask without knowing whether it was stopped.
    EXPECT_FALSE(console_poll_launcher(console)) << "a stopped console's launcher runs";
    EXPECT_EQ(console_children(console), std::vector<pid_t>{});
}

// A check gets a console that has not been started, so it can change the command first or start it
// as it is.
struct obligation {
    const char *name;  // the operation, then what it must do
    void (*check)(simulated_console &console);
};

const obligation obligations[] = {
    {"start runs the launcher, which runs the laid out cpu_speed", start_runs_the_launcher_which_runs_the_laid_out_cpu_speed},
    {"start gives the launcher no descriptor of the backend", start_gives_the_launcher_no_descriptor_of_the_backend},
    {"start that fails says why and holds nothing", start_that_fails_says_why_and_holds_nothing},
    {"poll follows the menu and records its end", poll_follows_the_menu_and_records_its_end},
    {"signal reaches the launcher", signal_reaches_the_launcher},
    {"signal is refused once no launcher runs", signal_is_refused_once_no_launcher_runs},
    {"write reaches the launcher, which reads it all", write_reaches_the_launcher_which_reads_it_all},
    {"drained is false once the launcher ended with bytes left", drained_is_false_once_the_launcher_ended_with_bytes_left},
    {"collect appends what the launcher wrote", collect_appends_what_the_launcher_wrote},
    {"records hold each start until the release", records_hold_each_start_until_the_release},
    {"children are listed where the launcher runs", children_are_listed_where_the_launcher_runs},
    {"stop ends the launcher and releases the console", stop_ends_the_launcher_and_releases_the_console},
};

// What a console may leave on this host: processes (children of ours), descriptors,
// mounts and its temp folders.
struct host_leftovers {
    // The initializers take the snapshot, so declaring an object is the measurement and the place
    // of the declaration decides what it sees.
    std::set<int> descriptors = open_descriptors();
    std::vector<std::string> mounts = mount_table();
    std::vector<std::string> folders = folders_owned_by(getpid(), console_folder_pattern());
};

// Call it only after the console's scope has closed, since the second snapshot is taken on entry.
// Descriptors and mounts are compared with the earlier state, because the process has some of its
// own; children and folders must be none at all.
void expect_nothing_left(const host_leftovers &before)
{
    host_leftovers after;
    EXPECT_TRUE(reaped(-1)) << "a process of the console is left, running or a zombie";
    EXPECT_EQ(after.descriptors, before.descriptors);
    EXPECT_EQ(after.mounts, before.mounts);
    EXPECT_EQ(after.folders, std::vector<std::string>{}) << "its temp folder is left";
}

class console_contract : public testing::TestWithParam<obligation> {};

// Each obligation on a console of its own, which leaves nothing once it is released.
TEST_P(console_contract, holds)
{
    // Taken before the console exists, so that whatever its construction opens counts as the
    // console's.
    host_leftovers before;
    ASSERT_EQ(before.folders, std::vector<std::string>{}) << "a folder was left before";
    {
        // The inner scope destroys the console before the comparison. The watch is declared second
        // and so goes first, as it refers to the console.
        simulated_console console;
        console_failure_watch watch(console);
        GetParam().check(console);
        // Reached even when the check failed fatally, since an ASSERT leaves only the check.
        // Stopping here, with the watch still alive, lets it tell what the stop reported.
        console_stop(console);
    }
    expect_nothing_left(before);
}

INSTANTIATE_TEST_SUITE_P(backend, console_contract, testing::ValuesIn(obligations), row_name<obligation>);

// Ends a console as its owner may: stopped, destroyed while its launcher runs or after
// it ended, a start that fails, or handed to another owner. The rows that ask for this
// PC's own errors or its host pids carry the prefix pc_only, by which the console
// machine's suite leaves them out.
struct release_case {
    // Each use makes its own console and has let go of it when it returns, so the caller can
    // compare the host right away.
    const char *name;
    void (*use)();
};

void stopped()
{
    simulated_console console;
    ASSERT_NO_FATAL_FAILURE(start_ready(console));
    console_stop(console);
}

void destroyed_while_its_launcher_runs()
{
    simulated_console console;
    ASSERT_NO_FATAL_FAILURE(start_ready(console));
    EXPECT_TRUE(console_poll_launcher(console)) << "the launcher ended by itself";
}

// The process is already gone and recorded, which leaves the destructor the folder and whatever
// else the console still holds.
void destroyed_after_its_launcher_ended()
{
    simulated_console console;
    ASSERT_NO_FATAL_FAILURE(start_ready(console));
    ASSERT_NO_FATAL_FAILURE(end_by_kill(console));
}

void a_start_that_fails()
{
    simulated_console console;
    console.command = {missing_program};
    std::string error;
    EXPECT_FALSE(console_start(console, console_options(), error));
    EXPECT_EQ(folders_owned_by(getpid(), console_folder_pattern()), std::vector<std::string>{})
        << "left before the console's end";
}

// The new owner holds all; the old one nothing. A console that takes another's
// releases its own first.
void moved_to_another_owner_then_onto_one_that_held_one()
{
    simulated_console first, second;
    ASSERT_NO_FATAL_FAILURE(start_ready(first));
    pid_t first_launcher = first.launcher();
    simulated_console taken(std::move(first));
    EXPECT_EQ(first.launcher(), -1);
    EXPECT_EQ(console_backend_state(first), nullptr) << "the moved-from console holds its backend's state";
    EXPECT_EQ(first.root(), "");
    EXPECT_EQ(taken.launcher(), first_launcher);
    EXPECT_TRUE(console_poll_launcher(taken)) << "the move ended the launcher";
    ASSERT_NO_FATAL_FAILURE(start_ready(second));
    second = std::move(taken);
    EXPECT_TRUE(console_poll_launcher(second)) << "the move ended the taken launcher";
    EXPECT_EQ(folders_owned_by(getpid(), console_folder_pattern()).size(), 1u) << "the replaced console's folder";
}

const release_case release_cases[] = {
    {"stopped", stopped},
    {"destroyed while its launcher runs", destroyed_while_its_launcher_runs},
    {"destroyed after its launcher ended", destroyed_after_its_launcher_ended},
    {"a start that fails", a_start_that_fails},
    {"moved to another owner, then onto one that held one", moved_to_another_owner_then_onto_one_that_held_one},
};

// Enough free descriptors for the console's folder and FIFO (three at a time, then one
// held) with room to spare, too few for the launcher's /dev/null and three pipes (seven).
const int descriptors_left_for_start = 6;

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

void a_start_that_fails_before_the_fork()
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

void a_start_that_fails_after_the_fork()
{
    simulated_console console;
    console.command = {missing_program};
    std::string error;
    EXPECT_FALSE(console_start(console, console_options(), error));
    EXPECT_NE(error.find(std::string("cannot start ") + missing_program), std::string::npos) << error;
    EXPECT_EQ(folders_owned_by(getpid(), console_folder_pattern()), std::vector<std::string>{})
        << "left before the console's end";
}

void replaced_by_a_move_its_launcher_reaped_at_once()
{
    simulated_console taken, replaced;
    ASSERT_NO_FATAL_FAILURE(start_ready(taken));
    ASSERT_NO_FATAL_FAILURE(start_ready(replaced));
    pid_t replaced_launcher = replaced.launcher();
    replaced = std::move(taken);
    EXPECT_TRUE(reaped(replaced_launcher)) << "the replaced launcher was not reaped";
}

const release_case pc_only_release_cases[] = {
    {"a start that fails before the fork", a_start_that_fails_before_the_fork},
    {"a start that fails after the fork", a_start_that_fails_after_the_fork},
    {"replaced by a move, its launcher reaped at once", replaced_by_a_move_its_launcher_reaped_at_once},
};

class console_contract_release : public testing::TestWithParam<release_case> {};

TEST_P(console_contract_release, leaves_no_process_descriptor_mount_or_temp_folder)
{
    host_leftovers before;
    ASSERT_EQ(before.folders, std::vector<std::string>{}) << "a folder was left before";
    GetParam().use();
    expect_nothing_left(before);
}

INSTANTIATE_TEST_SUITE_P(backend, console_contract_release, testing::ValuesIn(release_cases), row_name<release_case>);
INSTANTIATE_TEST_SUITE_P(pc_only, console_contract_release, testing::ValuesIn(pc_only_release_cases),
                         row_name<release_case>);

}  // namespace
