// The benchmark's command lines that must be refused before anything is built
// or run: bench/bench.sh and the bench program, each a table of cases.
#include "shell_command.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace {

const std::string bench_script = BENCH_SCRIPT;
const std::string bench_program = BENCH_PROGRAM;
const std::string build_folder = BENCH_BUILD_FOLDER;

// Configured folders the benchmark cannot measure, each by the cache line that says why.
struct unmeasurable_folder {
    const char *name;
    const char *cache_line;
};

const unmeasurable_folder unmeasurable_folders[] = {
    {"build-shared", "LAUNCHER_SHARED_SDL:BOOL=ON"},
    {"build-gp2x", "CMAKE_TOOLCHAIN_FILE:FILEPATH=/src/cmake/gp2x.cmake"},
    {"build-sanitize", "LAUNCHER_SANITIZE:BOOL=ON"},
};

// A checkout with nothing built: links to the scripts that the benchmark's script runs
// before its build, and no tools/setup.sh, so that a build would fail at once.
bool lay_out_unbuilt_checkout(const std::string &checkout)
{
    std::string scripts = bench_script.substr(0, bench_script.rfind('/')) + "/..";
    return mkdir(checkout.c_str(), 0755) == 0 && mkdir((checkout + "/bench").c_str(), 0755) == 0 &&
           mkdir((checkout + "/tools").c_str(), 0755) == 0 &&
           symlink((scripts + "/bench/bench.sh").c_str(), (checkout + "/bench/bench.sh").c_str()) == 0 &&
           symlink((scripts + "/tools/test.sh").c_str(), (checkout + "/tools/test.sh").c_str()) == 0 &&
           symlink((scripts + "/tools/script-library.sh").c_str(), (checkout + "/tools/script-library.sh").c_str()) == 0;
}

// A folder to run from, with a PATH that holds only the two commands the
// script needs before its build: should it ever go on to build, it fails at once.
// It holds the unmeasurable folders, configured as far as the script can see.
struct scratch_folder {
    test_folder made{"bench-arguments-test"};  // removed with all it holds
    std::string path;  // as the script names it, /tmp's links resolved; empty when not laid out
    scratch_folder()
    {
        if (made.path.empty())
            return;
        char *real = realpath(made.path.c_str(), nullptr);
        std::string at = real != nullptr ? real : made.path;
        free(real);
        bool laid_out = mkdir((at + "/bin").c_str(), 0755) == 0 &&
                        symlink("/usr/bin/dirname", (at + "/bin/dirname").c_str()) == 0 &&
                        symlink("/usr/bin/realpath", (at + "/bin/realpath").c_str()) == 0 &&
                        lay_out_unbuilt_checkout(at + "/checkout");
        for (const unmeasurable_folder &folder : unmeasurable_folders) {
            std::string build = at + "/" + folder.name;
            laid_out = laid_out && mkdir(build.c_str(), 0755) == 0 &&
                       write_file(build + "/CMakeCache.txt", std::string("CMAKE_BUILD_TYPE:STRING=RelWithDebInfo\n") +
                                                                 folder.cache_line + "\n");
        }
        if (laid_out)
            path = at;
    }
    // The script as it is in this checkout, or in the scratch checkout where nothing is built.
    command_result run_script(const std::string &arguments, bool unbuilt = false) const
    {
        std::string script = unbuilt ? path + "/checkout/bench/bench.sh" : bench_script;
        return run_command("cd '" + path + "' && PATH='" + path + "/bin' /bin/bash '" + script + "' " + arguments);
    }
};

struct refusal_case {
    const char *arguments;
    const char *says;  // {folder} stands for the folder it runs from
};

const refusal_case script_cases[] = {
    {"--runs abc", "bench: --runs needs a whole number from 1 to 10000: abc"},
    {"--runs 0", "bench: --runs needs a whole number from 1 to 10000: 0"},
    {"--runs 10001", "bench: --runs needs a whole number from 1 to 10000: 10001"},
    {"--runs 99999", "bench: --runs needs a whole number from 1 to 10000: 99999"},
    {"--runs 99999999999999999999", "bench: --runs needs a whole number from 1 to 10000: 9999"},
    {"--runs", "bench: --runs needs a whole number from 1 to 10000\n"},
    {"--build ''", "bench: --build needs a folder"},
    {"--build", "bench: --build needs a folder"},
    // A relative folder is the checkout's, as tools/setup.sh takes it, never the current folder's.
    {"--build bench-arguments-none", "bench: {checkout}/bench-arguments-none is not configured"},
    {"--build sub/../bench-arguments-other", "bench: {checkout}/bench-arguments-other is not configured"},
    {"--build bin", "bench: {checkout}/bin is not configured"},  // the current folder has one
    {"--build {folder}/build", "bench: {folder}/build is not configured"},
    {"--what", "usage: bash bench/bench.sh"},
    {"--most-runs 5", "usage: bash bench/bench.sh"},
    {"--build {folder}/build-shared", "bench: {folder}/build-shared cannot be measured: it links the distribution's shared SDL"},
    {"--build {folder}/build-gp2x", "bench: {folder}/build-gp2x cannot be measured: a cross build"},
    {"--build {folder}/build-sanitize", "bench: {folder}/build-sanitize cannot be measured: a sanitizer build"},
};

const refusal_case program_cases[] = {
    {"--runs abc --build {build}", "bench: --runs needs a whole number from 1 to 10000: abc"},
    {"--runs 5x --build {build}", "bench: --runs needs a whole number from 1 to 10000: 5x"},
    {"--runs 10001 --build {build}", "bench: --runs needs a whole number from 1 to 10000: 10001"},
    {"--build ''", "bench: no launcher in the folder ''"},
    {"--quick", "bench: name at least one build folder with --build"},
    {"--what", "usage: bench"},
};

// A folder resolved as the script's realpath resolves it; empty when it cannot be.
std::string resolved(const std::string &path)
{
    char *real = realpath(path.c_str(), nullptr);
    std::string folder = real != nullptr ? real : "";
    free(real);
    return folder;
}

std::string with(std::string text, const std::string &name, const std::string &value)
{
    for (size_t at; (at = text.find(name)) != std::string::npos;)
        text.replace(at, name.size(), value);
    return text;
}

// Every case refused with status 2 and its line, by the script of CHECKOUT.
void expect_refusals(const scratch_folder &folder, const std::string &checkout, bool unbuilt)
{
    for (const refusal_case &each : script_cases) {
        SCOPED_TRACE(each.arguments);
        command_result result = folder.run_script(with(each.arguments, "{folder}", folder.path), unbuilt);
        EXPECT_EQ(result.status, 2) << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << "not one line: " << result.output;
        std::string says = with(with(each.says, "{folder}", folder.path), "{checkout}", checkout);
        EXPECT_NE(result.output.find(says), std::string::npos) << result.output;
    }
}

TEST(bench_arguments, the_script_refuses_before_it_builds)
{
    scratch_folder folder;
    ASSERT_FALSE(folder.path.empty()) << "cannot make a folder to run from in /tmp";
    std::string checkout = resolved(bench_script.substr(0, bench_script.rfind('/')) + "/..");
    ASSERT_FALSE(checkout.empty()) << "cannot resolve the checkout of " << bench_script;
    expect_refusals(folder, checkout, false);
}

// A fresh checkout, where nothing is built and nothing could be: the same refusals, the same bound.
TEST(bench_arguments, the_script_refuses_before_the_first_build)
{
    scratch_folder folder;
    ASSERT_FALSE(folder.path.empty()) << "cannot make a folder to run from in /tmp";
    expect_refusals(folder, folder.path + "/checkout", true);
}

// The benchmark's own build folder is set up as the suite's default stage sets it up, so a
// folder configured without tests (cmake -DBUILD_TESTING=OFF) gets them, and the benchmark.
TEST(bench_arguments, the_script_sets_up_its_folder_as_the_suite_does)
{
    scratch_folder folder;
    ASSERT_FALSE(folder.path.empty()) << "cannot make a folder to run from in /tmp";
    std::string checkout = folder.path + "/checkout";
    ASSERT_TRUE(write_file(checkout + "/tools/setup.sh",
                           "echo \"$@\" >\"$(dirname \"$0\")/setup-arguments\"\nexit 1\n"));
    ASSERT_EQ(symlink("/bin/bash", (folder.path + "/bin/bash").c_str()), 0);
    command_result builds = run_command("/bin/bash '" + checkout + "/tools/test.sh' --builds");
    ASSERT_EQ(builds.status, 0) << builds.output;
    size_t line = builds.output.find("default ");
    ASSERT_NE(line, std::string::npos) << builds.output;
    std::string stage = builds.output.substr(line, builds.output.find('\n', line) - line);
    std::string options = stage.substr(stage.find(' ', strlen("default ")));  // after the folder
    command_result result = folder.run_script("", true);
    EXPECT_NE(result.status, 0) << "the set-up's stand-in fails, and so must the script";
    FILE *file = fopen((checkout + "/tools/setup-arguments").c_str(), "r");
    ASSERT_NE(file, nullptr) << "set-up never ran:\n" << result.output;
    char text[512] = {};
    size_t got = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    EXPECT_EQ(std::string(text, got), checkout + "/build" + options + "\n") << result.output;
}

TEST(bench_arguments, the_program_refuses_before_it_runs)
{
    for (const refusal_case &each : program_cases) {
        SCOPED_TRACE(each.arguments);
        command_result result = run_command(bench_program + " " + with(each.arguments, "{build}", build_folder));
        EXPECT_EQ(result.status, 2) << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << "not one line: " << result.output;
        EXPECT_NE(result.output.find(each.says), std::string::npos) << result.output;
    }
}

}  // namespace
