// The production launcher on the simulated console, from start to hand-back.
#include "simulated_console.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const int timeout_ms = 10000;
const int quiet_ms = 100;  // long enough for a busy loop to act on what it read
const uint32_t button_3 = 1u << 3, button_8 = 1u << 8, button_9 = 1u << 9;
const std::string init_line = "SDL_SYS_JoystickInit\n";
const std::vector<std::string> cpu_speed_argv = {"./cpu_speed", "1", "0", "40"};

// Words written together reach the launcher in one drain of its event queue.
using presses = std::vector<std::vector<uint32_t>>;

class launcher_test : public ::testing::Test {
protected:
    simulated_console console;
    pid_t launcher = -1;

    void TearDown() override { console_stop(console); }

    void start(const console_options &options = {})
    {
        std::string error;
        ASSERT_TRUE(console_start(console, options, error)) << error;
        launcher = console.launcher;
    }

    // Ready once cpu_speed has run: SDL is up, the joystick open.
    void start_and_wait_ready(const console_options &options = {})
    {
        ASSERT_NO_FATAL_FAILURE(start(options));
        ASSERT_TRUE(console_wait_records(console, 1, timeout_ms)) << "cpu_speed never ran";
    }

    void press(const presses &steps)
    {
        for (const std::vector<uint32_t> &words : steps) {
            console_write_bytes(console, words.data(), words.size() * sizeof words[0]);
            ASSERT_TRUE(console_wait_drained(console, timeout_ms)) << "the launcher stopped reading";
        }
    }

    void expect_still_polling()
    {
        console_wait_exit(console, quiet_ms);
        EXPECT_TRUE(console_running(console)) << "the launcher ended";
        EXPECT_EQ(console_records(console).size(), 1u) << "something besides cpu_speed started";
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
        std::vector<console_record> records = console_records(console);
        ASSERT_EQ(records.size(), 2u);
        const console_record &menu = records[1];
        EXPECT_EQ(menu.pid, launcher) << "the menu must replace the launcher";
        EXPECT_EQ(menu.cwd, "/usr/gp2x");
        EXPECT_EQ(menu.argv, std::vector<std::string>{"gp2xmenu"});
        expect_launcher_environment(menu.env);
        EXPECT_TRUE(WIFEXITED(console.status) && WEXITSTATUS(console.status) == 0);
    }
};

TEST_F(launcher_test, whole_road_from_start_to_menu)
{
    start_and_wait_ready();
    press({{button_9}, {0}, {button_8}});
    expect_menu_reached();
    std::vector<console_record> records = console_records(console);
    const console_record &cpu_speed = records[0];
    EXPECT_EQ(cpu_speed.argv, cpu_speed_argv);
    EXPECT_EQ(cpu_speed.cwd, console.work_directory);
    EXPECT_EQ(cpu_speed.ppid, launcher) << "cpu_speed runs as the launcher's child";
    expect_launcher_environment(cpu_speed.env);
    EXPECT_EQ(console.out_text, init_line) << "the init line, once, on a piped stdout";
    EXPECT_EQ(console.err_text, "");
}

TEST_F(launcher_test, sequences_and_whether_they_end_the_loop)
{
    struct sequence {
        const char *name;
        presses steps;
        bool ends;
    };
    const sequence sequences[] = {
        {"9 then 8", {{button_9}, {0}, {button_8}}, true},
        {"9 held while 8 is pressed", {{button_9}, {button_9 | button_8}}, true},
        {"9 pressed twice, then 8", {{button_9}, {0}, {button_9}, {0}, {button_8}}, true},
        {"8 then 9", {{button_8}, {0}, {button_9}}, false},
        {"8 alone", {{button_8}}, false},
        {"another button between 9 and 8", {{button_9}, {0}, {button_3}, {0}, {button_8}}, false},
        {"9 and 8 in one drain", {{button_9, button_9 | button_8}}, false},
    };
    for (const sequence &s : sequences) {
        SCOPED_TRACE(s.name);
        console_stop(console);
        console = simulated_console();
        ASSERT_NO_FATAL_FAILURE(start_and_wait_ready());
        ASSERT_NO_FATAL_FAILURE(press(s.steps));
        if (s.ends)
            expect_menu_reached();
        else
            expect_still_polling();
    }
}

TEST_F(launcher_test, interrupt_and_terminate_do_not_end_it)
{
    start_and_wait_ready();
    kill(launcher, SIGINT);
    kill(launcher, SIGTERM);
    expect_still_polling();
    press({{button_9}, {0}, {button_8}});
    expect_menu_reached();
}

TEST_F(launcher_test, missing_cpu_speed_is_ignored)
{
    console_options options;
    options.cpu_speed = false;
    start(options);
    press({{button_9}, {0}, {button_8}});
    ASSERT_TRUE(console_wait_exit(console, timeout_ms));
    std::vector<console_record> records = console_records(console);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].argv, std::vector<std::string>{"gp2xmenu"});
    EXPECT_EQ(console.out_text, init_line);
}

TEST_F(launcher_test, menu_that_cannot_start_ends_with_status_0)
{
    console_options no_menu, no_directory;
    no_menu.menu = false;
    no_directory.menu_directory = false;
    for (const console_options &options : {no_menu, no_directory}) {
        SCOPED_TRACE(options.menu_directory ? "menu missing" : "/usr/gp2x missing");
        console_stop(console);
        console = simulated_console();
        ASSERT_NO_FATAL_FAILURE(start_and_wait_ready(options));
        press({{button_9}, {0}, {button_8}});
        ASSERT_TRUE(console_wait_exit(console, timeout_ms));
        EXPECT_TRUE(WIFEXITED(console.status) && WEXITSTATUS(console.status) == 0);
        EXPECT_EQ(console_records(console).size(), 1u);
        EXPECT_EQ(console.out_text, init_line);
        EXPECT_EQ(console.err_text, "");
    }
}

TEST_F(launcher_test, without_the_device_it_polls_on_without_buttons)
{
    console_options options;
    options.device = false;
    start_and_wait_ready(options);
    expect_still_polling();
    console_collect(console);
    EXPECT_EQ(console.out_text, init_line + "GPIO OPEN FAIL\n");
    EXPECT_EQ(console.err_text, "");
}

TEST_F(launcher_test, failed_start_up_writes_one_line_and_exits_1)
{
    console_options options;
    options.library_starts = false;
    start(options);
    ASSERT_TRUE(console_wait_exit(console, timeout_ms));
    EXPECT_TRUE(WIFEXITED(console.status) && WEXITSTATUS(console.status) == 1);
    EXPECT_EQ(console.err_text, "Unable to init SDL: No available video device\n");
    EXPECT_EQ(console.out_text, "") << "the joystick was never started";
    EXPECT_TRUE(console_records(console).empty()) << "neither hand-off may happen";
}

}  // namespace
