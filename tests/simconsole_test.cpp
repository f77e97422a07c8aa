// simconsole end to end: the scripted mode as a person runs it, and the panel
// once through a real terminal (tmux) by key presses.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const std::string simconsole = SIMCONSOLE_PATH;
const int panel_timeout_ms = 15000;
const int poll_ms = 50;

struct tool_run {
    int status = -1;
    std::string output;
};

// Runs a shell command line without input and returns its status and output.
tool_run run(const std::string &command)
{
    tool_run result;
    FILE *pipe = popen((command + " </dev/null 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    for (size_t count; (count = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, count);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The pieces of text in this order, each after the one before.
void expect_in_order(const std::string &output, const std::vector<std::string> &pieces)
{
    size_t at = 0;
    for (const std::string &piece : pieces) {
        size_t found = output.find(piece, at);
        EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << piece;
        if (found != std::string::npos)
            at = found + piece.size();
    }
}

// The number after the first occurrence of label, or -1.
long number_after(const std::string &output, const std::string &label)
{
    size_t found = output.find(label);
    return found == std::string::npos ? -1 : atol(output.c_str() + found + label.size());
}

struct script_case {
    const char *arguments;
    int status;
    std::vector<std::string> in_order;
    std::vector<std::string> absent;
};

const script_case script_cases[] = {
    {"9 -9 8", 0,
     {"console:   launcher started, pid ", "launcher stdout: SDL_SYS_JoystickInit",
      "cpu_speed: ran, pid ", "argv \"./cpu_speed\" \"1\" \"0\" \"40\"", "press 9    state word 0x00000200",
      "release 9  state word 0x00000000", "press 8    state word 0x00000100",
      "menu:      started in pid ", "(the launcher's), cwd /usr/gp2x, argv \"gp2xmenu\""},
     {"still polling", "exited"}},
    {"8 -8 9", 1,
     {"cpu_speed: ran", "press 8    state word 0x00000100", "release 8  state word 0x00000000",
      "press 9    state word 0x00000200", "console:   launcher still polling; stopped"},
     {"menu:"}},
    {"--sdl-fails 9 -9 8", 1,
     {"console:   launcher started, pid ", "launcher stderr: Unable to init SDL: ",
      "console:   launcher exited with status 1"},
     {"cpu_speed:", "press", "menu:"}},
    {"--no-device 9 -9 8", 1,
     {"launcher stdout: SDL_SYS_JoystickInit", "launcher stdout: GPIO OPEN FAIL", "press 8",
      "console:   launcher still polling; stopped"},
     {"menu:"}},
    {"9 18", 2, {"a step is a button 0 to 17 to press, or -button to release: 18"}, {"launcher started"}},
};

TEST(SimconsoleScript, ReportsWhatTheConsoleSawAndWhetherTheMenuWasReached)
{
    for (const script_case &each : script_cases) {
        SCOPED_TRACE(each.arguments);
        tool_run result = run(simconsole + " " + each.arguments);
        SCOPED_TRACE(result.output);
        EXPECT_EQ(result.status, each.status);
        expect_in_order(result.output, each.in_order);
        for (const std::string &piece : each.absent)
            EXPECT_EQ(result.output.find(piece), std::string::npos) << "unexpected: " << piece;
    }
}

// The pids the log shows: cpu_speed is the launcher's child, the menu is the launcher itself.
TEST(SimconsoleScript, LogsTheProcessesAsTheStandInsRecordedThem)
{
    tool_run result = run(simconsole + " 9 -9 8");
    SCOPED_TRACE(result.output);
    long launcher = number_after(result.output, "launcher started, pid ");
    ASSERT_GT(launcher, 0);
    EXPECT_NE(number_after(result.output, "cpu_speed: ran, pid "), launcher);
    EXPECT_EQ(number_after(result.output, "cpu_speed: ran, pid " +
                                              std::to_string(number_after(result.output, "cpu_speed: ran, pid ")) +
                                              ", parent "),
              launcher);
    EXPECT_EQ(number_after(result.output, "menu:      started in pid "), launcher);
}

// A detached tmux server of our own, ended with the test.
struct tmux_session {
    std::string command = "tmux -L simconsole-test-" + std::to_string(getpid()) + " -f /dev/null";
    ~tmux_session() { run(command + " kill-server"); }

    tool_run tmux(const std::string &arguments) { return run(command + " " + arguments); }

    // Polls the screen until it shows text; returns the last screen seen.
    bool wait_for(const std::string &text, std::string &screen)
    {
        for (int waited = 0; waited < panel_timeout_ms; waited += poll_ms) {
            screen = tmux("capture-pane -p -t panel").output;
            if (screen.find(text) != std::string::npos)
                return true;
            struct timespec pause = {0, poll_ms * 1000000L};
            nanosleep(&pause, nullptr);
        }
        return false;
    }
};

TEST(SimconsolePanel, KeysNineReleaseEightHandBackToTheMenu)
{
    tmux_session session;
    std::string program = "'" + simconsole + " --panel; echo simconsole exit status $?'";
    tool_run started = session.tmux("new-session -d -s panel -x 80 -y 24 sh -c " + program +
                                    " \\; set-option -g remain-on-exit on");
    ASSERT_EQ(started.status, 0) << started.output;
    struct step {
        const char *key;
        const char *shows;
    } steps[] = {
        {nullptr, "the launcher is polling"},
        {"9", "press 9    state word 0x00000200"},
        {"9", "release 9  state word 0x00000000"},
        {"8", "handed back to the menu"},
        {nullptr, "(the launcher's), cwd /usr/gp2x, argv \"gp2xmenu\""},
        {"q", "simconsole exit status 0"},
    };
    std::string screen;
    for (const step &each : steps) {
        if (each.key != nullptr) {
            ASSERT_EQ(session.tmux(std::string("send-keys -t panel ") + each.key).status, 0);
        }
        ASSERT_TRUE(session.wait_for(each.shows, screen)) << "never showed: " << each.shows << "\n" << screen;
    }
}

}  // namespace
