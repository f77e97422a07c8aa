// The benchmark on launchers that fail: it says why, exits 1 and leaves no
// console folder, profile folder or process behind.
#include "bench_folder.h"
#include "leftovers.h"
#include "shell_command.h"
#include "simulated_console.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::string bench_program = BENCH_PROGRAM;
const std::string build_folder = BENCH_BUILD_FOLDER;
// Where a launcher script writes its pid, beside itself.
const char pid_file[] = "/pid";

// A build folder whose launcher is the given shell script, removed at the end.
// In the build folder: /tmp may not allow programs to run.
struct failing_build {
    std::string path;
    explicit failing_build(const std::string &script)
    {
        std::string pattern = build_folder + "/bench-failure.XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr)
            return;
        std::string launcher = pattern + "/launcher";
        std::ofstream out(launcher);
        if ((out << script, out.close(), out) && chmod(launcher.c_str(), 0644 | (script.empty() ? 0 : 0111)) == 0)
            path = pattern;
        else
            rmdir(pattern.c_str());
    }
    ~failing_build()
    {
        if (path.empty())
            return;
        unlink((path + "/launcher").c_str());
        unlink((path + pid_file).c_str());
        rmdir(path.c_str());
    }
};

struct failure_case {
    const char *name;
    const char *script;  // empty: a launcher that cannot run at all
    const char *says;
};

const failure_case failure_cases[] = {
    {"a launcher that cannot run", "", "cannot start"},
    {"a start record that cannot be parsed",
     "#!/bin/sh\necho $$ > \"${0%/*}/pid\"\necho unparseable >> \"$CONSOLE_RECORD\"\nexec sleep 60\n",
     "a stand-in's record cannot be parsed: unparseable"},
};

// The pid a launcher script wrote, or 0 when it never ran.
pid_t launcher_pid(const failing_build &build)
{
    std::ifstream in(build.path + pid_file);
    long pid = 0;
    return in >> pid ? static_cast<pid_t>(pid) : 0;
}

// Whether pid is still the launcher script's sleep, running or a zombie.
bool still_sleeping(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);  // a process that ends meanwhile fails the read: a stream's getline reads nothing, never throws
    return stat.find("(sleep)") != std::string::npos;
}

TEST(bench_failure, says_why_and_leaves_nothing)
{
    for (const failure_case &each : failure_cases) {
        SCOPED_TRACE(each.name);
        failing_build build(each.script);
        ASSERT_FALSE(build.path.empty()) << "cannot make a build folder in " << build_folder;
        // The shell's pid is the benchmark's: exec keeps it.
        command_result result = run_command("echo $$; exec '" + bench_program + "' --quick --runs 1 --build '" +
                                            build.path + "'");
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find(each.says), std::string::npos) << result.output;
        pid_t bench = atoi(result.output.c_str());
        ASSERT_GT(bench, 0) << result.output;
        EXPECT_EQ(folders_owned_by(bench, console_folder_pattern()), std::vector<std::string>{});
        EXPECT_EQ(folders_owned_by(bench, bench_folder_pattern), std::vector<std::string>{});
        if (each.script[0] != '\0') {
            pid_t launcher = launcher_pid(build);
            ASSERT_GT(launcher, 0) << "the launcher script never ran";
            EXPECT_FALSE(still_sleeping(launcher)) << "the launcher's sleep " << launcher << " outlived the benchmark";
        }
    }
}

}  // namespace
