// The project's scripts when things go wrong around them: a checkout path that SDL's
// build cannot take, Ctrl-C in the middle, a second run at once, a temp folder that is
// not there. Each runs from a copy of the scripts in a test folder, with dpkg's and
// apt's answers and the slow programs stood in for, so that nothing is installed,
// fetched or built, and nothing is left behind.
#include "child_process.h"
#include "shell_command.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string source_folder = SOURCE_FOLDER;
const std::string console_check_script = CONSOLE_CHECK_SCRIPT;
const std::string cmake_path = CMAKE_PATH;

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// A checkout of the scripts alone at CHECKOUT, and in BIN stand-ins for dpkg-query,
// which answers that every package set-up lists is installed, and for apt-get, which
// must not run. cmake/fetch-sdl-source.sh is a stand-in that finds no source and then,
// as FETCH says, sleeps ("sleep", noting in fetch-started that it began) or fails ("fail").
std::string make_checkout(const std::string &checkout, const std::string &bin)
{
    std::string copy = "mkdir -p '" + checkout + "/cmake' '" + bin + "' && cp -R";
    for (const char *folder : {"tools", "bench", "sim", "input"})
        copy += " '" + source_folder + "/" + folder + "'";
    command_result copied = run_command(copy + " '" + checkout + "/'");
    if (copied.status != 0)
        return "cannot copy the scripts: " + copied.output;
    std::string listed;
    for (const char *options : {"", " -DCMAKE_TOOLCHAIN_FILE=cmake/gp2x.cmake"}) {
        command_result packages = run_command("bash '" + checkout + "/tools/setup.sh' --packages build" + options);
        if (packages.status != 0)
            return "set-up lists no packages: " + packages.output;
        listed += packages.output;
    }
    std::string installed;
    for (size_t at = 0, end; (end = listed.find('\n', at)) != std::string::npos; at = end + 1)
        installed += "ii  " + listed.substr(at, end - at) + " \n";
    bool written = write_file(bin + "/installed", installed) &&
                   write_file(bin + "/dpkg-query", "#!/bin/sh\ncat \"$(dirname \"$0\")/installed\"\n", 0755) &&
                   write_file(bin + "/apt-get", "#!/bin/sh\necho 'apt-get ran' >&2\nexit 1\n", 0755) &&
                   write_file(checkout + "/cmake/fetch-sdl-source.sh",
                              "[ \"${1:-}\" != --status ] || exit 1\n"
                              "[ \"$FETCH\" = sleep ] || { echo 'no archive' >&2; exit 1; }\n"
                              "touch \"$(dirname \"$0\")/fetch-started\"\n"
                              "exec sleep 30\n");
    return written ? "" : "cannot write the stand-ins in " + bin;
}

// A script started with its output on a pipe, read as it comes.
struct running_script {
    pid_t pid = -1;
    int output = -1;
    std::string text;
    bool ended = false;  // its output has ended
};

running_script start(const std::vector<std::string> &words, const std::vector<std::string> &environment)
{
    running_script script;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return script;
    fflush(nullptr);
    script.pid = fork();
    if (script.pid == 0) {
        int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        dup2(pipe_ends[1], 1);
        dup2(pipe_ends[1], 2);
        close(pipe_ends[0]);
        for (const std::string &setting : environment)
            putenv(const_cast<char *>(setting.c_str()));
        std::vector<char *> argv;
        for (const std::string &word : words)
            argv.push_back(const_cast<char *>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    script.output = pipe_ends[0];
    return script;
}

// Reads until the output holds needle (none: until it ends), or it ends, or seconds pass;
// whether it holds needle.
bool read_until(running_script &script, const std::string &needle, int seconds)
{
    time_t deadline = time(nullptr) + seconds;
    auto found = [&] { return !needle.empty() && script.text.find(needle) != std::string::npos; };
    while (!found() && !script.ended && time(nullptr) < deadline) {
        pollfd ready = {script.output, POLLIN, 0};
        if (poll(&ready, 1, 200) <= 0)
            continue;
        char buffer[4096];
        ssize_t count = read(script.output, buffer, sizeof buffer);
        if (count > 0)
            script.text.append(buffer, count);
        else
            script.ended = true;
    }
    return found();
}

// pid and the processes below it, each by its own positive pid.
std::vector<pid_t> process_tree(pid_t pid)
{
    std::multimap<pid_t, pid_t> children;
    DIR *proc = opendir("/proc");
    for (dirent *entry; proc != nullptr && (entry = readdir(proc)) != nullptr;) {
        pid_t child = atoi(entry->d_name);
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        if (child <= 0 || !std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        char state;
        int parent;
        if (sscanf(line.c_str() + line.rfind(')') + 1, " %c %d", &state, &parent) == 2)
            children.emplace(parent, child);
    }
    if (proc != nullptr)
        closedir(proc);
    std::vector<pid_t> tree = {pid};
    for (size_t i = 0; i < tree.size(); ++i) {
        auto range = children.equal_range(tree[i]);
        for (auto it = range.first; it != range.second; ++it)
            tree.push_back(it->second);
    }
    return tree;
}

// As Ctrl-C does to the foreground job: the signal to every process of it.
void signal_tree(pid_t pid, int signal_number)
{
    for (pid_t each : process_tree(pid))
        if (each > 0)
            kill(each, signal_number);
}

// The rest of the output, and the wait status; a script still running after a minute is killed.
int finish(running_script &script)
{
    read_until(script, "", 60);
    if (!script.ended)
        signal_tree(script.pid, SIGKILL);
    read_until(script, "", 5);
    close(script.output);
    return reap(script.pid);
}

// Every script refuses a checkout whose path holds a space at once, before it installs,
// fetches or builds anything, with status 2 and one line that says why; so does CMake.
TEST(tool_recovery, a_checkout_path_with_a_space_is_refused_at_once)
{
    test_folder scratch("spaced-checkout");
    ASSERT_FALSE(scratch.path.empty());
    const std::string checkout = scratch.path + "/my project", bin = scratch.path + "/bin";
    ASSERT_EQ(make_checkout(checkout, bin), "");
    const std::string path = "PATH='" + bin + "':\"$PATH\" ";
    const std::string commands[] = {
        path + "bash '" + checkout + "/tools/setup.sh' build",
        path + "bash '" + checkout + "/tools/run.sh'",
        path + "bash '" + checkout + "/tools/test.sh' default",
        path + "bash '" + checkout + "/tools/package.sh'",
        path + "bash '" + checkout + "/bench/bench.sh' --quick",
        cmake_path + " -S '" + source_folder + "' -B '" + checkout + "/build' -DLAUNCHER_SDL=source -DLAUNCHER_SDL_SOURCE=/nonexistent",
    };
    for (const std::string &command : commands) {
        SCOPED_TRACE(command);
        command_result result = run_command(command);
        std::string words;  // CMake wraps its message's lines
        for (char c : result.output)
            if (!isspace(static_cast<unsigned char>(c)) || (!words.empty() && words.back() != ' '))
                words += isspace(static_cast<unsigned char>(c)) ? ' ' : c;
        EXPECT_NE(result.status, 0);
        EXPECT_NE(words.find("\"" + checkout), std::string::npos) << result.output;
        EXPECT_NE(words.find("\" holds a space, and SDL 1.2's own build cannot take a path with one"),
                  std::string::npos) << result.output;
        if (command.rfind(cmake_path, 0) != 0) {
            EXPECT_EQ(result.status, 2);
            EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << "not one line: " << result.output;
        }
        EXPECT_FALSE(exists(checkout + "/build-package")) << "package.sh made its folder";
        EXPECT_FALSE(exists(checkout + "/build-run")) << "run.sh made its folder";
    }
}

// Ctrl-C while set-up fetches SDL's source for a new folder: the phase's line ends, the
// folder goes, and the next run of package.sh sets up again instead of refusing it.
TEST(tool_recovery, an_interrupted_package_run_recovers_on_the_next)
{
    test_folder scratch("interrupted-package");
    ASSERT_FALSE(scratch.path.empty());
    const std::string checkout = scratch.path + "/checkout", bin = scratch.path + "/bin";
    ASSERT_EQ(make_checkout(checkout, bin), "");
    const std::string path = "PATH=" + bin + ":" + getenv("PATH");
    running_script first = start({"bash", checkout + "/tools/package.sh"}, {path, "FETCH=sleep"});
    ASSERT_GT(first.pid, 0);
    bool fetching = read_until(first, "setup: fetching SDL's source ... ", 20);
    for (int tries = 0; fetching && !exists(checkout + "/cmake/fetch-started") && tries < 100; ++tries)
        usleep(100000);
    signal_tree(first.pid, SIGINT);
    int status = finish(first);
    ASSERT_TRUE(fetching) << first.text;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status << ": " << first.text;
    EXPECT_NE(first.text.find("setup: fetching SDL's source ... interrupted\n"), std::string::npos) << first.text;
    EXPECT_FALSE(exists(checkout + "/build-package")) << "the new folder is left: " << first.text;

    command_result next = run_command(path + " FETCH=fail TMPDIR=" + scratch.path + " bash " + checkout + "/tools/package.sh");
    EXPECT_EQ(next.status, 1) << next.output;
    EXPECT_EQ(next.output.find("holds files but no build"), std::string::npos) << next.output;
    EXPECT_NE(next.output.find("setup: fetching SDL's source ... failed"), std::string::npos) << next.output;
    EXPECT_FALSE(exists(checkout + "/build-package")) << next.output;
}

// While another run holds the checkout's lock, package.sh says it waits and does not touch
// the console build folder; it goes on once the lock is free.
TEST(tool_recovery, two_package_runs_at_once_take_turns)
{
    test_folder scratch("package-turns");
    ASSERT_FALSE(scratch.path.empty());
    const std::string checkout = scratch.path + "/checkout", bin = scratch.path + "/bin";
    ASSERT_EQ(make_checkout(checkout, bin), "");
    ASSERT_EQ(mkdir((checkout + "/build-c").c_str(), 0755), 0);
    ASSERT_TRUE(write_file(checkout + "/build-c/CMakeCache.txt",
                           "CMAKE_TOOLCHAIN_FILE:FILEPATH=" + source_folder + "/cmake/gp2x.cmake\n"));
    int lock = open((checkout + "/.setup.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    running_script second = start({"bash", checkout + "/tools/package.sh", "build-c"},
                                  {"PATH=" + bin + ":" + getenv("PATH")});
    ASSERT_GT(second.pid, 0);
    bool waits = read_until(second, "waiting for it", 20);
    usleep(500000);
    int ended = 0;
    bool still_waiting = waitpid(second.pid, &ended, WNOHANG) == 0;
    close(lock);
    int status = ended;
    if (still_waiting) {
        status = finish(second);
    } else {
        read_until(second, "", 5);
        close(second.output);
    }
    EXPECT_TRUE(waits) << second.text;
    EXPECT_TRUE(still_waiting) << "it did not wait for the lock: " << second.text;
    EXPECT_NE(second.text.find("package: another set-up or build of this checkout is running; waiting for it"),
              std::string::npos) << second.text;
    // Then it goes on to build in the folder, which holds no real build.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status << ": " << second.text;
    EXPECT_NE(second.text.find("building the launcher in " + checkout + "/build-c failed"), std::string::npos)
        << second.text;
}

// Two package.sh runs on two new folders, started while the lock is held: once it is free,
// one sets up its folder while the other still waits in package.sh and starts no set-up of
// its own. A stand-in flock that waits a second opens any gap between the two scripts' locks.
TEST(tool_recovery, two_package_runs_on_new_folders_take_turns)
{
    test_folder scratch("package-new-turns");
    ASSERT_FALSE(scratch.path.empty());
    const std::string checkout = scratch.path + "/checkout", bin = scratch.path + "/bin";
    ASSERT_EQ(make_checkout(checkout, bin), "");
    command_result flock_path = run_command("command -v flock");
    ASSERT_EQ(flock_path.status, 0) << flock_path.output;
    ASSERT_TRUE(write_file(bin + "/flock", "#!/bin/sh\nsleep 1\nexec " +
                                               flock_path.output.substr(0, flock_path.output.find('\n')) + " \"$@\"\n",
                           0755));
    int lock = open((checkout + "/.setup.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const std::vector<std::string> environment = {"PATH=" + bin + ":" + getenv("PATH"), "FETCH=sleep"};
    running_script runs[] = {start({"bash", checkout + "/tools/package.sh", "build-a"}, environment),
                             start({"bash", checkout + "/tools/package.sh", "build-b"}, environment)};
    bool both_wait = true;
    for (running_script &run : runs)
        both_wait = run.pid > 0 && read_until(run, "waiting for it", 20) && both_wait;
    close(lock);
    for (int tries = 0; both_wait && !exists(checkout + "/cmake/fetch-started") && tries < 200; ++tries)
        usleep(100000);
    bool fetching = exists(checkout + "/cmake/fetch-started");
    sleep(3);  // time for the other to start a set-up, if it could
    for (running_script &run : runs)
        read_until(run, "\x01", 1);
    for (running_script &run : runs)
        if (run.pid > 0)
            signal_tree(run.pid, SIGINT);
    for (running_script &run : runs)
        if (run.pid > 0)
            finish(run);
    ASSERT_TRUE(both_wait) << runs[0].text << "\n---\n" << runs[1].text;
    ASSERT_TRUE(fetching) << runs[0].text << "\n---\n" << runs[1].text;
    int setting_up = 0;
    for (running_script &run : runs) {
        SCOPED_TRACE(run.text);
        EXPECT_EQ(run.text.rfind("package: another set-up or build of this checkout is running; waiting for it\n", 0), 0u);
        if (run.text.find("setup: ") != std::string::npos) {
            ++setting_up;
            EXPECT_NE(run.text.find("setup: fetching SDL's source ... interrupted\n"), std::string::npos);
        }
    }
    EXPECT_EQ(setting_up, 1) << "not one set-up at a time:\n" << runs[0].text << "\n---\n" << runs[1].text;
    EXPECT_FALSE(exists(checkout + "/build-a")) << runs[0].text;
    EXPECT_FALSE(exists(checkout + "/build-b")) << runs[1].text;
}

// Inside the checkout, a folder that holds files but no build is refused once it is
// package.sh's turn (another run may be making that folder): status 2, one line.
TEST(tool_recovery, package_refuses_a_folder_that_holds_files_but_no_build)
{
    test_folder scratch("package-no-build");
    ASSERT_FALSE(scratch.path.empty());
    const std::string checkout = scratch.path + "/checkout", bin = scratch.path + "/bin";
    ASSERT_EQ(make_checkout(checkout, bin), "");
    for (const char *folder : {"tools", "bench"}) {
        SCOPED_TRACE(folder);
        command_result result = run_command("PATH=" + bin + ":\"$PATH\" bash " + checkout + "/tools/package.sh " + folder);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.output, "package: " + checkout + "/" + folder +
                                     " holds files but no build: give a console build, or a new folder inside the checkout\n");
    }
}

// A failed set-up of a new folder whose temp folder is not there names TMPDIR as the cause,
// after the end of its log, and removes the folder it made.
TEST(tool_recovery, a_missing_temp_folder_is_named_as_the_cause)
{
    test_folder scratch("missing-tmpdir");
    ASSERT_FALSE(scratch.path.empty());
    const std::string checkout = scratch.path + "/checkout", bin = scratch.path + "/bin";
    ASSERT_EQ(make_checkout(checkout, bin), "");
    command_result result = run_command("PATH=" + bin + ":\"$PATH\" FETCH=fail TMPDIR=" + scratch.path +
                                        "/none bash " + checkout + "/tools/setup.sh build-x");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("  | no archive\n"), std::string::npos) << "not the log's end: " << result.output;
    EXPECT_NE(result.output.find("no folder can be made in " + scratch.path + "/none, the temp folder (TMPDIR)"),
              std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("mktemp"), std::string::npos) << result.output;
    EXPECT_FALSE(exists(checkout + "/build-x")) << "the new folder is left: " << result.output;
}

// Stopped in the middle, the console check says so in one line, never that a tool failed
// with status 0, and ends by the signal.
TEST(tool_recovery, an_interrupted_console_check_says_it_was_stopped)
{
    test_folder scratch("interrupted-check");
    ASSERT_FALSE(scratch.path.empty());
    const std::string bin = scratch.path + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    ASSERT_TRUE(write_file(bin + "/od", "#!/bin/sh\ntouch \"$(dirname \"$0\")/od-started\"\nexec sleep 30\n", 0755));
    ASSERT_TRUE(write_file(scratch.path + "/launcher", "not yet read\n"));
    ASSERT_TRUE(write_file(scratch.path + "/launcher.map", "not yet read\n"));
    running_script check = start({"bash", console_check_script, scratch.path + "/launcher", scratch.path + "/launcher.map"},
                                 {"PATH=" + bin + ":" + getenv("PATH")});
    ASSERT_GT(check.pid, 0);
    for (int tries = 0; !exists(bin + "/od-started") && tries < 200; ++tries)
        usleep(100000);
    bool started = exists(bin + "/od-started");
    signal_tree(check.pid, SIGINT);
    int status = finish(check);
    ASSERT_TRUE(started) << check.text;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status << ": " << check.text;
    EXPECT_EQ(check.text, "console check: " + scratch.path + "/launcher: not judged: stopped by SIGINT\n");
}

}  // namespace
