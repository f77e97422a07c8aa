// The suite itself, run with its simulated console broken on purpose: it must
// fail test by test with the reason, never skip, crash or signal what is not its own.
// It runs inside a PID namespace, so a stray signal to every process reaches only
// that namespace; a canary there shows whether one was sent. A plain user gets the
// namespace inside a user namespace of its own, where it is root.
#include "argument_vector.h"
#include "child_process.h"
#include "shell_command.h"
#include "private_mounts.h"
#include "process_signal.h"
#include "simulated_console.h"
#include "test_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char unshare_path[] = "/usr/bin/unshare";
const char shell_path[] = "/bin/sh";
const std::string ctest_path = CTEST_PATH;
const std::string tests_directory = TESTS_BINARY_DIR;
const char labels_run[] = "^(unit|end-to-end)$";  // never this test's own label
const char test_timeout_s[] = "60";
const char reason[] = "broken on purpose";
const char canary_alive[] = "canary state: S";
// The label of the tests that need no console: they pass whatever the console does.
const char console_free_label[] = "^unit$";
// The namespace's first process: a canary, then the suite; reports the canary's state.
const char namespace_script[] =
    "/bin/sleep 600 & canary=$!\n"
    "\"$0\" --test-dir \"$1\" -L \"$2\" --timeout \"$3\" --output-on-failure\n"
    "status=$?\n"
    "read -r line < /proc/$canary/stat\n"
    "set -- $line\n"
    "echo \"canary state: $3\"\n"
    "exit $status\n";

// What this test starts and makes, released whatever happens.
struct harness_run {
    test_folder folder{"harness"};  // a ctest folder of its own, so the outer run's log stays whole
    pid_t canary = -1;              // outside the namespace
    int status = -1;
    std::string output;

    ~harness_run()
    {
        if (canary > 0 && signal_process(canary, SIGKILL))
            waitpid(canary, nullptr, 0);
    }
};

bool prepare(harness_run &run, std::string &error)
{
    // Where this process may make no namespace, say why in the console's words (the sysctl).
    error = in_child_process([] {
        std::string refusal;
        return console_private_mounts(refusal) ? std::string() : refusal;
    });
    if (!error.empty())
        return false;
    if (run.folder.path.empty()) {
        error = std::string("cannot create a folder: ") + strerror(errno);
        return false;
    }
    std::ofstream file(run.folder.path + "/CTestTestfile.cmake");
    if (!(file << "subdirs(\"" << tests_directory << "\")\n")) {
        error = "cannot write " + run.folder.path + "/CTestTestfile.cmake";
        return false;
    }
    run.canary = fork();
    if (run.canary < 0) {
        error = std::string("cannot fork the canary: ") + strerror(errno);
        return false;
    }
    if (run.canary == 0) {
        for (;;)
            pause();
    }
    return true;
}

// The suite inside a fresh PID namespace, its console broken; output and status kept.
bool run_broken_suite(harness_run &run, std::string &error)
{
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        error = std::string("cannot create a pipe: ") + strerror(errno);
        return false;
    }
    std::vector<std::string> words = {unshare_path, "--pid", "--fork", "--mount-proc", "--kill-child"};
    if (geteuid() != 0)
        words.insert(words.begin() + 1, {"--user", "--map-root-user"});
    words.insert(words.end(), {shell_path, "-c", namespace_script, ctest_path, run.folder.path, labels_run,
                               test_timeout_s});
    std::vector<char *> argv = argument_vector(words);
    pid_t child = fork();
    if (child < 0) {
        error = std::string("cannot fork: ") + strerror(errno);
        return false;
    }
    if (child == 0) {
        if (dup2(output[1], 1) < 0 || dup2(output[1], 2) < 0)
            _exit(127);
        setenv(console_break_variable, "1", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(output[1]);
    run.output = read_to_end(output[0]);
    close(output[0]);
    int status = reap(child);
    run.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

struct test_result {
    std::string name;
    std::string outcome;  // as ctest prints it: Passed, ***Failed, ***Skipped, ...
    std::string output;   // what ctest printed after it
};

// ctest's result lines: "N/M Test  #K: name .....   Outcome    0.01 sec" (the number
// padded to a width), each followed by the test's output.
std::vector<test_result> results(const std::string &output)
{
    std::vector<test_result> found;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        size_t test = line.find(" Test ");
        size_t hash = test == std::string::npos ? test : line.find_first_not_of(' ', test + 6);
        size_t colon = hash == std::string::npos || line[hash] != '#' ? std::string::npos : line.find(": ", hash);
        size_t name_end = colon == std::string::npos ? colon : line.find(' ', colon + 2);
        size_t outcome = name_end == std::string::npos ? name_end : line.find_first_not_of(" .", name_end);
        if (outcome == std::string::npos || line.find(" sec", outcome) == std::string::npos) {
            if (!found.empty())
                found.back().output += line + "\n";
            continue;
        }
        found.push_back({line.substr(colon + 2, name_end - colon - 2),
                         line.substr(outcome, line.find("  ", outcome) - outcome), ""});
    }
    return found;
}

// The tests of a label, as ctest lists them: "  Test  #K: name".
std::set<std::string> tests_labelled(const char *label)
{
    std::set<std::string> names;
    command_result listing = run_command(ctest_path + " --test-dir " + tests_directory + " -N -L '" + label + "'");
    std::istringstream in(listing.output);
    for (std::string line; std::getline(in, line);) {
        size_t hash = line.find(" Test ");
        size_t colon = hash == std::string::npos ? hash : line.find(": ", hash);
        if (colon != std::string::npos && line.find('#', hash) < colon)
            names.insert(line.substr(colon + 2));
    }
    return names;
}

TEST(harness, a_console_that_cannot_be_set_up_fails_every_test_that_needs_it)
{
    harness_run run;
    std::string error;
    ASSERT_TRUE(prepare(run, error)) << error;
    ASSERT_TRUE(run_broken_suite(run, error)) << error;
    SCOPED_TRACE(run.output);

    EXPECT_NE(run.status, 0) << "ctest must fail";
    EXPECT_NE(run.output.find(canary_alive), std::string::npos) << "a test signalled the canary in its namespace";
    EXPECT_EQ(waitpid(run.canary, nullptr, WNOHANG), 0) << "the canary outside the namespace is gone";
    for (const char *never : {"Skipped", "SKIPPED", "Not Run", "Exception", "SEGFAULT", "Timeout"})
        EXPECT_EQ(run.output.find(never), std::string::npos) << "ctest reports: " << never;
    std::vector<test_result> tests = results(run.output);
    ASSERT_FALSE(tests.empty()) << "no test ran";
    std::set<std::string> console_free = tests_labelled(console_free_label);
    ASSERT_FALSE(console_free.empty()) << "ctest lists no test labelled " << console_free_label;
    int failed = 0;
    for (const test_result &test : tests) {
        SCOPED_TRACE(test.name);
        if (console_free.count(test.name)) {
            EXPECT_EQ(test.outcome, "Passed") << "a test of this label needs no console";
            continue;
        }
        ++failed;
        EXPECT_EQ(test.outcome, "***Failed");
        EXPECT_NE(test.output.find(reason), std::string::npos) << "the failure must give the reason";
    }
    EXPECT_GT(failed, 0);
}

}  // namespace
