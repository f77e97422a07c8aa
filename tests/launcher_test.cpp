// The production launcher on the simulated console, from start to hand-back.
#include "child_process.h"
#include "console_failure_watch.h"
#include "console_steps.h"
#include "private_mounts.h"
#include "simulated_console.h"
#include "test_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

const uint32_t button_3 = 1u << 3, button_8 = 1u << 8, button_9 = 1u << 9;
const std::string init_line = "SDL_SYS_JoystickInit\n";
const std::vector<std::string> cpu_speed_argv = {"./cpu_speed", "1", "0", "40"};
const std::string device = "/dev/GPIO";
const std::string null_device = "/dev/null";
// Signals 1 to 31; the real-time ones above belong to the C library and to emulators.
const int standard_signals_end = 32;

// Words written together reach the launcher in one drain of its event queue; each step
// ends once the launcher's loop has sampled its last word.
using presses = std::vector<std::vector<uint32_t>>;
const presses exit_sequence = {{button_9}, {0}, {button_8}};

std::vector<int> ignored_standard_signals(const console_record &record)
{
    std::vector<int> ignored;
    for (int signal : record.ignored_signals) {
        if (signal < standard_signals_end)
            ignored.push_back(signal);
    }
    return ignored;
}

std::string target_of(const console_record &record, int fd)
{
    for (const auto &descriptor : record.descriptors) {
        if (descriptor.first == fd)
            return descriptor.second;
    }
    return "(not open)";
}

// One start of the launcher on a console of its own, which goes with it: one
// for each test, or for each row of a table.
class launcher_run {
public:
    simulated_console console;
    console_failure_watch watch{console};  // a failure shown with what the console can tell beside it
    pid_t launcher = -1;

    ~launcher_run() { console_stop(console); }  // before the watch ends, which tells what the stop met

    void start(const console_options &options = {})
    {
        std::string error;
        ASSERT_TRUE(console_start(console, options, error)) << error;
        launcher = console.launcher();
        ASSERT_GT(launcher, 0);
    }

    // Ready once cpu_speed has run: SDL is up, the joystick open.
    void start_and_wait_ready(const console_options &options = {})
    {
        ASSERT_NO_FATAL_FAILURE(start(options));
        ASSERT_TRUE(console_wait_records(console, 1, timeout_ms)) << "cpu_speed never ran";
    }

    // Every start the stand-ins recorded; a line that cannot be parsed fails the test.
    std::vector<console_record> records()
    {
        std::vector<console_record> read;
        std::string error;
        EXPECT_TRUE(console_read_records(console, read, error)) << error;
        return read;
    }

    void press(const presses &steps)
    {
        for (const std::vector<uint32_t> &words : steps)
            ASSERT_TRUE(console_write_sampled(console, words, timeout_ms)) << "the launcher stopped reading";
    }

    // Once the loop polls, cpu_speed has been waited for: not even a zombie is left.
    void expect_no_children()
    {
        EXPECT_EQ(console_children(console), std::vector<pid_t>{}) << "cpu_speed was not waited for";
    }

    // After its loop sampled the last word it still reads the device; without one, it
    // has not ended in the time the loop gets.
    void expect_still_polling()
    {
        if (console.options.device)
            EXPECT_TRUE(console_write_sampled(console, {}, timeout_ms)) << "the launcher stopped reading";
        else
            console_wait_exit(console, console_loop_ms(console));
        EXPECT_TRUE(console_poll_launcher(console)) << "the launcher ended";
        EXPECT_EQ(records().size(), 1u) << "something besides cpu_speed started";
        expect_no_children();
    }

    // The launcher's own environment, unchanged; an emulator may reorder its entries.
    void expect_launcher_environment(std::vector<std::string> seen)
    {
        std::vector<std::string> given = console.environment;
        if (console_launcher_emulated(console)) {
            std::sort(seen.begin(), seen.end());
            std::sort(given.begin(), given.end());
        }
        EXPECT_EQ(seen, given);
    }

    void expect_menu_reached()
    {
        ASSERT_TRUE(console_wait_exit(console, timeout_ms)) << "the launcher never handed back";
        std::vector<console_record> started = records();
        ASSERT_EQ(started.size(), 2u);
        const console_record &menu = started[1];
        EXPECT_EQ(menu.pid, launcher) << "the menu must replace the launcher";
        EXPECT_EQ(menu.cwd, "/usr/gp2x");
        EXPECT_EQ(menu.argv, std::vector<std::string>{"gp2xmenu"});
        expect_launcher_environment(menu.env);
        EXPECT_TRUE(WIFEXITED(console.status) && WEXITSTATUS(console.status) == 0);
    }

    void expect_ended_without_menu()
    {
        ASSERT_TRUE(console_wait_exit(console, timeout_ms));
        EXPECT_TRUE(WIFEXITED(console.status) && WEXITSTATUS(console.status) == 0);
        std::vector<console_record> started = records();
        ASSERT_EQ(started.size(), 1u) << "no menu may start";
        EXPECT_EQ(started[0].argv, cpu_speed_argv);
        EXPECT_EQ(console.out_text, init_line);
        EXPECT_EQ(console.err_text, "");
    }
};

TEST(launcher_test, whole_road_from_start_to_menu)
{
    launcher_run run;
    ASSERT_NO_FATAL_FAILURE(run.start_and_wait_ready());
    ASSERT_NO_FATAL_FAILURE(run.press({{button_9}, {0}}));
    run.expect_no_children();
    ASSERT_NO_FATAL_FAILURE(run.press({{button_8}}));
    ASSERT_NO_FATAL_FAILURE(run.expect_menu_reached());
    std::vector<console_record> started = run.records();
    ASSERT_EQ(started.size(), 2u);
    const console_record &cpu_speed = started[0];
    EXPECT_EQ(cpu_speed.argv, cpu_speed_argv);
    EXPECT_EQ(cpu_speed.cwd, run.console.work_directory);
    EXPECT_EQ(cpu_speed.ppid, run.launcher) << "cpu_speed runs as the launcher's child";
    run.expect_launcher_environment(cpu_speed.env);
    EXPECT_EQ(run.console.out_text, init_line) << "the init line, once, on a piped stdout";
    EXPECT_EQ(run.console.err_text, "");
}

struct sequence {
    const char *name;
    presses steps;
    bool ends;
};
const sequence sequences[] = {
    {"9 then 8", exit_sequence, true},
    {"9 held while 8 is pressed", {{button_9}, {button_9 | button_8}}, true},
    {"9 pressed twice, then 8", {{button_9}, {0}, {button_9}, {0}, {button_8}}, true},
    {"8 then 9", {{button_8}, {0}, {button_9}}, false},
    {"8 alone", {{button_8}}, false},
    {"another button between 9 and 8", {{button_9}, {0}, {button_3}, {0}, {button_8}}, false},
    {"9 and 8 in one drain", {{button_9, button_9 | button_8}}, false},
    {"8 held, 9 pressed, 8 released: a release is no press", {{button_8}, {button_8 | button_9}, {button_9}}, false},
};

class sequences_and_whether_they_end_the_loop : public testing::TestWithParam<sequence> {};

TEST_P(sequences_and_whether_they_end_the_loop, row)
{
    const sequence &s = GetParam();
    launcher_run run;
    ASSERT_NO_FATAL_FAILURE(run.start_and_wait_ready());
    ASSERT_NO_FATAL_FAILURE(run.press(s.steps));
    if (s.ends)
        run.expect_menu_reached();
    else
        run.expect_still_polling();
}
INSTANTIATE_TEST_SUITE_P(launcher_test, sequences_and_whether_they_end_the_loop, testing::ValuesIn(sequences),
                         row_name<sequence>);

TEST(launcher_test, interrupt_and_terminate_do_not_end_it)
{
    launcher_run run;
    ASSERT_NO_FATAL_FAILURE(run.start_and_wait_ready());
    ASSERT_TRUE(console_signal_launcher(run.console, SIGINT)) << strerror(errno);
    ASSERT_TRUE(console_signal_launcher(run.console, SIGTERM)) << strerror(errno);
    run.expect_still_polling();
    ASSERT_NO_FATAL_FAILURE(run.press(exit_sequence));
    run.expect_menu_reached();
}

TEST(launcher_test, missing_cpu_speed_is_ignored)
{
    launcher_run run;
    console_options options;
    options.cpu_speed = false;
    ASSERT_NO_FATAL_FAILURE(run.start(options));
    ASSERT_NO_FATAL_FAILURE(run.press(exit_sequence));
    ASSERT_TRUE(console_wait_exit(run.console, timeout_ms));
    std::vector<console_record> started = run.records();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].argv, std::vector<std::string>{"gp2xmenu"});
    EXPECT_EQ(run.console.out_text, init_line);
}

// A host whose own /usr/gp2x holds a recording menu, in a child process: a mount
// namespace of its own (inside a user namespace of its own for a plain user) with
// an overlay on /usr. Returns what failed, or "" when body ran without a failure.
std::string on_a_host_with_a_menu(const std::function<void()> &body)
{
    test_folder host("host");
    if (host.path.empty())
        return std::string("cannot create a folder for the host's /usr: ") + strerror(errno);
    std::string upper = host.path + "/upper", work = host.path + "/work", menu = upper + "/gp2x/gp2xmenu";
    std::ifstream in(console_standin(), std::ios::binary);
    if (mkdir(upper.c_str(), 0755) != 0 || mkdir(work.c_str(), 0755) != 0 || mkdir((upper + "/gp2x").c_str(), 0755) != 0)
        return "cannot lay out " + host.path + ": " + strerror(errno);
    std::ofstream out(menu, std::ios::binary);
    if (!in || !(out << in.rdbuf()) || (out.close(), !out) || chmod(menu.c_str(), 0755) != 0)
        return "cannot copy the stand-in to " + menu;
    return in_child_process([&] {
        std::string error;
        if (!console_private_mounts(error))
            return "cannot make a mount namespace for the host: " + error;
        std::string layers = console_overlay_options("/usr", upper, work);
        if (mount("host-usr", "/usr", "overlay", 0, layers.c_str()) != 0)
            return std::string("cannot give the host a /usr/gp2x: ") + strerror(errno);
        if (access("/usr/gp2x/gp2xmenu", X_OK) != 0)
            return std::string("the host's menu is not in place");
        const ::testing::TestResult &result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
        int before = result.total_part_count();
        body();
        for (int part = before; part < result.total_part_count(); ++part) {
            if (result.GetTestPartResult(part).failed())
                return std::string("the host's side failed (above)");
        }
        return std::string();
    });
}

// Whatever the host has, a console without a menu never starts one: not the
// console's, not the working directory's, not the host's (hidden by an opaque
// folder or a whiteout over /usr/gp2x).
struct menu_row {
    const char *name;
    bool menu_directory;  // the console's /usr/gp2x; its gp2xmenu is always missing
    bool host_menu;       // the host's own /usr/gp2x/gp2xmenu
};
const menu_row menu_rows[] = {
    {"the console's menu missing", true, false},
    {"the console's /usr/gp2x missing", false, false},
    {"the console's menu missing, the host has one", true, true},
    {"the console's /usr/gp2x missing, the host has one", false, true},
};

class menu_that_cannot_start_ends_with_status_0 : public testing::TestWithParam<menu_row> {};

TEST_P(menu_that_cannot_start_ends_with_status_0, row)
{
    const menu_row &r = GetParam();
    console_options options;
    options.menu = false;
    options.menu_directory = r.menu_directory;
    options.menu_in_work_directory = !r.menu_directory;  // the working directory's gp2xmenu must never start
    auto ends_without_menu = [&] {
        launcher_run run;
        ASSERT_NO_FATAL_FAILURE(run.start_and_wait_ready(options));
        ASSERT_NO_FATAL_FAILURE(run.press(exit_sequence));
        run.expect_ended_without_menu();
    };
    if (r.host_menu)
        EXPECT_EQ(on_a_host_with_a_menu(ends_without_menu), "");
    else
        ends_without_menu();
}
// The rows of a host with a menu of its own carry the prefix host_has_a_menu, by which
// the console machine's suite leaves them out: it has no host files to hide.
std::vector<menu_row> menu_rows_where_host_menu(bool host_menu)
{
    std::vector<menu_row> rows;
    for (const menu_row &row : menu_rows)
        if (row.host_menu == host_menu)
            rows.push_back(row);
    return rows;
}
INSTANTIATE_TEST_SUITE_P(launcher_test, menu_that_cannot_start_ends_with_status_0,
                         testing::ValuesIn(menu_rows_where_host_menu(false)), row_name<menu_row>);
INSTANTIATE_TEST_SUITE_P(host_has_a_menu, menu_that_cannot_start_ends_with_status_0,
                         testing::ValuesIn(menu_rows_where_host_menu(true)), row_name<menu_row>);

// The launcher started in surroundings a careless user or a script may leave:
// each row runs the whole road and looks at how cpu_speed and the menu started.
struct surroundings {
    const char *name;
    std::vector<int> closed_streams;
    std::vector<int> ignored_signals;  // ascending
    bool output_reader;
    std::string out_text;  // what reaches the test's end of stdout
};
const surroundings hostile_rows[] = {
    {"stdin closed", {0}, {}, true, init_line},
    {"stdout closed", {1}, {}, true, ""},
    {"stderr closed", {2}, {}, true, init_line},
    {"all three standard streams closed", {0, 1, 2}, {}, true, ""},
    {"SIGPIPE and SIGALRM ignored at start", {}, {SIGPIPE, SIGALRM}, true, init_line},
    {"stdout a pipe whose reader is gone", {}, {}, false, ""},
    {"stdout readerless, SIGPIPE ignored at start", {}, {SIGPIPE}, false, ""},
};

class hostile_surroundings_reach_the_hand_offs_as_the_launcher_found_them
    : public testing::TestWithParam<surroundings> {};

TEST_P(hostile_surroundings_reach_the_hand_offs_as_the_launcher_found_them, row)
{
    const surroundings &row = GetParam();
    launcher_run run;
    console_options options;
    options.closed_streams = row.closed_streams;
    options.ignored_signals = row.ignored_signals;
    options.output_reader = row.output_reader;
    ASSERT_NO_FATAL_FAILURE(run.start_and_wait_ready(options));
    ASSERT_NO_FATAL_FAILURE(run.press(exit_sequence));
    ASSERT_NO_FATAL_FAILURE(run.expect_menu_reached());
    EXPECT_EQ(run.console.out_text, row.out_text);
    std::vector<console_record> started = run.records();
    ASSERT_EQ(started.size(), 2u);
    for (const console_record &record : started) {
        SCOPED_TRACE(record.argv.empty() ? "a stand-in without arguments" : record.argv[0]);
        for (const auto &descriptor : record.descriptors)
            EXPECT_NE(descriptor.second, device) << "descriptor " << descriptor.first << " is the device";
        for (int stream : row.closed_streams)
            EXPECT_EQ(target_of(record, stream), null_device) << "standard stream " << stream;
        EXPECT_EQ(ignored_standard_signals(record), row.ignored_signals);
    }
}
INSTANTIATE_TEST_SUITE_P(launcher_test, hostile_surroundings_reach_the_hand_offs_as_the_launcher_found_them,
                         testing::ValuesIn(hostile_rows), row_name<surroundings>);

TEST(launcher_test, without_the_device_it_polls_on_without_buttons)
{
    launcher_run run;
    console_options options;
    options.device = false;
    ASSERT_NO_FATAL_FAILURE(run.start_and_wait_ready(options));
    run.expect_still_polling();
    console_collect(run.console);
    EXPECT_EQ(run.console.out_text, init_line + "GPIO OPEN FAIL\n");
    EXPECT_EQ(run.console.err_text, "");
}

TEST(launcher_test, failed_start_up_writes_one_line_and_exits_1)
{
    launcher_run run;
    console_options options;
    options.library_starts = false;
    ASSERT_NO_FATAL_FAILURE(run.start(options));
    ASSERT_TRUE(console_wait_exit(run.console, timeout_ms));
    EXPECT_TRUE(WIFEXITED(run.console.status) && WEXITSTATUS(run.console.status) == 1);
    EXPECT_EQ(run.console.err_text, "Unable to init SDL: No available video device\n");
    EXPECT_EQ(run.console.out_text, "") << "the joystick was never started";
    EXPECT_TRUE(run.records().empty()) << "neither hand-off may happen";
}

}  // namespace
