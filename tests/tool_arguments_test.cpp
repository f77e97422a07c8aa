// The project's scripts refuse a command line they cannot act on, at once, with
// exit status 2 and a line that says why, and leave nothing behind.
#include "shell_command.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Runs the project's shell scripts as separate commands through run_command and judges them by
// exit status and by the text they print. The paths and options come from macros that the build
// has to define. The tests of run.sh work in a run_checkout, a throwaway folder with a small
// set-up script of its own, and look at what that script logged or left there. Where another
// program can give the right answer, as simconsole and CMake can, a test asks that program and
// compares, so no expected results are listed. The temp folders go when their test_folder goes out
// of scope, also when an ASSERT ends the test early.
const std::string setup_script = SETUP_SCRIPT;
const std::string fresh_machine_script = FRESH_MACHINE_SCRIPT;
const std::string test_script = TEST_SCRIPT;
const std::string console_check_script = CONSOLE_CHECK_SCRIPT;
const std::string bench_console_script = BENCH_CONSOLE_SCRIPT;
const std::string package_script = PACKAGE_SCRIPT;
const std::string run_script = RUN_SCRIPT;
const std::string simconsole = SIMCONSOLE_PATH;
const std::string product_alone_script = PRODUCT_ALONE_SCRIPT;
const std::string pc_build_folder = PC_BUILD_FOLDER;
const std::string script_library = SCRIPT_LIBRARY;
const std::string cmake_path = CMAKE_PATH;
const std::string source_folder = SOURCE_FOLDER;
const std::string ctest_path = CTEST_PATH;
// Pasted unquoted into the cmake command further down, so the shell splits it and it may hold
// several options.
const std::string sdl_options = SDL_OPTIONS;  // the SDL this build was configured with

// Each row is a full shell line, run as it stands. A row passes when the status is 2, the expected
// words occur somewhere in the output, and the output is a single line.
TEST(tool_arguments, usage_errors_exit_2_and_say_why)
{
    // says needs to be only a part of the line printed, so a row can leave out a path or a usage
    // text that may vary.
    struct refusal {
        std::string command;
        std::string says;
    };
    // The shell reads these lines, so '' hands a script one empty argument, which is not the same
    // as none: setup.sh answers no argument with its usage, but '' with a request for the build
    // folder's name.
    const refusal refusals[] = {
        {"bash " + setup_script, "usage: bash tools/setup.sh"},
        {"bash " + setup_script + " ''", "a build folder's name comes first"},
        {"bash " + setup_script + " -DLAUNCHER_SANITIZE=ON", "a build folder's name comes first"},
        {"bash " + setup_script + " --missing", "usage: bash tools/setup.sh"},
        {"bash " + setup_script + " --target", "usage: bash tools/setup.sh"},
        {"bash " + setup_script + " --target '' build", "usage: bash tools/setup.sh"},
        {"bash " + setup_script + " --target simconsole", "a build folder's name comes first"},
        {"bash " + setup_script + " build --bogus", "not an option of the form -DOPTION=VALUE: \"--bogus\""},
        {"bash " + setup_script + " build -DLAUNCHER_SANITIZE", "not an option of the form -DOPTION=VALUE: \"-DLAUNCHER_SANITIZE\""},
        {"bash " + setup_script + " --missing build -G Ninja", "not an option of the form -DOPTION=VALUE: \"-G\""},
        {"bash " + fresh_machine_script, "give a release, and how to enter it"},
        {"bash " + fresh_machine_script + " 12 box", "enter it as a container or with chroot, not \"box\""},
        {"bash " + fresh_machine_script + " 12 chroot extra", "give a release, and how to enter it"},
        {"bash " + fresh_machine_script + " 1.2 chroot", "\"1.2\" is not a Debian release"},
        {"bash " + test_script + " build", "usage: bash tools/test.sh [STAGE...] | --builds | --help  (the stages: default sanitizer shared distribution console bench): no stage \"build\""},
        {"bash " + test_script + " default consol", "no stage \"consol\""},
        {"bash " + test_script + " ''", "no stage \"\""},
        {"bash " + test_script + " --builds default", "usage: bash tools/test.sh [STAGE...]"},
        {"bash " + test_script + " --help default", "usage: bash tools/test.sh [STAGE...]"},
        {"bash " + console_check_script + " launcher", "usage: bash gp2x/check.sh PROGRAM LINK_MAP"},
        {"bash " + console_check_script + " /nonexistent/launcher /nonexistent/launcher.map",
         "console check: /nonexistent/launcher: no such file"},
        {"bash " + bench_console_script + " build", "usage: bash bench/console.sh [--quick] PC_BUILD CONSOLE_BUILD"},
        {"bash " + package_script + " build-gp2x extra", "usage: bash tools/package.sh [CONSOLE_BUILD]"},
        {"bash " + package_script + " --help", "usage: bash tools/package.sh [CONSOLE_BUILD]"},
        {"bash " + package_script + " ''", "usage: bash tools/package.sh [CONSOLE_BUILD]"},
        {"bash " + package_script + " /usr", "/usr is neither a console build nor a new folder inside the checkout"},
        {"bash " + package_script + " /nonexistent-console-build",
         "/nonexistent-console-build is neither a console build nor a new folder inside the checkout"},
        {"bash " + package_script + " ../outside-the-checkout", "/../outside-the-checkout is neither a console build nor a new folder inside the checkout"},
        {"bash " + package_script + " " + pc_build_folder, pc_build_folder + " is not a console build"},
        {"bash " + run_script + " 9 --console", "run: --console comes first"},
        {"bash " + product_alone_script + " build", "usage: bash tools/check-product-alone.sh  (it takes no arguments)"},
    };
    for (const refusal &r : refusals) {
        SCOPED_TRACE(r.command);
        command_result result = run_command(r.command);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.output.find(r.says), std::string::npos) << result.output;
        // Counting newlines catches both extra output after the right message and a message that
        // lacks its final newline.
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << "not one line: " << result.output;
    }
}

// A checkout of run.sh whose set-up builds nothing: tools/setup.sh notes that it ran, and
// gives the folder it is asked for a cache that names this build's simconsole. So run.sh
// runs simconsole at once, as it does once its folder is built.
struct run_checkout {
    // Must stay declared before setup_runs, whose initializer reads top.path: members are
    // initialized in the order of their declaration.
    test_folder top{"run-checkout"};
    std::string setup_runs = top.path + "/setup-ran";

    // Fills the folder and returns false at the first step that fails. The test for an empty path
    // has to come first: without a temp folder the next step would try to make /tools at the root
    // of the file system.
    bool make()
    {
        if (top.path.empty() || mkdir((top.path + "/tools").c_str(), 0755) != 0)
            return false;
        for (const std::string &script : {run_script, test_script, script_library}) {
            // The name keeps its leading slash, so a script at /src/tools/run.sh gives "/run.sh"
            // and the link becomes top.path + "/tools/run.sh". A path without a slash would make
            // substr throw, as rfind then returns npos.
            std::string name = script.substr(script.rfind('/'));
            // Links, not copies, so the project's real scripts run, yet are reached through this
            // folder. setup.sh is left out of the list because the file written next takes its
            // place.
            if (symlink(script.c_str(), (top.path + "/tools" + name).c_str()) != 0)
                return false;
        }
        std::ofstream setup(top.path + "/tools/setup.sh");
        // The script appends its words as one line before it shifts anything, so the log still
        // shows --target. For "--target simconsole build" it logs all three words, drops the first
        // two, takes "build" as the folder, puts it under top.path because it is relative, and
        // writes build/CMakeCache.txt there. An absolute folder is used as given.
        setup << "echo \"$*\" >>'" << setup_runs << "'\n"
              << "[ \"$1\" != --target ] || shift 2\n"
              << "folder=$1; [[ $folder == /* ]] || folder='" << top.path << "'/$folder\n"
              << "mkdir -p \"$folder\" && echo 'SIMCONSOLE_PROGRAM:INTERNAL=" << simconsole << "' >\"$folder/CMakeCache.txt\"\n";
        // Flushing here brings out a write error while it can still be returned; the stream's
        // destructor would drop it. A file that could not be opened also gives false.
        return static_cast<bool>(setup.flush());
    }
    // The arguments are pasted into a shell line, so quotes in them count: "'9 -9'" reaches run.sh
    // as one word, "9 -9" as two.
    command_result run(const std::string &arguments) { return run_command("bash " + top.path + "/tools/run.sh " + arguments); }
    // True from the first set-up on and never reset, so a test that wants to see no set-up has to
    // ask before any run that causes one.
    bool setup_ran() { return access(setup_runs.c_str(), F_OK) == 0; }
};

// simconsole judges run.sh's words after its own --console: a wrong one is refused with
// status 2 and simconsole's one line, and nothing runs.
TEST(tool_arguments, run_leaves_simconsoles_words_to_simconsole)
{
    run_checkout checkout;
    ASSERT_TRUE(checkout.make()) << "cannot make a checkout in " << checkout.top.path;
    // In the last row the -- ends the options, so the second --console is read as a step and
    // refused as one.
    const std::pair<std::string, std::string> refusals[] = {
        {"--no-menu=maybe", "simconsole: --no-menu: maybe not in {true,false}"},
        {"--speed=-1", "simconsole: The following argument was not expected: --speed=-1"},
        {"--console 9 18", "simconsole: steps: a step is a button 0 to 17 to press, or -button to release, not \"18\""},
        {"--console --panel", "simconsole: the panel needs a terminal"},
        {"-- --console", "not \"--console\""},
    };
    // One checkout serves all the rows, so those after the first meet the folder that an earlier
    // run has set up.
    for (const auto &[arguments, says] : refusals) {
        SCOPED_TRACE(arguments);
        command_result result = checkout.run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.output.find(says), std::string::npos) << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << "not one line: " << result.output;
        // The status alone does not tell whether the launcher ran before the refusal, so its
        // starting message is looked for too.
        EXPECT_EQ(result.output.find("launcher started"), std::string::npos) << result.output;
    }
}

// run.sh hands simconsole its words as they are: each line gets simconsole's own verdict,
// and a refusal simconsole's own words.
TEST(tool_arguments, run_gives_simconsoles_verdict)
{
    run_checkout checkout;
    ASSERT_TRUE(checkout.make()) << "cannot make a checkout in " << checkout.top.path;
    // The empty line has to come before the help lines. In a checkout not yet set up, run.sh
    // answers --help with its own usage, which would differ from simconsole's; the first run sets
    // the folder up. Among the rest, 18 and -18 lie just past the last button, 17, and the last
    // two lines pass a word with a space in it and an empty word.
    const char *lines[] = {
        "",  "9 -9 8", "09 -09", "--no-menu 9 --", "--no-menu=true --no-menu=false 9", "--panel=false 9",
        "--panel --panel=false 9", "9 --no-device -9", "-- 9", "-h", "--help", "-h -x", "-x -h", "--panel 9 -h",
        "18", "-18", "100", "+9", "-", "---9", "-1a", "-- --no-menu", "-- -h", "-h 18", "18 -h", "-h -- 18",
        "-x", "-x 18", "--no-menu=", "--no-menu=1", "--no-menu=yes", "--no-menu=TRUE",
        "--no-menu=true=x", "--help=1", "--steps=9", "--panel", "--panel=true", "--panel 9", "--panel=false --panel",
        "'9 -9'", "9 '' 8",
    };
    for (const char *line : lines) {
        SCOPED_TRACE(std::string("arguments: ") + line);
        // simconsole gets the same line directly, through the same shell quoting, so a change in
        // its rules needs no change here.
        command_result judge = run_command(simconsole + " " + line);
        command_result run = checkout.run(line);
        EXPECT_EQ(run.status, judge.status) << "simconsole: " << judge.output << "\nrun.sh: " << run.output;
        // Refusals and help must match to the letter. For the other lines only the status is
        // compared.
        if (judge.status == 2 || judge.output.find("Usage:") != std::string::npos) {
            EXPECT_EQ(run.output, judge.output);
        }
    }
}

// --help first, in a fresh checkout, is run.sh's usage at once, without a set-up; once a
// run has set its folder up, it is simconsole's help, with the buttons by their names.
TEST(tool_arguments, run_helps_at_once_in_a_fresh_checkout)
{
    // The space after --console keeps it apart from the word that is appended to it.
    for (const std::string stage : {"", "--console "}) {
        SCOPED_TRACE(stage);
        // A new checkout for each stage, because the end of this loop leaves the folder set up and
        // the next stage needs a fresh one.
        run_checkout checkout;
        ASSERT_TRUE(checkout.make()) << "cannot make a checkout in " << checkout.top.path;
        // Both spellings are tried before anything is set up; the check on setup_ran in each round
        // also shows that the first help did not cause a set-up for the second.
        for (const char *help : {"--help", "-h"}) {
            command_result fresh = checkout.run(stage + help);
            EXPECT_EQ(fresh.status, 0) << fresh.output;
            // rfind with position 0 can match only at the very start, so this asks whether the
            // output begins with the usage line.
            EXPECT_EQ(fresh.output.rfind("usage: bash tools/run.sh [--console] [OPTIONS] [STEP... | --panel]\n", 0), 0u)
                << fresh.output;
            EXPECT_NE(fresh.output.find("The options and steps are simconsole's: bash tools/run.sh " + stage +
                                        "--help lists them once a first run has built simconsole in build"),
                      std::string::npos) << fresh.output;
            EXPECT_FALSE(checkout.setup_ran()) << "set up before the help";
        }
        // A refused option is the cheapest way to get the folder set up: run.sh has to reach
        // simconsole to have it judged, and then nothing is launched.
        command_result first = checkout.run(stage + "--no-menu=maybe");
        EXPECT_EQ(first.status, 2) << first.output;
        command_result later = checkout.run(stage + "--help");
        EXPECT_EQ(later.status, 0) << later.output;
        EXPECT_NE(later.output.find("The buttons: 0 Up, 1 Up-Left,"), std::string::npos) << later.output;
    }
}

// Try it on the PC installs what simconsole, the launcher and the stand-in need, and none of
// the suite's packages: set-up lists the packages for the options that run.sh gives it.
TEST(tool_arguments, try_it_needs_none_of_the_suites_packages)
{
    run_checkout checkout;
    ASSERT_TRUE(checkout.make()) << "cannot make a checkout in " << checkout.top.path;
    // The refusal ends the run early, but by then the set-up has logged the words it was given.
    command_result run = checkout.run("--no-menu=maybe");
    EXPECT_EQ(run.status, 2) << run.output;
    std::ifstream runs(checkout.setup_runs);
    std::string words;
    // Only the first logged line counts: the words of the first set-up.
    ASSERT_TRUE(std::getline(runs, words)) << "run.sh ran no set-up";
    const std::string target = "--target simconsole ";
    ASSERT_EQ(words.rfind(target, 0), 0u) << words;
    // The real setup.sh is asked here, with the logged words less their "--target simconsole ", so
    // that "--target simconsole build" becomes "--packages build".
    command_result packages = run_command("bash " + setup_script + " --packages " + words.substr(target.size()));
    ASSERT_EQ(packages.status, 0) << packages.output;
    // Expects one package to a line, with these two next to each other in this order.
    EXPECT_NE(packages.output.find("libncurses-dev\nlibcli11-dev\n"), std::string::npos) << packages.output;
    // The newlines around each name make it match a whole line: "tmux" is found as a line of its
    // own but not inside a longer package name. The newline put before the output lets the first
    // line match as well.
    for (const char *suites : {"libgtest-dev", "tmux", "valgrind", "strace"})
        EXPECT_EQ(("\n" + packages.output).find("\n" + std::string(suites) + "\n"), std::string::npos)
            << suites << " for: " << words << "\n" << packages.output;
}

// The scripts read an option's value as CMake's if() reads it, CMake itself the judge.
TEST(tool_arguments, an_option_is_on_where_cmake_takes_it_as_true)
{
    test_folder scratch("cmake-truth");
    ASSERT_FALSE(scratch.path.empty());
    // The values are pasted between double quotes for CMake and single quotes for bash, so none
    // may contain a quote, a backslash or a dollar sign.
    const std::string values[] = {"",   "0",   "1",        "ON",         "on",         "Off",    "YES", "no",  "TRUE",
                                  "false", "Y", "n",       "IGNORE",     "ignore",     "2",      "0.0", "00",  "0.5",
                                  "enabled", "NOTFOUND", "notfound", "SDL-NOTFOUND", "sdl-notfound", "-1"};
    for (const std::string &value : values) {
        SCOPED_TRACE("value \"" + value + "\"");
        std::string judge = scratch.path + "/judge.cmake";
        FILE *file = fopen(judge.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // The value is set as a variable and if() is given the variable's name, so CMake judges
        // what the variable holds, as it does for an option. Mode "w" replaces the file of the
        // round before.
        fprintf(file, "set(value \"%s\")\nif(value)\n  message(\"true\")\nelse()\n  message(\"false\")\nendif()\n",
                value.c_str());
        // The text may still be buffered until here, so a full disk can show up only in fclose.
        ASSERT_EQ(fclose(file), 0);
        command_result cmake = run_command(cmake_path + " -P " + judge);
        ASSERT_EQ(cmake.status, 0) << cmake.output;
        // After bash -c, the first word is $0 and the next is $1: the library's path and the
        // value. Passing the value as an argument keeps an empty one as an empty word.
        command_result ours = run_command("bash -c 'source \"$0\" && if cmake_true \"$1\"; then echo true; else echo false; fi' '" +
                                          script_library + "' '" + value + "'");
        ASSERT_EQ(ours.status, 0) << ours.output;
        // Both sides end in a newline, so "true\n" has to equal "true\n" and anything else that
        // either prints fails the row.
        EXPECT_EQ(ours.output, cmake.output);
    }
}

// Without dpkg and apt, set-up says in one line what it is for, whatever it is asked.
TEST(tool_arguments, set_up_says_it_is_for_debian_where_dpkg_is_missing)
{
    test_folder bin("setup-not-debian");
    ASSERT_FALSE(bin.path.empty());
    ASSERT_EQ(symlink("/usr/bin/dirname", (bin.path + "/dirname").c_str()), 0);  // the one program set-up runs before it asks
    const std::string arguments[] = {"build", "--missing build"};
    for (const std::string &words : arguments) {
        SCOPED_TRACE(words);
        // PATH holds nothing but the link to dirname, so dpkg is not found even on a Debian
        // machine. bash is named by its full path because it could not be found through this PATH
        // either.
        command_result result = run_command("PATH=" + bin.path + " /bin/bash " + setup_script + " " + words);
        // Status 1, not the 2 of a usage error: the words are in order, and it is the system that
        // does not suit.
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.output.find("this script is for Debian and its derivatives"), std::string::npos)
            << result.output;
    }
}

// CMake refuses the option's value: the folder that set-up made for it is gone again, and
// its log, kept in the temp folder, is the one that set-up names.
TEST(tool_arguments, set_up_leaves_no_new_folder_when_configuring_fails)
{
    test_folder scratch("setup-arguments");
    ASSERT_FALSE(scratch.path.empty());
    std::string build = scratch.path + "/build-x";
    // TMPDIR sends the log into the scratch folder, where its place can be checked and from where
    // it is removed with the rest.
    command_result result =
        run_command("TMPDIR=" + scratch.path + " bash " + setup_script + " " + build + " -DLAUNCHER_SDL=bogus");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("LAUNCHER_SDL is \"bogus\""), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("did not exist before, and is removed again"), std::string::npos) << result.output;
    EXPECT_NE(access(build.c_str(), F_OK), 0) << build << " is left behind";
    const std::string label = "the whole log: ";
    size_t at = result.output.find(label);
    ASSERT_NE(at, std::string::npos) << result.output;
    std::string log = result.output.substr(at + label.size());
    // Cuts the path out of the output: what follows the label, up to the end of that line. If no
    // newline follows, find gives npos and substr keeps everything.
    log = log.substr(0, log.find('\n'));
    EXPECT_EQ(log.rfind(scratch.path + "/setup-failed.", 0), 0u) << log << " is not in the temp folder";
    std::ifstream kept(log);
    // The parentheses around the first iterator are needed, or the line would declare a function
    // named text. If the log cannot be opened, text stays empty and the check below fails.
    std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("LAUNCHER_SDL is \"bogus\""), std::string::npos) << log << " holds: " << text;
}

// A run of one label never passes without running what it names: a folder configured
// without tests fails its suite and says how to get one, and in a folder whose test
// programs are not built yet, every label fails by the rows that stand for them.
TEST(tool_arguments, a_label_whose_tests_are_not_there_fails)
{
    test_folder scratch("labels-without-tests");
    ASSERT_FALSE(scratch.path.empty());
    struct build {
        std::string options;
        std::string says;
    };
    // The first row expects advice on how to get tests, the second the name of a row that stands
    // for a test program not yet built.
    const build builds[] = {
        {"-DBUILD_TESTING=OFF", "this build has no tests: configure it with -DBUILD_TESTING=ON"},
        {"-DBUILD_TESTING=ON", "exit_sequence_test_NOT_BUILT"},
    };
    int made = 0;
    for (const build &b : builds) {
        SCOPED_TRACE(b.options);
        // The counter gives build-1 and build-2, so the second configuration does not start from
        // the first one's cache.
        const std::string folder = scratch.path + "/build-" + std::to_string(++made);
        command_result configured =
            run_command(cmake_path + " -S " + source_folder + " " + sdl_options + " " + b.options + " -B " + folder);
        ASSERT_EQ(configured.status, 0) << configured.output;
        for (const char *label : {"unit", "end-to-end", "tool", "harness"}) {
            SCOPED_TRACE(label);
            command_result suite = run_command(ctest_path + " --test-dir " + folder + " --output-on-failure -L " + label);
            EXPECT_NE(suite.status, 0) << suite.output;
            // By default ctest ends with 0 and prints this when a label matches nothing, which
            // would look like a pass. Its absence shows that the failure comes from a test that
            // was really listed.
            EXPECT_EQ(suite.output.find("No tests were found"), std::string::npos) << suite.output;
            // The exact words are asked for under one label only; under the others it is enough
            // that the run fails and had tests to run.
            if (std::string(label) == "unit") {
                EXPECT_NE(suite.output.find(b.says), std::string::npos) << suite.output;
            }
        }
    }
}

}  // namespace
